// The frame of every screen: the back link to its parent, the title (also the window title
// "X · Dravona"), the actions top right, then the screen.
//
//   <PageFrame title="Pengguna" back={{ href: '/pengaturan', label: 'Pengaturan' }}
//              actions={<Button variant="utama" onClick={add}>Tambah pengguna</Button>}>
//     <Table ... />
//   </PageFrame>
import { createContext, type ComponentChildren } from 'preact';
import { useContext, useEffect } from 'preact/hooks';
import { Link } from './Link';

export const PRODUCT_NAME = 'Dravona';

export function windowTitle(name: string): string {
  return name + ' · ' + PRODUCT_NAME;
}

export function usePageTitle(name: string): void {
  useEffect(() => {
    document.title = windowTitle(name);
  }, [name]);
}

export interface BackLink {
  href: string;
  label: string;
}

// The back link of the current screen, set by the shell from the path; a frame's own `back`
// (or null for none) wins.
export const BackContext = createContext<BackLink | null>(null);

export function PageFrame(props: {
  title: string;
  back?: BackLink | null;
  actions?: ComponentChildren;
  children?: ComponentChildren;
  testId?: string;
}) {
  usePageTitle(props.title);
  const fromShell = useContext(BackContext);
  const back = props.back === undefined ? fromShell : props.back;
  return (
    <div class="page" data-testid={props.testId}>
      {back && (
        <Link class="page-back" href={back.href} data-testid="back-link">
          <span aria-hidden="true">←</span> {back.label}
        </Link>
      )}
      <div class="page-head">
        <h1>{props.title}</h1>
        {props.actions && <div class="page-actions">{props.actions}</div>}
      </div>
      {props.children}
    </div>
  );
}
