// The sync parts of the signed-in shell, live while the session is ready: the platform events
// forwarded to the core, the recovery toast ("sync_recovered"), the outbox summary fetched for
// the open shop, and the sync queue sheet. The header's counter is SyncCounter.
import { useEffect } from 'preact/hooks';
import { invoke, onEvent } from '../bridge';
import { useSession } from '../lib/session';
import { showToast } from '../toast/toast';
import { refreshOutbox } from './outbox';
import { forwardPlatformEvents } from './platformEvents';
import { closeSyncQueue } from './sheet';
import { SyncQueueSheet } from './SyncQueueSheet';

export interface SyncRecovered {
  tenantId?: string | null;
  count?: number;
  text?: string;
}

// The open shop while the session is ready, else null.
export function useReadyShop(): string | null {
  const snap = useSession();
  if (snap?.view !== 'ready') return null;
  return snap.session.session?.tenantId ?? null;
}

// Shows the core's recovery toast for the open shop.
export function recoveryToasts(tenantId: string): () => void {
  return onEvent((event, payload) => {
    if (event !== 'sync_recovered') return;
    const r = (payload ?? {}) as SyncRecovered;
    if (r.text && (!r.tenantId || r.tenantId === tenantId)) showToast(r.text);
  });
}

export function SyncShell() {
  const tenantId = useReadyShop();
  useEffect(() => {
    if (!tenantId) return;
    refreshOutbox();
    const stopForwarding = forwardPlatformEvents((type) => {
      invoke('sync_event', { type }).catch(() => {});
    });
    const stopRecovery = recoveryToasts(tenantId);
    return () => {
      stopForwarding();
      stopRecovery();
      closeSyncQueue();
    };
  }, [tenantId]);
  return tenantId ? <SyncQueueSheet /> : null;
}
