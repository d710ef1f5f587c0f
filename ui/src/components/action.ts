// A user action that waits on the core: busy while it runs, its error sentence when it fails.
//
//   const { busy, error, run } = useAction();
//   <Button busy={busy} onClick={() => run(() => call('sync_retry_all'))}>Coba lagi semua</Button>
import { useState } from 'preact/hooks';
import { BridgeError } from '../bridge';
import { showToast } from '../toast/toast';

// The sentence to show for a failure: the core's own, else a general one.
export function messageOf(e: unknown): string {
  return e instanceof BridgeError ? e.message : 'Terjadi kesalahan. Silakan coba lagi.';
}

export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  async function run(work: () => Promise<unknown>): Promise<boolean> {
    setBusy(true);
    setError(null);
    try {
      await work();
      return true;
    } catch (e) {
      setError(messageOf(e));
      return false;
    } finally {
      setBusy(false);
    }
  }
  return { busy, error, run, setError };
}

// The action of a dialog that closes once its work succeeds: the success toast, the caller's
// reload, then the dialog closed (`closeWith`); a failure stays in the dialog as `error`.
//
//   const { busy, error, finish } = useDialogAction(onDone, onClose);
//   finish(() => call('role_create', { name }), 'Role dibuat');
export function useDialogAction(onDone: () => void, onClose: () => void) {
  const action = useAction();
  function closeWith(success: string) {
    showToast(success, 'success');
    onDone();
    onClose();
  }
  async function finish(work: () => Promise<unknown>, success: string): Promise<void> {
    if (await action.run(work)) closeWith(success);
  }
  return { ...action, finish, closeWith };
}
