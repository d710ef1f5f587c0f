// The header's sync counter: shown only while records are outstanding, the waiting count with
// "belum sinkron" and the failed count with "gagal"; pressing it opens the sync queue sheet.
import { useOutbox } from './outbox';
import { openSyncQueue } from './sheet';
import { WarningIcon } from './SyncChip';
import { useReadyShop } from './SyncShell';

export function SyncCounter() {
  const shop = useReadyShop();
  const c = useOutbox()?.counter;
  if (!shop || !c?.show) return null;
  return (
    <button
      type="button"
      class="sync-counter"
      aria-label={c.label}
      title={c.label}
      data-testid="sync-counter"
      onClick={() => openSyncQueue()}
    >
      {c.pending > 0 && (
        <span data-testid="sync-counter-pending">
          {c.pending} {c.pendingText}
        </span>
      )}
      {c.failed > 0 && (
        <span class="sync-counter-failed" data-testid="sync-counter-failed">
          <WarningIcon />
          {c.failed} {c.failedText}
        </span>
      )}
    </button>
  );
}
