// The navigation dock at the bottom of every shell screen: the fold button, the logo link to the
// dashboard, the tabs the user may open (each behind its gate), the sync counter, help, and the
// account and shop switcher. The folded state is kept on the device ("dravona.dock.folded") and
// read again when the window regains focus, so windows share it.
import { useEffect, useState } from 'preact/hooks';
import { call } from '../commands';
import { Button } from '../components/Button';
import { Sheet } from '../components/Dialog';
import { Link } from '../components/Link';
import { SelectField } from '../components/Field';
import { createStore, useStore } from '../lib/store';
import { useSession } from '../lib/session';
import { Akun } from '../screens/sesi/Akun';
import { SyncCounter } from '../sync/SyncCounter';
import { opens, useGates } from './gates';
import { chooseTema, tema, TEMA_LABELS } from './theme';
import type { Tema } from '../commands';

export const DOCK_FOLDED_KEY = 'dravona.dock.folded';

export const DOCK_TABS: { path: string; label: string }[] = [
  { path: '/kasir', label: 'Kasir' },
  { path: '/penjualan', label: 'Penjualan' },
  { path: '/barang', label: 'Barang' },
  { path: '/pelanggan', label: 'Pelanggan' },
  { path: '/kas', label: 'Kas' },
];

export function isCurrentTab(tab: string, path: string): boolean {
  return path === tab || path.startsWith(tab + '/');
}

const folded = createStore(false);

function readFolded(): void {
  call('prefs_get', { key: DOCK_FOLDED_KEY }).then(
    (r) => folded.set(r.value === '1'),
    () => {},
  );
}

function setFolded(next: boolean): void {
  folded.set(next);
  call('prefs_set', { key: DOCK_FOLDED_KEY, value: next ? '1' : '0' }).catch(() => {});
}

function Logo() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <rect x="2" y="2" width="20" height="20" rx="6" fill="#635bff" />
      <path d="M8 7h4.5a5 5 0 0 1 0 10H8z" fill="none" stroke="#fff" stroke-width="2.2" />
    </svg>
  );
}

export function Dock({ path }: { path: string }) {
  const gates = useGates();
  const isFolded = useStore(folded);
  const [sheet, setSheet] = useState<'akun' | 'bantuan' | null>(null);
  useEffect(() => {
    readFolded();
    window.addEventListener('focus', readFolded);
    return () => window.removeEventListener('focus', readFolded);
  }, []);
  const tabs = gates ? DOCK_TABS.filter((t) => opens(gates, 'dock:' + t.path)) : [];
  return (
    <>
      <nav class={'dock' + (isFolded ? ' dock-folded' : '')} aria-label="Menu utama" data-testid="dock">
        <button
          type="button"
          aria-expanded={!isFolded}
          onClick={() => setFolded(!isFolded)}
          data-testid="dock-fold"
        >
          {isFolded ? 'Buka menu' : 'Lipat menu'}
        </button>
        {!isFolded && (
          <>
            <Link href="/dashboard" class="dock-logo" aria-label="Dashboard Dravona" aria-current={path === '/dashboard' ? 'page' : undefined}>
              <Logo />
              <span class="brand">Dravona</span>
            </Link>
            <span class="dock-sep" aria-hidden="true" />
            {tabs.map((t) => (
              <Link key={t.path} href={t.path} aria-current={isCurrentTab(t.path, path) ? 'page' : undefined}>
                {t.label}
              </Link>
            ))}
            <span class="dock-sep" aria-hidden="true" />
            <SyncCounter />
            <button type="button" onClick={() => setSheet('bantuan')}>
              Bantuan
            </button>
            <button type="button" onClick={() => setSheet('akun')} data-testid="dock-akun">
              Akun
            </button>
          </>
        )}
      </nav>
      {sheet === 'akun' && <AkunSheet onClose={() => setSheet(null)} />}
      {sheet === 'bantuan' && (
        <Sheet title="Bantuan" onClose={() => setSheet(null)}>
          <p>Tekan Tab untuk berpindah antar tombol dan Esc untuk menutup jendela yang terbuka.</p>
          <p>Pusat bantuan belum tersedia di versi Dravona ini.</p>
        </Sheet>
      )}
    </>
  );
}

function AkunSheet({ onClose }: { onClose: () => void }) {
  const snap = useSession();
  const current = useStore(tema);
  return (
    <Sheet title="Akun dan toko" onClose={onClose} testId="akun-sheet">
      <SelectField
        label="Tema"
        name="tema"
        value={current}
        options={(Object.keys(TEMA_LABELS) as Tema[]).map((t) => ({ value: t, label: TEMA_LABELS[t] }))}
        onChange={(v) => chooseTema(v as Tema).catch(() => {})}
      />
      {snap && <Akun snap={snap} />}
      <Button variant="polos" onClick={onClose}>
        Kembali
      </Button>
    </Sheet>
  );
}
