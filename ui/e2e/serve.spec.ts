import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, launchChromium, startServe, type ServedApp } from './harness';

let app: ServedApp;
let browser: Browser;

beforeAll(async () => {
  app = await startServe();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
});

describe('serve mode in Chromium', () => {
  it('opens the printed URL, drops the token from the address and shows the version from app_info', async () => {
    const page = await browser.newPage();
    await page.goto(app.url);
    // "/" goes to the dashboard, which sends a device without a session to the sign-in page.
    await page.waitForURL(app.origin + '/login');
    expect(await page.getByTestId('app-version').textContent()).toBe('0.2.32');
    await page.close();
  });

  it('opens a client-side route directly and gets the application', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(app.url);
    const res = await page.goto(app.origin + '/bukan/halaman');
    expect(res?.status()).toBe(200);
    expect(res?.headers()['content-type']).toContain('text/html');
    await page.getByTestId('not-found').waitFor();
    expect(await page.locator('.brand').textContent()).toBe('Dravona');
    await context.close();
  });

  it('refuses bridge calls without the secret, from another origin, and pages without the cookie', async () => {
    // A bare POST (another local process, or a page that never got the secret).
    const bare = await fetch(app.origin + '/__dravona/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd: 'app_info', args: {} }),
    });
    expect(bare.status).toBe(403);
    expect((await bare.json()).ok).toBe(false);

    // The right secret but a foreign Origin (a page on another local port).
    const foreign = await fetch(app.origin + '/__dravona/invoke', {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        'X-Dravona-Token': app.token,
        Origin: 'http://127.0.0.1:1',
      },
      body: JSON.stringify({ cmd: 'app_info', args: {} }),
    });
    expect(foreign.status).toBe(403);

    // A browser that opens the site without the printed URL sees no secret and a clear message.
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(app.origin + '/');
    await page.getByTestId('bridge-error').waitFor();
    expect(await page.getByTestId('bridge-error').textContent()).toContain('Sesi tidak sah');
    expect(await page.content()).not.toContain(app.token);
    await context.close();
  });

  it('applies the stored theme before first paint and blocks injected inline scripts', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(app.url);
    // The device keeps the choice; the page keeps a copy for the first paint of the next start.
    expect((await invokeInPage(page, 'prefs_set', { key: 'dravona.tema', value: 'gelap' })).ok).toBe(true);
    await page.evaluate(() => localStorage.setItem('dravona.tema', 'gelap'));
    await page.reload();
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    const injectedRan = await page.evaluate(() => {
      (window as unknown as { injected?: boolean }).injected = false;
      const s = document.createElement('script');
      s.textContent = 'window.injected = true;';
      document.head.appendChild(s);
      return (window as unknown as { injected?: boolean }).injected;
    });
    expect(injectedRan).toBe(false);
    await context.close();
  });

  it('answers a command error with its Indonesian message', async () => {
    const res = await fetch(app.origin + '/__dravona/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Dravona-Token': app.token },
      body: JSON.stringify({ cmd: 'tidak_ada', args: {} }),
    });
    const body = await res.json();
    expect(body.ok).toBe(false);
    expect(body.error.message).toBe('Perintah tidak dikenal: tidak_ada');
  });
});
