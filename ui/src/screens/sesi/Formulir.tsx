// Small pieces shared by the sign-in pages: a labelled field, the error line, the busy button.
import type { ComponentChildren } from 'preact';
import { BridgeError } from '../../bridge';

export function Field(props: {
  label: string;
  name: string;
  type?: 'text' | 'email' | 'password' | 'tel';
  value: string;
  autoComplete?: string;
  onInput: (v: string) => void;
}) {
  return (
    <label class="field">
      <span>{props.label}</span>
      <input
        name={props.name}
        data-testid={'field-' + props.name}
        type={(props.type ?? 'text') as 'text'}
        value={props.value}
        autoComplete={props.autoComplete}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)}
      />
    </label>
  );
}

export function ErrorLine({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <p class="form-error" role="alert" data-testid="form-error">
      {message}
    </p>
  );
}

export function messageOf(e: unknown): string {
  return e instanceof BridgeError ? e.message : 'Terjadi kesalahan. Silakan coba lagi.';
}

export function AuthCard(props: { title: string; children: ComponentChildren }) {
  return (
    <div class="card auth-card">
      <h1>{props.title}</h1>
      {props.children}
    </div>
  );
}

export function queryParam(name: string): string {
  return new URLSearchParams(location.search).get(name) ?? '';
}
