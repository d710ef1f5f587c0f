// Dialogs, side sheets and the confirmation dialog. Each is a layer: Escape or the backdrop
// closes the top one, focus moves in and comes back to the opener.
//
//   <Dialog title="Tambah pengguna" onClose={close} footer={<Button ...>Simpan</Button>}>...</Dialog>
//   <Sheet title="Antrean sinkron" onClose={close}>...</Sheet>
//   <ConfirmDialog title="Hapus role?" description="..." destructive onConfirm={remove} onCancel={close} />
import type { ComponentChildren } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { messageOf } from './action';
import { Button } from './Button';
import { ErrorLine } from './Field';
import { useFocusInside, useLayer } from './layers';

let nextId = 1;
function useId(prefix: string): string {
  const id = useRef('');
  if (!id.current) id.current = prefix + '-' + nextId++;
  return id.current;
}

interface LayerProps {
  title: ComponentChildren;
  onClose: () => void;
  children?: ComponentChildren;
  // Shown under the title.
  description?: ComponentChildren;
  footer?: ComponentChildren;
  // Where focus goes first (else the first focusable element).
  initialFocus?: { current: HTMLElement | null };
  // A layer that may not be dismissed (Escape and the backdrop do nothing).
  blocking?: boolean;
  role?: 'dialog' | 'alertdialog';
  wide?: boolean;
  testId?: string;
  busy?: boolean;
}

function Layer(props: LayerProps & { kind: 'dialog' | 'sheet'; closeLabel?: string }) {
  const box = useRef<HTMLElement>(null);
  const titleId = useId('judul');
  const descId = useId('isi');
  const close = () => !props.blocking && props.onClose();
  useLayer(close);
  useFocusInside(box, props.initialFocus);
  const sheet = props.kind === 'sheet';
  return (
    <div class={'layer-backdrop ' + (sheet ? 'side' : 'center')} onClick={(e) => e.target === e.currentTarget && close()}>
      <section
        ref={box}
        class={sheet ? 'sheet' : 'dialog' + (props.wide ? ' dialog-lebar' : '')}
        role={props.role ?? 'dialog'}
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={props.description ? descId : undefined}
        aria-busy={props.busy || undefined}
        tabIndex={-1}
        data-testid={props.testId}
      >
        <header class="sheet-head">
          <div>
            <h2 id={titleId}>{props.title}</h2>
            {props.description && (
              <p id={descId} class={sheet ? 'sheet-subtitle' : undefined}>
                {props.description}
              </p>
            )}
          </div>
          {sheet && !props.blocking && (
            <Button small onClick={props.onClose} data-testid={props.testId ? props.testId + '-close' : undefined}>
              {props.closeLabel ?? 'Tutup'}
            </Button>
          )}
        </header>
        {props.children}
        {props.footer && <footer class="dialog-foot">{props.footer}</footer>}
      </section>
    </div>
  );
}

export function Dialog(props: LayerProps) {
  return <Layer {...props} kind="dialog" />;
}

export function Sheet(props: LayerProps) {
  return <Layer {...props} kind="sheet" />;
}

// The foot of a form in a dialog: its error line, "Batal" and the submit button.
export function FormActions(props: { busy: boolean; error: string | null; onCancel: () => void; submitLabel?: string }) {
  return (
    <>
      <ErrorLine message={props.error} />
      <div class="dialog-foot">
        <Button onClick={props.onCancel} disabled={props.busy}>
          Batal
        </Button>
        <Button type="submit" variant="utama" busy={props.busy}>
          {props.submitLabel ?? 'Simpan'}
        </Button>
      </div>
    </>
  );
}

export interface ConfirmProps {
  title: string;
  description: ComponentChildren;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  // Runs while the dialog shows "Memproses..."; a failure stays in the dialog as its message.
  onConfirm: () => Promise<unknown> | unknown;
  onCancel: () => void;
  testId?: string;
}

export function ConfirmDialog(props: ConfirmProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  async function confirm() {
    setBusy(true);
    setError(null);
    try {
      await props.onConfirm();
    } catch (e) {
      setError(messageOf(e));
      setBusy(false);
    }
  }
  const id = props.testId ?? 'confirm';
  return (
    <Dialog
      title={props.title}
      description={props.description}
      role="alertdialog"
      onClose={() => !busy && props.onCancel()}
      initialFocus={props.destructive ? cancelRef : undefined}
      busy={busy}
      testId={id}
      footer={
        <>
          <Button ref={cancelRef} disabled={busy} onClick={props.onCancel} data-testid={id + '-cancel'}>
            {props.cancelLabel ?? 'Batal'}
          </Button>
          <Button
            variant={props.destructive ? 'bahaya' : 'utama'}
            busy={busy}
            onClick={confirm}
            data-testid={id + '-confirm'}
          >
            {props.confirmLabel ?? 'Lanjutkan'}
          </Button>
        </>
      }
    >
      <ErrorLine message={error} />
    </Dialog>
  );
}
