// The till's dialogs: the discount password, parking the cart as an open bill, the list of open
// bills (open, delete with a confirmation), and the struk after a sale that is not printed by
// itself.
import { useEffect, useState } from 'preact/hooks';
import { call } from '../../commands';
import { messageOf, useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { ConfirmDialog, Dialog, Sheet } from '../../components/Dialog';
import { ErrorLine, SelectField, TextField } from '../../components/Field';
import { EmptyState, LoadingState } from '../../components/States';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { showToast } from '../../toast/toast';
import type { OpenBill, SaveAnswer } from './types';

export function PasswordDialog(props: {
  ask: NonNullable<SaveAnswer['needsPassword']>;
  onApproved: (saleId: string) => void;
  onClose: () => void;
}) {
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const { busy, run } = useAction();
  async function submit(e: Event) {
    e.preventDefault();
    await run(async () => {
      try {
        const r = await call('till_discount_approve', { saleId: props.ask.saleId, amount: props.ask.amount, password });
        if (r.ok) return props.onApproved(props.ask.saleId);
        setError(r.message ?? null);
      } catch (err) {
        setError(messageOf(err));
      }
      setPassword('');
    });
  }
  return (
    <Dialog title={props.ask.title} description={props.ask.text} onClose={props.onClose} testId="kata-sandi-diskon" busy={busy}>
      <form onSubmit={submit}>
        <TextField
          label="Kata sandi"
          name="kataSandiDiskon"
          type="password"
          autoComplete="off"
          value={password}
          onInput={setPassword}
          hint={props.ask.hint}
        />
        <ErrorLine message={error} />
        <div class="dialog-foot">
          <Button onClick={props.onClose} disabled={busy}>
            Batal
          </Button>
          <Button type="submit" variant="utama" busy={busy} disabled={password === ''}>
            Simpan Nota
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

export function SaveBillDialog(props: {
  title: string;
  suggested: string;
  onSave: (label: string) => Promise<boolean>;
  onClose: () => void;
}) {
  const [label, setLabel] = useState(props.suggested);
  const [busy, setBusy] = useState(false);
  async function submit(e: Event) {
    e.preventDefault();
    setBusy(true);
    const done = await props.onSave(label);
    setBusy(false);
    if (done) props.onClose();
  }
  return (
    <Dialog
      title={props.title}
      description="Keranjang disimpan di perangkat ini tanpa nota dan tanpa mengurangi stok."
      onClose={props.onClose}
      testId="simpan-bill"
      busy={busy}
    >
      <form onSubmit={submit}>
        <TextField label="Nama bill" name="namaBill" value={label} onInput={setLabel} maxLength={40} placeholder="Meja 3, nama pelanggan, …" />
        <div class="dialog-foot">
          <Button onClick={props.onClose} disabled={busy}>
            Batal
          </Button>
          <Button type="submit" variant="utama" busy={busy}>
            {props.title}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

export function BillsSheet(props: { onOpen: (bill: OpenBill) => Promise<boolean>; onDeleted: (toast: string, text?: string) => void; onClose: () => void }) {
  const list = useCoreAnswer(() => call('open_bill_list'), []);
  const [deleting, setDeleting] = useState<OpenBill | null>(null);
  const bills = list.value?.bills;
  return (
    <Sheet title="Bill terbuka" onClose={props.onClose} testId="bill-terbuka">
      {!bills ? (
        list.error ? (
          <p class="form-error" role="alert">
            {messageOf(list.error)}
          </p>
        ) : (
          <LoadingState />
        )
      ) : bills.length === 0 ? (
        <EmptyState title="Belum ada bill terbuka." />
      ) : (
        <ul class="kasir-bill-daftar">
          {bills.map((b) => (
            <li key={b.id} class="kasir-bill" data-testid="kasir-bill">
              <div>
                <strong>{b.label}</strong>
                <span class="muted">{b.line}</span>
              </div>
              <strong class="angka">{b.amountText}</strong>
              <div class="actions">
                <Button small variant="utama" onClick={async () => (await props.onOpen(b)) && props.onClose()}>
                  Buka
                </Button>
                <Button small variant="polos" onClick={() => setDeleting(b)}>
                  Hapus
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}
      {deleting && (
        <ConfirmDialog
          title={'Hapus bill "' + deleting.label + '"?'}
          description="Isi keranjang yang disimpan akan hilang. Tidak ada nota dan stok yang berubah."
          confirmLabel="Hapus"
          destructive
          onConfirm={async () => {
            const r = await call('open_bill_delete', { id: deleting.id });
            props.onDeleted(r.toast.title, r.toast.text);
            setDeleting(null);
            list.reload();
          }}
          onCancel={() => setDeleting(null)}
        />
      )}
    </Sheet>
  );
}

const PAPERS = [
  { value: '58mm', label: 'Thermal mini' },
  { value: '80mm', label: 'Thermal standar' },
  { value: 'A5', label: 'Setengah lembar' },
  { value: 'A4', label: 'Lembar penuh' },
];

// The struk of a sale that was not sent to the printer by itself: the paper, the change banner,
// and "Cetak" to the receipt printer.
export function PrintDialog(props: { saleId: string; change: number; changeText?: string | null; onClose: () => void }) {
  const state = useCoreAnswer(() => call('printer_state'), []);
  const [paper, setPaper] = useState<string | null>(null);
  const { busy, error, run } = useAction();
  useEffect(() => {
    if (state.value && paper === null) setPaper(state.value.paper);
  }, [state.value]);
  const printer = state.value?.printers.find((p) => p.address === state.value?.active) ?? null;
  return (
    <Dialog title="Cetak nota" onClose={props.onClose} testId="cetak-nota" busy={busy}>
      {props.change > 0 && (
        <div class="kasir-banner" role="status">
          <strong>Kembalian untuk pelanggan</strong>
          {props.changeText && <strong class="angka">{props.changeText}</strong>}
          <span>Serahkan sebelum struk dicetak.</span>
        </div>
      )}
      <SelectField label="Kertas" name="kertasNota" value={paper ?? ''} options={PAPERS} onChange={setPaper} />
      {printer && <p class="field-hint">{'Dicetak langsung ke ' + printer.displayName + '.'}</p>}
      <ErrorLine message={error} />
      <div class="dialog-foot">
        <Button onClick={props.onClose} disabled={busy}>
          Tutup
        </Button>
        <Button
          variant="utama"
          busy={busy}
          onClick={() =>
            run(async () => {
              const r = await call('print_sale_struk', { saleId: props.saleId, change: props.change, paper: paper ?? undefined });
              showToast(r.message, 'success');
              props.onClose();
            })
          }
        >
          Cetak
        </Button>
      </div>
    </Dialog>
  );
}
