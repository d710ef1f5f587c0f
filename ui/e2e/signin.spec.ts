// Signing in through the real screens: the served program in Chromium against the reference
// shop server on loopback.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, type ServedApp } from './harness';
import { startShopRig, type ShopRig } from './shopServer';

let rig: ShopRig;
let app: ServedApp;
let browser: Browser;

beforeAll(async () => {
  rig = await startShopRig();
  ({ app, browser } = rig);
});

afterAll(() => rig?.close());

describe('sign-in screens', () => {
  it('a wrong password stays on the page with the message, the right one lands on the dashboard', async () => {
    const page = await browser.newPage();
    await page.goto(app.url);
    await page.goto(app.origin + '/dashboard');
    await page.waitForURL(app.origin + '/login');

    await page.getByTestId('field-email').fill('sari@toko.id');
    await page.getByTestId('field-password').fill('salah-sekali');
    await page.getByTestId('submit-masuk').click();
    await page.getByTestId('form-error').waitFor();
    expect(await page.getByTestId('form-error').textContent()).toBe('Email atau kata sandi salah.');
    expect(new URL(page.url()).pathname).toBe('/login');

    await page.getByTestId('field-password').fill('rahasia123');
    await page.getByTestId('field-deviceName').fill('Kasir depan');
    await page.getByTestId('submit-masuk').click();
    await page.waitForURL(app.origin + '/dashboard');
    await page.getByTestId('dashboard').waitFor();
    expect(await page.getByTestId('dashboard-toko').textContent()).toBe('Toko Sari');
    expect(await page.getByTestId('dashboard-user').textContent()).toBe('Sari');
    expect(await page.getByTestId('dashboard-device').textContent()).toContain('Kasir depan');

    // The token never reaches the page.
    const state = await invokeInPage(page, 'refresh_device_token');
    expect(state.value.status).toBe('refreshed');
    expect(JSON.stringify(state)).not.toContain('token"');

    // Signing out goes back to the sign-in page; the sign-in page of a signed-in user goes on.
    await page.getByRole('button', { name: 'Akun' }).click();
    await page.getByTestId('sign-out').click();
    await page.waitForURL(app.origin + '/login');
    await page.close();
  });
});
