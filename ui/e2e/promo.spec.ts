// The promo page in Chromium against the served program and the reference shop server: a promo
// made on the page applies in a till quote, and no longer once it is deactivated on the page.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, type ServedApp } from './harness';
import { signIn, startShopRig, type ShopRig } from './shopServer';

let rig: ShopRig;
let app: ServedApp;
let browser: Browser;
let page: Page;

const NAME = 'Gajian Hemat';
const CART = [{ itemId: 'barang-uji', nama: 'Barang uji', harga: 50000, qty: 2 }];

// The promo's id as the page lists it, once the pull after the write brought it.
async function promoId(): Promise<string | null> {
  const r = await invokeInPage(page, 'promo_page', { query: {} });
  const card = (r.value?.cards ?? []).find((c: { name: string }) => c.name === NAME);
  return card ? card.id : null;
}

// The quote of the cart with the promo chosen: the promotions' total, then the till's figures.
async function quote(id: string) {
  const e = await invokeInPage(page, 'promo_evaluate', { cart: CART, appliedIds: [id] });
  const t = await invokeInPage(page, 'till_totals', {
    lines: [{ qty: 2, price: 50000 }],
    promoDiscount: e.value.total,
  });
  return { applied: e.value.applied as { name: string; amount: number }[], total: t.value.total as number };
}

beforeAll(async () => {
  rig = await startShopRig();
  ({ app, browser } = rig);
  page = await browser.newPage();
  await signIn(page, app);
  await page.getByTestId('dashboard').waitFor();
});

afterAll(() => rig?.close());

describe('promo page', () => {
  it('a promo made on the page applies in a quote and stops applying once deactivated', async () => {
    await page.goto(new URL('/promo', app.origin).toString());
    await page.getByTestId('promo').waitFor();
    await page.getByRole('button', { name: 'Buat Promo' }).click();
    const editor = page.getByTestId('promo-editor');
    await editor.waitFor();
    await editor.getByLabel('Nama promo').fill(NAME);
    await editor.getByLabel('Nilai').fill('10');
    await expect.poll(() => editor.getByTestId('promo-preview').textContent()).toBe('Setiap transaksi, diskon 10%.');
    await editor.getByRole('button', { name: 'Simpan' }).click();
    await page.getByTestId('toast').filter({ hasText: `Promo "${NAME}" dibuat.` }).waitFor();

    const card = page.getByTestId('promo-card').filter({ hasText: NAME });
    await card.waitFor({ timeout: 15_000 });
    expect(await card.textContent()).toContain('Diskon 10%');
    expect(await card.textContent()).toContain('Belum dipakai bulan ini');
    const id = (await promoId())!;
    expect(id).toBeTruthy();

    const before = await quote(id);
    expect(before.applied).toEqual([{ promoId: id, name: NAME, type: 'BASKET_DISCOUNT', amount: 10000 }]);
    expect(before.total).toBe(90000);

    await card.getByRole('button', { name: 'Nonaktifkan' }).click();
    await page.getByTestId('toast').filter({ hasText: `"${NAME}" dinonaktifkan — tidak muncul lagi di kasir.` }).waitFor();
    await card.getByText('Nonaktif', { exact: true }).waitFor({ timeout: 15_000 });
    await expect.poll(async () => (await quote(id)).applied.length, { timeout: 15_000 }).toBe(0);
    expect((await quote(id)).total).toBe(100000);
  });
});
