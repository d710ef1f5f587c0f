// The entry dialog: a new money-in or money-out entry (written through the outbox, offline too),
// or a change of an entry not yet absorbed by a count (needs the server). The title, the
// categories with their preselection and hints, and the placeholder are the core's.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { messageOf, useAction } from '../../components/action';
import { Dialog, FormActions } from '../../components/Dialog';
import { NumberField, SelectField, TextField } from '../../components/Field';
import { LoadingState } from '../../components/States';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { showToast } from '../../toast/toast';
import type { KasEntryForm } from './types';

export function EntryDialog(props: { open: { kind?: string; categoryId?: string; id?: string }; onClose: () => void }) {
  const form = useCoreAnswer(() => call('kas_entry_form', props.open), [JSON.stringify(props.open)]);
  if (form.error && !form.value) {
    return (
      <Dialog title="Catatan kas" onClose={props.onClose}>
        <p class="form-error" role="alert">{messageOf(form.error)}</p>
      </Dialog>
    );
  }
  if (!form.value) {
    return (
      <Dialog title="Catatan kas" onClose={props.onClose}>
        <LoadingState />
      </Dialog>
    );
  }
  return <EntryForm form={form.value} onClose={props.onClose} />;
}

function EntryForm(props: { form: KasEntryForm; onClose: () => void }) {
  const f = props.form;
  const [amount, setAmount] = useState<number | null>(f.amount);
  const [note, setNote] = useState(f.note);
  const [categoryId, setCategoryId] = useState(f.categoryId ?? '');
  const save = useAction();
  const chosen = f.categories.find((c) => c.value === categoryId);

  async function submit(e: Event) {
    e.preventDefault();
    await save.run(async () => {
      const r = await call('kas_entry_save', { ...(f.id ? { id: f.id } : {}), kind: f.kind, amount, note, categoryId });
      showToast(r.toast, 'success');
      props.onClose();
    });
  }

  return (
    <Dialog title={f.title} onClose={() => !save.busy && props.onClose()} testId="kas-entry-dialog">
      <form onSubmit={submit} class="kas-form">
        <NumberField kind="money" label="Jumlah" name="jumlah" value={amount} onValue={setAmount}
          initialText={f.amount === null ? undefined : String(f.amount)} />
        <TextField label="Untuk apa" name="untuk-apa" value={note} placeholder={f.placeholder} onInput={setNote} />
        {f.categories.length > 0 && (
          <SelectField label="Kategori" name="kategori-kas" value={categoryId} options={f.categories}
            hint={chosen?.hint ?? f.hint} onChange={setCategoryId} />
        )}
        <FormActions busy={save.busy} error={save.error} onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}
