// "Label Barcode": what a price label shows and its paper.
import { call } from '../../commands';
import { CheckField, RadioGroup } from '../../components/ChoiceFields';
import { NotArrived, SaveFoot, useDraft, useSave, type SettingsView } from './draft';
import { useServerReachable } from './online';
import type { LabelSettings } from './types';

const SHOWN: { key: keyof LabelSettings; label: string }[] = [
  { key: 'showToko', label: 'Nama toko' },
  { key: 'showTanggal', label: 'Tanggal cetak' },
  { key: 'showNama', label: 'Nama barang' },
  { key: 'showHarga', label: 'Harga' },
  { key: 'showSatuan', label: 'Satuan' },
  { key: 'showKode', label: 'Kode barcode' },
];

export function LabelBarcode({ view }: { view: SettingsView }) {
  const st = view.settings;
  const online = useServerReachable();
  const draft = useDraft<LabelSettings>(st.label, st.updatedAt);
  const { busy, failure, save } = useSave('Pengaturan label disimpan', 'Gagal menyimpan pengaturan label.');
  if (!st.fromReplica) return <NotArrived />;
  const l = draft.value;
  const submit = (e: Event) => {
    e.preventDefault();
    void save(() => call('settings_save', { group: 'label', draft: l }));
  };
  return (
    <section class="card settings-section" aria-labelledby="judul-label" data-testid="bagian-label">
      <h2 id="judul-label">Label Barcode</h2>
      <form onSubmit={submit} class="settings-form" noValidate>
        <fieldset class="field">
          <legend class="field-label">Yang dicetak di label</legend>
          {SHOWN.map((f) => (
            <CheckField key={f.key} label={f.label} name={f.key} checked={l[f.key] as boolean} onChange={(v) => draft.set({ ...l, [f.key]: v })} />
          ))}
        </fieldset>
        <RadioGroup
          label="Kertas label"
          name="labelPaper"
          value={l.paper}
          onChange={(v) => draft.set({ ...l, paper: v })}
          options={view.choices.labelPapers.map((p) => ({ value: p.value, label: p.label, hint: p.hint }))}
        />
        <SaveFoot dirty={draft.dirty} busy={busy} online={online} canWrite={view.canWrite} error={failure?.message} onReset={draft.reset} />
      </form>
    </section>
  );
}
