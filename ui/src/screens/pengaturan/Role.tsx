// Roles and their permissions (settings tab "Role & Izin"): the roles with their summary, a new
// role (empty or from a template), deleting a role, and the permission editor with the hints.
// The server decides; the core checks first; the screen only shows and sends.
import { useState } from 'preact/hooks';
import { call, type RolesAnswer, type ShopRole } from '../../commands';
import { useDialogAction } from '../../components/action';
import { Button } from '../../components/Button';
import { ConfirmDialog, Dialog, FormActions, Sheet } from '../../components/Dialog';
import { ErrorLine, SelectField, TextField } from '../../components/Field';
import { ErrorState, LoadingState } from '../../components/States';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { showToast } from '../../toast/toast';
import { useServerReachable } from './online';

const EMPTY_TEMPLATE = 'Tanpa izin apa pun — centang sendiri setelah dibuat.';

export function Role() {
  const list = useCoreAnswer(() => call('roles_list'), [], ['session']);
  const online = useServerReachable();
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<ShopRole | null>(null);
  const [removing, setRemoving] = useState<ShopRole | null>(null);
  const answer = list.value;
  if (!answer && list.error) return <ErrorState message="Gagal memuat role." onRetry={list.reload} />;
  if (!answer) return <LoadingState />;
  return (
    <section aria-labelledby="judul-role" data-testid="role">
      <div class="page-head">
        <h2 id="judul-role">Role & Izin</h2>
        {answer.canCreate && (
          <Button variant="utama" offline={!online} onClick={() => setCreating(true)}>
            Buat Role
          </Button>
        )}
      </div>
      <ul class="role-list">
        {answer.roles.map((r) => (
          <li key={r.id} class="card role-row" data-testid="role-row">
            <div>
              <strong>{r.label}</strong>
              <p class="muted">{r.summary}</p>
            </div>
            <div class="actions">
              {answer.canEdit && !r.owner && (
                <Button small offline={!online} onClick={() => setEditing(r)}>
                  Atur izin
                </Button>
              )}
              {answer.canDelete && !r.system && (
                <Button small variant="bahaya" offline={!online} onClick={() => setRemoving(r)}>
                  Hapus
                </Button>
              )}
            </div>
          </li>
        ))}
      </ul>
      {creating && <BuatRole answer={answer} onClose={() => setCreating(false)} onDone={list.reload} />}
      {editing && <IzinRole role={editing} answer={answer} onClose={() => setEditing(null)} onDone={list.reload} />}
      {removing && (
        <ConfirmDialog
          title={'Hapus role ' + removing.label + '?'}
          description="Pengguna tidak ikut terhapus."
          destructive
          onConfirm={async () => {
            await call('role_delete', { id: removing.id });
            showToast('Role dihapus', 'success');
            setRemoving(null);
            list.reload();
          }}
          onCancel={() => setRemoving(null)}
        />
      )}
    </section>
  );
}

function BuatRole({ answer, onClose, onDone }: { answer: RolesAnswer; onClose: () => void; onDone: () => void }) {
  const [name, setName] = useState('');
  const [templateId, setTemplateId] = useState('');
  const { busy, error, finish } = useDialogAction(onDone, onClose);
  const submit = (e: Event) => {
    e.preventDefault();
    void finish(() => call('role_create', { name, templateId: templateId || null }), 'Role dibuat');
  };
  return (
    <Dialog title="Buat Role" onClose={onClose} testId="buat-role">
      <form onSubmit={submit}>
        <TextField label="Nama role" name="roleName" value={name} maxLength={40} onInput={setName} />
        <SelectField
          label="Isi awal"
          name="templateId"
          value={templateId}
          hint={templateId ? undefined : EMPTY_TEMPLATE}
          options={[{ value: '', label: 'Kosong' }, ...answer.templates.map((t) => ({ value: t.id, label: t.name }))]}
          onChange={setTemplateId}
        />
        <FormActions busy={busy} error={error} onCancel={onClose} />
      </form>
    </Dialog>
  );
}

function IzinRole(props: { role: ShopRole; answer: RolesAnswer; onClose: () => void; onDone: () => void }) {
  const { role, answer } = props;
  const [keys, setKeys] = useState(new Set(role.policies));
  const [templateId, setTemplateId] = useState('');
  const { busy, error, finish } = useDialogAction(props.onDone, props.onClose);
  const own = role.isOwn && !answer.owner;
  const mayGrant = (k: string) => answer.held === null || answer.held.includes(k);
  const toggle = (k: string, on: boolean) => {
    const next = new Set(keys);
    if (on) next.add(k);
    else next.delete(k);
    setKeys(next);
  };
  const save = () => finish(() => call('role_policies_set', { id: role.id, policies: [...keys] }), 'Izin disimpan');
  const apply = () => finish(() => call('role_template_apply', { id: role.id, templateId }), 'Template diterapkan');
  return (
    <Sheet title={'Izin ' + role.label} description={own ? 'Izin role Anda sendiri hanya bisa diubah oleh pemilik toko' : undefined} onClose={props.onClose} testId="izin-role">
      {answer.templates.length > 0 && !own && (
        <div class="actions">
          <SelectField
            label="Terapkan template"
            name="template"
            value={templateId}
            options={[{ value: '', label: 'Pilih template' }, ...answer.templates.map((t) => ({ value: t.id, label: t.name }))]}
            onChange={setTemplateId}
          />
          <Button small disabled={!templateId || busy} onClick={apply}>
            Terapkan
          </Button>
        </div>
      )}
      {answer.modules.map((m) => (
        <fieldset key={m.module} class="izin-modul">
          <legend>{m.label}</legend>
          {m.policies.map((p) => (
            <label key={p.key} class="check">
              <input
                type="checkbox"
                name={p.key}
                checked={keys.has(p.key)}
                disabled={own || (!keys.has(p.key) && !mayGrant(p.key))}
                onChange={(e) => toggle(p.key, (e.target as HTMLInputElement).checked)}
              />
              <span>
                {p.name}
                {p.hint && <span class="field-hint izin-hint">{p.hint}</span>}
              </span>
            </label>
          ))}
        </fieldset>
      ))}
      <ErrorLine message={error} />
      {!own && (
        <div class="dialog-foot">
          <Button onClick={props.onClose} disabled={busy}>
            Batal
          </Button>
          <Button variant="utama" busy={busy} onClick={save} data-testid="izin-simpan">
            Simpan izin
          </Button>
        </div>
      )}
    </Sheet>
  );
}
