// The pilihan sheet: the item's option groups with their rule texts, the options as toggles, the
// price per unit in the footer and the confirm button the core enables once the picks are valid.
// Each click asks the core for the sheet with that option picked.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { messageOf } from '../../components/action';
import { Button } from '../../components/Button';
import { Sheet } from '../../components/Dialog';
import type { SheetView } from './types';

export function PilihanSheet(props: {
  sheet: SheetView;
  // The line being edited, when the sheet was opened from a line.
  onConfirm: (optionIds: string[]) => void;
  onClose: () => void;
}) {
  const [view, setView] = useState(props.sheet);
  const [error, setError] = useState<string | null>(null);
  const chosen = () => view.optionIds ?? view.groups.flatMap((g) => g.options.filter((o) => o.chosen).map((o) => o.id));

  async function pick(optionId: string) {
    if (!view.itemId) return;
    try {
      const next = await call('till_sheet', {
        itemId: view.itemId,
        unitId: view.unitId,
        optionIds: chosen(),
        editing: !!props.sheet.key || !!view.editing,
        pick: optionId,
      });
      setView({ ...next, itemId: next.itemId ?? view.itemId, unitId: next.unitId ?? view.unitId, key: props.sheet.key });
      setError(null);
    } catch (e) {
      setError(messageOf(e));
    }
  }

  return (
    <Sheet
      title={view.title}
      onClose={props.onClose}
      testId="pilihan"
      footer={
        <div class="pilihan-foot">
          <div>
            <span class="field-hint">{view.footerPrice.label}</span>
            <strong class="angka">{view.footerPrice.value}</strong>
            {view.footerBreakdown && <span class="field-hint">{view.footerBreakdown}</span>}
            {!view.valid && view.hint && <span class="field-hint">{view.hint}</span>}
          </div>
          <Button variant="utama" disabled={!view.valid} title={view.valid ? undefined : (view.hint ?? undefined)} onClick={() => props.onConfirm(chosen())}>
            {view.confirmLabel}
          </Button>
        </div>
      }
    >
      {view.empty && <p class="muted">{view.empty}</p>}
      {error && (
        <p class="form-error" role="alert">
          {error}
        </p>
      )}
      {view.groups.map((g) => (
        <fieldset class="pilihan-grup" key={g.id}>
          <legend>
            <span class="pilihan-nama">{g.name}</span> <span class="chip">{g.kindText}</span>{' '}
            <span class="field-hint">{g.ruleText}</span>
          </legend>
          <div class="pilihan-opsi">
            {g.options.map((o) => (
              <button
                type="button"
                key={o.id}
                class={'pilihan-tombol' + (o.chosen ? ' pilihan-dipilih' : '')}
                aria-pressed={o.chosen}
                disabled={o.disabled}
                onClick={() => pick(o.id)}
              >
                <span>{o.name}</span>
                <span class="field-hint">{o.priceText}</span>
              </button>
            ))}
          </div>
        </fieldset>
      ))}
    </Sheet>
  );
}
