// Buttons of every screen. `busy` shows "Memproses..." (or `busyLabel`) and disables the button;
// `offline` disables it with the title "Perlu koneksi internet".
//
//   <Button variant="utama" busy={busy} onClick={save}>Simpan</Button>
//   <Button variant="bahaya" onClick={ask}>Hapus</Button>
import type { ButtonHTMLAttributes, ComponentChildren } from 'preact';

export type ButtonVariant = 'utama' | 'biasa' | 'bahaya' | 'polos';
export const BUSY_LABEL = 'Memproses...';
export const OFFLINE_TITLE = 'Perlu koneksi internet';

type Props = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> & {
  variant?: ButtonVariant;
  small?: boolean;
  busy?: boolean;
  busyLabel?: string;
  offline?: boolean;
  disabled?: boolean;
  type?: 'button' | 'submit';
  children: ComponentChildren;
};

export function Button({ variant = 'biasa', small, busy, busyLabel, offline, disabled, type, children, ...rest }: Props) {
  const cls = ['btn', 'btn-' + variant, small ? 'btn-kecil' : '', (rest.class as string) ?? ''].filter(Boolean).join(' ');
  return (
    <button
      {...rest}
      type={type ?? 'button'}
      class={cls}
      disabled={disabled || busy || offline}
      aria-busy={busy || undefined}
      title={offline ? OFFLINE_TITLE : (rest.title as string | undefined)}
    >
      {busy && <span class="spinner" aria-hidden="true" />}
      {busy ? (busyLabel ?? BUSY_LABEL) : children}
    </button>
  );
}
