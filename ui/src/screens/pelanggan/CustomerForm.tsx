// "Tambah pelanggan" / "Ubah pelanggan": the core checks the draft as it is typed (problems show
// once saving was tried; a phone or e-mail of another customer warns at once, without blocking)
// and saves it: a new customer also offline, a change only with the server.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { useAction } from '../../components/action';
import { TextAreaField } from '../../components/ChoiceFields';
import { Dialog, FormActions } from '../../components/Dialog';
import { ErrorLine, SelectField, TextField } from '../../components/Field';
import { LoadingState } from '../../components/States';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { showToast } from '../../toast/toast';
import type { CustomerFields, CustomerForm } from './types';

export function CustomerFormDialog(props: { id: string | null; online: boolean; onClose: () => void }) {
  const form = useCoreAnswer(() => call('customer_form', props.id ? { id: props.id } : {}), [props.id]);
  const title = props.id ? 'Ubah pelanggan' : 'Tambah pelanggan';
  return (
    <Dialog title={title} onClose={props.onClose} testId="form-pelanggan" wide>
      {form.value ? (
        <FormBody id={props.id} form={form.value} online={props.online} onClose={props.onClose} />
      ) : form.error ? (
        <ErrorLine message="Pelanggan tidak ditemukan." />
      ) : (
        <LoadingState />
      )}
    </Dialog>
  );
}

function FormBody(props: { id: string | null; form: CustomerForm; online: boolean; onClose: () => void }) {
  const [d, setD] = useState<CustomerFields>(props.form.draft);
  const [tried, setTried] = useState(false);
  const args = props.id ? { id: props.id, draft: d } : { draft: d };
  const check = useCoreAnswer(() => call('customer_check', args), [JSON.stringify(d)]);
  const save = useAction();
  const problems = tried ? (check.value?.problems ?? {}) : {};
  const warnings = check.value?.warnings ?? {};
  const set = (part: Partial<CustomerFields>) => setD({ ...d, ...part });
  const f = props.form;
  // A change needs the server; a new customer can wait in the outbox.
  const editOffline = !!props.id && !props.online;

  async function submit(e: Event) {
    e.preventDefault();
    setTried(true);
    await save.run(async () => {
      const r = await call('customer_save', args);
      showToast(r.toast, r.queued ? 'info' : 'success');
      props.onClose();
    });
  }

  return (
    <form onSubmit={submit} class="pelanggan-form" noValidate>
      {editOffline && <p class="muted">Perlu koneksi internet</p>}
      <TextField label="Nama lengkap" name="nama" value={d.name} maxLength={120} error={problems.name} onInput={(name) => set({ name })} />
      <div class="pelanggan-form-dua">
        <TextField label="No. WhatsApp" name="wa" type="tel" value={d.phone} hint={warnings.phone && <span class="pelanggan-peringatan">{warnings.phone}</span>} onInput={(phone) => set({ phone })} />
        <TextField label="Email" name="email" type="email" value={d.email} error={problems.email} hint={warnings.email && <span class="pelanggan-peringatan">{warnings.email}</span>} onInput={(email) => set({ email })} />
      </div>
      <div class="pelanggan-form-dua">
        <TextField
          label="No. identitas (KTP)"
          name="ktp"
          value={d.identityNumber}
          maxLength={20}
          error={problems.identityNumber}
          onInput={(identityNumber) => set({ identityNumber })}
        />
        <SelectField label="Jenis kelamin" name="gender" value={d.gender} options={[{ value: '', label: '—' }, ...f.genders]} onChange={(gender) => set({ gender })} />
      </div>
      <TextField label="Tanggal lahir" name="lahir" type="date" value={d.birthday} error={problems.birthday} onInput={(birthday) => set({ birthday })} />
      <TextAreaField label="Alamat" name="alamat" rows={2} value={d.address} onInput={(address) => set({ address })} />
      <div class="pelanggan-form-dua">
        <SelectField
          label="Tier referral"
          name="tier"
          value={d.agentTierId}
          hint={f.tierHint}
          options={[{ value: '', label: 'Bukan referral' }, ...f.tiers]}
          onChange={(agentTierId) => set({ agentTierId })}
        />
        <SelectField
          label="Kategori"
          name="kategori"
          value={d.categoryId}
          hint={f.categoryHint}
          options={[{ value: '', label: 'Tanpa kategori' }, ...f.categories]}
          onChange={(categoryId) => set({ categoryId })}
        />
      </div>
      <TextAreaField label="Memo" name="memo" rows={2} value={d.memo} onInput={(memo) => set({ memo })} />
      <FormActions busy={save.busy} error={save.error} onCancel={props.onClose} />
    </form>
  );
}
