// What the screens know about this device's outbox: the summary and the header counter as the
// core computed them. Fetched with "sync_summary", then replaced by every "sync_outbox" event
// (the core sends one after every sync cycle and every local write).
//
//   const news = useOutbox();
//   if (news?.counter.show) ...
//   const off = onOutboxChange(() => reload());   // lists that must follow the outbox
//   const { value, error, reload } = useOutboxAnswer(() => invoke('sync_badge', args), [id]);
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, onEvent } from '../bridge';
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

export const outbox = createStore<OutboxNews | null>(null);
// Bumped by every event, so the answer to a fetch sent before it cannot overwrite it.
let revision = 0;
let started = false;

function start(): void {
  if (started) return;
  started = true;
  onEvent((event, payload) => {
    if (event !== 'sync_outbox') return;
    revision++;
    outbox.set(payload as OutboxNews);
  });
}

// Asks the core for the summary now (on showing the shell, after a shop switch).
export function refreshOutbox(): Promise<void> {
  start();
  const asked = revision;
  return invoke<OutboxNews>('sync_summary').then(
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

// Calls `cb` after every outbox change the core announces.
export function onOutboxChange(cb: () => void): () => void {
  return onEvent((event) => {
    if (event === 'sync_outbox') cb();
  });
}

export interface OutboxAnswer<T> {
  value: T | null;
  // The failure of the newest question; the last good value stays.
  error: unknown;
  reload: () => void;
}

// Asks the core now, after every outbox change and on reload(); only the newest question's
// answer is kept, and none arrives after unmounting. `deps` say when `ask` asks something else.
export function useOutboxAnswer<T>(ask: () => Promise<T>, deps: unknown[]): OutboxAnswer<T> {
  const [state, setState] = useState<{ value: T | null; error: unknown }>({ value: null, error: null });
  const reload = useRef<() => void>(() => {});
  useEffect(() => {
    let live = true;
    let asked = 0;
    const load = () => {
      const mine = ++asked;
      const current = () => live && mine === asked;
      ask().then(
        (value) => current() && setState({ value, error: null }),
        (error) => current() && setState((s) => ({ value: s.value, error })),
      );
    };
    reload.current = load;
    load();
    const off = onOutboxChange(load);
    return () => {
      live = false;
      off();
    };
  }, deps);
  return { ...state, reload: () => reload.current() };
}
