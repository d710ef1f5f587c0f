// The sync queue sheet: the stalled records of this device (or the records of one record id)
// with their reason, "Coba lagi" for each, "Hapus dari antrean" for the owner after a
// confirmation, "Coba lagi semua", and the count still waiting. Every figure, relative time and
// reason is the core's ("sync_queue"); the sheet follows the outbox while it is open.
//
//   <SyncQueueSheet />     // once, in the shell; opened with openSyncQueue(recordId?)
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { useStore } from '../lib/store';
import { messageOf } from '../screens/sesi/Formulir';
import { showToast } from '../toast/toast';
import { useOutboxAnswer, type OutboxSummary } from './outbox';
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
  return <Sheet key={target.recordId ?? ''} recordId={target.recordId} />;
}

function Sheet({ recordId }: { recordId: string | null }) {
  const queue = useOutboxAnswer(
    () => invoke<SyncQueueAnswer>('sync_queue', recordId ? { recordId } : {}),
    [recordId],
  );
  const { value: answer, reload } = queue;
  const error = queue.error ? messageOf(queue.error) : null;
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState<string | null>(null);
  const closeRef = useRef<HTMLButtonElement>(null);

  // Focus moves into the sheet and goes back to what opened it (the counter, a chip) on close.
  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    closeRef.current?.focus();
    return () => opener?.focus?.();
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (confirming) setConfirming(null);
      else closeSyncQueue();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [confirming]);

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
  const retry = (id: string) => act(() => invoke('sync_retry', { recordId: id }));
  const discard = (id: string) => act(() => invoke('sync_discard', { recordId: id }));
  const retryAll = () => act(() => invoke('sync_retry_all'));

  return (
    <div class="sheet-backdrop" onClick={(e) => e.target === e.currentTarget && closeSyncQueue()}>
      <section
        class="sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby="sync-queue-title"
        aria-busy={!answer && !error}
        data-testid="sync-queue"
      >
        <header class="sheet-head">
          <div>
            <h2 id="sync-queue-title">{answer?.title}</h2>
            {answer && <p class="sheet-subtitle">{answer.subtitle}</p>}
          </div>
          <button type="button" ref={closeRef} onClick={closeSyncQueue} data-testid="sync-queue-close">
            Tutup
          </button>
        </header>
        {error && (
          <p class="form-error" role="alert" data-testid="sync-queue-error">
            {error}
          </p>
        )}
        {!answer && !error && (
          <p>
            <span class="spinner" /> Memuat...
          </p>
        )}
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
                  {confirming === r.recordId ? (
                    <div class="confirm" role="alertdialog" aria-describedby={'hapus-' + r.recordId}>
                      <p id={'hapus-' + r.recordId}>{DISCARD_CONFIRMATION}</p>
                      <div class="actions">
                        <button
                          type="button"
                          class="danger"
                          disabled={busy}
                          onClick={() => discard(r.recordId)}
                          data-testid="sync-queue-discard-confirm"
                        >
                          Ya, hapus
                        </button>
                        <button
                          type="button"
                          disabled={busy}
                          onClick={() => setConfirming(null)}
                          data-testid="sync-queue-discard-cancel"
                        >
                          Batal
                        </button>
                      </div>
                    </div>
                  ) : (
                    <div class="actions">
                      <button
                        type="button"
                        disabled={busy}
                        onClick={() => retry(r.recordId)}
                        data-testid="sync-queue-retry"
                      >
                        Coba lagi
                      </button>
                      {answer.canDiscard && (
                        <button
                          type="button"
                          class="danger"
                          disabled={busy}
                          onClick={() => setConfirming(r.recordId)}
                          data-testid="sync-queue-discard"
                        >
                          Hapus dari antrean
                        </button>
                      )}
                    </div>
                  )}
                </li>
              ))}
            </ul>
            {answer.retryAll && (
              <button type="button" disabled={busy} onClick={retryAll} data-testid="sync-queue-retry-all">
                Coba lagi semua
              </button>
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
      </section>
    </div>
  );
}
