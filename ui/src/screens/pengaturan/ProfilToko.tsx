// "Profil Toko": the shop's name, address, contacts, opening days and hours, and its logo. The
// name goes with the shop's identity; the rest is the profile group; each is sent only when it
// changed.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { messageOf } from '../../components/action';
import { Button } from '../../components/Button';
import { TextAreaField, TimeField } from '../../components/ChoiceFields';
import { ConfirmDialog } from '../../components/Dialog';
import { TextField } from '../../components/Field';
import { showToast } from '../../toast/toast';
import { NotArrived, SaveFoot, useDraft, useSave, type SettingsView } from './draft';
import { useServerReachable } from './online';
import type { TokoProfile } from './types';

export function ProfilToko({ view }: { view: SettingsView }) {
  const st = view.settings;
  const online = useServerReachable();
  const profile = useDraft<TokoProfile>(st.profile, st.updatedAt);
  const name = useDraft<string>(st.identity.tokoName, st.updatedAt);
  const { busy, failure, save, fieldError } = useSave('Profil toko disimpan', 'Gagal menyimpan profil toko.');
  if (!st.fromReplica) return <NotArrived />;
  const p = profile.value;
  const set = (change: Partial<TokoProfile>) => profile.set({ ...p, ...change });
  const submit = (e: Event) => {
    e.preventDefault();
    void save(async () => {
      if (name.dirty)
        await call('toko_identity_save', { name: name.value, prefix: st.identity.notaPrefix ?? '' });
      if (profile.dirty) await call('settings_save', { group: 'profil', draft: p });
    });
  };
  const toggleDay = (day: string, on: boolean) => {
    const days = on ? [...p.openDays, day] : p.openDays.filter((d) => d !== day);
    set({ openDays: view.choices.weekdays.map((w) => w.value).filter((d) => days.includes(d)) });
  };
  return (
    <section class="card settings-section" aria-labelledby="judul-profil" data-testid="bagian-profil">
      <h2 id="judul-profil">Profil Toko</h2>
      <form onSubmit={submit} class="settings-form" noValidate>
        <TextField label="Nama toko" name="tokoName" value={name.value} maxLength={80} onInput={name.set} error={fieldError('tokoName')} />
        <TextAreaField label="Alamat" name="address" rows={2} value={p.address ?? ''} onInput={(v) => set({ address: v })} error={fieldError('address')} />
        <div class="settings-row">
          <TextField label="Telepon" name="phone" type="tel" value={p.phone ?? ''} onInput={(v) => set({ phone: v })} error={fieldError('phone')} />
          <TextField label="Email" name="email" type="email" value={p.email ?? ''} onInput={(v) => set({ email: v })} error={fieldError('email')} />
        </div>
        <fieldset class="field">
          <legend class="field-label">Hari buka</legend>
          <div class="day-picks">
            {view.choices.weekdays.map((d) => (
              <label class="day-pick" key={d.value}>
                <input type="checkbox" checked={p.openDays.includes(d.value)} onChange={(e) => toggleDay(d.value, (e.target as HTMLInputElement).checked)} />
                <span title={d.label}>{d.hint}</span>
              </label>
            ))}
          </div>
          {view.openDaysLabel && !profile.dirty && <span class="field-hint">{view.openDaysLabel}</span>}
        </fieldset>
        <div class="settings-row">
          <TimeField label="Jam buka" name="openTime" value={p.openTime ?? ''} onInput={(v) => set({ openTime: v })} error={fieldError('openTime')} />
          <TimeField label="Jam tutup" name="closeTime" value={p.closeTime ?? ''} onInput={(v) => set({ closeTime: v })} error={fieldError('closeTime')} />
        </div>
        <SaveFoot
          dirty={profile.dirty || name.dirty}
          busy={busy}
          online={online}
          canWrite={view.canWrite}
          error={failure?.field ? null : failure?.message}
          onReset={() => {
            profile.reset();
            name.reset();
          }}
        />
      </form>
      <Logo view={view} online={online} />
    </section>
  );
}

const LOGO_TYPES = 'image/png,image/jpeg,image/webp,image/gif';

function readBase64(file: File): Promise<string> {
  return new Promise((ok, fail) => {
    const r = new FileReader();
    r.onload = () => ok(String(r.result).replace(/^data:[^,]*,/, ''));
    r.onerror = () => fail(r.error);
    r.readAsDataURL(file);
  });
}

function Logo({ view, online }: { view: SettingsView; online: boolean }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState(false);
  const upload = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    setError(null);
    try {
      await call('logo_upload', { type: file.type, data: await readBase64(file) });
      showToast('Logo toko disimpan', 'success');
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  const has = !!view.settings.profile.logoUrl;
  return (
    <div class="logo-block" data-testid="logo-toko">
      <h3>Logo</h3>
      <div class="logo-row">
        <div class="logo-frame">{view.logoSrc ? <img src={view.logoSrc} alt="Logo toko" /> : <span class="muted">Belum ada logo</span>}</div>
        <div class="logo-actions">
          <label class={'btn btn-biasa' + (!online || !view.canWrite || busy ? ' btn-mati' : '')} title={!online ? 'Perlu koneksi internet' : undefined}>
            {busy ? 'Mengunggah…' : has ? 'Ganti logo' : 'Unggah logo'}
            <input
              type="file"
              class="visually-hidden"
              accept={LOGO_TYPES}
              data-testid="logo-file"
              disabled={!online || !view.canWrite || busy}
              onChange={(e) => {
                const input = e.target as HTMLInputElement;
                void upload(input.files?.[0]);
                input.value = '';
              }}
            />
          </label>
          {has && (
            <Button variant="bahaya" offline={!online} disabled={!view.canWrite || busy} onClick={() => setRemoving(true)}>
              Hapus logo
            </Button>
          )}
          <span class="field-hint">PNG, JPG, WebP, atau GIF, maksimal 10 MB.</span>
          {error && (
            <span class="field-error" role="alert">
              {error}
            </span>
          )}
        </div>
      </div>
      {removing && (
        <ConfirmDialog
          title="Hapus logo toko?"
          description="Struk berikutnya dicetak tanpa logo."
          destructive
          onConfirm={async () => {
            await call('logo_remove');
            setRemoving(false);
            showToast('Logo toko dihapus', 'success');
          }}
          onCancel={() => setRemoving(false)}
        />
      )}
    </div>
  );
}
