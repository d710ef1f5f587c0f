// The customer screen: the list (search, the inactive filter, bulk activate, deactivate and
// delete), a customer's detail with the notas they bought, and the form to add or change one.
// Rows, figures, chips and sentences are the core's; a new customer can be added offline, every
// other change needs the server.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { CheckField } from '../../components/ChoiceFields';
import { ConfirmDialog, Sheet } from '../../components/Dialog';
import { ErrorLine, TextField } from '../../components/Field';
import { PageFrame } from '../../components/PageFrame';
import { EmptyState, ErrorState, LoadingState } from '../../components/States';
import { Table } from '../../components/Table';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { useReadModel } from '../../lib/readModel';
import { SyncChipView } from '../../sync/SyncChip';
import { showToast } from '../../toast/toast';
import { useServerReachable } from '../pengaturan/online';
import { CustomerFormDialog } from './CustomerForm';
import type { CustomerDetail, CustomerList, CustomerRow } from './types';
import './pelanggan.css';

export function Pelanggan() {
  const [query, setQuery] = useState('');
  const [showInactive, setShowInactive] = useState(false);
  const [filterOpen, setFilterOpen] = useState(false);
  const list = useReadModel<CustomerList>('loadCustomers', { query, showInactive });
  const rights = useCoreAnswer(() => call('customer_page'), [], ['session']);
  const online = useServerReachable();
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [opened, setOpened] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ id: string | null } | null>(null);
  const [deleting, setDeleting] = useState(false);
  const bulk = useAction();

  const data = list.value;
  if (!data && list.status === 'error') return <ErrorState message="Gagal memuat pelanggan." />;
  if (!data || !rights.value) return <LoadingState />;
  const can = rights.value;
  const rows = data.rows;
  const chosen = rows.filter((r) => selected.has(r.id)).map((r) => r.id);
  const allChosen = rows.length > 0 && chosen.length === rows.length;
  const toggle = (id: string, on: boolean) => {
    const next = new Set(selected);
    if (on) next.add(id);
    else next.delete(id);
    setSelected(next);
  };
  const setActive = (active: boolean) =>
    bulk.run(async () => {
      try {
        const r = await call('customer_set_active', { ids: chosen, active });
        showToast(r.toast, 'success');
        if (r.hint && !showInactive) showToast(r.hint, 'info');
      } finally {
        setSelected(new Set());
      }
    });

  return (
    <PageFrame
      title="Pelanggan"
      testId="pelanggan"
      actions={
        <>
          <Button aria-expanded={filterOpen} onClick={() => setFilterOpen(!filterOpen)}>
            Filter
          </Button>
          {can.canCreate && (
            <Button variant="utama" onClick={() => setEditing({ id: null })}>
              Tambah pelanggan
            </Button>
          )}
        </>
      }
    >
      <div class="filters pelanggan-filters">
        <TextField label="Cari pelanggan" name="cari" type="search" value={query} placeholder="Nama, nomor WhatsApp, atau email" onInput={setQuery} />
        {filterOpen && (
          <CheckField label="Tampilkan pelanggan non-aktif" name="tampilkan-nonaktif" checked={showInactive} onChange={setShowInactive} />
        )}
      </div>
      {chosen.length > 0 && (
        <div class="card pelanggan-bulk" role="region" aria-label="Aksi untuk pelanggan terpilih">
          <strong>{chosen.length} pelanggan dipilih</strong>
          <span class="actions">
            {can.canUpdate && (
              <>
                <Button small offline={!online} busy={bulk.busy} onClick={() => setActive(false)}>
                  Nonaktifkan
                </Button>
                <Button small offline={!online} busy={bulk.busy} onClick={() => setActive(true)}>
                  Aktifkan kembali
                </Button>
              </>
            )}
            {can.canDelete && (
              <Button small variant="bahaya" offline={!online} disabled={bulk.busy} onClick={() => setDeleting(true)}>
                Hapus
              </Button>
            )}
            <Button small variant="polos" onClick={() => setSelected(new Set())}>
              Batal pilih
            </Button>
          </span>
        </div>
      )}
      <ErrorLine message={bulk.error} />
      {rows.length > 0 && (
        <CheckField label="Pilih semua" name="pilih-semua" checked={allChosen} onChange={(on) => setSelected(new Set(on ? rows.map((r) => r.id) : []))} />
      )}
      <div class="pelanggan-tabel">
        <Table
          caption="Daftar pelanggan"
          testId="daftar-pelanggan"
          rows={rows}
          rowKey={(r) => r.id}
          pageSize={50}
          empty={
            <EmptyState
              title={query ? 'Tidak ada pelanggan yang cocok' : 'Belum ada pelanggan'}
              text={data.hiddenInactive > 0 ? `${data.hiddenInactive} pelanggan non-aktif disembunyikan.` : undefined}
            />
          }
          columns={[
            {
              key: 'pilih',
              header: 'Pilih',
              cell: (r) => (
                <input
                  type="checkbox"
                  class="pelanggan-pilih"
                  aria-label={'Pilih ' + r.name}
                  checked={selected.has(r.id)}
                  onChange={(e) => toggle(r.id, (e.target as HTMLInputElement).checked)}
                />
              ),
            },
            { key: 'nama', header: 'Nama', cell: (r) => <NameCell row={r} onOpen={() => setOpened(r.id)} /> },
            {
              key: 'wa',
              header: 'WhatsApp',
              cell: (r) => (
                <span class="pelanggan-wa">
                  <span class="pelanggan-wa-nomor">{r.phone ?? '—'}</span>
                  {r.duplicatePhone && (
                    <span class="chip chip-peringatan" title={r.phoneWarning ?? undefined}>
                      Nomor ganda
                    </span>
                  )}
                </span>
              ),
            },
            { key: 'nota', header: 'Nota', numeric: true, cell: (r) => r.notas, sortValue: (r) => r.notas },
            { key: 'belanja', header: 'Total belanja', numeric: true, cell: (r) => r.spendText },
            { key: 'terakhir', header: 'Kunjungan terakhir', cell: (r) => r.lastVisitText },
            { key: 'piutang', header: 'Piutang', numeric: true, cell: (r) => r.outstandingText, sortValue: (r) => r.outstanding },
          ]}
        />
      </div>
      {rows.length > 0 && data.hiddenInactive > 0 && !showInactive && (
        <p class="muted">{data.hiddenInactive} pelanggan non-aktif disembunyikan.</p>
      )}
      {opened && (
        <Detail
          id={opened}
          canUpdate={can.canUpdate}
          online={online}
          onEdit={() => setEditing({ id: opened })}
          onClose={() => setOpened(null)}
        />
      )}
      {editing && <CustomerFormDialog id={editing.id} online={online} onClose={() => setEditing(null)} />}
      {deleting && (
        <ConfirmDialog
          title={'Hapus ' + chosen.length + ' pelanggan?'}
          description="Pelanggan yang dipilih akan dihapus dari daftar. Riwayat transaksinya tetap tersimpan dan tetap menampilkan namanya."
          confirmLabel="Hapus"
          destructive
          onConfirm={async () => {
            try {
              const r = await call('customer_delete', { ids: chosen });
              showToast(r.toast, 'success');
            } finally {
              setSelected(new Set());
              setDeleting(false);
            }
          }}
          onCancel={() => setDeleting(false)}
        />
      )}
    </PageFrame>
  );
}

