// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SessionSnapshot } from '../lib/session';
import { cleanup, click, flush, mount } from '../testing/dom';
import { deferred, fakeBridge } from '../testing/fakeBridge';
import { toasts } from '../toast/toast';
import { outbox, refreshOutbox, type OutboxNews } from './outbox';
import { syncQueueTarget } from './sheet';
import { SyncCounter } from './SyncCounter';
import { SyncShell } from './SyncShell';

vi.mock('../bridge', async (actual) => ({
  ...(await actual<object>()),
  ...(await import('../testing/fakeBridge')).bridgeFns,
}));

function snapshot(view: SessionSnapshot['view'], tenantId = 't-1'): SessionSnapshot {
  return {
    session: { status: 'authenticated', session: { tenantId, userId: 'u', roleId: null, tokoName: 'Toko', role: 'OWNER' } },
    device: {
      deviceId: 'd',
      slot: 1,
      name: 'Kasir',
      registered: true,
      grace: { daysOffline: 0, daysLeft: 7, warn: false, locked: false },
      blocked: null,
    },
    view,
    graceNotice: null,
    pending: 0,
  };
}

function news(pending: number, failed: number, label: string): OutboxNews {
  return {
    summary: { outstanding: pending + failed, pending, syncing: 0, rejected: failed, stuck: 0, stalled: failed, oldestQueuedAt: null },
    counter: { show: pending + failed > 0, pending, failed, pendingText: 'belum sinkron', failedText: 'gagal', label },
  };
}

beforeEach(async () => {
  fakeBridge.reset();
  fakeBridge.on('session_state', () => snapshot('ready'));
  fakeBridge.on('sync_summary', () => news(0, 0, ''));
  fakeBridge.on('sync_event', () => ({}));
  fakeBridge.on('sync_queue', () => ({ title: 'Antrean sinkron', subtitle: '', records: [], footer: null }));
  fakeBridge.emit('session', snapshot('ready'));
  toasts.set([]);
  outbox.set(null);
  syncQueueTarget.set(null);
});
afterEach(cleanup);

describe('header sync counter', () => {
  it.each([
    [news(1, 0, '1 belum sinkron'), '1 belum sinkron'],
    [news(0, 2, '2 gagal sinkron'), '2 gagal sinkron'],
    [news(3, 1, '3 belum sinkron · 1 gagal sinkron'), '3 belum sinkron · 1 gagal sinkron'],
  ])('shows the counts of %#, labelled "%s"', async (n, label) => {
    const view = await mount(<SyncCounter />);
    fakeBridge.emit('sync_outbox', n);
    await flush();
    const counter = view.get('sync-counter');
    expect(view.find('sync-counter-pending')?.textContent ?? null).toBe(n.counter.pending ? n.counter.pending + ' belum sinkron' : null);
    expect(view.find('sync-counter-failed')?.textContent ?? null).toBe(n.counter.failed ? n.counter.failed + ' gagal' : null);
    expect(counter.getAttribute('aria-label')).toBe(label);
  });

  it('is absent with nothing outstanding, and outside a ready session', async () => {
    const view = await mount(<SyncCounter />);
    fakeBridge.emit('sync_outbox', news(0, 0, ''));
    await flush();
    expect(view.find('sync-counter')).toBeNull();
    fakeBridge.emit('sync_outbox', news(2, 0, '2 belum sinkron'));
    fakeBridge.emit('session', snapshot('locked'));
    await flush();
    expect(view.find('sync-counter')).toBeNull();
  });

  it('opens the queue sheet of every stalled record', async () => {
    const view = await mount(
      <>
        <SyncCounter />
        <SyncShell />
      </>,
    );
    fakeBridge.emit('sync_outbox', news(0, 1, '1 gagal sinkron'));
    await flush();
    await click(view.get('sync-counter'));
    expect(syncQueueTarget.get()).toEqual({ recordId: null });
    expect(view.find('sync-queue')).not.toBeNull();
  });

  it('keeps an event newer than the summary it asked for before', async () => {
    const slow = deferred<OutboxNews>();
    fakeBridge.on('sync_summary', () => slow.promise);
    const asked = refreshOutbox();
    fakeBridge.emit('sync_outbox', news(1, 0, '1 belum sinkron'));
    slow.resolve(news(0, 0, ''));
    await asked;
    expect(outbox.get()?.counter.pending).toBe(1);
  });
});

describe('shell sync parts', () => {
  it('forward activity, focus, visibility and the network to the core while the session is ready', async () => {
    const view = await mount(<SyncShell />);
    expect(fakeBridge.callsOf('sync_summary')).toHaveLength(1);
    window.dispatchEvent(new Event('pointerdown'));
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('offline'));
    window.dispatchEvent(new Event('online'));
    await flush();
    expect(fakeBridge.callsOf('sync_event').map((a) => a.type)).toEqual(['activity', 'focus', 'offline', 'online']);

    fakeBridge.emit('session', snapshot('anonymous'));
    await flush();
    window.dispatchEvent(new Event('focus'));
    await flush();
    expect(fakeBridge.callsOf('sync_event')).toHaveLength(4);
    await view.unmount();
  });

  it('toasts the recovery of the open shop only', async () => {
    await mount(<SyncShell />);
    fakeBridge.emit('sync_recovered', { tenantId: 't-2', count: 5, text: '5 transaksi tersinkron' });
    fakeBridge.emit('sync_recovered', { tenantId: 't-1', count: 3, text: '3 transaksi tersinkron' });
    expect(toasts.get().map((t) => t.text)).toEqual(['3 transaksi tersinkron']);
  });
});
