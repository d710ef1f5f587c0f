// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeError } from '../bridge';
import { deferred, fakeBridge } from '../testing/fakeBridge';
import { cleanup, click, flush, mount } from '../testing/dom';
import { toasts } from '../toast/toast';
import { openSyncQueue, syncQueueTarget } from './sheet';
import { DISCARD_CONFIRMATION, SyncQueueSheet, type SyncQueueAnswer, type SyncQueueRow } from './SyncQueueSheet';

vi.mock('../bridge', async (actual) => ({
  ...(await actual<object>()),
  ...(await import('../testing/fakeBridge')).bridgeFns,
}));

const STUCK =
  'Belum berhasil terkirim setelah beberapa percobaan. Aplikasi masih mencobanya otomatis setiap kali ada koneksi.';

function row(id: string, extra: Partial<SyncQueueRow> = {}): SyncQueueRow {
  return {
    recordId: id,
    kind: 'sale.create',
    label: 'Penjualan ' + id,
    state: 'stuck',
    attempts: 5,
    when: 'Masuk antrean 3 jam lalu · dicoba 5×',
    verdict: null,
    reason: STUCK,
    ...extra,
  };
}

function answer(records: SyncQueueRow[], extra: Partial<SyncQueueAnswer> = {}): SyncQueueAnswer {
  return {
    title: 'Antrean sinkron',
    subtitle: 'Catatan yang dibuat di perangkat ini dan belum tersimpan di server.',
    records,
    summary: { outstanding: 3, pending: 1, syncing: 0, rejected: 1, stuck: 1, stalled: 2, oldestQueuedAt: null },
    footer: {
      waiting: '3 catatan menunggu terkirim.',
      hint: 'Semuanya terkirim otomatis begitu ada koneksi — tidak ada yang perlu ditekan. Yang terlama masuk antrean 3 jam lalu',
    },
    canDiscard: true,
    retryAll: records.length > 1,
    ...extra,
  };
}

const toastTexts = () => toasts.get().map((t) => [t.kind, t.text]);

beforeEach(() => {
  fakeBridge.reset();
  toasts.set([]);
  syncQueueTarget.set(null);
});
afterEach(cleanup);

async function openSheet(recordId: string | null = null) {
  const view = await mount(<SyncQueueSheet />);
  openSyncQueue(recordId);
  await flush();
  return view;
}

