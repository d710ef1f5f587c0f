// The count dialog ("Hitung Kas"): the server's recap of what should be in the drawer (the
// device's own figures with a warning while it loads and when it fails), the counted cash with
// its difference as it is typed, and the count written to the server.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { Dialog } from '../../components/Dialog';
import { ErrorLine, NumberField, TextField } from '../../components/Field';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { showToast } from '../../toast/toast';
import type { KasPage } from './types';

export function CountDialog(props: { page: KasPage; online: boolean; onClose: () => void }) {
  const device = useCoreAnswer(() => call('kas_recap', { deviceOnly: true }), []);
  const server = useCoreAnswer(() => call('kas_recap', { forCount: true }), []);
  const recap = server.value ?? device.value;
  // The device's figures carry the warning; the server's carry it only when the recap failed.
  const warning = recap?.warning ?? null;
  const [counted, setCounted] = useState<number | null>(null);
  const [note, setNote] = useState('');
  const expected = recap?.expected ?? props.page.drawer.expected;
  const check = useCoreAnswer(
    () => call('kas_count_check', { countedCash: counted, expected }),
    [counted, expected],
  );
  const save = useAction();

  async function submit(e: Event) {
    e.preventDefault();
    if (counted === null) return;
    await save.run(async () => {
      const r = await call('kas_count_save', { countedCash: counted, note });
      showToast(r.toast, 'success');
      props.onClose();
    });
  }

  return (
    <Dialog title="Hitung Kas" onClose={() => !save.busy && props.onClose()} testId="kas-count-dialog">
      <form onSubmit={submit} class="kas-form">
        {recap && (
          <dl class="kas-recap" data-testid="kas-recap">
            {recap.lines.map((l) => (
              <div key={l.label} class="kas-fact">
                <dt>{l.label}</dt>
                <dd class="angka">{l.value}</dd>
              </div>
            ))}
            <div class="kas-fact kas-fact-total">
              <dt>Seharusnya di laci</dt>
              <dd class="angka" data-testid="kas-recap-expected">{recap.expectedText}</dd>
            </div>
          </dl>
        )}
        {warning && <p class="kas-warning" role="status">{warning}</p>}
        {recap?.firstCount && (
          <p class="muted">
            Ini hitungan pertama — angkanya jadi patokan, selisihnya belum berarti. Perbandingan mulai berarti dari hitungan berikutnya.
          </p>
        )}
        <NumberField kind="money" label="Uang di laci (hasil hitung)" name="uang-di-laci" value={counted} onValue={setCounted} />
        {check.value?.text && (
          <p class={'kas-selisih ' + ((check.value.selisih ?? 0) < 0 ? 'kas-keluar' : (check.value.selisih ?? 0) > 0 ? 'kas-masuk' : 'kas-cocok')}
            data-testid="kas-selisih">
            {check.value.text}
          </p>
        )}
        <TextField label="Catatan (opsional)" name="catatan-hitung" value={note} placeholder="mis. Kembalian salah hitung siang" onInput={setNote} />
        <ErrorLine message={save.error} />
        <div class="dialog-foot">
          <Button onClick={props.onClose} disabled={save.busy}>
            Batal
          </Button>
          <Button type="submit" variant="utama" busy={save.busy} disabled={counted === null} offline={!props.online}>
            Simpan Hitungan
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
