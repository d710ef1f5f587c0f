// The one place toasts appear. It also shows the toasts the core sends as "toast" events
// ({kind, message}, e.g. when the session was ended elsewhere).
import { useEffect } from 'preact/hooks';
import { onEvent } from '../bridge';
import { useStore } from '../lib/store';
import { dismissToast, showToast, toasts } from './toast';

interface CoreToast {
  kind?: string;
  message?: string;
}

export function ToastHost() {
  const list = useStore(toasts);
  useEffect(
    () =>
      onEvent((event, payload) => {
        if (event !== 'toast') return;
        const t = (payload ?? {}) as CoreToast;
        if (t.message) showToast(t.message, t.kind === 'error' ? 'error' : 'info');
      }),
    [],
  );
  return (
    <div class="toasts" aria-live="polite" data-testid="toasts">
      {list.map((t) => (
        <div
          key={t.id}
          class={t.kind === 'error' ? 'toast toast-error' : 'toast'}
          role={t.kind === 'error' ? 'alert' : 'status'}
          data-testid="toast"
        >
          <span>{t.text}</span>
          <button type="button" class="toast-close" aria-label="Tutup" title="Tutup" onClick={() => dismissToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
