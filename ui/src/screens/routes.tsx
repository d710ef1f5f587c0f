// The route table: every path of the program, the area it lives in (outside the shell: the
// sign-in pages; the shell; first-run setup), its title, its gate and its screen, loaded on
// demand. Gates are the core's ("shell_gates"): a gated route is keyed by its pattern.
//
//   const found = findRoute('/pembelian/0190a8f0-...');   // { route, params }
import type { ComponentType } from 'preact';
import type { BackLink } from '../components/PageFrame';
import { matchPattern } from '../router';

export interface ScreenProps {
  title: string;
  params: Record<string, string>;
  query: URLSearchParams;
}

export type Loader = () => Promise<ComponentType<ScreenProps>>;

export interface Route {
  pattern: string;
  title: string;
  area: 'outside' | 'shell' | 'setup';
  load: Loader;
  // Checked against the core's gates before the screen shows.
  gated?: boolean;
  // The route's `id` must be a UUID before anything loads; else the missing-record page with
  // this way back.
  idBack?: BackLink;
  // The read model that finds the record of `id` in the replica.
  recordModel?: string;
}

const belumTersedia: Loader = () => import('./BelumTersedia').then((m) => m.BelumTersedia);
const sesi = () => import('./sesi/pages');

function later(pattern: string, title: string, extra: Partial<Route> = {}): Route {
  return { pattern, title, area: 'shell', load: belumTersedia, gated: true, ...extra };
}

const PEMBELIAN: BackLink = { href: '/pembelian', label: 'Kembali ke Pembelian' };
const STOK_OPNAME: BackLink = { href: '/stok-opname', label: 'Kembali ke Stok Opname' };
const BARANG: BackLink = { href: '/barang', label: 'Kembali ke Barang' };

export const REPORTS: [string, string][] = [
  ['laba-rugi', 'Laba Rugi'],
  ['penjualan', 'Laporan Penjualan'],
  ['penjualan-barang', 'Penjualan per Barang'],
  ['pembayaran', 'Laporan Pembayaran'],
  ['kasir', 'Laporan Kasir'],
  ['piutang', 'Piutang'],
  ['pembelian', 'Laporan Pembelian'],
  ['masuk-keluar', 'Uang Masuk & Keluar'],
  ['kas', 'Laporan Kas'],
  ['stok', 'Laporan Stok'],
  ['koreksi-stok', 'Koreksi Stok'],
  ['barang-rusak', 'Barang Rusak'],
];

export const ROUTES: Route[] = [
  // Outside the shell.
  { pattern: '/login', title: 'Masuk', area: 'outside', load: () => sesi().then((m) => m.Masuk) },
  { pattern: '/daftar', title: 'Daftar', area: 'outside', load: () => sesi().then((m) => m.Daftar) },
  {
    pattern: '/lupa-password',
    title: 'Lupa kata sandi',
    area: 'outside',
   
    load: () => sesi().then((m) => m.LupaPassword),
  },
  { pattern: '/verifikasi', title: 'Verifikasi email', area: 'outside', load: () => sesi().then((m) => m.Verifikasi) },
  { pattern: '/atur-password', title: 'Atur kata sandi', area: 'outside', load: () => sesi().then((m) => m.AturPassword) },
  { pattern: '/otorisasi', title: 'Otorisasi', area: 'outside', load: belumTersedia },
  { pattern: '/impersonasi', title: 'Impersonasi', area: 'outside', load: belumTersedia },
  // The shell.
  { pattern: '/dashboard', title: 'Dashboard', area: 'shell', load: () => import('./Dashboard').then((m) => m.Dashboard) },
  later('/kasir', 'Kasir', { load: () => import('./kasir/Kasir').then((m) => m.Kasir) }),
  later('/penjualan', 'Penjualan'),
  later('/barang', 'Barang'),
  later('/barang/:id', 'Detail Barang', { idBack: BARANG }),
  later('/komposisi', 'Komposisi & Pilihan'),
  later('/pelanggan', 'Pelanggan', { load: () => import('./pelanggan/Pelanggan').then((m) => m.Pelanggan) }),
  later('/kas', 'Kas', { load: () => import('./kas/Kas').then((m) => m.Kas) }),
  later('/pembelian', 'Pembelian'),
  later('/pembelian/:id', 'Nota Pembelian', { idBack: PEMBELIAN, recordModel: 'loadPurchase' }),
  later('/stok-opname', 'Stok Opname'),
  later('/stok-opname/:id', 'Lembar Opname', { idBack: STOK_OPNAME, recordModel: 'loadStockOpname' }),
  later('/stok-opname/:id/tinjau', 'Tinjau Opname', { idBack: STOK_OPNAME, recordModel: 'loadStockOpname' }),
  later('/promo', 'Promo', { load: () => import('./promo/Promo').then((m) => m.Promo) }),
  later('/komisi', 'Komisi'),
  later('/komisi/referral', 'Komisi Referral'),
  later('/komisi/pengaturan', 'Pengaturan Komisi'),
  later('/laporan', 'Laporan'),
  ...REPORTS.map(([child, title]) => later('/laporan/' + child, title)),
  later('/dovi', 'Dovi'),
  {
    pattern: '/pengaturan',
    title: 'Pengaturan',
    area: 'shell',
    load: () => import('./pengaturan/Pengaturan').then((m) => m.Pengaturan),
  },
  // First-run setup: no dock.
  { pattern: '/mulai', title: 'Mulai', area: 'setup', load: belumTersedia },
  { pattern: '/mulai/:langkah', title: 'Mulai', area: 'setup', load: belumTersedia },
];

export const NOT_FOUND: Route = {
  pattern: '*',
  title: 'Halaman tidak ditemukan',
  area: 'shell',
  load: () => import('./TidakDitemukan').then((m) => m.TidakDitemukan),
};

export function findRoute(path: string): { route: Route; params: Record<string, string> } {
  for (const route of ROUTES) {
    const params = matchPattern(route.pattern, path);
    if (params) return { route, params };
  }
  return { route: NOT_FOUND, params: {} };
}

// The back link above a screen: the first rule that fits the path.
export function backFor(path: string): BackLink | null {
  const opname = path.match(/^\/stok-opname\/([^/]+)\/tinjau$/);
  if (opname) return { href: '/stok-opname/' + opname[1], label: 'Lembar opname' };
  if (/^\/stok-opname\/[^/]+$/.test(path)) return { href: '/stok-opname', label: 'Stok Opname' };
  if (/^\/pembelian\/[^/]+$/.test(path)) return { href: '/pembelian', label: 'Pembelian' };
  if (path === '/pembelian' || path === '/komposisi' || path === '/stok-opname') return { href: '/barang', label: 'Barang' };
  if (/^\/barang\/[^/]+$/.test(path)) return { href: '/barang', label: 'Barang' };
  if (path === '/komisi' || path.startsWith('/komisi/')) return { href: '/laporan', label: 'Laporan' };
  if (path.startsWith('/laporan/')) return { href: '/laporan', label: 'Laporan' };
  return null;
}
