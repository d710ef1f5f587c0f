// The shop's users (settings section "Pengguna"): the list with its filters, adding a user, and
// changing a user's name, role, password and status, or removing them from the shop. Every text
// with a value (status, last sign-in, "(Anda)") is the core's.
import { useMemo, useState } from 'preact/hooks';
import { call, type ShopUser } from '../../commands';
import { useDialogAction } from '../../components/action';
import { Button } from '../../components/Button';
import { ConfirmDialog, Dialog, FormActions } from '../../components/Dialog';
import { ErrorLine, SelectField, TextField } from '../../components/Field';
import { EmptyState, ErrorState, LoadingState } from '../../components/States';
import { Table } from '../../components/Table';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { useServerReachable } from './online';

type Answer = Awaited<ReturnType<typeof call<'users_list'>>>;

const STATUS_FILTER = [
  { value: '', label: 'Semua status' },
  { value: 'AKTIF', label: 'Aktif' },
  { value: 'NONAKTIF', label: 'Nonaktif' },
  { value: 'DIUNDANG', label: 'Belum bisa masuk' },
];

export function Pengguna() {
  const list = useCoreAnswer(() => call('users_list'), [], ['session']);
  const online = useServerReachable();
  const [filter, setFilter] = useState({ text: '', roleId: '', status: '', never: false });
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<ShopUser | null>(null);
  const answer = list.value;
  const rows = useMemo(() => {
    if (!answer) return [];
    const t = filter.text.trim().toLowerCase();
    return answer.users.filter(
      (u) =>
        (!t || u.name.toLowerCase().includes(t) || u.email.toLowerCase().includes(t)) &&
        (!filter.roleId || u.roleId === filter.roleId) &&
        (!filter.status || u.status === filter.status) &&
        (!filter.never || u.lastSignInAt === null),
    );
  }, [answer, filter]);

  if (!answer && list.error) return <ErrorState message="Gagal memuat daftar pengguna." onRetry={list.reload} />;
  if (!answer) return <LoadingState />;
  return (
    <section aria-labelledby="judul-pengguna" data-testid="pengguna">
      <div class="page-head">
        <h2 id="judul-pengguna">Pengguna</h2>
        {answer.canInvite && (
          <Button variant="utama" offline={!online} onClick={() => setAdding(true)}>
            Tambah Pengguna
          </Button>
        )}
      </div>
      <div class="filters">
        <TextField label="Cari nama atau email" name="cari" type="search" value={filter.text} onInput={(text) => setFilter({ ...filter, text })} />
        <SelectField
          label="Role"
          name="filter-role"
          value={filter.roleId}
          options={[{ value: '', label: 'Semua role' }, ...roleOptions(answer, true)]}
          onChange={(roleId) => setFilter({ ...filter, roleId })}
        />
        <SelectField label="Status" name="filter-status" value={filter.status} options={STATUS_FILTER} onChange={(status) => setFilter({ ...filter, status })} />
        <label class="check">
          <input type="checkbox" checked={filter.never} onChange={(e) => setFilter({ ...filter, never: (e.target as HTMLInputElement).checked })} />
          Belum pernah masuk
        </label>
      </div>
      <Table
        caption="Daftar pengguna"
        rows={rows}
        rowKey={(u) => u.id}
        pageSize={20}
        initialSort={{ key: 'name', dir: 'ascending' }}
        empty={<EmptyState title="Tidak ada pengguna yang cocok" />}
        columns={[
          { key: 'name', header: 'Nama', cell: (u) => u.displayName, sortValue: (u) => u.name },
          { key: 'email', header: 'Email', cell: (u) => u.email, sortValue: (u) => u.email },
          { key: 'role', header: 'Role', cell: (u) => u.roleLabel ?? '', sortValue: (u) => u.roleLabel ?? '' },
          { key: 'status', header: 'Status', cell: (u) => <span class={'chip' + (u.status === 'AKTIF' ? ' chip-sukses' : u.status === 'NONAKTIF' ? ' chip-bahaya' : ' chip-peringatan')}>{u.statusLabel}</span>, sortValue: (u) => u.statusLabel },
          { key: 'last', header: 'Terakhir masuk', cell: (u) => u.lastSignInText, sortValue: (u) => u.lastSignInAt ?? '' },
          {
            key: 'aksi',
            header: 'Aksi',
            cell: (u) =>
              answer.canUpdate && (
                <Button small offline={!online} onClick={() => setEditing(u)} aria-label={'Ubah ' + u.name}>
                  Ubah
                </Button>
              ),
          },
        ]}
      />
      {adding && <TambahPengguna answer={answer} onClose={() => setAdding(false)} onDone={list.reload} />}
      {editing && <UbahPengguna user={editing} answer={answer} onClose={() => setEditing(null)} onDone={list.reload} />}
    </section>
  );
}

function roleOptions(answer: Answer, all: boolean) {
  const roles = all
    ? [...new Map(answer.users.filter((u) => u.roleLabel).map((u) => [u.roleId, u.roleLabel!])).entries()].map(([value, label]) => ({ value, label }))
    : [];
  for (const r of answer.roles) if (!roles.some((o) => o.value === r.id)) roles.push({ value: r.id, label: r.label });
  return roles;
}

