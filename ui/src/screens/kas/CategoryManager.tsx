// The category manager ("Kategori Kas"): one list per direction, each category's name and class
// changed in place, deleted, or a new one added. The classes offered are those the core allows
// for the direction.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { ErrorLine, SelectField, TextField } from '../../components/Field';
import type { KasCategory, KasPage } from './types';

type Direction = 'KELUAR' | 'MASUK';
const HEADINGS: Record<Direction, string> = { KELUAR: 'Kas Keluar', MASUK: 'Kas Masuk' };

export function CategoryManager(props: { page: KasPage; online: boolean }) {
  const p = props.page;
  return (
    <section class="card kas-categories" aria-labelledby="kas-cat-title" data-testid="kas-categories">
      <h2 id="kas-cat-title">Kategori Kas</h2>
      <p class="muted">Jenis menentukan ke mana angka masuk di laporan. Nama bebas.</p>
      {(['KELUAR', 'MASUK'] as Direction[]).map((dir) => (
        <div key={dir} class="kas-cat-group">
          <h3>{HEADINGS[dir]}</h3>
          <ul class="kas-cat-list">
            {p.categories[dir].map((c) => (
              <CategoryRow key={c.id + c.name + c.jenis} page={p} dir={dir} cat={c} online={props.online} />
            ))}
          </ul>
          {p.can.manage && <NewCategory page={p} dir={dir} online={props.online} />}
        </div>
      ))}
    </section>
  );
}

function CategoryRow(props: { page: KasPage; dir: Direction; cat: KasCategory; online: boolean }) {
  const { cat, dir } = props;
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(cat.name);
  const [jenis, setJenis] = useState(cat.jenis);
  const act = useAction();
  const manage = props.page.can.manage;
  if (!editing) {
    return (
      <li class="kas-cat-row" data-testid="kas-cat-row">
        <span class="kas-cat-label">
          <span class="kas-cat-name">{cat.name}</span>
          <span class="chip">{cat.jenisLabel}</span>
        </span>
        {manage && (
          <span class="kas-cat-buttons">
            <Button small variant="polos" offline={!props.online} onClick={() => setEditing(true)}>
              Ubah
            </Button>
            <Button small variant="polos" offline={!props.online} busy={act.busy}
              onClick={() => act.run(() => call('kas_category_delete', { id: cat.id }))}>
              Hapus
            </Button>
          </span>
        )}
        <ErrorLine message={act.error} />
      </li>
    );
  }
  // A failure shows the core's sentence (the server's, or "Kategori gagal diubah." and the like).
  async function save(e: Event) {
    e.preventDefault();
    if (await act.run(() => call('kas_category_save', { id: cat.id, direction: dir, jenis, name }))) setEditing(false);
  }
  return (
    <li class="kas-cat-row kas-cat-edit" data-testid="kas-cat-row">
      <form onSubmit={save}>
        <TextField label="Nama" name={'nama-' + cat.id} value={name} onInput={setName} />
        <SelectField label="Jenis" name={'jenis-' + cat.id} value={jenis} options={props.page.jenisChoices[dir]} onChange={setJenis} />
        <div class="kas-cat-buttons">
          <Button small disabled={act.busy} onClick={() => setEditing(false)}>
            Batal
          </Button>
          <Button small type="submit" variant="utama" busy={act.busy} offline={!props.online}>
            Simpan
          </Button>
        </div>
        <ErrorLine message={act.error} />
      </form>
    </li>
  );
}

function NewCategory(props: { page: KasPage; dir: Direction; online: boolean }) {
  const choices = props.page.jenisChoices[props.dir];
  const [name, setName] = useState('');
  const [jenis, setJenis] = useState(choices[0]?.value ?? '');
  const act = useAction();
  async function add(e: Event) {
    e.preventDefault();
    if (await act.run(() => call('kas_category_save', { direction: props.dir, jenis, name }))) setName('');
  }
  return (
    <form class="kas-cat-edit kas-cat-new" onSubmit={add}>
      <TextField label="Nama" name={'baru-' + props.dir} value={name} placeholder="Kategori baru…" onInput={setName} />
      <SelectField label="Jenis" name={'jenis-baru-' + props.dir} value={jenis} options={choices} onChange={setJenis} />
      <div class="kas-cat-buttons">
        <Button small type="submit" busy={act.busy} disabled={!name.trim()} offline={!props.online}>
          Tambah
        </Button>
      </div>
      <ErrorLine message={act.error} />
    </form>
  );
}