function NameCell({ row, onOpen }: { row: CustomerRow; onOpen: () => void }) {
  return (
    <span class="pelanggan-nama">
      <button type="button" class="link-button" onClick={onOpen}>
        {row.name}
      </button>
      {!row.active && <span class="chip">Non-aktif</span>}
      {row.categoryName && <span class="chip">{row.categoryName}</span>}
      {row.tierLabel && <span class="chip">Referral</span>}
      <SyncChipView chip={row.syncChip} recordId={row.id} />
    </span>
  );
}

function Detail(props: { id: string; canUpdate: boolean; online: boolean; onEdit: () => void; onClose: () => void }) {
  const detail = useReadModel<CustomerDetail | null>('loadCustomer', { id: props.id });
  const lifetime = useCoreAnswer(() => call('customer_lifetime', { id: props.id }), [props.id, props.online]);
  const c = detail.value;
  if (detail.status === 'ready' && !c) {
    return (
      <Sheet title="Pelanggan" onClose={props.onClose} testId="detail-pelanggan">
        <EmptyState title="Pelanggan tidak ditemukan." />
      </Sheet>
    );
  }
  if (!c) return null;
  const life = lifetime.value;
  return (
    <Sheet title={c.name} description={<SyncChipView chip={c.syncChip} recordId={c.id} />} onClose={props.onClose} testId="detail-pelanggan">
      {props.canUpdate && (
        <div class="actions">
          <Button small offline={!props.online} onClick={props.onEdit}>
            Ubah
          </Button>
        </div>
      )}
      <dl class="pelanggan-info">
        <Info label="No. identitas (KTP)" value={c.identityNumber} />
        <Info label="Jenis kelamin" value={c.genderLabel} />
        <Info label="Tanggal lahir" value={c.birthdayText} />
        <Info label="WhatsApp" value={c.phone} />
        <Info label="Email" value={c.email} />
        <Info label="Alamat" value={c.address} />
        <Info label="Kategori" value={c.categoryName} />
        <Info label="Tier referral" value={c.tierLabel} />
        <Info label="Memo" value={c.memo} />
        <Info label="Status" value={c.active ? 'Aktif' : 'Non-aktif'} />
      </dl>
      <div class="pelanggan-angka">
        <Figure label="Nota" value={String(c.notas)} />
        <Figure label="Total belanja" value={c.spendText} />
        <Figure label="Kunjungan terakhir" value={c.lastVisitText} />
        <Figure label="Piutang" value={c.outstandingText} strong={c.outstanding > 0} />
      </div>
      <h3 class="pelanggan-sub">Seumur hidup</h3>
      {!life ? (
        <LoadingState />
      ) : life.online ? (
        <div class="pelanggan-angka">
          <Figure label="Nota" value={String(life.notas)} />
          <Figure label="Total belanja" value={life.spendText} />
          <Figure label="Kunjungan pertama" value={life.firstVisitText} />
          <Figure label="Kunjungan terakhir" value={life.lastVisitText} />
        </div>
      ) : (
        <p class="muted">{life.note}</p>
      )}
      <h3 class="pelanggan-sub">Penjualan</h3>
      <div class="pelanggan-tabel">
        <Table
          caption={'Penjualan ' + c.name}
          testId="penjualan-pelanggan"
          rows={c.sales}
          rowKey={(s) => s.id}
          pageSize={20}
          empty={<EmptyState title="Belum ada penjualan" />}
          columns={[
            {
              key: 'nota',
              header: 'Nota',
              cell: (s) => (
                <span class="pelanggan-nama">
                  <span class="pelanggan-nota">{s.nota}</span>
                  <SyncChipView chip={s.syncChip} />
                </span>
              ),
            },
            { key: 'tanggal', header: 'Tanggal', cell: (s) => s.dateText },
            {
              key: 'status',
              header: 'Status',
              cell: (s) => (
                <span class={'chip' + (s.canceled ? ' chip-bahaya' : s.status === 'Selesai' ? ' chip-sukses' : ' chip-peringatan')}>{s.status}</span>
              ),
            },
            { key: 'total', header: 'Total', numeric: true, cell: (s) => s.totalText },
            { key: 'sisa', header: 'Sisa', numeric: true, cell: (s) => s.remainingText },
          ]}
        />
      </div>
    </Sheet>
  );
}

function Info({ label, value }: { label: string; value: string | null }) {
  return (
    <div>
      <dt>{label}</dt>
      <dd>{value || '—'}</dd>
    </div>
  );
}

function Figure({ label, value, strong }: { label: string; value: string; strong?: boolean }) {
  return (
    <div class={'card pelanggan-figure' + (strong ? ' pelanggan-figure-utang' : '')}>
      <span>{label}</span>
      <strong class="angka">{value}</strong>
    </div>
  );
}
