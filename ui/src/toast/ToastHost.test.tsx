// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'preact/test-utils';
import { cleanup, click, mount } from '../testing/dom';
import { fakeBridge } from '../testing/fakeBridge';
import { showToast, TOAST_MAX, TOAST_SHOW_MS, toasts } from './toast';
import { ToastHost } from './ToastHost';

vi.mock('../bridge', async (actual) => ({
  ...(await actual<object>()),
  ...(await import('../testing/fakeBridge')).bridgeFns,
}));

beforeEach(() => {
  fakeBridge.reset();
  toasts.set([]);
});
afterEach(async () => {
  await cleanup();
  vi.useRealTimers();
});

const shown = (view: Awaited<ReturnType<typeof mount>>) =>
  view.all('toast').map((t) => [t.getAttribute('role'), t.querySelector('span')?.textContent]);

describe('toast host', () => {
  it('shows toasts from the screens and from the core, errors as alerts, the newest few at most', async () => {
    const view = await mount(<ToastHost />);
    await act(() => {
      showToast('Dihapus dari antrean');
      fakeBridge.emit('toast', { kind: 'error', message: 'Sesi Anda telah berakhir.' });
    });
    expect(shown(view)).toEqual([
      ['status', 'Dihapus dari antrean'],
      ['alert', 'Sesi Anda telah berakhir.'],
    ]);
    await act(() => {
      for (let i = 1; i <= TOAST_MAX; i++) showToast('ke-' + i);
    });
    expect(shown(view).map((t) => t[1])).toEqual(['ke-1', 'ke-2', 'ke-3', 'ke-4']);
    expect(view.all('toast').map((t) => t.querySelector('button')?.textContent)).toEqual(['Tutup', 'Tutup', 'Tutup', 'Tutup']);
    await click(view.all('toast')[0].querySelector('button')!);
    expect(shown(view).map((t) => t[1])).toEqual(['ke-2', 'ke-3', 'ke-4']);
  });

  it('each toast leaves by itself after its time, errors later than the rest', async () => {
    const view = await mount(<ToastHost />);
    vi.useFakeTimers();
    await act(() => {
      showToast('Dimasukkan lagi ke antrean');
      showToast('Tidak bisa menghapus dari antrean', 'error');
    });
    await act(() => {
      vi.advanceTimersByTime(TOAST_SHOW_MS.info);
    });
    expect(shown(view).map((t) => t[1])).toEqual(['Tidak bisa menghapus dari antrean']);
    await act(() => {
      vi.advanceTimersByTime(TOAST_SHOW_MS.error - TOAST_SHOW_MS.info);
    });
    expect(view.all('toast')).toHaveLength(0);
  });
});
