// The session as the core publishes it: one snapshot, fetched once and then replaced by every
// "session" event (the core already lets only the latest resolution publish).
//
//   const snap = useSession();
//   if (snap?.view === 'locked') return <LayarKunci snapshot={snap} />;
import { invoke, onEvent } from '../bridge';
import { createStore, useStore } from './store';

export interface SessionFields {
  userId: string | null;
  tenantId: string | null;
  roleId: string | null;
  tokoName: string | null;
  role: string | null;
}

export interface SessionState {
  status: 'loading' | 'anonymous' | 'offline' | 'authenticated';
  reason?: 'no-replica' | 'no-session';
  source?: 'server' | 'cache';
  emailVerified?: boolean;
  email?: string | null;
  name?: string | null;
  session?: SessionFields;
  policies?: string[];
}

export interface GraceFigures {
  daysOffline: number;
  daysLeft: number;
  warn: boolean;
  locked: boolean;
}

export interface DeviceStatusView {
  deviceId: string | null;
  slot: number | null;
  name: string;
  registered: boolean;
  grace: GraceFigures;
  blocked: 'revoked' | 'expired' | 'unknown' | null;
}

export interface SessionSnapshot {
  session: SessionState;
  device: DeviceStatusView;
  view: 'loading' | 'anonymous' | 'offline' | 'locked' | 'ready';
  graceNotice: { daysOffline: number; daysLeft: number } | null;
  pending: number;
}

const latest = createStore<SessionSnapshot | null>(null);
let started = false;

function publish(s: SessionSnapshot): void {
  latest.set(s);
}

function start(): void {
  if (started) return;
  started = true;
  onEvent((event, payload) => {
    if (event === 'session') publish(payload as SessionSnapshot);
  });
  invoke<SessionSnapshot>('session_state')
    .then((s) => {
      if (!latest.get()) publish(s);
    })
    .catch(() => {});
}

// Commands that answer with a fresh snapshot publish it at once (events may trail).
export async function sessionCommand(cmd: string, args: Record<string, unknown> = {}) {
  const s = await invoke<SessionSnapshot>(cmd, args);
  publish(s);
  return s;
}

export function useSession(): SessionSnapshot | null {
  start();
  return useStore(latest);
}

// The lock screen's and the notice's sentences, from the figures the core derived.
export function lockTexts(daysOffline: number, pending: number): string[] {
  return [
    'Aplikasi sudah ' + daysOffline + ' hari tanpa terhubung ke server. Sambungkan ke internet lalu masuk lagi.',
    pending > 0
      ? pending + ' catatan yang belum tersinkron tetap tersimpan di perangkat ini.'
      : 'Semua catatan di perangkat ini tetap tersimpan.',
    'Tidak ada transaksi yang hilang — begitu Anda terhubung dan masuk lagi, semuanya terkirim otomatis.',
  ];
}

export function noticeTexts(daysOffline: number, daysLeft: number, pending: number): string[] {
  const texts = [
    daysLeft > 0
      ? 'Masuk ulang diperlukan dalam ' + daysLeft + ' hari'
      : 'Masuk ulang diperlukan hari ini',
    'Perangkat ini sudah ' + daysOffline + ' hari tidak terhubung ke server. Sambungkan ke internet, lalu masuk lagi.',
  ];
  if (pending > 0) texts.push(pending + ' catatan yang belum tersinkron tetap tersimpan dan akan terkirim.');
  return texts;
}

export const OFFLINE_TEXTS: Record<'no-replica' | 'no-session', string> = {
  'no-replica':
    'Anda masih masuk, tetapi perangkat ini belum pernah menyalin data toko — sinkronisasi pertama butuh koneksi. Periksa koneksi, lalu coba lagi.',
  'no-session': 'Anda masih masuk — periksa koneksi, lalu coba lagi.',
};
