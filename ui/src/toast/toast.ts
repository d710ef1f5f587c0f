// Toasts: short messages at the top centre of the window, shown by the one host in App for every
// screen. A toast leaves by itself after a few seconds or when closed.
//
//   showToast('Dihapus dari antrean');
//   showToast(messageOf(error), 'error');
import { createStore } from '../lib/store';

export type ToastKind = 'info' | 'success' | 'error';

export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
  // A second line under the text.
  description?: string;
}

export interface ToastOptions {
  description?: string;
  // Instead of the kind's usual time.
  durationMs?: number;
}

// Errors stay longer: they usually ask the user to do something.
export const TOAST_SHOW_MS: Record<ToastKind, number> = { info: 4000, success: 4000, error: 7000 };
// Older toasts give way when more arrive at once.
export const TOAST_MAX = 4;

export const toasts = createStore<Toast[]>([]);
let nextId = 1;

export function showToast(text: string, kind: ToastKind = 'info', options: ToastOptions = {}): number {
  const id = nextId++;
  const toast: Toast = options.description ? { id, text, kind, description: options.description } : { id, text, kind };
  toasts.set([...toasts.get(), toast].slice(-TOAST_MAX));
  setTimeout(() => dismissToast(id), options.durationMs ?? TOAST_SHOW_MS[kind]);
  return id;
}

export function dismissToast(id: number): void {
  const list = toasts.get();
  if (list.some((t) => t.id === id)) toasts.set(list.filter((t) => t.id !== id));
}
