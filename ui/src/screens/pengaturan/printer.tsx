// The receipt printers of this device (settings section "Printer"): the printers saved here, the
// pickers per transport (system queues, serial ports, a network address), and the chosen
// printer's preferences with "Tes cetak" and "Tes laci". Addresses, names and every sentence
// with a value come from the core; the bytes never pass through here.
import { useState } from 'preact/hooks';
import { call, type ArgsOf, type DrawerMode, type PrinterSources, type PrinterState, type SavedPrinter } from '../../commands';
import { messageOf, useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { CheckField } from '../../components/ChoiceFields';
import { ErrorLine, SelectField, TextField } from '../../components/Field';
import { ErrorState, LoadingState } from '../../components/States';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { showToast } from '../../toast/toast';

type PickArgs = ArgsOf<'printer_pick'>;

const SERIAL_BAUDS = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400];
const COLUMN_HINTS: Record<number, string> = {
  32: 'Kertas 58 mm',
  42: 'Kertas 80 mm, huruf lebar',
  48: 'Kertas 80 mm, umumnya',
};
const MODES: { value: DrawerMode; label: string }[] = [
  { value: 'off', label: 'Tidak ada laci' },
  { value: 'tunai', label: 'Buka saat bayar tunai' },
  { value: 'selalu', label: 'Buka setiap transaksi' },
];
const PINS = [
  { value: '0', label: 'Pin 2 (umum)' },
  { value: '1', label: 'Pin 5' },
];

export function PrinterPerangkat() {
  const state = useCoreAnswer(() => call('printer_state'), []);
  const sources = useCoreAnswer(() => call('printer_sources'), []);
  const [shown, setShown] = useState<PrinterState | null>(null);
  const [adding, setAdding] = useState(false);
  const current = shown ?? state.value;

  if (!current && state.error) return <ErrorState message={messageOf(state.error)} onRetry={state.reload} />;
  if (!current) return <LoadingState />;
  const active = current.printers.find((p) => p.address === current.active) ?? null;

  async function change(work: () => Promise<PrinterState>) {
    try {
      setShown(await work());
      return true;
    } catch (e) {
      showToast(messageOf(e), 'error');
      return false;
    }
  }
  // The refusal of a typed LAN address stays under its field; others are toasts.
  async function pick(args: PickArgs): Promise<string | null> {
    try {
      setShown(await call('printer_pick', { ...args, adding }));
      setAdding(false);
      return null;
    } catch (e) {
      if (args.lan === undefined) showToast(messageOf(e), 'error');
      return messageOf(e);
    }
  }

  return (
    <section aria-labelledby="judul-printer" data-testid="printer" class="printer-perangkat">
      <div class="page-head">
        <div>
          <h2 id="judul-printer">Printer · perangkat ini</h2>
          <p class="muted">Struk dikirim langsung ke printer, tanpa dialog. Tersimpan di perangkat ini saja.</p>
        </div>
        <Button
          onClick={() => {
            setShown(null);
            state.reload();
            sources.reload();
          }}
        >
          Muat ulang
        </Button>
      </div>

      {current.printers.length > 1 && (
        <fieldset class="card">
          <legend>Printer tersimpan</legend>
          {current.printers.map((p) => (
            <label key={p.address} class="check">
              <input
                type="radio"
                name="printer-tersimpan"
                checked={p.address === current.active}
                onChange={() => change(() => call('printer_choose', { address: p.address }))}
              />
              <span>
                {p.displayName}
                <span class="muted"> · {p.description}</span>
              </span>
            </label>
          ))}
        </fieldset>
      )}

      {active && <ActivePrinter printer={active} state={current} onChange={change} />}

      {active && (
        <Button variant="polos" onClick={() => setAdding(!adding)}>
          {adding ? 'Batal menambah' : 'Tambah printer lain'}
        </Button>
      )}

      <Pickers sources={sources.value} loading={sources.loading} state={current} active={adding ? null : active} onPick={pick} />
    </section>
  );
}

