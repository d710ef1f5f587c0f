// Pieces only the sign-in pages share: their card, the query reader, and the redirect of a
// signed-in user. Fields, buttons and errors come from the UI kit.
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { usePageTitle } from '../../components/PageFrame';
import { useSession } from '../../lib/session';
import { redirect } from '../../router';

export function AuthCard(props: { title: string; children: ComponentChildren }) {
  usePageTitle(props.title);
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
