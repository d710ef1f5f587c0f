// Signing in through the real screens: the served program in Chromium against the reference
// shop server on loopback.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BUILD_DIR, launchChromium, startServe, type ServedApp } from './harness';

interface ShopServer {
  base: string;
  stop: () => Promise<void>;
}

async function startShopServer(): Promise<ShopServer> {
  const dataDir = mkdtempSync(join(tmpdir(), 'dravona-e2e-server-'));
  const child: ChildProcess = spawn(
    join(BUILD_DIR, 'dravona-server'),
    ['--data', dataDir, '--listen', '127.0.0.1:0'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let out = '';
  child.stderr!.on('data', (d) => (out += d));
  const base = await new Promise<string>((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`shop server did not start:\n${out}`)), 20_000);
    child.stdout!.on('data', (d) => {
      out += d;
      const m = out.match(/siap di (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) {
        clearTimeout(timer);
        ok(m[1]);
      }
    });
    child.on('exit', (code) => fail(new Error(`shop server exited (${code}):\n${out}`)));
  });
  return {
    base,
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

let shop: ShopServer;
let app: ServedApp;
let browser: Browser;

beforeAll(async () => {
  shop = await startShopServer();
  const res = await fetch(shop.base + '/auth/register', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      name: 'Sari',
      email: 'sari@toko.id',
      password: 'rahasia123',
      tokoName: 'Toko Sari',
      phone: '0812',
      device: { name: 'Laptop kantor' },
    }),
  });
  expect(res.status).toBe(200);
  app = await startServe({ env: { DRAVONA_API_BASE: shop.base } });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  await shop?.stop();
});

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
    const state = await page.evaluate(async () => {
      const meta = document.querySelector<HTMLMetaElement>('meta[name="dravona-bridge"]')!;
      const r = await fetch('/__dravona/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Dravona-Token': meta.content },
        body: JSON.stringify({ cmd: 'refresh_device_token', args: {} }),
      });
      return r.json();
    });
    expect(state.value.status).toBe('refreshed');
    expect(JSON.stringify(state)).not.toContain('token"');

    // Signing out goes back to the sign-in page; the sign-in page of a signed-in user goes on.
    await page.getByTestId('sign-out').click();
    await page.waitForURL(app.origin + '/login');
    await page.close();
  });
});
