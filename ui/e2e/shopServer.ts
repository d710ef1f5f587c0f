// The reference shop server (build/dravona-server) on loopback for browser tests. It can be
// stopped and started again on the same address and data, to take the network away from the
// program and give it back.
//
//   const shop = await startShopServer();
//   await registerOwner(shop);
//   await shop.stop();       // the program now finds no server
//   await shop.start();      // same port, same shop
//   await shop.close();      // stops and removes its data
//
//   const rig = await startShopRig();   // the server with Sari's shop, the program, Chromium
//   await signIn(page, rig.app);        // through the sign-in page, as Sari
//   await rig.close();
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { BUILD_DIR, launchChromium, startServe, type ServedApp } from './harness';

export interface ShopServer {
  base: string;
  stop: () => Promise<void>;
  start: () => Promise<void>;
  close: () => Promise<void>;
}

// Extra server arguments and environment, e.g. the demo shop: `{ args: ['--demo'], env: { DRAVONA_DEMO_PASSWORD } }`.
export interface ServerOptions {
  args?: string[];
  env?: Record<string, string>;
}

function launch(dataDir: string, listen: string, opts: ServerOptions = {}): Promise<{ child: ChildProcess; base: string }> {
  const child = spawn(join(BUILD_DIR, 'dravona-server'), ['--data', dataDir, '--listen', listen, '--test-hooks', ...(opts.args ?? [])], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...opts.env },
  });
  let out = '';
  child.stderr!.on('data', (d) => (out += d));
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`shop server did not start:\n${out}`)), 20_000);
    child.stdout!.on('data', (d) => {
      out += d;
      const m = out.match(/siap di (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) {
        clearTimeout(timer);
        ok({ child, base: m[1] });
      }
    });
    child.on('exit', (code) => fail(new Error(`shop server exited (${code}):\n${out}`)));
  });
}

async function kill(child: ChildProcess | null): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await exited;
}

export async function startShopServer(opts: ServerOptions = {}): Promise<ShopServer> {
  const dataDir = mkdtempSync(join(tmpdir(), 'dravona-e2e-server-'));
  const first = await launch(dataDir, '127.0.0.1:0', opts);
  let running: ChildProcess | null = first.child;
  const listen = first.base.replace('http://', '');
  return {
    base: first.base,
    async stop() {
      await kill(running);
      running = null;
    },
    async start() {
      if (!running) running = (await launch(dataDir, listen, opts)).child;
    },
    async close() {
      await kill(running);
      running = null;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// Opens a shop with its owner (Sari) on the server.
export async function registerOwner(shop: ShopServer): Promise<void> {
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
  if (res.status !== 200) throw new Error(`register answered ${res.status}: ${await res.text()}`);
}

// Signs in through the sign-in page as a user would (Sari unless told) and waits for the
// dashboard's address.
export async function signIn(page: Page, app: ServedApp, email = 'sari@toko.id', password = 'rahasia123'): Promise<void> {
  await page.goto(app.url);
  await page.goto(app.origin + '/login');
  await page.getByTestId('field-email').fill(email);
  await page.getByTestId('field-password').fill(password);
  await page.getByTestId('submit-masuk').click();
  await page.waitForURL(app.origin + '/dashboard');
}

export interface ShopRig {
  shop: ShopServer;
  app: ServedApp;
  browser: Browser;
  close: () => Promise<void>;
}

// The reference server with Sari's shop, the program served against it, and Chromium.
// What started is stopped again when a later part fails to start.
export async function startShopRig(env: Record<string, string> = {}): Promise<ShopRig> {
  const shop = await startShopServer();
  let app: ServedApp | undefined;
  let browser: Browser;
  try {
    await registerOwner(shop);
    app = await startServe({ env: { DRAVONA_API_BASE: shop.base, ...env } });
    browser = await launchChromium();
  } catch (e) {
    await app?.stop();
    await shop.close();
    throw e;
  }
  return {
    shop,
    app,
    browser,
    async close() {
      await browser.close();
      await app.stop();
      await shop.close();
    },
  };
}
