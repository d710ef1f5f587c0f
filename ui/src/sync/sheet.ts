// Which sync queue sheet is open: none, all stalled records, or the records of one record id.
// The header counter and the row chips open it; the shell shows it.
//
//   openSyncQueue();              // every stalled record
//   openSyncQueue(recordId);      // one record
import { createStore } from '../lib/store';

export interface SyncQueueTarget {
  recordId: string | null;
}

export const syncQueueTarget = createStore<SyncQueueTarget | null>(null);

export function openSyncQueue(recordId: string | null = null): void {
  syncQueueTarget.set({ recordId });
}

export function closeSyncQueue(): void {
  if (syncQueueTarget.get()) syncQueueTarget.set(null);
}
