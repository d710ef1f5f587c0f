// "Preferensi Kasir": the till's defaults (payment method, minimum DP, printing, stock, rounding,
// alert days, PPN) with the core's examples on the sample total, the discount password, and the
// device-only appearance.
import { useState } from 'preact/hooks';
import { call, type Rayakan, type Tema } from '../../commands';
import { useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { CheckField, RadioGroup } from '../../components/ChoiceFields';
import { ConfirmDialog, Dialog, FormActions } from '../../components/Dialog';
import { SelectField, TextField } from '../../components/Field';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { useStore } from '../../lib/store';
import { chooseTema, tema, TEMA_LABELS } from '../../shell/theme';
import { showToast } from '../../toast/toast';
import { NotArrived, SaveFoot, useDraft, useSave, type SettingsView } from './draft';
import { useServerReachable } from './online';
import type { KasirPrefs } from './types';

export function PreferensiKasir({ view }: { view: SettingsView }) {
  const st = view.settings;
  const online = useServerReachable();
  const draft = useDraft<KasirPrefs>(st.kasir, st.updatedAt);
  const k = draft.value;
  const examples = useCoreAnswer(() => call('settings_kasir_examples', { kasir: k }), [JSON.stringify(k)]);
  const { busy, failure, save, fieldError } = useSave('Preferensi kasir disimpan', 'Gagal menyimpan preferensi kasir.');
  if (!st.fromReplica) return <NotArrived />;
  const set = (change: Partial<KasirPrefs>) => draft.set({ ...k, ...change });
  const ex = examples.value;
  const submit = (e: Event) => {
    e.preventDefault();
    void save(() => call('settings_save', { group: 'kasir', draft: k }));
  };
  return (
    <section class="card settings-section" aria-labelledby="judul-preferensi" data-testid="bagian-preferensi">
      <h2 id="judul-preferensi">Preferensi Kasir</h2>
      <form onSubmit={submit} class="settings-form" noValidate>
        <SelectField
          label="Metode bayar bawaan"
          name="defaultPaymentMethod"
          value={k.defaultPaymentMethod}
          options={view.choices.paymentMethods.map((m) => ({ value: m.value, label: m.label }))}
          onChange={(v) => set({ defaultPaymentMethod: v })}
        />
        <TextField
          label="Minimal DP pesanan (%)"
          name="minDpPercent"
          value={String(k.minDpPercent)}
          onInput={(v) => set({ minDpPercent: v })}
          error={fieldError('minDpPercent')}
          hint={ex?.minDp}
        />
        <div class="preset-row" role="group" aria-label="Pilihan minimal DP">
          {view.choices.minDpPresets.map((p) => (
            <Button key={p} small variant={String(k.minDpPercent) === String(p) ? 'utama' : 'biasa'} onClick={() => set({ minDpPercent: p })}>
              {p + ' %'}
            </Button>
          ))}
        </div>
        <CheckField label="Cetak struk otomatis setelah simpan" name="autoPrint" checked={k.autoPrint} onChange={(v) => set({ autoPrint: v })} />
        <CheckField label="Tampilkan stok di kasir" name="showStock" checked={k.showStock} onChange={(v) => set({ showStock: v })} />
        <RadioGroup
          label="Pembulatan total"
          name="rounding"
          value={k.rounding}
          onChange={(v) => set({ rounding: v })}
          options={view.choices.roundingModes.map((m) => ({
            value: m.value,
            label: m.label,
            hint: ex?.rounding.find((r) => r.value === m.value)?.example,
          }))}
        />
        <div class="settings-row">
          <TextField label="Batas piutang lewat (hari)" name="piutangAlertDays" value={String(k.piutangAlertDays)} onInput={(v) => set({ piutangAlertDays: v })} error={fieldError('piutangAlertDays')} />
          <TextField label="Batas pesanan menunggu (hari)" name="pesananTungguDays" value={String(k.pesananTungguDays)} onInput={(v) => set({ pesananTungguDays: v })} error={fieldError('pesananTungguDays')} />
        </div>
        <CheckField label="Kenakan PPN" name="ppnEnabled" checked={k.ppnEnabled} onChange={(v) => set({ ppnEnabled: v })} />
        {k.ppnEnabled && (
          <>
            <TextField label="Tarif PPN (%)" name="ppnRate" value={String(k.ppnRate)} onInput={(v) => set({ ppnRate: v })} error={fieldError('ppnRate')} />
            <RadioGroup
              label="Cara hitung PPN"
              name="ppnMode"
              value={k.ppnMode}
              onChange={(v) => set({ ppnMode: v })}
              options={view.choices.ppnModes.map((m) => ({ value: m.value, label: m.label, hint: m.hint }))}
            />
          </>
        )}
        {ex && (
          <p class="muted" data-testid="contoh-ppn">
            {ex.ppn}
          </p>
        )}
        <SaveFoot dirty={draft.dirty} busy={busy} online={online} canWrite={view.canWrite} error={failure?.field ? null : failure?.message} onReset={draft.reset} />
      </form>
      <DiscountPassword view={view} online={online} />
      <Tampilan />
    </section>
  );
}

function DiscountPassword({ view, online }: { view: SettingsView; online: boolean }) {
  const [editing, setEditing] = useState(false);
  const [removing, setRemoving] = useState(false);
  const set = view.settings.discountPasswordSet;
  return (
    <div class="settings-sub" data-testid="kata-sandi-diskon">
      <h3>Kata sandi diskon</h3>
      <p class="muted">{set ? 'Kata sandi sudah diatur.' : 'Belum diatur.'}</p>
      <div class="actions">
        <Button offline={!online} disabled={!view.canWrite} onClick={() => setEditing(true)}>
          {set ? 'Ganti kata sandi' : 'Atur kata sandi'}
        </Button>
        {set && (
          <Button variant="bahaya" offline={!online} disabled={!view.canWrite} onClick={() => setRemoving(true)}>
            Hapus kata sandi
          </Button>
        )}
      </div>
      {editing && <PasswordDialog onClose={() => setEditing(false)} />}
      {removing && (
        <ConfirmDialog
          title="Hapus kata sandi diskon?"
          description="Kasir dengan izin diskon berkata sandi tidak bisa memberi diskon sampai kata sandi diatur lagi."
          destructive
          onConfirm={async () => {
            await call('discount_password_remove');
            setRemoving(false);
            showToast('Kata sandi diskon dihapus', 'success');
          }}
          onCancel={() => setRemoving(false)}
        />
      )}
    </div>
  );
}

function PasswordDialog({ onClose }: { onClose: () => void }) {
  const [password, setPassword] = useState('');
  const { busy, error, run } = useAction();
  const submit = async (e: Event) => {
    e.preventDefault();
    if (await run(() => call('discount_password_set', { password }))) {
      showToast('Kata sandi diskon disimpan', 'success');
      onClose();
    }
  };
  return (
    <Dialog title="Kata sandi diskon" onClose={onClose} testId="dialog-kata-sandi-diskon">
      <form onSubmit={submit}>
        <TextField label="Kata sandi baru" name="discountPassword" type="password" autoComplete="new-password" value={password} maxLength={72} onInput={setPassword} hint="4 sampai 72 karakter." />
        <FormActions busy={busy} error={error} onCancel={onClose} />
      </form>
    </Dialog>
  );
}

// Stored on this device only and applied at once.
function Tampilan() {
  const current = useStore(tema);
  const rayakan = useCoreAnswer(() => call('rayakan_get'), []);
  const setRayakan = (change: Partial<Rayakan>) =>
    call('rayakan_set', change).then(rayakan.reload, (e: unknown) =>
      showToast(e instanceof Error ? e.message : 'Gagal menyimpan preferensi perangkat.', 'error'),
    );
  return (
    <div class="settings-sub">
      <h3>Tampilan di perangkat ini</h3>
      <RadioGroup
        label="Tema"
        name="tema"
        value={current}
        onChange={(v) => void chooseTema(v as Tema)}
        options={(Object.keys(TEMA_LABELS) as Tema[]).map((t) => ({ value: t, label: TEMA_LABELS[t] }))}
      />
      {rayakan.value && (
        <>
          <CheckField
            label="Animasi perayaan setelah penjualan"
            name="rayakanAnimasi"
            checked={rayakan.value.animasi}
            onChange={(animasi) => void setRayakan({ animasi })}
          />
          <CheckField
            label="Suara perayaan setelah penjualan"
            name="rayakanSuara"
            checked={rayakan.value.suara}
            onChange={(suara) => void setRayakan({ suara })}
          />
        </>
      )}
    </div>
  );
}
