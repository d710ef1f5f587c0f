// Rendering Preact components into jsdom for unit tests.
//
//   const view = await mount(<SyncCounter />);
//   await click(view.get('sync-counter'));
//   view.unmount();            // or cleanup() after each test
import { render, type VNode } from 'preact';
import { act } from 'preact/test-utils';

export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

const mounted = new Set<HTMLElement>();

// Unmounts everything mount() rendered, so no component of one test still listens in the next.
export function cleanup(): void {
  mounted.forEach((root) => {
    render(null, root);
    root.remove();
  });
  mounted.clear();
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
    unmount() {
      render(null, root);
      root.remove();
      mounted.delete(root);
    },
  };
}

export async function click(el: HTMLElement): Promise<void> {
  await act(() => el.click());
  await flush();
}
