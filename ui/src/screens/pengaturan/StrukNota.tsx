// "Struk & Nota": the receipt's texts and layout beside a preview the core composes with the
// draft, and the nota prefix and format with their live example, presets and token buttons.
// The identity is sent only when the prefix or the format changed; the struk group only when
// it changed.
import { call } from '../../commands';
import { Button } from '../../components/Button';
import { CheckField, RadioGroup, TextAreaField } from '../../components/ChoiceFields';
import { TextField } from '../../components/Field';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { NotArrived, SaveFoot, useDraft, useSave, type SettingsView } from './draft';
import { useServerReachable } from './online';
import type { StrukPreviewAnswer, StrukSettings } from './types';

const SEPARATORS = '-/._';
const NOTE =
  'Nomor nota dirakit di perangkat dari nomor perangkat dan nomor urutnya, jadi dua kasir yang berjualan saat internet mati tidak pernah mencetak nomor yang sama. Mengganti awalan atau format hanya berlaku untuk nota berikutnya.';

interface NotaDraft {
  prefix: string;
  format: string;
}

export function StrukNota({ view }: { view: SettingsView }) {
  const st = view.settings;
  const online = useServerReachable();
  const struk = useDraft<StrukSettings>(st.struk, st.updatedAt);
  const nota = useDraft<NotaDraft>({ prefix: st.identity.notaPrefix ?? '', format: st.identity.notaFormat ?? '' }, st.updatedAt);
  const s = struk.value;
  const n = nota.value;
  const preview = useCoreAnswer(() => call('settings_struk_preview', { struk: s }), [JSON.stringify(s), view.logoSrc]);
  const example = useCoreAnswer(() => call('nota_example', { prefix: n.prefix, format: n.format || null }), [n.prefix, n.format]);
  const formatCheck = useCoreAnswer(() => call('nota_format_check', { format: n.format || null }), [n.format]);
  const presets = useCoreAnswer(() => call('nota_presets', { prefix: n.prefix }), [n.prefix]);
  const { busy, failure, save, fieldError } = useSave('Pengaturan struk disimpan', 'Gagal menyimpan pengaturan struk.');
  if (!st.fromReplica) return <NotArrived />;
  const set = (change: Partial<StrukSettings>) => struk.set({ ...s, ...change });
  const setNota = (change: Partial<NotaDraft>) => nota.set({ ...n, ...change });
  // The example names the prefix's problem first, else the format's (shown under the format).
  const formatProblem = formatCheck.value?.problem ?? null;
  const prefixProblem = example.value?.problem && example.value.problem !== formatProblem ? example.value.problem : null;
  const appendToken = (token: string) => {
    const f = n.format;
    const joint = f !== '' && !SEPARATORS.includes(f[f.length - 1]) ? '-' : '';
    setNota({ format: (f + joint + '{' + token + '}').slice(0, 80) });
  };
  const submit = (e: Event) => {
    e.preventDefault();
    void save(async () => {
      if (nota.dirty) {
        const format = n.format.trim() === '' || n.format === presets.value?.default ? null : n.format;
        await call('toko_identity_save', { name: st.identity.tokoName, prefix: n.prefix, format });
      }
      if (struk.dirty) await call('settings_save', { group: 'struk', draft: s });
    });
  };
  return (
    <section class="card settings-section" aria-labelledby="judul-struk" data-testid="bagian-struk">
      <h2 id="judul-struk">Struk & Nota</h2>
      <div class="struk-layout">
        <form onSubmit={submit} class="settings-form" noValidate>
          <TextAreaField label="Teks kepala struk" name="header" value={s.header ?? ''} maxLength={500} onInput={(v) => set({ header: v })} error={fieldError('header')} />
          <TextAreaField label="Teks kaki struk" name="footer" value={s.footer ?? ''} maxLength={500} onInput={(v) => set({ footer: v })} error={fieldError('footer')} />
          <RadioGroup
            label="Ukuran kertas"
            name="paper"
            value={s.paper}
            onChange={(v) => set({ paper: v })}
            options={view.choices.paperSizes.map((p) => ({ value: p.value, label: p.label, hint: p.hint }))}
          />
          <CheckField label="Tampilkan logo" name="showLogo" checked={s.showLogo} onChange={(v) => set({ showLogo: v })} hint={!st.profile.logoUrl ? 'Unggah logo di Profil Toko.' : undefined} />
          <CheckField label="Huruf besar" name="largeText" checked={s.largeText} onChange={(v) => set({ largeText: v })} />
          <CheckField label="Tampilkan nama kasir" name="showCashier" checked={s.showCashier} onChange={(v) => set({ showCashier: v })} />

          <h3>Nomor nota</h3>
          <TextField
            label="Awalan nota"
            name="notaPrefix"
            value={n.prefix}
            maxLength={8}
            onInput={(v) => setNota({ prefix: v.toUpperCase() })}
            error={prefixProblem ?? fieldError('notaPrefix')}
            hint={!prefixProblem && example.value?.nota ? <span data-testid="contoh-nota">{'Contoh nota: ' + example.value.nota}</span> : undefined}
          />
          <div class="field">
            <span class="field-label">Format nomor nota</span>
            <div class="preset-row" role="group" aria-label="Pilihan format nota">
              {presets.value?.presets.map((p) => (
                <Button key={p.format} small variant={(n.format || presets.value?.default) === p.format ? 'utama' : 'biasa'} onClick={() => setNota({ format: p.isDefault ? '' : p.format })}>
                  {p.example}
                </Button>
              ))}
            </div>
          </div>
          <TextField
            label="Format"
            name="notaFormat"
            value={n.format}
            maxLength={80}
            onInput={(v) => setNota({ format: v })}
            error={formatProblem ?? fieldError('notaFormat')}
            hint={formatProblem ? undefined : 'Wajib memuat {perangkat} dan {urut}. Tanggal diambil dari tanggal nota.'}
          />
          <div class="preset-row" role="group" aria-label="Sisipkan kode">
            {presets.value?.tokens.map((t) => (
              <Button key={t.token} small variant="polos" title={t.hint} onClick={() => appendToken(t.token)}>
                {'{' + t.token + '}'}
              </Button>
            ))}
          </div>
          <p class="muted settings-note">{NOTE}</p>
          <SaveFoot
            dirty={struk.dirty || nota.dirty}
            busy={busy}
            online={online}
            canWrite={view.canWrite}
            blocked={!!prefixProblem || !!formatProblem}
            error={failure?.field ? null : failure?.message}
            onReset={() => {
              struk.reset();
              nota.reset();
            }}
          />
        </form>
        <StrukPreview preview={preview.value} />
      </div>
    </section>
  );
}

export function StrukPreview({ preview }: { preview: StrukPreviewAnswer | null }) {
  if (!preview) return <div class="struk-preview" />;
  return (
    <figure class="struk-preview" data-testid="pratinjau-struk" aria-label="Pratinjau struk">
      {/* As wide as the printer's columns, so no line is cut. */}
      <div class="struk-kertas" style={{ width: 'calc(' + preview.columns + 'ch + 1rem)' }}>
        {preview.logoSrc && <img class="struk-logo" src={preview.logoSrc} alt="Logo toko" />}
        {preview.lines.map((l, i) => (
          <pre key={i} class={'struk-baris struk-' + l.align + (l.bold ? ' struk-tebal' : '') + (l.tall ? ' struk-tinggi' : '')}>
            {l.text || ' '}
          </pre>
        ))}
      </div>
      <figcaption class="muted">{'Kertas ' + preview.paper + ' · ' + preview.columns + ' kolom'}</figcaption>
    </figure>
  );
}
