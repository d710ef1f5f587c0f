// The session around the shop's screens: loading, the redirect to /login, the offline screen,
// the lock after the grace window, the notice before it, and then the screen itself. Which of
// these shows is the core's `view`; this only renders it.
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { invoke } from '../../bridge';
import { lockTexts, noticeTexts, OFFLINE_TEXTS, sessionCommand, useSession } from '../../lib/session';
import { redirect } from '../../router';
import { useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { LoadingState } from '../../components/States';

function useFocusReread() {
  useEffect(() => {
    const on = () => {
      if (document.visibilityState === 'visible') invoke('session_window_focus').catch(() => {});
    };
    window.addEventListener('focus', on);
    document.addEventListener('visibilitychange', on);
    return () => {
      window.removeEventListener('focus', on);
      document.removeEventListener('visibilitychange', on);
    };
  }, []);
}

function Action(props: { label: string; cmd: string; testId: string }) {
  const { busy, error, run } = useAction();
  return (
    <>
      <Button data-testid={props.testId} busy={busy} onClick={() => run(() => sessionCommand(props.cmd))}>
        {props.label}
      </Button>
      {error && <p class="form-error">{error}</p>}
    </>
  );
}

export function SesiGate({ children }: { children: ComponentChildren }) {
  const snap = useSession();
  useFocusReread();
  const view = snap?.view ?? 'loading';
  useEffect(() => {
    if (view === 'anonymous') redirect('/login');
  }, [view]);

  if (!snap || view === 'loading') {
    return (
      <div data-testid="session-loading">
        <LoadingState />
      </div>
    );
  }
  if (view === 'anonymous') return null;
  if (view === 'offline') {
    return (
      <div class="card" data-testid="session-offline">
        <h1>Tidak dapat menghubungi server</h1>
        <p>{OFFLINE_TEXTS[snap.session.reason ?? 'no-session']}</p>
        <Action label="Coba Lagi" cmd="session_refresh" testId="offline-retry" />
      </div>
    );
  }
  if (view === 'locked') {
    return (
      <div class="card" data-testid="session-locked">
        <h1>Masuk ulang diperlukan</h1>
        {lockTexts(snap.device.grace.daysOffline, snap.pending).map((t) => (
          <p key={t}>{t}</p>
        ))}
        <div class="actions">
          <Action label="Coba Hubungkan" cmd="session_refresh" testId="lock-retry" />
          <Action label="Keluar" cmd="sign_out" testId="lock-sign-out" />
        </div>
      </div>
    );
  }
  return (
    <>
      {snap.graceNotice && (
        <div class="card notice" role="status" data-testid="grace-notice">
          {noticeTexts(snap.graceNotice.daysOffline, snap.graceNotice.daysLeft, snap.pending).map((t, i) =>
            i === 0 ? <strong key={t}>{t}</strong> : <p key={t}>{t}</p>,
          )}
          <Button
            small
            aria-label="Tutup pemberitahuan"
            title="Tutup pemberitahuan"
            onClick={() => sessionCommand('grace_notice_dismiss').catch(() => {})}
          >
            Tutup pemberitahuan
          </Button>
        </div>
      )}
      {children}
    </>
  );
}
