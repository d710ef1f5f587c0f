// The cash screen: what should be in the drawer now (the drawer card), the entries of money in
// and out with their filters and locks, the count history with the count dialog, and the
// category manager. Every figure and every text with a value comes from the core ("kas_*"
// commands); the screen only sends what the user chose.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { BridgeError } from '../../bridge';
import { Button } from '../../components/Button';
import { ConfirmDialog } from '../../components/Dialog';
import { NumberField, SelectField, TextField } from '../../components/Field';
import { PageFrame } from '../../components/PageFrame';
import { EmptyState, ErrorState, LoadingState } from '../../components/States';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { showToast } from '../../toast/toast';
import { SyncChipView } from '../../sync/SyncChip';
import { useServerReachable } from '../pengaturan/online';
import { CategoryManager } from './CategoryManager';
import { CountDialog } from './CountDialog';
import { EntryDialog } from './EntryDialog';
import type { KasEntryRow, KasPage, KasQuery } from './types';
import './kas.css';

export const KAS_EVENTS = ['dravona:replica-changed', 'sync_outbox'];

const EMPTY_QUERY: KasQuery = {
  text: '',
  kind: '',
  jenis: '',
  categoryId: '',
  userId: '',
  fromDay: '',
  toDay: '',
  minAmount: null,
  maxAmount: null,
};

const UNREADABLE = 'Data lokal gagal dibuka. Muat ulang halaman, dan hubungi dukungan kalau masih berlanjut.';

type EntryOpen = { kind?: string; categoryId?: string; id?: string };

export function Kas() {
  const [query, setQuery] = useState<KasQuery>(EMPTY_QUERY);
  // Bumped by "Hapus semua filter": the amount fields keep their own text and start again.
  const [filterRound, setFilterRound] = useState(0);
  const [more, setMore] = useState(false);
  const page = useCoreAnswer(() => call('kas_page', { query }), [query], KAS_EVENTS);
  const online = useServerReachable();
  const [entry, setEntry] = useState<EntryOpen | null>(null);
  const [counting, setCounting] = useState(false);
  const [deleting, setDeleting] = useState<KasEntryRow | null>(null);

  const p = page.value;
  if (!p && page.error) {
    return (
      <PageFrame title="Kas" testId="kas">
        <ErrorState
          message={'Kas tidak bisa dibaca — ' + (page.error instanceof BridgeError ? page.error.message : UNREADABLE)}
          onRetry={page.reload}
        />
      </PageFrame>
    );
  }
  if (!p) return <LoadingState />;
  const set = (part: Partial<KasQuery>) => setQuery({ ...query, ...part });
  const clear = () => {
    setQuery(EMPTY_QUERY);
    setFilterRound(filterRound + 1);
  };

  return (
    <PageFrame
      title="Kas"
      testId="kas"
      actions={
        p.can.count && (
          <Button variant="utama" offline={!online} onClick={() => setCounting(true)}>
            Hitung Kas
          </Button>
        )
      }
    >
      <p class="muted kas-intro">Catat uang keluar-masuk laci, hitung kapan saja.</p>
      <DrawerCard page={p} onEntry={setEntry} />

      <div class="kas-layout">
        <section class="card kas-entries" aria-labelledby="kas-entries-title">
          <div class="kas-section-head">
            <h2 id="kas-entries-title">Kas Masuk / Keluar</h2>
            <span class="muted" data-testid="kas-summary">
              {p.entries.summary}
            </span>
          </div>
          {!p.entries.empty && (
            <div class="kas-filters" key={filterRound}>
              <TextField label="Cari catatan" name="cari" type="search" value={query.text} onInput={(text) => set({ text })} />
              <SelectField label="Arah" name="arah" value={query.kind} onChange={(kind) => set({ kind })}
                options={[{ value: '', label: 'Semua' }, { value: 'MASUK', label: 'Kas Masuk' }, { value: 'KELUAR', label: 'Kas Keluar' }]} />
              <SelectField label="Kategori" name="kategori" value={query.categoryId} onChange={(categoryId) => set({ categoryId })}
                options={[{ value: '', label: 'Semua kategori' }, ...p.filterChoices.categories]} />
              <TextField label="Dari tanggal" name="dari" type="date" value={query.fromDay} onInput={(fromDay) => set({ fromDay })} />
              <TextField label="Sampai tanggal" name="sampai" type="date" value={query.toDay} onInput={(toDay) => set({ toDay })} />
              {more && (
                <>
                  <SelectField label="Jenis" name="jenis" value={query.jenis} onChange={(jenis) => set({ jenis })}
                    options={[{ value: '', label: 'Semua jenis' }, ...p.filterChoices.jenis]} />
                  <SelectField label="Petugas" name="petugas" value={query.userId} onChange={(userId) => set({ userId })}
                    options={[{ value: '', label: 'Semua petugas' }, ...p.filterChoices.users]} />
                  <NumberField kind="money" label="Jumlah dari" name="jumlah-min" value={query.minAmount} onValue={(minAmount) => set({ minAmount })} />
                  <NumberField kind="money" label="Jumlah sampai" name="jumlah-maks" value={query.maxAmount} onValue={(maxAmount) => set({ maxAmount })} />
                </>
              )}
              <div class="kas-filter-buttons">
                <Button small variant="polos" aria-expanded={more} onClick={() => setMore(!more)}>
                  {more ? 'Filter lebih sedikit' : 'Filter lainnya'}
                </Button>
                {p.entries.filtered && (
                  <Button small variant="polos" onClick={clear}>
                    Hapus semua filter
                  </Button>
                )}
              </div>
            </div>
          )}
          {p.entries.empty ? (
            <EmptyState
              title="Belum ada catatan"
              text="Belum ada catatan. Beli galon, bayar parkir, setor ke bank — uang tunai yang keluar-masuk laci di luar penjualan dicatat di sini."
            />
          ) : p.entries.rows.length === 0 ? (
            <EmptyState
              title="Tidak ada yang cocok"
              text="Tidak ada catatan yang cocok. Coba ubah kata kunci atau kosongkan sebagian filter."
              action={<Button onClick={clear}>Hapus semua filter</Button>}
            />
          ) : (
            <ul class="kas-rows" data-testid="kas-rows">
              {p.entries.rows.map((r) => (
                <li class="kas-row" key={r.id} data-testid="kas-row">
                  <div class="kas-row-main">
                    <div class="kas-row-note">
                      <span>{r.note}</span> <SyncChipView chip={r.syncChip} recordId={r.id} />
                      {r.locked && <span class="chip">Terkunci</span>}
                    </div>
                    <div class="kas-row-meta muted">{r.meta}</div>
                  </div>
                  <strong class={'angka kas-row-amount ' + (r.kind === 'MASUK' ? 'kas-masuk' : 'kas-keluar')}>{r.amountText}</strong>
                  <div class="kas-row-actions">
                  {!r.locked && (
                    <>
                      {p.can.update && (
                        <Button small offline={!online} onClick={() => setEntry({ id: r.id })}>
                          Ubah
                        </Button>
                      )}
                      {p.can.delete && (
                        <Button small variant="bahaya" offline={!online} onClick={() => setDeleting(r)}>
                          Hapus
                        </Button>
                      )}
                    </>
                  )}
                  </div>
                </li>
              ))}
            </ul>
          )}
          {p.entries.anyLocked && (
            <p class="muted kas-locked-note">Catatan sebelum hitungan terakhir terkunci — sudah terhitung dalam selisih hitungan itu.</p>
          )}
        </section>

        <div class="kas-side">
          <section class="card" aria-labelledby="kas-counts-title">
            <h2 id="kas-counts-title">Riwayat Hitungan</h2>
            {p.counts.length === 0 ? (
              <p class="muted">Belum pernah dihitung.</p>
            ) : (
              <ul class="kas-counts" data-testid="kas-counts">
                {p.counts.map((c) => (
                  <li key={c.id} class="kas-count">
                    <div class="kas-count-head">
                      <strong>{c.number}</strong>
                      <span class="muted">{c.when}</span>
                      <strong class={'angka kas-count-selisih ' + (c.selisih < 0 ? 'kas-keluar' : c.selisih > 0 ? 'kas-masuk' : '')}>
                        {c.selisihText}
                      </strong>
                    </div>
                    <div class="muted">{c.line}</div>
                    {c.note && <div>{c.note}</div>}
                  </li>
                ))}
              </ul>
            )}
          </section>
          <CategoryManager page={p} online={online} />
        </div>
      </div>

      {entry && <EntryDialog open={entry} onClose={() => setEntry(null)} />}
      {counting && <CountDialog page={p} online={online} onClose={() => setCounting(false)} />}
      {deleting && (
        <ConfirmDialog
          title="Hapus catatan kas ini?"
          description={deleting.deleteText}
          confirmLabel="Hapus"
          destructive
          onConfirm={async () => {
            // A failure stays in the dialog with the core's sentence.
            const r = await call('kas_entry_delete', { id: deleting.id });
            showToast(r.toast, 'success');
            setDeleting(null);
          }}
          onCancel={() => setDeleting(null)}
        />
      )}
    </PageFrame>
  );
}

