// The chip of a row that still has records in the outbox: "Belum sinkron" while they wait,
// "Gagal sinkron" with a warning icon when one is stalled; a stalled chip opens the sync queue
// sheet for that record. Label and hint are the core's ("sync_badge").
//
//   <SyncChip saleId={sale.id} />          // asks the core and follows the outbox
//   <SyncChipView chip={row.syncChip} />   // a chip the screen already has
import { call } from '../commands';
import { useCoreAnswer } from '../lib/coreAnswer';
import { OUTBOX_EVENT } from './outbox';
import { openSyncQueue } from './sheet';

export interface SyncChipData {
  label: string;
  stalled: boolean;
  warning: boolean;
  hint: string;
  // The most severe outstanding record of the row: the one a stalled chip opens.
  badge?: { recordId?: string | null; state?: string } | null;
}

export function WarningIcon() {
  return (
    <svg class="icon-warning" viewBox="0 0 24 24" width="14" height="14" aria-hidden="true" focusable="false">
      <path d="M12 2 1 21h22L12 2zm0 6 1 7h-2l1-7zm-1 9h2v2h-2v-2z" fill="currentColor" />
    </svg>
  );
}

export function SyncChipView(props: { chip: SyncChipData | null; recordId?: string }) {
  const chip = props.chip;
  if (!chip) return null;
  if (!chip.stalled) {
    return (
      <span class="sync-chip" title={chip.hint} data-testid="sync-chip">
        {chip.label}
        <span class="visually-hidden"> — {chip.hint}</span>
      </span>
    );
  }
  const recordId = chip.badge?.recordId ?? props.recordId ?? null;
  return (
    <button
      type="button"
      class="sync-chip sync-chip-stalled"
      title={chip.hint}
      data-testid="sync-chip"
      onClick={(e) => {
        // The chip sits on a row that may open on click itself.
        e.stopPropagation();
        openSyncQueue(recordId);
      }}
    >
      {chip.warning && <WarningIcon />}
      {chip.label}
      <span class="visually-hidden"> — {chip.hint}</span>
    </button>
  );
}

export function SyncChip(props: { recordId?: string; saleId?: string }) {
  const { recordId, saleId } = props;
  // A chip that cannot be read stays as it was; the row itself is still shown.
  const { value: chip } = useCoreAnswer(
    () => call('sync_badge', { recordId: recordId ?? null, saleId: saleId ?? null }),
    [recordId, saleId],
    [OUTBOX_EVENT],
  );
  return <SyncChipView chip={chip} recordId={recordId} />;
}
