// The customer screen in Chromium against the served program and the reference shop server: a
// customer added while the server is out of reach shows at once with its chip, syncs when the
// server is back, shows the nota it bought, and can be deleted in bulk; the settings section
// "Kategori Pelanggan" adds a category.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, type ServedApp } from './harness';
import { signIn, startShopRig, type ShopRig } from './shopServer';

let rig: ShopRig;
let app: ServedApp;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  rig = await startShopRig();
  ({ app, browser } = rig);
  page = await browser.newPage();
  await signIn(page, app);
  await page.getByTestId('dashboard').waitFor();
});

afterAll(() => rig?.close());

function row(name: string) {
  return page.getByTestId('daftar-pelanggan').getByTestId('table-row').filter({ hasText: name });
}

describe('customer screen', () => {
  it('a customer added offline shows at once, syncs, shows its nota and is deleted in bulk', async () => {
    await page.goto(new URL('/pelanggan', app.origin).toString());
    await page.getByTestId('pelanggan').waitFor();
    await page.getByText('Belum ada pelanggan').waitFor();

    // The server goes away; the program cannot reach it.
    await rig.shop.stop();
    await page.getByRole('button', { name: 'Tambah pelanggan' }).click();
    const form = page.getByTestId('form-pelanggan');
    await form.waitFor();
    await form.getByLabel('Nama lengkap').fill('Bu Sari Wulandari');
    await form.getByLabel('No. WhatsApp').fill('0812-3456-7890');
    await form.getByLabel('No. identitas (KTP)').fill('12345');
    await form.getByRole('button', { name: 'Simpan' }).click();
    await form.getByText('No. identitas hanya boleh angka (6–20 digit)').first().waitFor();
    await form.getByLabel('No. identitas (KTP)').fill('3201234567890001');
    await form.getByRole('button', { name: 'Simpan' }).click();
    await page.getByTestId('toast').filter({ hasText: 'Pelanggan tersimpan — menunggu koneksi untuk sinkron' }).waitFor();

    const sari = row('Bu Sari Wulandari');
    await sari.waitFor();
    await sari.getByTestId('sync-chip').filter({ hasText: 'Belum sinkron' }).waitFor();

    // Back online: the record goes through and the chip goes.
    await rig.shop.start();
    await expect.poll(async () => (await invokeInPage(page, 'sync_now')).value?.status, { timeout: 20_000 }).toBe('ok');
    await expect.poll(() => sari.getByTestId('sync-chip').count(), { timeout: 15_000 }).toBe(0);

    // A sale of this customer (rung up through the till's own write) shows in the detail.
    const found = await invokeInPage(page, 'customer_search', { query: 'Sari' });
    const id = found.value[0].id as string;
    const sale = await invokeInPage(page, 'outbox_enqueue_sale', {
      sale: {
        customerId: id,
        items: [{ itemId: null, name: 'Jasa jahit', qty: 1, price: 40000 }],
        payments: [{ method: 'CASH', amount: 15000 }],
      },
    });
    expect(sale.ok, JSON.stringify(sale.error)).toBe(true);
    await sari.getByRole('button', { name: 'Bu Sari Wulandari' }).click();
    const detail = page.getByTestId('detail-pelanggan');
    await detail.waitFor();
    const nota = detail.getByTestId('penjualan-pelanggan').getByTestId('table-row').filter({ hasText: sale.value.nota });
    await nota.waitFor();
    expect(await nota.textContent()).toContain('Rp 25.000');
    expect(await detail.textContent()).toContain('3201234567890001');
    await detail.getByRole('button', { name: 'Tutup' }).click();

    // Deleted in bulk, after the confirmation.
    await sari.getByRole('checkbox', { name: 'Pilih Bu Sari Wulandari' }).check();
    await page.getByRole('button', { name: 'Hapus', exact: true }).click();
    const confirm = page.getByTestId('confirm');
    await confirm.getByText('Hapus 1 pelanggan?').waitFor();
    await confirm.getByTestId('confirm-confirm').click();
    await page.getByTestId('toast').filter({ hasText: '1 pelanggan dihapus' }).waitFor();
    await page.getByText('Belum ada pelanggan').waitFor({ timeout: 15_000 });
  });

  it('the settings section adds a customer category', async () => {
    await page.goto(new URL('/pengaturan?bagian=kategori-pelanggan', app.origin).toString());
    const section = page.getByTestId('bagian-kategori-pelanggan');
    await section.waitFor();
    await section.getByRole('button', { name: 'Tambah Kategori' }).click();
    const dialog = page.getByTestId('dialog-kategori-pelanggan');
    await dialog.getByLabel('Nama kategori').fill('Reseller');
    await dialog.getByRole('button', { name: 'Simpan' }).click();
    await page.getByTestId('toast').filter({ hasText: 'Kategori ditambahkan' }).waitFor();
    await section.getByRole('cell', { name: 'Reseller', exact: true }).waitFor({ timeout: 15_000 });
  });
});
