// Small pieces shared by the sign-in pages: a labelled field, the error line, the busy button.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { BridgeError } from '../../bridge';
import { useSession } from '../../lib/session';
import { navigate } from '../../router';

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

// A user action that waits on the core: busy while it runs, its error sentence when it fails.
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  async function run(work: () => Promise<unknown>) {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  }
  return { busy, error, run };
}

// The sign-in pages send a signed-in user on to the dashboard.
export function useLeaveWhenSignedIn() {
  const snap = useSession();
  useEffect(() => {
    if (snap && snap.session.status !== 'anonymous' && snap.session.status !== 'loading') {
      navigate('/dashboard');
    }
  }, [snap]);
  return snap;
}
