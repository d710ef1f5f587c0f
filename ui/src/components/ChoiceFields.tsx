// Form fields beside Field.tsx: a check box, a group of radio choices with hints, a multi-line
// text and a time of day. Each carries its label, hint and inline error the same way.
//
//   <CheckField label="Cetak otomatis" name="autoPrint" checked={v} onChange={setV} />
//   <RadioGroup label="Kertas" name="paper" value={paper} options={papers} onChange={setPaper} />
//   <TextAreaField label="Teks kepala" name="header" value={t} onInput={setT} maxLength={500} />
//   <TimeField label="Jam buka" name="openTime" value={t} onInput={setT} />
import type { ComponentChildren } from 'preact';
import { useRef } from 'preact/hooks';

let nextId = 1;
function useId(name: string): string {
  const id = useRef('');
  if (!id.current) id.current = 'c-' + name + '-' + nextId++;
  return id.current;
}

function Extra(props: { id: string; hint?: ComponentChildren; error?: string | null }) {
  return (
    <>
      {props.hint && (
        <span class="field-hint" id={props.id + '-hint'}>
          {props.hint}
        </span>
      )}
      {props.error && (
        <span class="field-error" id={props.id + '-error'} role="alert">
          {props.error}
        </span>
      )}
    </>
  );
}

function describedBy(id: string, hint: unknown, error: unknown): string | undefined {
  const ids = [hint ? id + '-hint' : '', error ? id + '-error' : ''].filter(Boolean);
  return ids.length ? ids.join(' ') : undefined;
}

export function CheckField(props: {
  label: ComponentChildren;
  name: string;
  checked: boolean;
  onChange: (v: boolean) => void;
  hint?: ComponentChildren;
  disabled?: boolean;
}) {
  const id = useId(props.name);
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
      <Extra id={id} hint={props.hint} />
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
  const id = useId(props.name);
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
      <Extra id={id} error={props.error} />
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
  const id = useId(props.name);
  return (
    <div class={'field' + (props.error ? ' field-invalid' : '')}>
      <label class="field-label" for={id}>
        {props.label}
      </label>
      <textarea
        id={id}
        name={props.name}
        data-testid={'field-' + props.name}
        rows={props.rows ?? 3}
        value={props.value}
        maxLength={props.maxLength}
        disabled={props.disabled}
        aria-invalid={props.error ? true : undefined}
        aria-describedby={describedBy(id, props.hint, props.error)}
        onInput={(e) => props.onInput((e.target as HTMLTextAreaElement).value)}
      />
      <Extra id={id} hint={props.hint} error={props.error} />
    </div>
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
  const id = useId(props.name);
  return (
    <div class={'field' + (props.error ? ' field-invalid' : '')}>
      <label class="field-label" for={id}>
        {props.label}
      </label>
      <input
        id={id}
        type="time"
        name={props.name}
        data-testid={'field-' + props.name}
        value={props.value}
        disabled={props.disabled}
        aria-invalid={props.error ? true : undefined}
        aria-describedby={describedBy(id, null, props.error)}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)}
      />
      <Extra id={id} error={props.error} />
    </div>
  );
}
