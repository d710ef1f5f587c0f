// @vitest-environment jsdom
import { useEffect } from 'preact/hooks';
import { describe, expect, it } from 'vitest';
import { cleanup, mount } from './dom';

// A listener left on window past the end of a file fires into a torn-down DOM ("window is not
// defined"), so unmounting must have run every effect cleanup by the time it resolves.
describe('unmounting test views', () => {
  function Listener({ log }: { log: string[] }) {
    useEffect(() => {
      log.push('on');
      return () => log.push('off');
    }, []);
    return <p>listening</p>;
  }

  it.each([
    ['cleanup()', async () => cleanup()],
    ['view.unmount()', async (view: Awaited<ReturnType<typeof mount>>) => view.unmount()],
  ])('%s runs effect cleanups before it resolves', async (_name, unmount) => {
    const log: string[] = [];
    const view = await mount(<Listener log={log} />);
    expect(log).toEqual(['on']);
    await unmount(view);
    expect(log).toEqual(['on', 'off']);
    expect(document.body.contains(view.root)).toBe(false);
  });
});