function DrawerCard(props: { page: KasPage; onEntry: (open: EntryOpen) => void }) {
  const p = props.page;
  // An anchor older than the replica's sales: the server's recap, or the device's own figures
  // with the warning.
  const recap = useCoreAnswer(
    () => (p.drawer.needsServer ? call('kas_recap', {}) : Promise.resolve(null)),
    [p.drawer.needsServer, p.drawer.expected, p.drawer.lastCount],
  );
  const d = recap.value?.drawer ?? p.drawer;
  return (
    <section class="card kas-drawer" data-testid="kas-drawer" aria-label="Laci kas">
      <div class="kas-drawer-top">
        <p class="kas-last" data-testid="kas-last">{d.lastCount}</p>
        {p.can.create && (
          <div class="kas-drawer-actions">
            <Button onClick={() => props.onEntry({ kind: 'MASUK' })}>Catat Masuk</Button>
            <Button onClick={() => props.onEntry({ kind: 'KELUAR' })}>Catat Keluar</Button>
            {p.setorCategoryId && (
              <Button
                title="Uang pindah dari laci ke rekening — bukan pengeluaran"
                onClick={() => props.onEntry({ kind: 'KELUAR', categoryId: p.setorCategoryId ?? undefined })}
              >
                Setor ke Bank
              </Button>
            )}
          </div>
        )}
      </div>
      <div class="kas-drawer-body">
        <dl class="kas-facts">
          {d.facts.map((f) => (
            <div key={f.label} class="kas-fact">
              <dt>{f.label}</dt>
              <dd class="angka">{f.value}</dd>
            </div>
          ))}
        </dl>
        <div class="kas-expected">
          <span>Perkiraan di laci sekarang</span>
          <strong class="angka" data-testid="kas-expected">{d.expectedText}</strong>
        </div>
      </div>
      {d.warning && <p class="kas-warning" role="status">{d.warning}</p>}
    </section>
  );
}