describe('sync queue sheet', () => {
  it('renders the rows, the footer and the actions exactly as the core answers them', async () => {
    fakeBridge.on('sync_queue', () =>
      answer([
        row('a'),
        row('b', {
          state: 'rejected',
          verdict: 'sale_not_found',
          reason: 'Nota tidak ditemukan di server.',
          when: 'Masuk antrean baru saja',
        }),
      ]),
    );
    const view = await openSheet();
    expect(view.root.querySelector('h2')?.textContent).toBe('Antrean sinkron');
    expect(view.get('sync-queue').getAttribute('role')).toBe('dialog');
    const rows = view.all('sync-queue-row');
    expect(rows.map((r) => r.querySelector('.sync-queue-when')?.textContent)).toEqual([
      'Masuk antrean 3 jam lalu · dicoba 5×',
      'Masuk antrean baru saja',
    ]);
    expect(view.all('sync-queue-verdict').map((v) => v.textContent)).toEqual(['sale_not_found']);
    expect(view.all('sync-queue-reason').map((v) => v.textContent)).toEqual([STUCK, 'Nota tidak ditemukan di server.']);
    expect(view.get('sync-queue-footer').textContent).toContain('3 catatan menunggu terkirim.');
    expect(view.get('sync-queue-footer').textContent).toContain('Yang terlama masuk antrean 3 jam lalu');
    expect(view.get('sync-queue-retry-all').textContent).toBe('Coba lagi semua');
    expect(fakeBridge.callsOf('sync_queue')).toEqual([{}]);
  });

  it.each([
    ['the owner', true, 1],
    ['a cashier', false, 0],
  ])('%s gets "Hapus dari antrean" (%s)', async (_who, canDiscard, buttons) => {
    fakeBridge.on('sync_queue', () => answer([row('a')], { canDiscard }));
    const view = await openSheet();
    expect(view.all('sync-queue-discard')).toHaveLength(buttons);
    expect(view.find('sync-queue-retry-all')).toBeNull();
  });

  it('asks for the one record it was opened for', async () => {
    fakeBridge.on('sync_queue', () => answer([row('r-7')]));
    await openSheet('r-7');
    expect(fakeBridge.callsOf('sync_queue')).toEqual([{ recordId: 'r-7' }]);
  });

  it('"Coba lagi" retries that record and toasts the answer; a refusal toasts the core message', async () => {
    fakeBridge.on('sync_queue', () => answer([row('a'), row('b')]));
    fakeBridge.on('sync_retry', () => ({ message: 'Dimasukkan lagi ke antrean' }));
    const view = await openSheet();
    await click(view.all('sync-queue-retry')[1]);
    expect(fakeBridge.callsOf('sync_retry')).toEqual([{ recordId: 'b' }]);
    expect(toastTexts()).toEqual([['info', 'Dimasukkan lagi ke antrean']]);
    // The sheet reads the queue again after the action.
    expect(fakeBridge.callsOf('sync_queue')).toHaveLength(2);

    fakeBridge.on('sync_retry', () => {
      throw new BridgeError({ message: 'Tidak bisa memasukkan ke antrean lagi' });
    });
    await click(view.all('sync-queue-retry')[0]);
    expect(toastTexts()[1]).toEqual(['error', 'Tidak bisa memasukkan ke antrean lagi']);
    expect(view.all('sync-queue-retry').every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
  });

  it('"Hapus dari antrean" asks first: "Batal" sends nothing, "Ya, hapus" discards', async () => {
    fakeBridge.on('sync_queue', () => answer([row('a')]));
    fakeBridge.on('sync_discard', () => ({ message: 'Dihapus dari antrean' }));
    const view = await openSheet();
    await click(view.get('sync-queue-discard'));
    expect(view.root.querySelector('[role="alertdialog"]')?.textContent).toContain(DISCARD_CONFIRMATION);
    await click(view.get('sync-queue-discard-cancel'));
    expect(view.find('sync-queue-discard-confirm')).toBeNull();
    expect(fakeBridge.callsOf('sync_discard')).toEqual([]);

    await click(view.get('sync-queue-discard'));
    await click(view.get('sync-queue-discard-confirm'));
    expect(fakeBridge.callsOf('sync_discard')).toEqual([{ recordId: 'a' }]);
    expect(toastTexts()).toEqual([['info', 'Dihapus dari antrean']]);
  });

  it('a refused discard shows the core forbidden message and keeps the row', async () => {
    fakeBridge.on('sync_queue', () => answer([row('a')]));
    fakeBridge.on('sync_discard', () => {
      throw new BridgeError({ message: 'hanya pemilik toko yang bisa menghapus catatan dari antrean' });
    });
    const view = await openSheet();
    await click(view.get('sync-queue-discard'));
    await click(view.get('sync-queue-discard-confirm'));
    expect(toastTexts()).toEqual([['error', 'hanya pemilik toko yang bisa menghapus catatan dari antrean']]);
    expect(view.all('sync-queue-row')).toHaveLength(1);
  });

  it('"Coba lagi semua" toasts the count the core reports', async () => {
    fakeBridge.on('sync_queue', () => answer([row('a'), row('b')]));
    fakeBridge.on('sync_retry_all', () => ({ count: 2, message: '2 catatan dimasukkan lagi ke antrean' }));
    const view = await openSheet();
    await click(view.get('sync-queue-retry-all'));
    expect(fakeBridge.callsOf('sync_retry_all')).toHaveLength(1);
    expect(toastTexts()).toEqual([['info', '2 catatan dimasukkan lagi ke antrean']]);
  });

  it('follows the outbox while open and never shows an older answer over a newer one', async () => {
    const slow = deferred<SyncQueueAnswer>();
    let n = 0;
    fakeBridge.on('sync_queue', () => (++n === 2 ? slow.promise : answer(n === 1 ? [row('a'), row('b')] : [])));
    const view = await openSheet();
    expect(view.all('sync-queue-row')).toHaveLength(2);

    fakeBridge.emit('sync_outbox', {}); // second read: still on its way
    fakeBridge.emit('sync_outbox', {}); // third read: everything sent
    await flush();
    slow.resolve(answer([row('a')]));
    await flush();
    expect(view.all('sync-queue-row')).toHaveLength(0);
  });

  it('says so when nothing waits any more, closes on Escape and gives the focus back', async () => {
    fakeBridge.on('sync_queue', () => answer([], { footer: null }));
    const opener = document.createElement('button');
    document.body.appendChild(opener);
    opener.focus();
    const view = await openSheet();
    expect(view.get('sync-queue-empty').textContent).toBe('Semua catatan sudah terkirim ke server.');
    expect(document.activeElement).toBe(view.get('sync-queue-close'));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flush();
    expect(view.find('sync-queue')).toBeNull();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it('Escape first leaves an open confirmation, and only then the sheet', async () => {
    fakeBridge.on('sync_queue', () => answer([row('a')]));
    const view = await openSheet();
    await click(view.get('sync-queue-discard'));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flush();
    expect(view.find('sync-queue-discard-confirm')).toBeNull();
    expect(view.find('sync-queue')).not.toBeNull();
  });

  it('shows the reason when the queue cannot be read', async () => {
    fakeBridge.on('sync_queue', () => {
      throw new BridgeError({ message: 'Belum ada toko yang terbuka di perangkat ini.' });
    });
    const view = await openSheet();
    expect(view.get('sync-queue-error').textContent).toBe('Belum ada toko yang terbuka di perangkat ini.');
  });
});
