// The cash screen in Chromium against the served program and the reference shop server: a cash
// entry made without the server shows at once with its chip, syncs once the server is back, and
// a count against the expected cash records the difference in the count history.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, type ServedApp } from './harness';
import { signIn, startShopRig, type ShopRig, type ShopServer } from './shopServer';

let rig: ShopRig;
let shop: ShopServer;
let app: ServedApp;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  rig = await startShopRig();
  ({ app, browser, shop } = rig);
  page = await browser.newPage();
  await signIn(page, app);
  await page.getByTestId('dashboard').waitFor();
});

afterAll(() => rig?.close());

describe('cash screen', () => {
  it('an entry made offline shows at once, syncs, and a count records the difference', async () => {
    await page.goto(new URL('/kas', app.origin).toString());
    const screen = page.getByTestId('kas');
    await screen.waitFor();
    await page.getByText('Belum pernah dihitung — perkiraan menganggap laci mulai kosong.').waitFor();

    // Without the server: the entry goes through the outbox and shows at once.
    await shop.stop();
    await page.getByRole('button', { name: 'Catat Masuk' }).click();
    const dialog = page.getByTestId('kas-entry-dialog');
    await dialog.getByRole('heading', { name: 'Catat Kas Masuk' }).waitFor();
    await dialog.getByLabel('Jumlah').fill('50.000');
    await dialog.getByLabel('Untuk apa').fill('Modal kembalian');
    await dialog.getByRole('button', { name: 'Simpan' }).click();
    await page.getByTestId('toast').filter({ hasText: 'Kas Masuk Rp 50.000 dicatat' }).waitFor();
    const row = page.getByTestId('kas-row').filter({ hasText: 'Modal kembalian' });
    await row.waitFor();
    await row.getByTestId('sync-chip').waitFor();
    expect(await page.getByTestId('kas-expected').textContent()).toBe('Rp 50.000');

    // The server is back: the entry is pushed and its chip goes.
    await shop.start();
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await row.getByTestId('sync-chip').waitFor({ state: 'detached', timeout: 15_000 });

    // The count: the server's recap, the difference as it is typed, then the toast and history.
    await page.getByRole('button', { name: 'Hitung Kas' }).click();
    const count = page.getByTestId('kas-count-dialog');
    await expect.poll(() => count.getByTestId('kas-recap-expected').textContent()).toBe('Rp 50.000');
    await count.getByText('Ini hitungan pertama', { exact: false }).waitFor();
    await count.getByLabel('Uang di laci (hasil hitung)').fill('48.500');
    await expect
      .poll(() => count.getByTestId('kas-selisih').textContent())
      .toBe('Selisih −Rp 1.500 — laci kurang.');
    await count.getByLabel('Catatan (opsional)').fill('Kembalian salah hitung siang');
    await count.getByRole('button', { name: 'Simpan Hitungan' }).click();
    await page.getByTestId('toast').filter({ hasText: 'KAS-0001 tercatat — selisih −Rp 1.500.' }).waitFor();

    const history = page.getByTestId('kas-counts');
    await history.getByText('KAS-0001').waitFor({ timeout: 15_000 });
    expect(await history.textContent()).toContain('Seharusnya Rp 50.000 · dihitung Rp 48.500');
    expect(await history.textContent()).toContain('−Rp 1.500');
    await expect.poll(() => page.getByTestId('kas-expected').textContent()).toBe('Rp 48.500');
    await page.getByText('Catatan sebelum hitungan terakhir terkunci — sudah terhitung dalam selisih hitungan itu.').waitFor();
    expect(await row.getByRole('button', { name: 'Ubah' }).count()).toBe(0);

    const summary = await invokeInPage(page, 'kas_page', { query: {} });
    expect(summary.value.entries.summary).toBe('0 catatan sejak hitungan terakhir · 1 terkunci');
  });
});
