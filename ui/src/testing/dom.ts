// Rendering Preact components into jsdom for unit tests.
//
//   const view = await mount(<SyncCounter />);
//   await click(view.get('sync-counter'));
//   await view.unmount();      // or afterEach(cleanup)
import { render, type VNode } from 'preact';
import { act } from 'preact/test-utils';

export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

const mounted = new Set<HTMLElement>();

// Unmounting inside act() runs the components' effect cleanups before it returns. Outside act()
// they wait for the next frame, and a file's last test can end (and the DOM go away) first.
async function unmountRoot(root: HTMLElement): Promise<void> {
  await act(() => render(null, root));
  root.remove();
  mounted.delete(root);
}

// Unmounts everything mount() rendered, so no component of one test still listens in the next.
export async function cleanup(): Promise<void> {
  for (const root of [...mounted]) await unmountRoot(root);
}

export async function mount(vnode: VNode) {
  const root = document.createElement('div');
  mounted.add(root);
  document.body.appendChild(root);
  await act(() => render(vnode, root));
  await flush();
  const all = (id: string) => [...root.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
  return {
    root,
    all,
    find: (id: string) => all(id)[0] ?? null,
    get(id: string): HTMLElement {
      const el = all(id)[0];
      if (!el) throw new Error(`no [data-testid="${id}"] in:\n${root.innerHTML}`);
      return el;
    },
    text: () => root.textContent ?? '',
    unmount: () => unmountRoot(root),
  };
}

export async function click(el: HTMLElement): Promise<void> {
  await act(() => el.click());
  await flush();
}
