// What the screens know about this device's outbox: the summary and the header counter as the
// core computed them. Fetched with "sync_summary", then replaced by every "sync_outbox" event
// (the core sends one after every sync cycle and every local write).
//
//   const news = useOutbox();
//   if (news?.counter.show) ...
//   const { value } = useCoreAnswer(() => call('sync_badge', args), [id], [OUTBOX_EVENT]);
import { onEvent } from '../bridge';
import { call } from '../commands';
import { createStore, useStore } from '../lib/store';

export interface OutboxSummary {
  outstanding: number;
  pending: number;
  syncing: number;
  rejected: number;
  stuck: number;
  stalled: number;
  oldestQueuedAt: string | null;
}

export interface SyncCounterView {
  show: boolean;
  pending: number;
  failed: number;
  pendingText: string;
  failedText: string;
  label: string;
}

export interface OutboxNews {
  summary: OutboxSummary;
  counter: SyncCounterView;
}

// The core's event after every outbox change.
export const OUTBOX_EVENT = 'sync_outbox';

export const outbox = createStore<OutboxNews | null>(null);
// Bumped by every event, so the answer to a fetch sent before it cannot overwrite it.
let revision = 0;
let started = false;

function start(): void {
  if (started) return;
  started = true;
  onEvent((event, payload) => {
    if (event !== OUTBOX_EVENT) return;
    revision++;
    outbox.set(payload as OutboxNews);
  });
}

// Asks the core for the summary now (on showing the shell, after a shop switch).
export function refreshOutbox(): Promise<void> {
  start();
  const asked = revision;
  return call('sync_summary').then(
    (n) => {
      if (revision === asked) outbox.set(n);
    },
    () => {
      // No shop open (yet): nothing outstanding to show.
      if (revision === asked) outbox.set(null);
    },
  );
}

export function useOutbox(): OutboxNews | null {
  start();
  return useStore(outbox);
}