function ActivePrinter(props: {
  printer: SavedPrinter;
  state: PrinterState;
  onChange: (work: () => Promise<PrinterState>) => Promise<boolean>;
}) {
  const { printer, state, onChange } = props;
  const test = useAction();
  const drawer = useAction();
  const update = (args: Omit<ArgsOf<'printer_update'>, 'address'>) =>
    onChange(() => call('printer_update', { address: printer.address, ...args }));
  const columns = printer.columns ?? state.defaultColumns;

  async function send(action: ReturnType<typeof useAction>, work: () => Promise<{ message: string }>) {
    await action.run(async () => {
      try {
        const r = await work();
        showToast(r.message, 'success');
      } catch (e) {
        showToast(messageOf(e), 'error');
        throw e;
      }
    });
  }

  return (
    <div class="card" data-testid="printer-aktif">
      <h3>{printer.displayName}</h3>
      <p class="muted">{printer.description}</p>
      <div class="actions">
        <Button
          variant="utama"
          busy={test.busy}
          busyLabel="Mengirim..."
          onClick={() => send(test, () => call('printer_test_page', { address: printer.address }))}
        >
          Tes cetak
        </Button>
        <Button variant="bahaya" onClick={() => onChange(() => call('printer_remove', { address: printer.address }))}>
          Lepas printer
        </Button>
      </div>
      <SelectField
        label="Lebar cetak"
        name="lebar-cetak"
        value={String(columns)}
        options={[32, 42, 48].map((c) => ({ value: String(c), label: `${c} kolom · ${COLUMN_HINTS[c]}` }))}
        onChange={(v) => update({ columns: Number(v) })}
      />
      <CheckField label="Cetak otomatis setelah bayar" name="otomatis" checked={printer.otomatis} onChange={(otomatis) => update({ otomatis })} />
      <SelectField
        label="Laci kas"
        name="laci-kas"
        value={printer.drawer}
        options={MODES}
        onChange={(v) => update({ drawer: v as DrawerMode })}
      />
      {printer.drawer !== 'off' && (
        <>
          <SelectField
            label="Pin laci"
            name="pin-laci"
            value={String(printer.drawerPin)}
            options={PINS}
            onChange={(v) => update({ drawerPin: Number(v) })}
          />
          <Button
            busy={drawer.busy}
            busyLabel="Membuka..."
            onClick={() => send(drawer, () => call('printer_test_drawer', { address: printer.address }))}
          >
            Tes laci
          </Button>
        </>
      )}
    </div>
  );
}

function Pickers(props: {
  sources: PrinterSources | null;
  loading: boolean;
  state: PrinterState;
  // The printer a pick replaces (none while adding): its queue or port shows as chosen.
  active: SavedPrinter | null;
  onPick: (args: PickArgs) => Promise<string | null>;
}) {
  const { sources, state, active, onPick } = props;
  const [picked, setBaud] = useState('9600');
  // The chosen serial printer shows its own speed; changing it saves the new speed at once.
  const serialActive = active?.transport === 'serial' ? active : null;
  const baud = serialActive?.baud ? String(serialActive.baud) : picked;
  const [lan, setLan] = useState('');
  const [lanError, setLanError] = useState<string | null>(null);
  const has = (t: string) => state.transports.includes(t);

  return (
    <div class="printer-pickers">
      {has('spool') && (
        <div class="card" data-testid="printer-sistem">
          <h3>Printer sistem</h3>
          {props.loading && !sources && <LoadingState />}
          {sources && sources.systemPrinters.length === 0 && (
            <p class="muted">
              {sources.systemError ??
                'Belum ada printer terpasang di komputer ini. Pasang printernya lewat pengaturan Printer Windows atau macOS, lalu tekan Muat ulang.'}
            </p>
          )}
          {sources?.systemPrinters.map((q) => (
            <Button
              key={q.name}
              variant="polos"
              aria-pressed={active?.queue === q.name}
              onClick={() => onPick({ queue: q.name })}
            >
              {q.name}{' '}
              <span class="muted">
                · {q.note ?? (q.isDefault ? 'Printer bawaan komputer ini' : 'Printer sistem')}
              </span>
            </Button>
          ))}
        </div>
      )}
      {has('serial') && (
        <div class="card" data-testid="printer-serial">
          <h3>Serial</h3>
          <SelectField
            label="Kecepatan"
            name="kecepatan-serial"
            value={baud}
            options={SERIAL_BAUDS.map((b) => ({ value: String(b), label: `${b} bps` }))}
            onChange={(v) => {
              setBaud(v);
              if (serialActive?.path) onPick({ path: serialActive.path, baud: Number(v) });
            }}
          />
          {sources && sources.serialPorts.length === 0 && (
            <p class="muted">
              {sources.serialError ?? 'Belum ada port serial. Colokkan kabel printer, lalu tekan Muat ulang.'}
            </p>
          )}
          {sources?.serialPorts.map((p) => (
            <Button
              key={p.path}
              variant="polos"
              aria-pressed={serialActive?.path === p.path}
              onClick={() => onPick({ path: p.path, baud: Number(baud) })}
            >
              {p.label} <span class="muted">· {p.path}</span>
              {p.note && <span class="muted"> · {p.note}</span>}
            </Button>
          ))}
        </div>
      )}
      {has('tcp') && (
        <form
          class="card"
          data-testid="printer-lan"
          onSubmit={async (e) => {
            e.preventDefault();
            const refused = await onPick({ lan });
            setLanError(refused);
            if (!refused) setLan('');
          }}
        >
          <h3>Jaringan (LAN)</h3>
          <TextField label="Alamat IP printer" name="alamat-lan" value={lan} placeholder="192.168.1.50" onInput={setLan} />
          <ErrorLine message={lanError} />
          <Button type="submit">Pakai</Button>
        </form>
      )}
    </div>
  );
}
