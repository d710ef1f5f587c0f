// The till in Chromium against the served program and the reference server's demo shop, with a
// loopback stand-in for the receipt printer: a scanner's three quick scans, a cash sale with its
// change and its struk, the sale waiting in the outbox while the server is away; an order with a
// down payment; a parked bill resumed; the draft across a reload; the discount password refused
// and accepted; and a till killed right after the save.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startFakePrinter, type FakePrinter } from './fakePrinter';
import { invokeInPage, launchChromium, startServe, type ServedApp } from './harness';
import { signIn, startShopServer, type ShopServer } from './shopServer';

const OWNER = 'pemilik@demo.dravona.id';
const PASSWORD = 'demo-rahasia-77';
const INDOMIE = '8998866200301';

let shop: ShopServer;
let printer: FakePrinter;
let dataDir: string;
let app: ServedApp;
let browser: Browser;
let page: Page;

const appEnv = () => ({ DRAVONA_API_BASE: shop.base, DRAVONA_TEST_PRINTER_LOOPBACK: '1' });

// The till with an empty cart, whatever an earlier test left in the draft.
async function openTill(p: Page, origin: string): Promise<void> {
  const fresh = await invokeInPage(p, 'till_new');
  await invokeInPage(p, 'till_draft_store', { cart: fresh.value.cart });
  await p.goto(origin + '/kasir');
  await p.getByTestId('kasir-kartu').filter({ hasText: 'Indomie Goreng' }).waitFor({ timeout: 30_000 });
  await p.getByTestId('keranjang-kosong').waitFor();
}

// A barcode scanner: the digits typed fast into the page, then Enter, with nothing focused.
async function scan(p: Page, code: string): Promise<void> {
  await p.keyboard.type(code);
  await p.keyboard.press('Enter');
}

function saveAnswer(p: Page) {
  return p
    .waitForResponse((r) => r.url().endsWith('/__dravona/invoke') && (r.request().postData() ?? '').includes('"till_save"'))
    .then((r) => r.json() as Promise<{ value: { saleId?: string; nota?: string } }>);
}

const outstanding = async (p: Page) => (await invokeInPage(p, 'sync_summary')).value.summary.outstanding as number;

beforeAll(async () => {
  shop = await startShopServer({ args: ['--demo'], env: { DRAVONA_DEMO_PASSWORD: PASSWORD } });
  printer = await startFakePrinter();
  dataDir = mkdtempSync(join(tmpdir(), 'dravona-e2e-kasir-'));
  app = await startServe({ env: appEnv(), dataDir });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await signIn(page, app, OWNER, PASSWORD);
  const picked = await invokeInPage(page, 'printer_pick', { lan: `127.0.0.1:${printer.port}` });
  await invokeInPage(page, 'printer_update', { address: picked.value.active, otomatis: true, drawer: 'tunai' });
  // The shop prints the struk after every sale.
  const kasir = (await invokeInPage(page, 'settings_view')).value.settings.kasir;
  await invokeInPage(page, 'settings_save', { group: 'kasir', draft: { ...kasir, autoPrint: true } });
  for (let tries = 0; !(await invokeInPage(page, 'settings_view')).value.settings.kasir.autoPrint; tries++) {
    if (tries > 100) throw new Error('the shop never printed after a sale');
    await new Promise((r) => setTimeout(r, 200));
  }
});

// A test that took the server away gives it back, whatever happened.
afterEach(() => shop.start());

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  await printer?.close();
  await shop?.close();
});

