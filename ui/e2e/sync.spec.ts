// The sync parts of the shell in Chromium: the served program signed in to the reference shop
// server on loopback; the server is stopped to take the network away and started again.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, type ServedApp } from './harness';
import { signIn, startShopRig, type ShopRig, type ShopServer } from './shopServer';

let rig: ShopRig;
let shop: ShopServer;
let app: ServedApp;
let browser: Browser;
let page: Page;

async function outstanding(): Promise<number> {
  const answer = await invokeInPage(page, 'sync_summary');
  return answer.value.summary.outstanding;
}

beforeAll(async () => {
  rig = await startShopRig();
  ({ shop, app, browser } = rig);
  page = await browser.newPage();
  await signIn(page, app);
  await page.getByTestId('dashboard').waitFor();
});

afterAll(() => rig?.close());

describe('sync in the shell', () => {
  it('a record rung up without the server waits in the header counter and leaves once the server is back', async () => {
    const counter = page.getByTestId('sync-counter');
    await expect.poll(outstanding).toBe(0);
    expect(await counter.count()).toBe(0);

    await shop.stop();
    const written = await invokeInPage(page, 'outbox_enqueue_customer', { customer: { name: 'Budi' } });
    expect(written.ok).toBe(true);
    await counter.waitFor();
    expect(await counter.textContent()).toBe('1 belum sinkron');
    expect(await counter.getAttribute('aria-label')).toBe('1 belum sinkron');

    await counter.click();
    const sheet = page.getByTestId('sync-queue');
    const footer = page.getByTestId('sync-queue-footer');
    await footer.waitFor();
    expect(await sheet.locator('h2').textContent()).toBe('Antrean sinkron');
    expect(await footer.textContent()).toContain('1 catatan menunggu terkirim.');

    // The network comes back: the window's "online" event wakes the scheduler at once (its
    // back-off alone would wait longer than this test does).
    await shop.start();
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await counter.waitFor({ state: 'detached', timeout: 3_000 });
    await page.getByTestId('sync-queue-empty').waitFor();
    expect(await outstanding()).toBe(0);
    await page.getByTestId('sync-queue-close').click();
    await sheet.waitFor({ state: 'detached' });
  });

  it('a record the server refuses shows as failed; the owner retries it, then discards it after confirming', async () => {
    const written = await invokeInPage(page, 'outbox_enqueue_payment', {
      saleId: 'nota-yang-tidak-ada',
      payment: { amount: 10000, method: 'CASH' },
    });
    expect(written.ok).toBe(true);
    const counter = page.getByTestId('sync-counter');
    await page.getByTestId('sync-counter-failed').waitFor({ timeout: 15_000 });
    expect(await counter.textContent()).toBe('1 gagal');
    expect(await counter.getAttribute('aria-label')).toBe('1 gagal sinkron');

    await counter.click();
    const row = page.getByTestId('sync-queue-row');
    await row.waitFor();
    expect(await row.getByTestId('sync-queue-verdict').textContent()).toBe('sale_not_found');
    expect(await row.getByTestId('sync-queue-reason').textContent()).toBe('Nota tidak ditemukan di server.');
    expect(await row.locator('.sync-queue-when').textContent()).toMatch(/^Masuk antrean baru saja/);

    await row.getByTestId('sync-queue-retry').click();
    await page.getByTestId('toast').filter({ hasText: 'Dimasukkan lagi ke antrean' }).waitFor();

    await row.getByTestId('sync-queue-discard').click();
    expect(await page.getByRole('alertdialog').textContent()).toContain('tidak akan pernah dikirim');
    await page.getByTestId('sync-queue-discard-cancel').click();
    expect(await row.count()).toBe(1);

    await row.getByTestId('sync-queue-discard').click();
    await page.getByTestId('sync-queue-discard-confirm').click();
    await page.getByTestId('toast').filter({ hasText: 'Dihapus dari antrean' }).waitFor();
    await counter.waitFor({ state: 'detached' });
    await page.getByTestId('sync-queue-empty').waitFor();
    expect(await outstanding()).toBe(0);
  });

  // The core counts a record as recovered only once it waited a full minute, on the real clock.
  it('records that waited over a minute are toasted once they get through', { timeout: 120_000 }, async () => {
    await expect.poll(outstanding).toBe(0);
    await shop.stop();
    for (const name of ['Citra', 'Dewi']) {
      const written = await invokeInPage(page, 'outbox_enqueue_customer', { customer: { name } });
      expect(written.ok).toBe(true);
    }
    await page.getByTestId('sync-counter').waitFor();
    await page.waitForTimeout(61_000);
    expect(await page.getByTestId('toast').filter({ hasText: 'tersinkron' }).count()).toBe(0);

    await shop.start();
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    const toast = page.getByTestId('toast').filter({ hasText: 'tersinkron' });
    await toast.waitFor({ timeout: 10_000 });
    expect(await toast.textContent()).toContain('2 transaksi tersinkron');
    expect(await outstanding()).toBe(0);
  });
});
