// Pieces only the sign-in pages share: their card, their form, signing in or up, the query
// reader, and the redirect of a signed-in user. Fields, buttons and errors come from the UI kit.
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { ErrorLine } from '../../components/Field';
import { usePageTitle } from '../../components/PageFrame';
import { sessionCommand, useSession } from '../../lib/session';
import { navigate, redirect } from '../../router';

export function AuthCard(props: { title: string; children: ComponentChildren }) {
  usePageTitle(props.title);
  return (
    <div class="card auth-card">
      <h1>{props.title}</h1>
      {props.children}
    </div>
  );
}

// A sign-in page's form: its fields, the core's refusal and the one submit button; `work` runs
// on submit. `testId` names the form ("form-" + id) and its button ("submit-" + id).
export function AuthForm(props: { work: () => Promise<unknown>; submitLabel: string; testId?: string; children: ComponentChildren }) {
  const { busy, error, run } = useAction();
  const submit = (e: Event) => {
    e.preventDefault();
    void run(props.work);
  };
  return (
    <form onSubmit={submit} data-testid={props.testId && 'form-' + props.testId}>
      {props.children}
      <ErrorLine message={error} />
      <Button type="submit" variant="utama" busy={busy} data-testid={props.testId && 'submit-' + props.testId}>
        {props.submitLabel}
      </Button>
    </form>
  );
}

// Signing in or up with this browser's name for the device, then on to the dashboard.
export async function enterShop(cmd: 'sign_in' | 'sign_up', args: Record<string, unknown>): Promise<void> {
  await sessionCommand(cmd, { ...args, userAgent: navigator.userAgent });
  navigate('/dashboard');
}

export function queryParam(name: string): string {
  return new URLSearchParams(location.search).get(name) ?? '';
}

// The sign-in pages send a signed-in user on to the dashboard.
export function useLeaveWhenSignedIn() {
  const snap = useSession();
  useEffect(() => {
    if (snap && snap.session.status !== 'anonymous' && snap.session.status !== 'loading') {
      redirect('/dashboard');
    }
  }, [snap]);
  return snap;
}