describe('the till', () => {
  it('three quick scans make one line of 3; a cash sale shows its change, prints, and waits in the outbox until the server is back', async () => {
    await openTill(page, app.origin);
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    for (let i = 0; i < 3; i++) await scan(page, INDOMIE);
    await expect.poll(() => page.getByTestId('kasir-qty').inputValue()).toBe('3');
    expect(await page.getByTestId('kasir-baris').count()).toBe(1);
    expect(await page.getByTestId('kasir-cari').inputValue()).toBe('');

    await page.getByRole('button', { name: /^Bayar/ }).click();
    const save = page.getByTestId('kasir-simpan');
    expect(await save.isDisabled()).toBe(true);
    expect(await save.getAttribute('title')).toBe('Hitung uang yang diterima dulu');
    await page.getByRole('button', { name: '20.000', exact: true }).click();
    const change = page.getByTestId('kasir-kembalian');
    await change.getByText('Kembalian').waitFor();
    expect(await change.textContent()).toContain('Rp 9.500');

    // The server is away: the sale is still stored and printed here.
    await shop.stop();
    const answered = saveAnswer(page);
    await save.click();
    const { saleId } = (await answered).value;
    await page.getByTestId('toast').filter({ hasText: 'Kembalian Rp 9.500' }).filter({ hasText: 'tersimpan' }).waitFor();
    await page.getByTestId('keranjang-kosong').waitFor();
    await expect.poll(() => printer.jobs.length).toBe(1);
    expect(printer.jobs[0].includes(Buffer.from('Indomie Goreng'))).toBe(true);

    const chip = async () => (await invokeInPage(page, 'sync_badge', { recordId: null, saleId })).value?.label ?? null;
    expect(await chip()).toBe('Belum sinkron');
    await shop.start();
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await expect.poll(chip, { timeout: 20_000 }).toBe(null);
  });

  it('an order for a customer takes a down payment', async () => {
    await openTill(page, app.origin);
    await page.getByTestId('kasir-kartu').filter({ hasText: 'Indomie Goreng' }).click();
    await page.getByTestId('kasir-qty').fill('10');
    await page.getByTestId('kasir-qty').press('Enter');
    await page.getByTestId('kasir-baris-total').getByText('Rp 35.000').waitFor();

    await page.getByRole('button', { name: /^Bayar/ }).click();
    await page.getByLabel('Ambil nanti').click();
    await page.getByLabel('Tanggal janji ambil').waitFor();
    const save = page.getByTestId('kasir-simpan');
    await expect.poll(() => save.getAttribute('title')).toBe('Pesanan butuh nama pelanggan');
    await page.getByLabel('Cari pelanggan').fill('Budi');
    await page.getByRole('button', { name: /Budi Santoso/ }).click();
    await page.getByTestId('pelanggan-chip').getByText('Budi Santoso').waitFor();
    await page.getByTestId('kasir-jumlah').fill('10.000');
    await page.getByText('DP — sisa Rp 25.000 dilunasi saat diambil.').waitFor();
    await expect.poll(() => save.isEnabled()).toBe(true);
    await save.click();
    await page.getByTestId('toast').filter({ hasText: /^Pesanan .+ tersimpan \(DP\)/ }).waitFor();
    await page.getByTestId('keranjang-kosong').waitFor();
  });

  // Runs once the program has the open bill commands.
  it('a parked bill comes back from the bill list', async (ctx) => {
    const probe = await invokeInPage(page, 'open_bill_list');
    if ((probe.error as { code?: string } | undefined)?.code === 'unknown_command') return ctx.skip();
    await openTill(page, app.origin);
    await page.getByTestId('kasir-kartu').filter({ hasText: 'Aqua 600 ml' }).click();
    await page.getByTestId('kasir-baris').waitFor();
    await page.getByRole('button', { name: 'Simpan Bill' }).click();
    const dialog = page.getByTestId('simpan-bill');
    await dialog.getByLabel('Nama bill').fill('Meja 3');
    await dialog.getByRole('button', { name: 'Simpan Bill' }).click();
    await page.getByTestId('toast').filter({ hasText: 'Bill "Meja 3" disimpan.' }).waitFor();
    await page.getByTestId('keranjang-kosong').waitFor();

    await page.getByRole('button', { name: 'Bill', exact: true }).click();
    const bill = page.getByTestId('kasir-bill').filter({ hasText: 'Meja 3' });
    await bill.getByRole('button', { name: 'Buka' }).click();
    await page.getByTestId('kasir-baris').filter({ hasText: 'Aqua 600 ml' }).waitFor();
    await page.getByRole('button', { name: 'Perbarui Bill' }).waitFor();

    // Sold, the bill is closed.
    await page.getByRole('button', { name: /^Bayar/ }).click();
    await page.getByRole('button', { name: 'Uang pas' }).click();
    await page.getByTestId('kasir-simpan').click();
    await page.getByTestId('toast').filter({ hasText: /^Transaksi .+ tersimpan/ }).waitFor();
    expect((await invokeInPage(page, 'open_bill_list')).value.bills).toEqual([]);
  });

  it('the cart survives a reload as the draft', async () => {
    await openTill(page, app.origin);
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await scan(page, INDOMIE);
    await page.getByTestId('kasir-baris').waitFor();
    await expect
      .poll(async () => ((await invokeInPage(page, 'kasir_draft_get')).value?.lines ?? []).length)
      .toBe(1);
    await page.reload();
    await page.getByTestId('kasir-baris').filter({ hasText: 'Indomie Goreng' }).waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Hapus Indomie Goreng' }).click();
    await page.getByTestId('keranjang-kosong').waitFor();
  });

  it('a till killed right after the save shows the sale once after the restart and never the cart again', async () => {
    await openTill(page, app.origin);
    await page.getByTestId('kasir-kartu').filter({ hasText: 'Aqua 600 ml' }).click();
    await page.getByRole('button', { name: /^Bayar/ }).click();
    await page.getByRole('button', { name: 'Uang pas' }).click();
    await shop.stop();
    const before = await outstanding(page);
    const answered = saveAnswer(page);
    await page.getByTestId('kasir-simpan').click();
    const { saleId } = (await answered).value;
    app.process.kill('SIGKILL');
    await new Promise((r) => app.process.once('exit', r));

    app = await startServe({ env: appEnv(), dataDir });
    await page.goto(app.url);
    await openTill(page, app.origin);
    expect(await page.getByTestId('kasir-baris').count()).toBe(0);
    expect(await outstanding(page)).toBe(before + 1);
    expect((await invokeInPage(page, 'sync_badge', { recordId: null, saleId })).value?.label).toBe('Belum sinkron');
    await shop.start();
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await expect.poll(() => outstanding(page), { timeout: 20_000 }).toBe(0);
  });
});

