// Form fields with a label and an inline error: text, money, quantity and select. Money and
// quantities are typed the Indonesian way ("1.500", "2,5") and read by the core's rules
// ("entry_read"); the field shows the core's sentence under itself when the text cannot be read.
//
//   <TextField label="Email" name="email" type="email" value={email} onInput={setEmail} error={err} />
//   <NumberField kind="money" label="Harga" name="harga" value={harga} onValue={setHarga} />
//   <SelectField label="Role" name="role" value={roleId} options={roles} onChange={setRoleId} />
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { call } from '../commands';
import { messageOf } from './action';

let nextId = 1;
export function useFieldId(name: string): string {
  const id = useRef('');
  if (!id.current) id.current = 'f-' + name + '-' + nextId++;
  return id.current;
}

// The hint and the inline error under a control, named by the control's aria-describedby.
export function FieldNotes(props: { id: string; hint?: ComponentChildren; error?: string | null }) {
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

// The frame of a field: its label above the control, the hint and error below.
export function Wrap(props: {
  id: string;
  label: ComponentChildren;
  error?: string | null;
  hint?: ComponentChildren;
  children: ComponentChildren;
}) {
  return (
    <div class={'field' + (props.error ? ' field-invalid' : '')}>
      <label class="field-label" for={props.id}>
        {props.label}
      </label>
      {props.children}
      <FieldNotes id={props.id} hint={props.hint} error={props.error} />
    </div>
  );
}

export function describedBy(id: string, hint: unknown, error: unknown): string | undefined {
  const ids = [hint ? id + '-hint' : '', error ? id + '-error' : ''].filter(Boolean);
  return ids.length ? ids.join(' ') : undefined;
}

// A field's control id and the attributes every control carries: its name and test id, whether
// it is disabled or invalid, and the hint and error that describe it.
export function useControl(props: { name: string; hint?: ComponentChildren; disabled?: boolean }, error: string | null | undefined) {
  const id = useFieldId(props.name);
  const attrs = {
    id,
    name: props.name,
    'data-testid': 'field-' + props.name,
    disabled: props.disabled,
    'aria-invalid': error ? true : undefined,
    'aria-describedby': describedBy(id, props.hint, error),
  };
  return { id, attrs };
}

export interface TextFieldProps {
  label: ComponentChildren;
  name: string;
  value: string;
  onInput: (v: string) => void;
  type?: 'text' | 'email' | 'password' | 'tel' | 'search' | 'date';
  autoComplete?: string;
  error?: string | null;
  hint?: ComponentChildren;
  required?: boolean;
  maxLength?: number;
  disabled?: boolean;
  placeholder?: string;
}

export function TextField(props: TextFieldProps) {
  const { id, attrs } = useControl(props, props.error);
  return (
    <Wrap id={id} label={props.label} error={props.error} hint={props.hint}>
      <input
        {...attrs}
        type={(props.type ?? 'text') as 'text'}
        value={props.value}
        autoComplete={props.autoComplete}
        required={props.required}
        maxLength={props.maxLength}
        placeholder={props.placeholder}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)}
      />
    </Wrap>
  );
}

export interface NumberFieldProps {
  kind: 'money' | 'qty';
  label: ComponentChildren;
  name: string;
  // The value as the core read it (rupiah, or units with up to three decimals); null when empty
  // or unreadable.
  value: number | null;
  onValue: (v: number | null) => void;
  allowNegative?: boolean;
  error?: string | null;
  hint?: ComponentChildren;
  disabled?: boolean;
  // The text shown first (an edited record's figure as the core formats it).
  initialText?: string;
  placeholder?: string;
}

// Waits this long after the last key before asking the core to read the text.
export const ENTRY_READ_DELAY_MS = 250;

export function NumberField(props: NumberFieldProps) {
  const [text, setText] = useState(props.initialText ?? '');
  const [problem, setProblem] = useState<string | null>(null);
  const asked = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  function read(t: string, canonical: boolean) {
    const mine = ++asked.current;
    if (t.trim() === '') {
      setProblem(null);
      props.onValue(null);
      return;
    }
    call('entry_read', { kind: props.kind, text: t, allowNegative: props.allowNegative ?? false }).then(
      (r) => {
        if (mine !== asked.current) return;
        setProblem(r.error);
        props.onValue(r.error ? null : r.value);
        if (canonical && !r.error) setText(r.text);
      },
      (e: unknown) => mine === asked.current && setProblem(messageOf(e)),
    );
  }

  const error = props.error ?? problem;
  const { id, attrs } = useControl(props, error);
  return (
    <Wrap id={id} label={props.label} error={error} hint={props.hint}>
      <input
        {...attrs}
        class="angka"
        inputMode="decimal"
        autoComplete="off"
        placeholder={props.placeholder}
        value={text}
        // Typing replaces the whole number.
        onFocus={(e) => (e.target as HTMLInputElement).select()}
        onInput={(e) => {
          const t = (e.target as HTMLInputElement).value;
          setText(t);
          clearTimeout(timer.current);
          timer.current = setTimeout(() => read(t, false), ENTRY_READ_DELAY_MS);
        }}
        onBlur={() => {
          clearTimeout(timer.current);
          read(text, true);
        }}
      />
    </Wrap>
  );
}

export interface SelectOption {
  value: string;
  label: string;
}

export function SelectField(props: {
  label: ComponentChildren;
  name: string;
  value: string;
  options: SelectOption[];
  onChange: (v: string) => void;
  error?: string | null;
  hint?: ComponentChildren;
  disabled?: boolean;
}) {
  const { id, attrs } = useControl(props, props.error);
  return (
    <Wrap id={id} label={props.label} error={props.error} hint={props.hint}>
      <select
        {...attrs}
        value={props.value}
        onChange={(e) => props.onChange((e.target as HTMLSelectElement).value)}
      >
        {props.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </Wrap>
  );
}

// The error line of a whole form (a refusal of the core or the server).
export function ErrorLine({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <p class="form-error" role="alert" data-testid="form-error">
      {message}
    </p>
  );
}
