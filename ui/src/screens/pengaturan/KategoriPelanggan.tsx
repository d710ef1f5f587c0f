// "Kategori Pelanggan": the shop's customer categories (a name each), which promotions can target;
// adding, renaming and removing one needs the server.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { useDialogAction } from '../../components/action';
import { Button } from '../../components/Button';
import { ConfirmDialog, Dialog, FormActions } from '../../components/Dialog';
import { TextField } from '../../components/Field';
import { EmptyState, ErrorState, LoadingState } from '../../components/States';
import { Table } from '../../components/Table';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { useReadModel } from '../../lib/readModel';
import { showToast } from '../../toast/toast';
import type { CustomerCategory } from '../pelanggan/types';
import { SETTINGS_EVENTS } from './Pengaturan';
import { useServerReachable } from './online';

export function KategoriPelanggan() {
  const rows = useReadModel<unknown[]>('loadCustomerCategories');
  const view = useCoreAnswer(() => call('customer_categories_view'), [JSON.stringify(rows.value)], SETTINGS_EVENTS);
  const online = useServerReachable();
  const [editing, setEditing] = useState<CustomerCategory | 'baru' | null>(null);
  const [removing, setRemoving] = useState<CustomerCategory | null>(null);
  const v = view.value;
  if (!v && view.error) return <ErrorState message="Gagal memuat kategori pelanggan." onRetry={view.reload} />;
  if (!v) return <LoadingState />;
  return (
    <section class="card settings-section" aria-labelledby="judul-kategori-pelanggan" data-testid="bagian-kategori-pelanggan">
      <div class="page-head">
        <h2 id="judul-kategori-pelanggan">Kategori Pelanggan</h2>
        {v.canManage && (
          <Button variant="utama" offline={!online} onClick={() => setEditing('baru')}>
            Tambah Kategori
          </Button>
        )}
      </div>
      <p class="muted">Promo khusus kategori langsung terpasang di kasir saat pelanggan kategori itu dipilih.</p>
      <Table
        caption="Daftar kategori pelanggan"
        rows={v.categories}
        rowKey={(c) => c.id}
        empty={<EmptyState title="Belum ada kategori pelanggan" text="Contoh: Pelajar, Member, Reseller." />}
        columns={[
          { key: 'name', header: 'Nama', cell: (c) => c.name },
          {
            key: 'aksi',
            header: 'Aksi',
            cell: (c) =>
              v.canManage && (
                <span class="actions">
                  <Button small offline={!online} onClick={() => setEditing(c)} aria-label={'Ubah ' + c.name}>
                    Ubah
                  </Button>
                  <Button small variant="bahaya" offline={!online} onClick={() => setRemoving(c)} aria-label={'Hapus ' + c.name}>
                    Hapus
                  </Button>
                </span>
              ),
          },
        ]}
      />
      {editing && <KategoriDialog category={editing === 'baru' ? null : editing} onClose={() => setEditing(null)} onDone={view.reload} />}
      {removing && (
        <ConfirmDialog
          title={'Hapus kategori ' + removing.name + '?'}
          description="Pelanggan di kategori ini tidak lagi mendapat promo khusus kategori tersebut."
          destructive
          onConfirm={async () => {
            try {
              await call('customer_category_delete', { id: removing.id });
              showToast('Kategori dihapus', 'success');
            } finally {
              view.reload();
            }
            setRemoving(null);
          }}
          onCancel={() => setRemoving(null)}
        />
      )}
    </section>
  );
}

function KategoriDialog(props: { category: CustomerCategory | null; onClose: () => void; onDone: () => void }) {
  const c = props.category;
  const [name, setName] = useState(c?.name ?? '');
  const { busy, error, finish } = useDialogAction(props.onDone, props.onClose);
  const submit = (e: Event) => {
    e.preventDefault();
    void finish(() => call('customer_category_save', { ...(c ? { id: c.id } : {}), name }), c ? 'Kategori disimpan' : 'Kategori ditambahkan');
  };
  return (
    <Dialog title={c ? 'Ubah Kategori' : 'Tambah Kategori'} onClose={props.onClose} testId="dialog-kategori-pelanggan">
      <form onSubmit={submit}>
        <TextField label="Nama kategori" name="name" value={name} maxLength={40} onInput={setName} />
        <FormActions busy={busy} error={error} onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}
