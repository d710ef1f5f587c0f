// The promo page: tiles of this month, the filters and sorts, one card per promo, and the editor
// (new, edit, copy), activating and deactivating, and deleting with a confirmation. Every text
// with a value (status, summary, period, time left, usage, checks) is the core's; the page only
// sends what the user chose.
import { useState } from 'preact/hooks';
import { call, type PromoCard, type PromoDraft, type PromoDraftLine, type PromoPage } from '../../commands';
import { useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { CheckField } from '../../components/ChoiceFields';
import { ConfirmDialog, Dialog } from '../../components/Dialog';
import { ErrorLine, SelectField, TextField } from '../../components/Field';
import { PageFrame } from '../../components/PageFrame';
import { EmptyState, ErrorState, LoadingState } from '../../components/States';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { useReadModel } from '../../lib/readModel';
import { showToast } from '../../toast/toast';
import { useServerReachable } from '../pengaturan/online';
import './promo.css';

const SORTS = [
  { value: 'TERBARU', label: 'Terbaru' },
  { value: 'NAMA', label: 'Nama A–Z' },
  { value: 'BERAKHIR', label: 'Berakhir paling dekat' },
  { value: 'DIPAKAI', label: 'Paling sering dipakai' },
];

interface Query {
  status: string;
  type: string;
  categoryId: string;
  brandId: string;
  pelanggan: string;
  usage: string;
  validToday: boolean;
  endingSoon: boolean;
  from: string;
  to: string;
  text: string;
  sort: string;
}

const EMPTY_QUERY: Query = {
  status: '',
  type: '',
  categoryId: '',
  brandId: '',
  pelanggan: '',
  usage: '',
  validToday: false,
  endingSoon: false,
  from: '',
  to: '',
  text: '',
  sort: 'TERBARU',
};

function all(label: string, list: { value: string; label: string }[]) {
  return [{ value: '', label }, ...list];
}

export function Promo() {
  const promos = useReadModel<unknown[]>('loadPromos');
  const [query, setQuery] = useState<Query>(EMPTY_QUERY);
  const page = useCoreAnswer(() => call('promo_page', { query }), [query, promos.value]);
  const online = useServerReachable();
  const [editing, setEditing] = useState<{ id: string | null; draft: PromoDraft } | null>(null);
  const [deleting, setDeleting] = useState<PromoCard | null>(null);
  const toggle = useAction();

  const p = page.value;
  if (!p && page.error) return <ErrorState message="Gagal memuat promo." onRetry={page.reload} />;
  if (!p) return <LoadingState />;
  const reason = !p.canWrite ? p.writeReason : !online ? p.offlineReason : null;
  const set = (part: Partial<Query>) => setQuery({ ...query, ...part });
  const open = async (id: string | null, copy = false) => {
    const draft = await call('promo_draft', id ? { id, copy } : {});
    setEditing({ id: copy ? null : id, draft });
  };
  const setActive = (c: PromoCard, isActive: boolean) =>
    toggle.run(async () => {
      const r = await call('promo_set_active', { id: c.id, isActive });
      showToast(r.toast, 'success');
    });

  return (
    <PageFrame
      title="Promo"
      testId="promo"
      actions={
        <Button variant="utama" disabled={!!reason} title={reason ?? undefined} onClick={() => open(null)}>
          Buat Promo
        </Button>
      }
    >
      {reason && <p class="promo-reason">{reason}</p>}
      <div class="promo-tiles">
        {p.tiles.map((t) => (
          <div class="card promo-tile" key={t.label}>
            <span class="promo-tile-label">{t.label}</span>
            <strong class="angka">{t.value}</strong>
            {t.hint && <span class="promo-tile-hint">{t.hint}</span>}
          </div>
        ))}
      </div>
      <div class="filters">
        <TextField label="Cari promo" name="cari" type="search" value={query.text} onInput={(text) => set({ text })} />
        <SelectField label="Status" name="status" value={query.status} onChange={(status) => set({ status })}
          options={all('Semua status', p.choices.statuses)} />
        <SelectField label="Jenis" name="jenis" value={query.type} onChange={(type) => set({ type })}
          options={all('Semua jenis', p.choices.types)} />
        <SelectField label="Kategori" name="kategori" value={query.categoryId} onChange={(categoryId) => set({ categoryId })}
          options={all('Semua kategori', p.choices.categories.map((c) => ({ value: c.id, label: c.name })))} />
        <SelectField label="Merek" name="merek" value={query.brandId} onChange={(brandId) => set({ brandId })}
          options={all('Semua merek', p.choices.brands.map((b) => ({ value: b.id, label: b.name })))} />
        <SelectField label="Pelanggan" name="pelanggan" value={query.pelanggan} onChange={(pelanggan) => set({ pelanggan })}
          options={[{ value: '', label: 'Semua' }, { value: 'TERDAFTAR', label: 'Hanya pelanggan terdaftar' }, { value: 'SEMUA', label: 'Semua pelanggan' }]} />
        <SelectField label="Pemakaian" name="pemakaian" value={query.usage} onChange={(usage) => set({ usage })}
          options={[{ value: '', label: 'Semua' }, { value: 'PERNAH', label: 'Pernah dipakai' }, { value: 'BELUM', label: 'Belum pernah' }]} />
        <TextField label="Berlaku dari" name="dari" type="date" value={query.from} onInput={(from) => set({ from })} />
        <TextField label="Sampai" name="sampai" type="date" value={query.to} onInput={(to) => set({ to })} />
        <SelectField label="Urutkan" name="urut" value={query.sort} onChange={(sort) => set({ sort })} options={SORTS} />
        <CheckField label="Berlaku hari ini" name="berlaku-hari-ini" checked={query.validToday} onChange={(validToday) => set({ validToday })} />
        <CheckField label="Akan berakhir" name="akan-berakhir" checked={query.endingSoon} onChange={(endingSoon) => set({ endingSoon })} />
      </div>
      <ErrorLine message={toggle.error} />
      {p.cards.length === 0 ? (
        <EmptyState title="Belum ada promo" />
      ) : (
        <div class="promo-cards">
          {p.cards.map((c) => (
            <article class="card promo-card" key={c.id} data-testid="promo-card">
              <header>
                <h2>{c.name}</h2>
                <span class={'chip' + (c.status === 'AKTIF' ? ' chip-sukses' : c.status === 'NONAKTIF' ? ' chip-bahaya' : ' chip-peringatan')}>
                  {c.statusLabel}
                </span>
              </header>
              <div class="promo-badges">
                <span class="chip">{c.typeLabel}</span>
                <span class="chip">{c.benefit}</span>
                {c.memberLabel && <span class="chip">{c.memberLabel}</span>}
              </div>
              <p class="promo-summary">{c.summary}</p>
              <p class="promo-meta">
                {c.periode} · {c.sisa}
              </p>
              <p class="promo-meta">{c.usage}</p>
              <div class="promo-actions">
                <Button small disabled={!!reason} onClick={() => open(c.id)}>Ubah</Button>
                <Button small disabled={!!reason} onClick={() => open(c.id, true)}>Salin</Button>
                <Button small disabled={!!reason || toggle.busy} onClick={() => setActive(c, !c.isActive)}>
                  {c.isActive ? 'Nonaktifkan' : 'Aktifkan'}
                </Button>
                <Button small variant="bahaya" disabled={!!reason} onClick={() => setDeleting(c)}>Hapus</Button>
              </div>
            </article>
          ))}
        </div>
      )}
      {editing && (
        <Editor page={p} id={editing.id} initial={editing.draft} onClose={() => setEditing(null)} />
      )}
      {deleting && (
        <ConfirmDialog
          title={'Hapus promo "' + deleting.name + '"?'}
          description="Promo ini berhenti ditawarkan di kasir. Nota yang sudah memakainya tidak berubah — potongannya tetap tercatat seperti saat itu."
          confirmLabel="Hapus promo"
          destructive
          onConfirm={async () => {
            await call('promo_delete', { id: deleting.id });
            setDeleting(null);
          }}
          onCancel={() => setDeleting(null)}
        />
      )}
    </PageFrame>
  );
}

function Editor(props: { page: PromoPage; id: string | null; initial: PromoDraft; onClose: () => void }) {
  const [d, setD] = useState<PromoDraft>(props.initial);
  const check = useCoreAnswer(() => call('promo_check', { draft: d }), [d]);
  const save = useAction();
  const [tried, setTried] = useState(false);
  const c = props.page.choices;
  const problems = tried ? check.value?.problems ?? {} : {};
  const set = (part: Partial<PromoDraft>) => setD({ ...d, ...part });
  const setLine = (i: number, part: Partial<PromoDraftLine>) =>
    set({ lines: d.lines.map((l, j) => (j === i ? { ...l, ...part } : l)) });
  const bundle = d.type === 'BUNDLE';
  const type = c.types.find((t) => t.value === d.type);

  async function submit(e: Event) {
    e.preventDefault();
    setTried(true);
    await save.run(async () => {
      const r = await call('promo_save', props.id ? { id: props.id, draft: d } : { draft: d });
      showToast(r.toast, 'success');
      props.onClose();
    });
  }

  return (
    <Dialog title={props.id ? 'Ubah promo' : 'Buat promo'} onClose={() => !save.busy && props.onClose()}>
      <form onSubmit={submit} class="promo-editor" data-testid="promo-editor">
        <TextField label="Nama promo" name="nama" value={d.name} maxLength={80} error={problems.name} onInput={(name) => set({ name })} />
        <TextField label="Keterangan untuk kasir" name="keterangan" value={d.description} onInput={(description) => set({ description })} />
        <SelectField label="Jenis promo" name="jenis-promo" value={d.type} hint={type?.hint}
          options={c.types} onChange={(t) => set({ type: t as PromoDraft['type'], lines: t === 'BASKET_DISCOUNT' ? [] : d.lines })} />
        {bundle ? (
          <SelectField label="Bentuk bundling" name="mode" value={d.bundleMode} options={c.bundleModes}
            onChange={(m) => set({ bundleMode: m as PromoDraft['bundleMode'] })} />
        ) : (
          <SelectField label="Bentuk diskon" name="bentuk" value={d.benefit}
            options={[{ value: 'PERSEN', label: 'Persen' }, { value: 'RUPIAH', label: 'Rupiah' }]}
            onChange={(b) => set({ benefit: b as PromoDraft['benefit'] })} />
        )}
        {!(bundle && d.bundleMode === 'FREE_ITEMS') && (
          <TextField label="Nilai" name="nilai" value={d.value === null ? '' : String(d.value)} error={problems.value}
            onInput={(v) => set({ value: v.trim() === '' ? null : v })} />
        )}
        {bundle && d.bundleMode === 'FREE_ITEMS' && <ErrorLine message={problems.value ?? null} />}
        {d.type !== 'ITEM_DISCOUNT' && (
          <TextField label="Minimal belanja" name="minimal" value={d.minTotal === null ? '' : String(d.minTotal)}
            onInput={(v) => set({ minTotal: v.trim() === '' ? null : v })} />
        )}
        <div class="promo-dates">
          <TextField label="Tanggal mulai" name="mulai" type="date" value={d.startDay} error={problems.dates}
            onInput={(startDay) => set({ startDay })} />
          <TextField label="Tanggal berakhir" name="berakhir" type="date" value={d.endDay}
            hint="Promo berlaku sampai akhir hari tanggal berakhir." onInput={(endDay) => set({ endDay })} />
        </div>
        <SelectField label="Kategori pelanggan" name="kategori-pelanggan" value={d.customerCategoryId}
          options={all('Semua pelanggan', c.customerCategories.map((k) => ({ value: k.id, label: k.name })))}
          onChange={(customerCategoryId) => set({ customerCategoryId })} />
        <CheckField label="Hanya pelanggan terdaftar" name="hanya-terdaftar" checked={d.memberOnly || d.customerCategoryId !== ''}
          disabled={d.customerCategoryId !== ''} onChange={(memberOnly) => set({ memberOnly })} />
        {d.type !== 'BASKET_DISCOUNT' && (
          <fieldset class="promo-lines">
            <legend>{bundle ? 'Slot' : 'Cakupan'}</legend>
            {d.lines.map((l, i) => (
              <div class="promo-line" key={i} data-testid="promo-line">
                <SelectField label="Pilih" name={'cara-' + i} value={l.mode}
                  options={[{ value: 'BARANG', label: 'Barang tertentu' }, { value: 'KATEGORI', label: 'Kategori & merek' }]}
                  onChange={(mode) => setLine(i, { mode: mode as PromoDraftLine['mode'] })} />
                {l.mode === 'BARANG' ? (
                  <SelectField label="Barang" name={'barang-' + i} value={l.itemIds[0] ?? ''}
                    options={all('Pilih barang', c.items.map((it) => ({ value: it.id, label: it.name })))}
                    onChange={(id) => setLine(i, { itemIds: id ? [id] : [] })} />
                ) : (
                  <>
                    <SelectField label="Kategori" name={'kat-' + i} value={l.categoryId}
                      options={all('Semua kategori', c.categories.map((k) => ({ value: k.id, label: k.name })))}
                      onChange={(categoryId) => {
                        const keep = c.brands.some((b) => b.id === l.brandId && (!categoryId || b.categoryId === categoryId));
                        setLine(i, { categoryId, brandId: keep ? l.brandId : '' });
                      }} />
                    <SelectField label="Merek" name={'merek-' + i} value={l.brandId}
                      options={all('Semua merek', c.brands.filter((b) => !l.categoryId || b.categoryId === l.categoryId).map((b) => ({ value: b.id, label: b.name })))}
                      onChange={(brandId) => setLine(i, { brandId })} />
                  </>
                )}
                {bundle && (
                  <TextField label="Jumlah unit" name={'unit-' + i} value={l.minQty === null ? '' : String(l.minQty)}
                    onInput={(v) => setLine(i, { minQty: v.trim() === '' ? null : v })} />
                )}
                {bundle && d.bundleMode === 'FREE_ITEMS' && (
                  <CheckField label="Gratis" name={'gratis-' + i} checked={l.isFree} onChange={(isFree) => setLine(i, { isFree })} />
                )}
                <Button small onClick={() => set({ lines: d.lines.filter((_, j) => j !== i) })}>Hapus baris</Button>
                <ErrorLine message={problems['line.' + i] ?? null} />
              </div>
            ))}
            <ErrorLine message={problems.lines ?? null} />
            <Button small onClick={() => set({ lines: [...d.lines, { mode: 'KATEGORI', itemIds: [], categoryId: '', brandId: '', minQty: 1, isFree: false }] })}>
              {bundle ? 'Tambah slot' : 'Tambah cakupan'}
            </Button>
          </fieldset>
        )}
        {check.value && <p class="promo-summary" data-testid="promo-preview">{check.value.summary}</p>}
        <ErrorLine message={save.error} />
        <div class="dialog-foot">
          <Button onClick={props.onClose} disabled={save.busy}>Batal</Button>
          <Button variant="utama" type="submit" busy={save.busy} busyLabel="Menyimpan...">Simpan</Button>
        </div>
      </form>
    </Dialog>
  );
}
