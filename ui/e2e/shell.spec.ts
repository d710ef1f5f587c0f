// The application shell in Chromium against the reference shop server: gates and redirects, the
// dock, the not-found pages, theme and dock state across a reload, users and roles, the server's
// gates, and an accessibility check of every routed screen.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, startServe } from './harness';
import { signIn, startShopRig, type ShopRig } from './shopServer';

const require = createRequire(import.meta.url);
const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let rig: ShopRig;
let page: Page;

const dockTabs = (p: Page) => p.getByRole('navigation', { name: 'Menu utama' }).getByRole('link');

async function tabNames(p: Page): Promise<string[]> {
  await p.getByRole('button', { name: /Lipat menu|Buka menu/ }).waitFor();
  return (await dockTabs(p).allTextContents()).filter((t) => t !== 'Dravona');
}

async function go(path: string) {
  await page.goto(rig.app.origin + path);
}

beforeAll(async () => {
  rig = await startShopRig();
  page = await rig.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await signIn(page, rig.app);
});

afterAll(() => rig?.close());

describe('the shell', () => {
  it('the owner sees every tab, titles and back links follow the route, and bad paths get their pages', async () => {
    await page.getByTestId('dashboard').waitFor();
    expect(await page.title()).toBe('Dashboard · Dravona');
    await expect.poll(() => tabNames(page)).toEqual(['Kasir', 'Penjualan', 'Barang', 'Pelanggan', 'Kas']);

    await page.getByRole('link', { name: 'Barang', exact: true }).click();
    await page.getByRole('heading', { name: 'Barang' }).waitFor();
    expect(await page.getByText('Layar ini belum tersedia di versi Dravona ini.').count()).toBe(1);
    expect(await page.getByRole('link', { name: 'Barang', exact: true }).getAttribute('aria-current')).toBe('page');

    await go('/pembelian');
    await page.getByRole('heading', { name: 'Pembelian' }).waitFor();
    expect(await page.getByTestId('back-link').textContent()).toContain('Barang');
    expect(await page.title()).toBe('Pembelian · Dravona');

    await go('/pembelian/abc');
    await page.getByRole('heading', { name: 'Data tidak ditemukan' }).waitFor();
    await page.getByRole('link', { name: 'Kembali ke Pembelian' }).click();
    await page.waitForURL(rig.app.origin + '/pembelian');

    // A well-formed id the replica does not hold.
    await go('/stok-opname/0190a8f0-0000-7000-8000-000000000000/tinjau');
    await page.getByRole('link', { name: 'Kembali ke Stok Opname' }).waitFor();

    await go('/tidak-ada');
    await page.getByRole('heading', { name: 'Halaman tidak ditemukan' }).waitFor();
    await page.getByRole('link', { name: 'Ke Dashboard' }).click();
    await page.getByTestId('dashboard').waitFor();

    await go('/');
    await page.waitForURL(rig.app.origin + '/dashboard');
  });

  it('keeps the theme and the folded dock across a reload', async () => {
    await go('/dashboard');
    await page.getByRole('button', { name: 'Akun' }).click();
    await page.getByLabel('Tema').selectOption('gelap');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Lipat menu' }).click();
    await page.getByRole('button', { name: 'Buka menu' }).waitFor();
    await page.reload();
    await page.getByRole('button', { name: 'Buka menu' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    await page.getByRole('button', { name: 'Buka menu' }).click();
    await page.getByRole('button', { name: 'Akun' }).click();
    await page.getByLabel('Tema').selectOption('terang');
    await page.keyboard.press('Escape');
  });

  it('the owner makes a till-only role and invites a user; the user sees one tab and gets the new gates without signing in again', async () => {
    await go('/pengaturan?bagian=role');
    await page.getByRole('button', { name: 'Buat Role' }).click();
    await page.getByLabel('Nama role').fill('Hanya Kasir');
    await page.getByRole('button', { name: 'Simpan' }).click();
    const row = page.getByTestId('role-row').filter({ hasText: 'Hanya Kasir' });
    await row.getByText('0 izin aktif').waitFor();
    await row.getByRole('button', { name: 'Atur izin' }).click();
    await page.getByLabel('Buka Kasir & Simpan Penjualan').check();
    await page.getByRole('button', { name: 'Simpan izin' }).click();
    await row.getByText('1 izin aktif').waitFor();

    await go('/pengaturan?bagian=pengguna');
    await page.getByRole('button', { name: 'Tambah Pengguna' }).click();
    await page.getByLabel('Email', { exact: true }).fill('dewi@toko.id');
    await page.getByLabel('Nama (opsional)').fill('Dewi');
    await page.getByLabel('Kata sandi awal (opsional)').fill('rahasia123');
    await page.getByLabel('Role').last().selectOption({ label: 'Hanya Kasir' });
    await page.getByRole('button', { name: 'Simpan' }).click();
    await page.getByRole('cell', { name: 'dewi@toko.id' }).waitFor();

    const staffApp = await startServe({ env: { DRAVONA_API_BASE: rig.shop.base } });
    const staff = await rig.browser.newPage();
    try {
      await signIn(staff, staffApp, 'dewi@toko.id', 'rahasia123');
      await staff.getByTestId('dashboard-closed').waitFor();
      await expect.poll(() => tabNames(staff)).toEqual(['Kasir']);
      await staff.goto(staffApp.origin + '/penjualan');
      await staff.waitForURL(staffApp.origin + '/dashboard');
      await staff.goto(staffApp.origin + '/kasir');
      await staff.getByRole('heading', { name: 'Kasir' }).waitFor();

      // The owner widens the role; the user's window reads the session again on focus.
      await go('/pengaturan?bagian=role');
      await row.getByRole('button', { name: 'Atur izin' }).click();
      await page.getByLabel('Lihat Penjualan').check();
      await page.getByRole('button', { name: 'Simpan izin' }).click();
      await row.getByText('2 izin aktif').waitFor();
      await staff.evaluate(() => window.dispatchEvent(new Event('focus')));
      await expect.poll(() => tabNames(staff), { timeout: 15_000 }).toEqual(['Kasir', 'Penjualan']);
    } finally {
      await staff.close();
      await staffApp.stop();
    }
  });

  it('every routed screen passes the accessibility check in both themes', async () => {
    const paths = [
      '/dashboard', '/kasir', '/penjualan', '/barang', '/pelanggan', '/kas', '/pembelian', '/pembelian/abc',
      '/stok-opname', '/promo', '/komisi', '/laporan', '/laporan/laba-rugi', '/dovi',
      '/pengaturan?bagian=pengguna', '/pengaturan?bagian=role', '/mulai', '/tidak-ada',
    ];
    const findings: string[] = [];
    for (const tema of ['terang', 'gelap'])
    for (const path of paths) {
      if (path === paths[0]) {
        await invokeInPage(page, 'prefs_set', { key: 'dravona.tema', value: tema });
        await page.evaluate((t) => localStorage.setItem('dravona.tema', t), tema);
      }
      await go(path);
      await page.getByRole('heading', { level: 1 }).first().waitFor();
      await page.evaluate(AXE);
      const bad = await page.evaluate(async () => {
        const r = await (window as any).axe.run(document, { resultTypes: ['violations'] });
        return r.violations
          .filter((v: any) => v.impact === 'serious' || v.impact === 'critical')
          .map((v: any) => v.id + ': ' + v.nodes.map((n: any) => n.target.join(' ')).join(', '));
      });
      findings.push(...bad.map((b: string) => tema + ' ' + path + ' ' + b));
    }
    expect(findings).toEqual([]);
    await invokeInPage(page, 'prefs_set', { key: 'dravona.tema', value: 'terang' });
    await page.evaluate(() => localStorage.setItem('dravona.tema', 'terang'));
  }, 240_000);

  it('a frozen shop shows its screen; a 426 blocks with the update dialog even after the config said all is well', async () => {
    const hook = (path: string, body: object) =>
      fetch(rig.shop.base + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    await go('/dashboard');
    await page.getByTestId('dashboard').waitFor();
    const tenantId = (await invokeInPage(page, 'session_state')).value.session.session.tenantId as string;

    await hook('/__test/freeze', { tenantId, reason: 'DELETION' });
    // The window coming back to the front reads the session, and "/me" says the shop is frozen.
    await page.reload();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.getByRole('heading', { name: 'Toko ini sedang dibekukan' }).waitFor({ timeout: 20_000 });
    expect(await page.getByTestId('frozen').textContent()).toContain(
      'Toko ini sedang menunggu penghapusan. Halaman toko dikunci sampai penghapusan dibatalkan. Sejak ',
    );
    await hook('/__test/freeze', { tenantId, frozen: false });
    await page.getByRole('button', { name: 'Periksa lagi' }).click();
    await page.getByTestId('dashboard').waitFor({ timeout: 20_000 });

    // The configuration said all is well; then any request answers 426.
    expect((await invokeInPage(page, 'gate_view')).value.blocking).toBeNull();
    await hook('/__test/gate', { minVersion: '9.0.0', message: '' });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    const dialog = page.getByRole('alertdialog', { name: 'Perbarui aplikasi untuk melanjutkan' });
    await dialog.waitFor({ timeout: 20_000 });
    expect(await dialog.textContent()).toContain('Versi Anda 0.2.32 · minimal 9.0.0');
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(1);
  });
});
