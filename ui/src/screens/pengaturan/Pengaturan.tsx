// Settings: the page itself needs no permission; the core lists the sections the user may see,
// grouped, and the open one is carried in `bagian` (the first visible one when absent). The
// printer section is listed where the core reports its printer plugin.
import { Link } from '../../components/Link';
import { PageFrame } from '../../components/PageFrame';
import { ErrorState, LoadingState } from '../../components/States';
import { call } from '../../commands';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { useReadModel } from '../../lib/readModel';
import { NOT_IN_VERSION } from '../BelumTersedia';
import type { ScreenProps } from '../routes';
import { KategoriPelanggan } from './KategoriPelanggan';
import { LabelBarcode } from './LabelBarcode';
import { Pengguna } from './Pengguna';
import { Perangkat } from './Perangkat';
import { PreferensiKasir } from './PreferensiKasir';
import { PrinterPerangkat } from './printer';
import { ProfilToko } from './ProfilToko';
import { Rekening } from './Rekening';
import { Role } from './Role';
import { StrukNota } from './StrukNota';
import type { SettingsView } from './draft';
import './pengaturan.css';

// Re-read when the session changes or another shop's data opens.
export const SETTINGS_EVENTS = ['dravona:replica-changed', 'session'];

// The settings row as the replica holds it: a save arrives through the pull and changes it.
export function useSettingsRow(): string {
  const row = useReadModel<{ updatedAt?: string } | null>('loadTenantSettings');
  return JSON.stringify(row.value);
}

function Section({ id, view }: { id: string; view: SettingsView }) {
  switch (id) {
    case 'profil':
      return <ProfilToko view={view} />;
    case 'preferensi':
      return <PreferensiKasir view={view} />;
    case 'struk':
      return <StrukNota view={view} />;
    case 'label':
      return <LabelBarcode view={view} />;
    case 'printer':
      return <PrinterPerangkat />;
    case 'rekening':
      return <Rekening />;
    case 'kategori-pelanggan':
      return <KategoriPelanggan />;
    case 'perangkat':
      return <Perangkat />;
    case 'pengguna':
      return <Pengguna />;
    case 'role':
      return <Role />;
    default:
      return <p class="card">{NOT_IN_VERSION}</p>;
  }
}

export function Pengaturan({ query }: ScreenProps) {
  const row = useSettingsRow();
  // The printer section exists where this program has its printer plugin.
  const printerState = useCoreAnswer(() => call('printer_state'), []);
  const printerBridge = printerState.value?.bridgeAvailable === true;
  const answer = useCoreAnswer(() => call('settings_view', { printerBridge }), [row, printerBridge], SETTINGS_EVENTS);
  const view = answer.value;
  if (!view && answer.error) return <ErrorState message="Gagal memuat pengaturan." onRetry={answer.reload} />;
  if (!view || printerState.loading) return <LoadingState />;
  const wanted = query.get('bagian');
  const open = view.sections.find((s) => s.id === wanted) ?? view.sections[0];
  const groups: string[] = [];
  for (const s of view.sections) if (!groups.includes(s.group)) groups.push(s.group);
  return (
    <PageFrame title="Pengaturan">
      <div class="settings-layout">
        <nav class="card settings-nav" aria-label="Bagian pengaturan">
          {groups.map((g) => (
            <div key={g || 'toko'} class="settings-nav-group">
              {g && <h2 class="settings-nav-head">{g}</h2>}
              <ul>
                {view.sections
                  .filter((s) => s.group === g)
                  .map((s) => (
                    <li key={s.id}>
                      <Link href={'/pengaturan?bagian=' + s.id} aria-current={open?.id === s.id ? 'page' : undefined}>
                        {s.title}
                      </Link>
                    </li>
                  ))}
              </ul>
            </div>
          ))}
        </nav>
        <div class="settings-body">{open && <Section id={open.id} view={view} />}</div>
      </div>
    </PageFrame>
  );
}
