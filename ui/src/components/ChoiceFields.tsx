// Form fields beside Field.tsx: a check box, a group of radio choices with hints, a multi-line
// text and a time of day. The text and the time sit in Field.tsx's frame; the check box and the
// radio group carry their hint and inline error the same way.
//
//   <CheckField label="Cetak otomatis" name="autoPrint" checked={v} onChange={setV} />
//   <RadioGroup label="Kertas" name="paper" value={paper} options={papers} onChange={setPaper} />
//   <TextAreaField label="Teks kepala" name="header" value={t} onInput={setT} maxLength={500} />
//   <TimeField label="Jam buka" name="openTime" value={t} onInput={setT} />
import type { ComponentChildren } from 'preact';
import { describedBy, FieldNotes, useControl, useFieldId, Wrap } from './Field';

export function CheckField(props: {
  label: ComponentChildren;
  name: string;
  checked: boolean;
  onChange: (v: boolean) => void;
  hint?: ComponentChildren;
  disabled?: boolean;
}) {
  const id = useFieldId(props.name);
  return (
    <div class="field field-check">
      <label class="check" for={id}>
        <input
          id={id}
          type="checkbox"
          name={props.name}
          data-testid={'field-' + props.name}
          checked={props.checked}
          disabled={props.disabled}
          aria-describedby={describedBy(id, props.hint, null)}
          onChange={(e) => props.onChange((e.target as HTMLInputElement).checked)}
        />
        <span>{props.label}</span>
      </label>
      <FieldNotes id={id} hint={props.hint} />
    </div>
  );
}

export interface RadioOption {
  value: string;
  label: string;
  hint?: ComponentChildren;
}

export function RadioGroup(props: {
  label: ComponentChildren;
  name: string;
  value: string;
  options: RadioOption[];
  onChange: (v: string) => void;
  error?: string | null;
  disabled?: boolean;
}) {
  const id = useFieldId(props.name);
  return (
    <fieldset class="field radio-group" aria-describedby={describedBy(id, null, props.error)}>
      <legend class="field-label">{props.label}</legend>
      {props.options.map((o) => (
        <label class={'radio' + (o.value === props.value ? ' radio-pilih' : '')} key={o.value}>
          <input
            type="radio"
            name={props.name}
            value={o.value}
            checked={o.value === props.value}
            disabled={props.disabled}
            onChange={() => props.onChange(o.value)}
          />
          <span>
            <span class="radio-label">{o.label}</span>
            {o.hint && <span class="field-hint radio-hint">{o.hint}</span>}
          </span>
        </label>
      ))}
      <FieldNotes id={id} error={props.error} />
    </fieldset>
  );
}

export function TextAreaField(props: {
  label: ComponentChildren;
  name: string;
  value: string;
  onInput: (v: string) => void;
  maxLength?: number;
  rows?: number;
  hint?: ComponentChildren;
  error?: string | null;
  disabled?: boolean;
}) {
  const { id, attrs } = useControl(props, props.error);
  return (
    <Wrap id={id} label={props.label} error={props.error} hint={props.hint}>
      <textarea
        {...attrs}
        rows={props.rows ?? 3}
        value={props.value}
        maxLength={props.maxLength}
        onInput={(e) => props.onInput((e.target as HTMLTextAreaElement).value)}
      />
    </Wrap>
  );
}

export function TimeField(props: {
  label: ComponentChildren;
  name: string;
  value: string;
  onInput: (v: string) => void;
  error?: string | null;
  disabled?: boolean;
}) {
  const { id, attrs } = useControl(props, props.error);
  return (
    <Wrap id={id} label={props.label} error={props.error}>
      <input {...attrs} type="time" value={props.value} onInput={(e) => props.onInput((e.target as HTMLInputElement).value)} />
    </Wrap>
  );
}
