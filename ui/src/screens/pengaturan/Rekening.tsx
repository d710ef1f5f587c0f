// "Rekening & Pembayaran": the shop's payment accounts per method; adding, changing, switching
// off and removing one. Cash has none.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { useDialogAction } from '../../components/action';
import { Button } from '../../components/Button';
import { CheckField, TextAreaField } from '../../components/ChoiceFields';
import { ConfirmDialog, Dialog, FormActions } from '../../components/Dialog';
import { SelectField, TextField } from '../../components/Field';
import { EmptyState, ErrorState, LoadingState } from '../../components/States';
import { Table } from '../../components/Table';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { useReadModel } from '../../lib/readModel';
import { showToast } from '../../toast/toast';
import { SETTINGS_EVENTS } from './Pengaturan';
import { useServerReachable } from './online';
import type { PaymentAccountRow } from './types';

type Answer = Awaited<ReturnType<typeof call<'payment_accounts_view'>>>;

export function Rekening() {
  const rows = useReadModel<unknown[]>('loadPaymentAccounts');
  const list = useCoreAnswer(() => call('payment_accounts_view'), [JSON.stringify(rows.value)], SETTINGS_EVENTS);
  const online = useServerReachable();
  const [editing, setEditing] = useState<PaymentAccountRow | 'baru' | null>(null);
  const [removing, setRemoving] = useState<PaymentAccountRow | null>(null);
  const answer = list.value;
  if (!answer && list.error) return <ErrorState message="Gagal memuat rekening." onRetry={list.reload} />;
  if (!answer) return <LoadingState />;
  return (
    <section class="card settings-section" aria-labelledby="judul-rekening" data-testid="bagian-rekening">
      <div class="page-head">
        <h2 id="judul-rekening">Rekening & Pembayaran</h2>
        {answer.canManage && (
          <Button variant="utama" offline={!online} onClick={() => setEditing('baru')}>
            Tambah Rekening
          </Button>
        )}
      </div>
      <p class="muted">{answer.cashNote}</p>
      <Table
        caption="Daftar rekening"
        rows={answer.accounts}
        rowKey={(a) => a.id}
        empty={<EmptyState title="Belum ada rekening" text="Tambahkan rekening bank, QRIS, atau EDC yang dipakai toko." />}
        columns={[
          { key: 'method', header: 'Metode', cell: (a) => a.methodLabel },
          { key: 'name', header: 'Nama', cell: (a) => a.name },
          { key: 'detail', header: 'Keterangan', cell: (a) => a.detail },
          { key: 'active', header: 'Status', cell: (a) => <span class={'chip' + (a.active ? ' chip-sukses' : '')}>{a.active ? 'Aktif' : 'Nonaktif'}</span> },
          {
            key: 'aksi',
            header: 'Aksi',
            cell: (a) =>
              answer.canManage && (
                <span class="actions">
                  <Button small offline={!online} onClick={() => setEditing(a)} aria-label={'Ubah ' + a.name}>
                    Ubah
                  </Button>
                  <Button small variant="bahaya" offline={!online} onClick={() => setRemoving(a)} aria-label={'Hapus ' + a.name}>
                    Hapus
                  </Button>
                </span>
              ),
          },
        ]}
      />
      {editing && <RekeningDialog answer={answer} account={editing === 'baru' ? null : editing} onClose={() => setEditing(null)} onDone={list.reload} />}
      {removing && (
        <ConfirmDialog
          title={'Hapus rekening ' + removing.name + '?'}
          description="Nota lama tetap menyimpan rekening ini; kasir tidak bisa memilihnya lagi."
          destructive
          onConfirm={async () => {
            try {
              await call('payment_account_delete', { id: removing.id });
              showToast('Rekening dihapus', 'success');
            } finally {
              list.reload();
            }
            setRemoving(null);
          }}
          onCancel={() => setRemoving(null)}
        />
      )}
    </section>
  );
}

function RekeningDialog(props: { answer: Answer; account: PaymentAccountRow | null; onClose: () => void; onDone: () => void }) {
  const a = props.account;
  const [form, setForm] = useState({ method: a?.method ?? 'TRANSFER', name: a?.name ?? '', detail: a?.detail ?? '', active: a?.active ?? true });
  const { busy, error, finish } = useDialogAction(props.onDone, props.onClose);
  const submit = (e: Event) => {
    e.preventDefault();
    void finish(() => call('payment_account_save', { ...(a ? { id: a.id } : {}), ...form }), a ? 'Rekening disimpan' : 'Rekening ditambahkan');
  };
  return (
    <Dialog title={a ? 'Ubah Rekening' : 'Tambah Rekening'} onClose={props.onClose} testId="dialog-rekening">
      <form onSubmit={submit}>
        <SelectField label="Metode" name="method" value={form.method} disabled={!!a} options={props.answer.methods} onChange={(method) => setForm({ ...form, method })} />
        <TextField label="Nama" name="name" value={form.name} maxLength={60} onInput={(name) => setForm({ ...form, name })} />
        <TextAreaField
          label="Keterangan (opsional)"
          name="detail"
          rows={2}
          maxLength={200}
          value={form.detail}
          onInput={(detail) => setForm({ ...form, detail })}
          hint={form.method === 'TRANSFER' ? 'Dicetak di nota di bawah sisa tagihan.' : undefined}
        />
        <CheckField label="Aktif (ditawarkan di kasir)" name="active" checked={form.active} onChange={(active) => setForm({ ...form, active })} />
        <FormActions busy={busy} error={error} onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}
