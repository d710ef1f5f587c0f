// The sync queue sheet: the stalled records of this device (or the records of one record id)
// with their reason, "Coba lagi" for each, "Hapus dari antrean" for the owner after a
// confirmation, "Coba lagi semua", and the count still waiting. Every figure, relative time and
// reason is the core's ("sync_queue"); the sheet follows the outbox while it is open.
//
//   <SyncQueueSheet />     // once, in the shell; opened with openSyncQueue(recordId?)
import { useState } from 'preact/hooks';
import { call } from '../commands';
import { messageOf } from '../components/action';
import { Button } from '../components/Button';
import { ConfirmDialog, Sheet } from '../components/Dialog';
import { ErrorState, LoadingState } from '../components/States';
import { useCoreAnswer } from '../lib/coreAnswer';
import { useStore } from '../lib/store';
import { showToast } from '../toast/toast';
import { OUTBOX_EVENT, type OutboxSummary } from './outbox';
import { closeSyncQueue, syncQueueTarget } from './sheet';

export interface SyncQueueRow {
  recordId: string;
  kind: string;
  label: string;
  state: string;
  attempts: number;
  when: string;
  verdict: string | null;
  reason: string;
}

export interface SyncQueueAnswer {
  title: string;
  subtitle: string;
  records: SyncQueueRow[];
  summary: OutboxSummary;
  footer: { waiting: string; hint: string } | null;
  canDiscard: boolean;
  retryAll: boolean;
}

export const DISCARD_CONFIRMATION =
  'Catatan ini dihapus dari antrean dan tidak akan pernah dikirim. Catatan penghapusan disimpan di ' +
  'perangkat ini, tetapi transaksinya tidak akan pernah sampai ke server.';
const ALL_SENT = 'Semua catatan sudah terkirim ke server.';

export function SyncQueueSheet() {
  const target = useStore(syncQueueTarget);
  if (!target) return null;
  return <QueueSheet key={target.recordId ?? ''} recordId={target.recordId} />;
}

function QueueSheet({ recordId }: { recordId: string | null }) {
  const queue = useCoreAnswer(() => call('sync_queue', recordId ? { recordId } : {}), [recordId], [OUTBOX_EVENT]);
  const { value: answer, reload } = queue;
  const error = queue.error ? messageOf(queue.error) : null;
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState<string | null>(null);

  async function act(work: () => Promise<{ message: string }>) {
    setBusy(true);
    try {
      showToast((await work()).message);
    } catch (e) {
      showToast(messageOf(e), 'error');
    } finally {
      setBusy(false);
      setConfirming(null);
      reload();
    }
  }
  const retry = (id: string) => act(() => call('sync_retry', { recordId: id }));
  const discard = (id: string) => act(() => call('sync_discard', { recordId: id }));
  const retryAll = () => act(() => call('sync_retry_all'));

  return (
    <Sheet
      title={answer?.title}
      description={answer?.subtitle}
      onClose={closeSyncQueue}
      busy={!answer && !error}
      testId="sync-queue"
    >
      {error && (
        <div data-testid="sync-queue-error">
          <ErrorState message={error} />
        </div>
      )}
      {!answer && !error && <LoadingState />}
      {answer && (
        <>
          <ul class="sync-queue-list">
            {answer.records.map((r) => (
              <li key={r.recordId} class="sync-queue-row" data-testid="sync-queue-row" data-state={r.state}>
                <strong class="sync-queue-label">{r.label}</strong>
                <span class="sync-queue-when">{r.when}</span>
                {r.verdict && (
                  <code class="sync-queue-verdict" data-testid="sync-queue-verdict">
                    {r.verdict}
                  </code>
                )}
                <p class="sync-queue-reason" data-testid="sync-queue-reason">
                  {r.reason}
                </p>
                <div class="actions">
                  <Button small disabled={busy} onClick={() => retry(r.recordId)} data-testid="sync-queue-retry">
                    Coba lagi
                  </Button>
                  {answer.canDiscard && (
                    <Button
                      small
                      variant="bahaya"
                      disabled={busy}
                      onClick={() => setConfirming(r.recordId)}
                      data-testid="sync-queue-discard"
                    >
                      Hapus dari antrean
                    </Button>
                  )}
                </div>
              </li>
            ))}
          </ul>
          {answer.retryAll && (
            <Button disabled={busy} onClick={retryAll} data-testid="sync-queue-retry-all">
              Coba lagi semua
            </Button>
          )}
          {answer.footer ? (
            <footer class="sheet-foot" data-testid="sync-queue-footer">
              <p>
                <strong>{answer.footer.waiting}</strong>
              </p>
              <p>{answer.footer.hint}</p>
            </footer>
          ) : (
            answer.records.length === 0 && <p data-testid="sync-queue-empty">{ALL_SENT}</p>
          )}
        </>
      )}
      {confirming && (
        <ConfirmDialog
          title="Hapus dari antrean?"
          description={DISCARD_CONFIRMATION}
          confirmLabel="Ya, hapus"
          destructive
          onConfirm={() => discard(confirming)}
          onCancel={() => setConfirming(null)}
          testId="sync-queue-discard"
        />
      )}
    </Sheet>
  );
}
