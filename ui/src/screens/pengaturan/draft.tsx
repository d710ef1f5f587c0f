// What every settings section shares: a draft of its group re-seeded whenever the stored settings
// change (their updatedAt), whether it differs from them, the save with its toasts and field
// errors, and the foot with "Batalkan" and "Simpan".
//
//   const d = useDraft(view.settings.struk, view.settings.updatedAt);
//   d.set({ ...d.value, paper: '58mm' });
//   <SaveFoot draft={d} save={save} online={online} />
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { BridgeError } from '../../bridge';
import type { CommandMap } from '../../commands';
import { Button } from '../../components/Button';
import { ErrorLine } from '../../components/Field';
import { showToast } from '../../toast/toast';

export type SettingsView = CommandMap['settings_view'][1];

export interface Draft<T> {
  value: T;
  set: (v: T) => void;
  dirty: boolean;
  reset: () => void;
}

export function useDraft<T>(stored: T, updatedAt: string | null): Draft<T> {
  const [value, setValue] = useState<T>(stored);
  const seed = JSON.stringify(stored);
  const seenAt = useRef(updatedAt);
  useEffect(() => {
    if (seenAt.current !== updatedAt) {
      seenAt.current = updatedAt;
      setValue(JSON.parse(seed) as T);
    }
  }, [updatedAt, seed]);
  const dirty = useMemo(() => JSON.stringify(value) !== seed, [value, seed]);
  return { value, set: setValue, dirty, reset: () => setValue(JSON.parse(seed) as T) };
}

// A failed save: the field it belongs to, and the sentence to show (the fallback when the
// server could not be reached).
export interface SaveFailure {
  field: string | null;
  message: string;
}

function failureOf(e: unknown, fallback: string): SaveFailure {
  if (!(e instanceof BridgeError)) return { field: null, message: fallback };
  const kind = e.value.kind as string | undefined;
  if (kind === 'network' || kind === 'timeout') return { field: null, message: fallback };
  return { field: (e.value.field as string | undefined) ?? null, message: e.message };
}

export function useSave(success: string, fallback: string) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<SaveFailure | null>(null);
  async function save(work: () => Promise<unknown>): Promise<boolean> {
    setBusy(true);
    setFailure(null);
    try {
      await work();
      showToast(success, 'success');
      return true;
    } catch (e) {
      const f = failureOf(e, fallback);
      setFailure(f);
      if (!f.field) showToast(f.message, 'error');
      return false;
    } finally {
      setBusy(false);
    }
  }
  const fieldError = (field: string) => (failure?.field === field ? failure.message : null);
  return { busy, failure, save, fieldError, clear: () => setFailure(null) };
}

export const NO_PERMISSION = 'Peran Anda tidak punya izin mengubah pengaturan toko';

export function SaveFoot(props: {
  dirty: boolean;
  busy: boolean;
  online: boolean;
  canWrite: boolean;
  blocked?: boolean;
  error?: string | null;
  onReset: () => void;
}) {
  return (
    <div class="settings-foot">
      <ErrorLine message={props.error ?? null} />
      <div class="settings-foot-buttons">
        <Button disabled={!props.dirty || props.busy} onClick={props.onReset}>
          Batalkan
        </Button>
        <Button
          type="submit"
          variant="utama"
          busy={props.busy}
          offline={!props.online}
          disabled={!props.canWrite || !props.dirty || props.blocked}
          title={!props.canWrite ? NO_PERMISSION : undefined}
        >
          Simpan
        </Button>
      </div>
    </div>
  );
}

// The placeholder while the shop's settings have not reached this device.
export function NotArrived() {
  return (
    <p class="card notice" data-testid="settings-belum-sampai">
      Pengaturan toko belum tersinkron ke perangkat ini. Sambungkan ke internet sekali, lalu buka lagi.
    </p>
  );
}