function TambahPengguna({ answer, onClose, onDone }: { answer: Answer; onClose: () => void; onDone: () => void }) {
  const kasir = answer.roles.find((r) => r.name === 'KASIR') ?? answer.roles[0];
  const [form, setForm] = useState({ email: '', name: '', password: '', roleId: kasir?.id ?? '' });
  const { busy, error, finish } = useDialogAction(onDone, onClose);
  const submit = (e: Event) => {
    e.preventDefault();
    void finish(() => call('user_invite', form), 'Pengguna ditambahkan');
  };
  return (
    <Dialog title="Tambah Pengguna" onClose={onClose} testId="tambah-pengguna">
      <form onSubmit={submit}>
        <TextField label="Email" name="email" type="email" value={form.email} onInput={(email) => setForm({ ...form, email })} />
        <TextField label="Nama (opsional)" name="name" value={form.name} onInput={(name) => setForm({ ...form, name })} />
        <TextField
          label="Kata sandi awal (opsional)"
          name="password"
          type="password"
          autoComplete="new-password"
          hint="Tanpa kata sandi, akun belum bisa masuk sampai kata sandinya diatur."
          value={form.password}
          onInput={(password) => setForm({ ...form, password })}
        />
        <SelectField label="Role" name="roleId" value={form.roleId} options={roleOptions(answer, false)} onChange={(roleId) => setForm({ ...form, roleId })} />
        <FormActions busy={busy} error={error} onCancel={onClose} />
      </form>
    </Dialog>
  );
}

function UbahPengguna(props: { user: ShopUser; answer: Answer; onClose: () => void; onDone: () => void }) {
  const { user } = props;
  const [name, setName] = useState(user.name);
  const [roleId, setRoleId] = useState(user.roleId);
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState<'nonaktif' | 'hapus' | null>(null);
  const { busy, error, finish, closeWith } = useDialogAction(props.onDone, props.onClose);
  const ownOwner = user.role === 'OWNER';
  const save = (e: Event) => {
    e.preventDefault();
    const changes: { id: string; name?: string; roleId?: string; password?: string } = { id: user.id };
    if (name !== user.name) changes.name = name;
    if (roleId !== user.roleId) changes.roleId = roleId;
    if (password) changes.password = password;
    void finish(() => call('user_update', changes), 'Perubahan disimpan');
  };
  // What each confirmation asks, sends and says once done.
  const confirmations = {
    nonaktif: {
      title: 'Nonaktifkan ' + user.name + '?',
      description: 'Semua sesi pengguna ini berakhir dan ia tidak bisa masuk sampai diaktifkan lagi.',
      work: () => call('user_update', { id: user.id, status: 'NONAKTIF' }),
      done: 'Pengguna dinonaktifkan',
    },
    hapus: {
      title: 'Keluarkan ' + user.name + ' dari toko?',
      description: 'Transaksi yang pernah ia catat tetap menyimpan namanya.',
      work: () => call('user_remove', { id: user.id }),
      done: 'Pengguna dikeluarkan dari toko',
    },
  };
  const asked = confirm && confirmations[confirm];
  const roles = [{ value: user.roleId, label: user.roleLabel ?? '' }, ...roleOptions(props.answer, false).filter((o) => o.value !== user.roleId)];
  return (
    <Dialog title={'Ubah ' + user.name} onClose={props.onClose} testId="ubah-pengguna">
      <form onSubmit={save}>
        <TextField label="Nama" name="name" value={name} maxLength={100} onInput={setName} />
        <SelectField
          label="Role"
          name="roleId"
          value={roleId}
          disabled={ownOwner || user.isSelf}
          hint={user.isSelf ? 'Izin role Anda sendiri hanya bisa diubah oleh pemilik toko' : undefined}
          options={roles}
          onChange={setRoleId}
        />
        <TextField label="Kata sandi baru (opsional)" name="password" type="password" autoComplete="new-password" value={password} onInput={setPassword} />
        <ErrorLine message={error} />
        <div class="dialog-foot">
          {!user.isSelf && !ownOwner && (
            <>
              {user.status === 'NONAKTIF' ? (
                <Button disabled={busy} onClick={() => finish(() => call('user_update', { id: user.id, status: 'AKTIF' }), 'Pengguna diaktifkan')}>
                  Aktifkan
                </Button>
              ) : (
                <Button variant="bahaya" disabled={busy} onClick={() => setConfirm('nonaktif')}>
                  Nonaktifkan
                </Button>
              )}
              <Button variant="bahaya" disabled={busy} onClick={() => setConfirm('hapus')}>
                Keluarkan dari toko
              </Button>
            </>
          )}
          <Button type="submit" variant="utama" busy={busy}>
            Simpan
          </Button>
        </div>
      </form>
      {asked && (
        <ConfirmDialog
          title={asked.title}
          description={asked.description}
          destructive
          onConfirm={async () => {
            await asked.work();
            closeWith(asked.done);
          }}
          onCancel={() => setConfirm(null)}
        />
      )}
    </Dialog>
  );
}

