// The device's printer settings in Chromium: the served program signed in to the reference shop
// server, a network printer on the settings screen that is really a loopback listener (the
// program runs with the test address policy that lets LAN jobs reach this machine), the test
// page arriving byte for byte, and the drawer pulse travelling in front of a cash sale's struk.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakePrinter, type FakePrinter } from './fakePrinter';
import { invokeInPage } from './harness';
import { signIn, startShopRig, type ShopRig } from './shopServer';

let rig: ShopRig;
let page: Page;
let printer: FakePrinter;

beforeAll(async () => {
  rig = await startShopRig({ DRAVONA_TEST_PRINTER_LOOPBACK: '1' });
  printer = await startFakePrinter();
  page = await rig.browser.newPage();
  await signIn(page, rig.app);
  await page.getByTestId('dashboard').waitFor();
});

afterAll(async () => {
  await printer?.close();
  await rig?.close();
});

async function jobCount(): Promise<number> {
  return printer.jobs.length;
}

describe('printer of this device', () => {
  it('a network printer chosen on the settings screen prints the test page byte for byte', async () => {
    await page.goto(rig.app.origin + '/pengaturan?bagian=printer');
    const screen = page.getByTestId('printer');
    await screen.waitFor();
    expect(await screen.locator('h2').textContent()).toBe('Printer · perangkat ini');

    // A public address is refused under the field, and nothing is saved.
    await page.getByLabel('Alamat IP printer').fill('http://8.8.8.8');
    await page.getByRole('button', { name: 'Pakai' }).click();
    await page.getByText('Tulis alamat IP saja, mis. 192.168.1.50 atau 192.168.1.50:9100.').waitFor();

    await page.getByLabel('Alamat IP printer').fill(`127.0.0.1:${printer.port}`);
    await page.getByRole('button', { name: 'Pakai' }).click();
    const active = page.getByTestId('printer-aktif');
    await active.waitFor();
    expect(await active.locator('h3').textContent()).toBe('Printer LAN 127.0.0.1');
    expect(await active.locator('p').first().textContent()).toBe(`LAN 127.0.0.1:${printer.port}`);

    await page.getByRole('button', { name: 'Tes cetak' }).click();
    await page.getByText('Halaman tes dikirim ke Printer LAN 127.0.0.1').waitFor();
    await expect.poll(jobCount).toBe(1);

    const state = await invokeInPage(page, 'printer_state');
    const expected = await invokeInPage(page, 'test_page_bytes', { paper: state.value.testPaper, tokoName: 'Toko Sari' });
    expect(printer.jobs[0].equals(Buffer.from(expected.value.data, 'base64'))).toBe(true);
  });

  it('after a cash sale the drawer pulse precedes the struk in the same job', async () => {
    await page.getByLabel('Laci kas').selectOption('tunai');
    await page.getByLabel('Pin laci').waitFor();
    await page.getByLabel('Cetak otomatis setelah bayar').check();
    await expect
      .poll(async () => (await invokeInPage(page, 'printer_state')).value.printers[0])
      .toMatchObject({ otomatis: true, drawer: 'tunai', drawerPin: 0 });

    const sale = {
      items: [{ itemId: null, name: 'Jasa servis', qty: 1, price: 15000 }],
      payments: [{ method: 'CASH', amount: 15000 }],
      pickedUpDate: null,
    };
    const written = await invokeInPage(page, 'outbox_enqueue_sale', { sale });
    expect(written.ok).toBe(true);
    const saleId = written.value.sale.id;
    const printed = await invokeInPage(page, 'print_after_sale', { saleId, change: 5000 });
    expect(printed.value).toEqual({ status: 'printed', message: 'Kembalian Rp 5.000 · struk dikirim ke Printer LAN 127.0.0.1' });
    await expect.poll(jobCount).toBe(2);

    const job = printer.jobs[1];
    // ESC p 0: the pulse on pin 2, then the struk from its reset (ESC @), all in one connection.
    expect([...job.subarray(0, 3)]).toEqual([0x1b, 0x70, 0x00]);
    expect([...job.subarray(5, 7)]).toEqual([0x1b, 0x40]);
    expect(job.includes(Buffer.from('Jasa servis'))).toBe(true);
  });
});
