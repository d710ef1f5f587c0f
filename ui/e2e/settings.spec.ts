// The settings page in Chromium against the reference shop server: a saved section reaches the
// replica through the pull and the receipt preview follows; a new nota format numbers the next
// sale; a logo upload shows on the preview; sections without their permission stay hidden; and
// saving is disabled offline.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, startServe } from './harness';
import { signIn, startShopRig, type ShopRig } from './shopServer';

let rig: ShopRig;
let page: Page;

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

async function go(path: string) {
  await page.goto(rig.app.origin + path);
}

async function stored(): Promise<any> {
  const r = await invokeInPage(page, 'settings_view', {});
  if (!r.ok) throw new Error(r.error?.message);
  return r.value.settings;
}

async function serverCall(path: string, method: string, token: string, body?: unknown) {
  const res = await fetch(rig.shop.base + path, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

beforeAll(async () => {
  rig = await startShopRig();
  page = await rig.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await signIn(page, rig.app);
});

afterAll(() => rig?.close());

describe('the settings page', () => {
  it('a saved struk section reaches the replica after the pull and the preview changes', async () => {
    await go('/pengaturan?bagian=struk');
    const preview = page.getByTestId('pratinjau-struk');
    await preview.getByText('Terima kasih atas kunjungan Anda').waitFor();
    await page.getByLabel('Teks kaki struk').fill('Sampai jumpa lagi');
    await preview.getByText('Sampai jumpa lagi').waitFor();
    await page.getByLabel('58 mm').check();
    await expect.poll(() => preview.textContent()).toContain('32 kolom');
    await page.getByRole('button', { name: 'Simpan' }).click();
    await page.getByText('Pengaturan struk disimpan').waitFor();
    await expect.poll(async () => (await stored()).struk, { timeout: 15_000 }).toMatchObject({ footer: 'Sampai jumpa lagi', paper: '58mm' });
    // Re-seeded from the pulled row: nothing left to cancel.
    await expect.poll(() => page.getByRole('button', { name: 'Batalkan' }).isDisabled()).toBe(true);

    // "Batalkan" takes a draft back to what is stored.
    await page.getByLabel('Teks kaki struk').fill('Salah ketik');
    await page.getByRole('button', { name: 'Batalkan' }).click();
    expect(await page.getByLabel('Teks kaki struk').inputValue()).toBe('Sampai jumpa lagi');
  });

  it('a new nota format gives the next sale its number', async () => {
    await go('/pengaturan?bagian=struk');
    await page.getByLabel('Awalan nota').fill('ts');
    await page.getByTestId('contoh-nota').getByText(/^Contoh nota: TS-\d+-00042$/).waitFor();
    await page.getByLabel('Format', { exact: true }).fill('{awalan}{perangkat}-{urut}');
    await page.getByText('Beri tanda pisah (- / . _) di antara {awalan} dan {perangkat}').waitFor();
    expect(await page.getByRole('button', { name: 'Simpan' }).isDisabled()).toBe(true);
    await page.getByRole('group', { name: 'Pilihan format nota' }).getByRole('button', { name: /^TS\/\d{4}\/2-00042$/ }).click();
    await page.getByTestId('contoh-nota').getByText(/^Contoh nota: TS\/\d{4}\/\d+-00042$/).waitFor();
    await page.getByRole('button', { name: 'Simpan' }).click();
    await page.getByText('Pengaturan struk disimpan').waitFor();
    await expect.poll(async () => (await stored()).identity, { timeout: 15_000 }).toMatchObject({
      notaPrefix: 'TS',
      notaFormat: '{awalan}/{thn}{bulan}/{perangkat}-{urut}',
    });
    const sale = await invokeInPage(page, 'outbox_enqueue_sale', {
      sale: { items: [{ itemId: 'i1', unitId: 'u1', qty: 1, price: 5000 }], payments: [{ method: 'CASH', amount: 5000 }] },
    });
    expect(sale.error).toBeUndefined();
    expect(sale.value.nota).toMatch(/^TS\/\d{4}\/\d+-00001$/);
  });

  it('a logo upload shows on the receipt preview', async () => {
    await go('/pengaturan?bagian=profil');
    await page.getByTestId('logo-file').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: PNG });
    await page.getByText('Logo toko disimpan').waitFor();
    await expect.poll(async () => (await stored()).profile.logoUrl, { timeout: 15_000 }).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/files\//);
    await go('/pengaturan?bagian=struk');
    await page.getByLabel('Tampilkan logo').check();
    const logo = page.getByTestId('pratinjau-struk').getByRole('img', { name: 'Logo toko' });
    await expect.poll(() => logo.getAttribute('src'), { timeout: 15_000 }).toMatch(/^data:image\/png;base64,/);
  });

  it('a profile with a bad e-mail is refused at its field and nothing is sent', async () => {
    await go('/pengaturan?bagian=profil');
    await page.getByLabel('Email').fill('sari @toko.id');
    await page.getByRole('button', { name: 'Simpan' }).click();
    await page.getByText('Format email tidak valid').waitFor();
    expect((await stored()).profile.email).toBe(null);
    await page.getByLabel('Email').fill('sari@toko.id');
    await page.getByRole('button', { name: 'Simpan' }).click();
    await page.getByText('Profil toko disimpan').waitFor();
  });

  it('hides the sections a role may not see', async () => {
    const owner = await fetch(rig.shop.base + '/auth/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'sari@toko.id', password: 'rahasia123', device: { name: 'Skrip uji' } }),
    }).then((r) => r.json());
    const roles = (await serverCall('/assignable-roles', 'GET', owner.token)).roles as { id: string; name: string }[];
    const kasir = roles.find((r) => r.name === 'KASIR')!;
    await serverCall('/users', 'POST', owner.token, { email: 'dewi@toko.id', name: 'Dewi', password: 'rahasia123', roleId: kasir.id });

    const staffApp = await startServe({ env: { DRAVONA_API_BASE: rig.shop.base } });
    const staff = await rig.browser.newPage();
    try {
      await signIn(staff, staffApp, 'dewi@toko.id', 'rahasia123');
      await staff.goto(staffApp.origin + '/pengaturan?bagian=struk');
      const nav = staff.getByRole('navigation', { name: 'Bagian pengaturan' });
      await nav.getByRole('link', { name: 'Akun' }).waitFor();
      const shown = await nav.getByRole('link').allTextContents();
      expect(shown).toContain('Akun');
      for (const hidden of ['Profil Toko', 'Preferensi Kasir', 'Struk & Nota', 'Label Barcode', 'Rekening & Pembayaran', 'Pengguna', 'Perangkat']) {
        expect(shown).not.toContain(hidden);
      }
      expect(await staff.getByTestId('bagian-struk').count()).toBe(0);
    } finally {
      await staff.close();
      await staffApp.stop();
    }
    // The owner sees every section this program has.
    await go('/pengaturan');
    const nav = page.getByRole('navigation', { name: 'Bagian pengaturan' });
    await nav.getByRole('link', { name: 'Struk & Nota' }).waitFor();
    for (const name of ['Profil Toko', 'Preferensi Kasir', 'Rekening & Pembayaran', 'Pengguna', 'Perangkat']) {
      expect(await nav.getByRole('link', { name }).count()).toBe(1);
    }
  });

  it('disables saving offline with its reason', async () => {
    await go('/pengaturan?bagian=preferensi');
    await page.getByLabel('Batas piutang lewat (hari)').fill('45');
    await page.context().setOffline(true);
    try {
      const save = page.getByRole('button', { name: 'Simpan' });
      await expect.poll(() => save.isDisabled()).toBe(true);
      expect(await save.getAttribute('title')).toBe('Perlu koneksi internet');
    } finally {
      await page.context().setOffline(false);
    }
    await expect.poll(() => page.getByRole('button', { name: 'Simpan' }).isDisabled()).toBe(false);
    await page.getByRole('button', { name: 'Simpan' }).click();
    await page.getByText('Preferensi kasir disimpan').waitFor();
    await expect.poll(async () => (await stored()).kasir.piutangAlertDays, { timeout: 15_000 }).toBe(45);
  });

  it('keeps the celebration switches on this device at once', async () => {
    await go('/pengaturan?bagian=preferensi');
    const suara = page.getByLabel('Suara perayaan setelah penjualan');
    expect(await suara.isChecked()).toBe(false);
    expect(await page.getByLabel('Animasi perayaan setelah penjualan').isChecked()).toBe(true);
    await suara.check();
    await expect.poll(async () => (await invokeInPage(page, 'rayakan_get', {})).value).toEqual({ animasi: true, suara: true });
    await page.reload();
    await page.getByLabel('Suara perayaan setelah penjualan').waitFor();
    expect(await page.getByLabel('Suara perayaan setelah penjualan').isChecked()).toBe(true);
  });
});