describe('the discount password', () => {
  it('a cashier whose role needs the password is refused with a wrong one and saves with the right one', async () => {
    await invokeInPage(page, 'discount_password_set', { password: 'atasan-123' });
    const login = await fetch(shop.base + '/auth/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: OWNER, password: PASSWORD, device: { name: 'Skrip uji' } }),
    }).then((r) => r.json());
    const server = (path: string, method: string, body: unknown) =>
      fetch(shop.base + path, {
        method,
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + login.token },
        body: JSON.stringify(body),
      }).then((r) => r.json());
    const role = await server('/roles', 'POST', { name: 'Kasir Diskon' });
    await server(`/roles/${role.id}/policies`, 'PUT', {
      policies: ['sale:list:create', 'sale:list:read', 'item:list:read', 'member:list:read', 'sale:list:create:discount-password'],
    });
    await server('/users', 'POST', { email: 'rina@demo.id', name: 'Rina', password: 'rahasia123', roleId: role.id });

    const staffDir = mkdtempSync(join(tmpdir(), 'dravona-e2e-kasir-staf-'));
    const staffApp = await startServe({ env: appEnv(), dataDir: staffDir });
    const staff = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      await signIn(staff, staffApp, 'rina@demo.id', 'rahasia123');
      await openTill(staff, staffApp.origin);
      await staff.getByTestId('kasir-kartu').filter({ hasText: 'Chitato' }).click();
      await staff.getByLabel('Diskon', { exact: true }).fill('1000');
      await staff.getByText('Kata sandi diminta saat disimpan.').waitFor();
      await staff.getByRole('button', { name: /^Bayar/ }).click();
      await staff.getByRole('button', { name: 'Uang pas' }).click();
      await staff.getByTestId('kasir-simpan').click();

      const dialog = staff.getByTestId('kata-sandi-diskon');
      await dialog.getByText('Diskon Rp 1.000 perlu kata sandi').waitFor();
      const field = dialog.getByLabel('Kata sandi');
      await field.fill('bukan-ini');
      await dialog.getByRole('button', { name: 'Simpan Nota' }).click();
      await dialog.getByRole('alert').waitFor();
      expect(await field.inputValue()).toBe('');
      // Nothing was saved: the cart and its total are still there.
      expect(await staff.getByTestId('keranjang-kosong').count()).toBe(0);
      expect(await staff.getByTestId('kasir-simpan').textContent()).toContain('Rp 10.000');

      await field.fill('atasan-123');
      await dialog.getByRole('button', { name: 'Simpan Nota' }).click();
      await staff.getByTestId('toast').filter({ hasText: /^Transaksi .+ tersimpan/ }).waitFor();
      await dialog.waitFor({ state: 'detached' });
      await staff.getByTestId('keranjang-kosong').waitFor();
    } finally {
      await staff.close();
      await staffApp.stop();
      rmSync(staffDir, { recursive: true, force: true });
    }
  });
});
