// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, flush, mount } from '../testing/dom';
import { fakeBridge } from '../testing/fakeBridge';
import { syncQueueTarget } from './sheet';
import { SyncChip, type SyncChipData } from './SyncChip';

vi.mock('../bridge', async (actual) => ({
  ...(await actual<object>()),
  ...(await import('../testing/fakeBridge')).bridgeFns,
}));

const PENDING: SyncChipData = {
  label: 'Belum sinkron',
  stalled: false,
  warning: false,
  hint: 'Belum terkirim ke server — akan terkirim otomatis',
  badge: { state: 'pending' },
};
const REJECTED: SyncChipData = {
  label: 'Gagal sinkron',
  stalled: true,
  warning: true,
  hint: 'Ditolak server — ketuk untuk melihat alasannya',
  badge: { state: 'rejected' },
};

beforeEach(() => {
  fakeBridge.reset();
  syncQueueTarget.set(null);
});
afterEach(cleanup);

describe('row sync chip', () => {
  it('a waiting row shows "Belum sinkron" with its hint and opens nothing', async () => {
    fakeBridge.on('sync_badge', () => PENDING);
    const view = await mount(<SyncChip saleId="s-1" />);
    expect(fakeBridge.callsOf('sync_badge')).toEqual([{ recordId: null, saleId: 's-1' }]);
    const chip = view.get('sync-chip');
    expect(chip.tagName).toBe('SPAN');
    expect(chip.getAttribute('title')).toBe(PENDING.hint);
    expect(chip.textContent).toContain('Belum sinkron');
    expect(chip.querySelector('svg')).toBeNull();
  });

  it('a stalled row shows "Gagal sinkron" with the warning icon and opens the sheet for its record', async () => {
    fakeBridge.on('sync_badge', () => REJECTED);
    const view = await mount(<SyncChip recordId="r-9" />);
    const chip = view.get('sync-chip');
    expect(chip.querySelector('svg.icon-warning')).not.toBeNull();
    expect(chip.getAttribute('title')).toBe('Ditolak server — ketuk untuk melihat alasannya');
    await click(chip);
    expect(syncQueueTarget.get()).toEqual({ recordId: 'r-9' });
  });

  it('follows the outbox: the chip goes away once the row is synced', async () => {
    let answer: SyncChipData | null = PENDING;
    fakeBridge.on('sync_badge', () => answer);
    const view = await mount(<SyncChip saleId="s-1" />);
    expect(view.find('sync-chip')).not.toBeNull();
    answer = null;
    fakeBridge.emit('sync_outbox', {});
    await flush();
    expect(view.find('sync-chip')).toBeNull();
  });
});
