// What the server's gates show (texts and links are the core's, "gate_view"): the blocking
// dialog when this version may not work any more, the frozen shop's screen, and the card of a
// newer version. Server links open only when the core found them safe, and always outside the
// program's window (target _blank: the system browser).
//
//   <UpdateGate />           // once, around every screen
//   <FrozenGate>{screen}</FrozenGate>
//   <UpdateCard />
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { onEvent } from '../bridge';
import { call, type GateView, type UpdateAction } from '../commands';
import { useAction } from '../components/action';
import { Button } from '../components/Button';
import { Dialog } from '../components/Dialog';
import { sessionCommand } from '../lib/session';
import { createStore, useStore } from '../lib/store';
import { whenNoUnsavedWork } from '../lib/unsavedWork';
import { runDesktopUpdater, type DesktopUpdaterOutcome } from '../lib/updater';

// One view for the whole window, asked again on the events that change it; the dialog, the
// frozen screen and the card all read it.
const view = createStore<GateView | null>(null);
const VIEW_EVENTS = ['gate_state', 'sync_outbox', 'session'];
let started = false;
let asked = 0;

function refreshView(): void {
  const mine = ++asked;
  call('gate_view').then(
    (v) => mine === asked && view.set(v),
    () => {},
  );
}

// Asks "/app/config" now and again on every "online" until one call succeeded.
function startConfig(): void {
  let loaded = false;
  const ask = () => {
    if (loaded) return;
    call('gate_config_refresh').then(
      (r) => (loaded = r.loaded),
      () => {},
    );
  };
  ask();
  window.addEventListener('online', ask);
}

function start(): void {
  if (started) return;
  started = true;
  onEvent((event) => VIEW_EVENTS.includes(event) && refreshView());
  refreshView();
  startConfig();
}

function useGateView(): GateView | null {
  start();
  return useStore(view);
}

function ExternalLink(props: { href: string; children: ComponentChildren }) {
  return (
    <a href={props.href} target="_blank" rel="noopener noreferrer">
      {props.children}
    </a>
  );
}

const UPDATER_OUTCOME: Record<DesktopUpdaterOutcome, string> = {
  installed: 'Pembaruan terpasang. Tutup lalu buka lagi Dravona bila belum terbuka ulang sendiri.',
  none: 'Pembaruan belum tersedia di server unduhan. Coba lagi beberapa saat lagi.',
  failed: 'Pembaruan otomatis gagal. Unduh versi terbaru secara manual.',
};

function UpdateAction(props: { action: UpdateAction; downloadUrl: string | null }) {
  const { busy, run } = useAction();
  const [outcome, setOutcome] = useState<DesktopUpdaterOutcome | null>(null);
  if (props.action === 'link') {
    return props.downloadUrl ? <ExternalLink href={props.downloadUrl}>Buka halaman unduhan</ExternalLink> : null;
  }
  if (props.action === 'reload') {
    return (
      <Button variant="utama" busy={busy} busyLabel="Memuat ulang…" onClick={() => run(async () => location.reload())}>
        Muat ulang
      </Button>
    );
  }
  return (
    <>
      <Button variant="utama" busy={busy} busyLabel="Memperbarui…" onClick={() => run(async () => setOutcome(await runDesktopUpdater()))}>
        Perbarui sekarang
      </Button>
      {outcome && <p role="status">{UPDATER_OUTCOME[outcome]}</p>}
      {outcome && outcome !== 'installed' && props.downloadUrl && (
        <ExternalLink href={props.downloadUrl}>Unduh versi terbaru</ExternalLink>
      )}
    </>
  );
}

export function UpdateGate() {
  const g = useGateView();
  const r = g?.updateRequired;
  if (!g || g.blocking !== 'update-required' || !r) return null;
  return (
    <Dialog title={r.title} description={r.message} onClose={() => {}} blocking role="alertdialog" testId="update-required">
      <p>{r.versions}</p>
      {r.releaseNotesUrl && (
        <p>
          <ExternalLink href={r.releaseNotesUrl}>Apa yang baru</ExternalLink>
        </p>
      )}
      <p>{g.outbox}</p>
      <div class="dialog-foot">
        <UpdateAction action={r.action} downloadUrl={r.downloadUrl} />
      </div>
    </Dialog>
  );
}

export function FrozenGate({ children }: { children: ComponentChildren }) {
  const g = useGateView();
  const { busy, run } = useAction();
  const [help, setHelp] = useState(false);
  if (!g || g.blocking !== 'frozen' || !g.frozen) return <>{children}</>;
  return (
    <div class="card" data-testid="frozen">
      <h1>{g.frozen.title}</h1>
      <p>{g.frozen.body}</p>
      <p>{g.outbox}</p>
      <div class="actions">
        <Button onClick={() => setHelp(true)}>Hubungi kami</Button>
        <Button variant="utama" busy={busy} onClick={() => run(() => sessionCommand('session_refresh'))}>
          Periksa lagi
        </Button>
      </div>
      {help && (
        <Dialog title="Hubungi kami" onClose={() => setHelp(false)}>
          <p>Pusat bantuan belum tersedia di versi Dravona ini.</p>
        </Dialog>
      )}
    </div>
  );
}

// The version the user put off with "Nanti": the card comes back for another version only.
const putOff = createStore<string | null>(null);

export function UpdateCard() {
  const g = useGateView();
  const later = useStore(putOff);
  const a = g?.updateAvailable;
  const { busy, run } = useAction();
  const [note, setNote] = useState<string | null>(null);
  if (!g || !a || g.blocking || later === (a.version ?? '')) return null;
  const update = () =>
    run(async () => {
      // A reload waits until no screen holds unsaved work (a till with a cart).
      if (a.action === 'reload') return whenNoUnsavedWork().then(() => location.reload());
      const outcome = await runDesktopUpdater();
      setNote(
        outcome === 'installed'
          ? 'Pembaruan terpasang. Buka ulang Dravona untuk memakainya.'
          : 'Pembaruan otomatis belum berhasil — coba lagi nanti.',
      );
    });
  return (
    <aside class="card gate-card" aria-labelledby="kartu-versi" data-testid="update-available">
      <h2 id="kartu-versi">{a.title}</h2>
      <p>{note ?? a.note}</p>
      <div class="actions">
        <Button onClick={() => putOff.set(a.version ?? '')}>Nanti</Button>
        {a.action === 'link' ? (
          a.downloadUrl && <ExternalLink href={a.downloadUrl}>Perbarui</ExternalLink>
        ) : (
          <Button variant="utama" busy={busy} busyLabel="Memperbarui…" onClick={update}>
            Perbarui
          </Button>
        )}
      </div>
    </aside>
  );
}
