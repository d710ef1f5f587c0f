// The one place toasts appear: the top centre, the newest few, each with "Tutup". It also shows the toasts the core sends as "toast" events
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
        if (t.message) showToast(t.message, t.kind === 'error' || t.kind === 'success' ? t.kind : 'info');
      }),
    [],
  );
  return (
    <div class="toasts" aria-live="polite" data-testid="toasts">
      {list.map((t) => (
        <div
          key={t.id}
          class={'toast toast-' + t.kind}
          role={t.kind === 'error' ? 'alert' : 'status'}
          data-testid="toast"
        >
          <span>
            {t.text}
            {t.description && <span class="toast-desc">{t.description}</span>}
          </span>
          <button type="button" class="toast-close" onClick={() => dismissToast(t.id)}>
            Tutup
          </button>
        </div>
      ))}
    </div>
  );
}
