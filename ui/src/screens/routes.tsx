// The route table: path -> screen. Screens render what the core returns.
import type { ComponentType } from 'preact';
import { Beranda } from './Beranda';
import { Dashboard } from './Dashboard';
import { AturPassword } from './sesi/AturPassword';
import { Daftar } from './sesi/Daftar';
import { LupaPassword } from './sesi/LupaPassword';
import { Masuk } from './sesi/Masuk';
import { Verifikasi } from './sesi/Verifikasi';
import { TidakDitemukan } from './TidakDitemukan';

export interface Route {
  path: string;
  title: string;
  screen: ComponentType;
  // A screen of the signed-in shell: its header carries the sync counter.
  shell?: boolean;
}

export const ROUTES: Route[] = [
  { path: '/', title: 'Beranda', screen: Beranda },
  // Sign-in pages, outside the shell.
  { path: '/login', title: 'Masuk', screen: Masuk },
  { path: '/daftar', title: 'Daftar', screen: Daftar },
  { path: '/lupa-password', title: 'Lupa kata sandi', screen: LupaPassword },
  { path: '/verifikasi', title: 'Verifikasi email', screen: Verifikasi },
  { path: '/atur-password', title: 'Atur kata sandi', screen: AturPassword },
  // Inside the shell: needs a session.
  { path: '/dashboard', title: 'Dashboard', screen: Dashboard, shell: true },
];

export function routeFor(path: string): Route {
  const clean = path.length > 1 ? path.replace(/\/+$/, '') : path;
  return ROUTES.find((r) => r.path === clean) ?? { path, title: 'Halaman', screen: TidakDitemukan };
}
