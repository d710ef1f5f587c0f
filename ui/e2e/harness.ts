// Starts the real program in serve mode and connects to Debian's Chromium for browser tests.
//
//   const app = await startServe();            // build/dravona --serve on a free port
//   const browser = await launchChromium();
//   const page = await browser.newPage();
//   await page.goto(app.url);                  // the printed URL with its token
//   ...
//   await browser.close(); await app.stop();
//
// One Chromium serves every browser test file: the global setup (global-setup.ts) launches it once and
// hands its address over; `launchChromium` connects to it, and each page a file opens gets its
// own browser context, so files share no cookies or storage. `browser.close()` only ends this
// file's connection and its contexts. Run outside that setup, `launchChromium` starts a
// Chromium of its own.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type LaunchOptions, type Page } from 'playwright-core';
import { inject } from 'vitest';

export const BUILD_DIR = resolve(process.env.DRAVONA_BUILD_DIR ?? join(__dirname, '..', '..', 'build'));

export interface ServedApp {
  url: string; // with ?token=
  origin: string;
  token: string;
  dataDir: string;
  process: ChildProcess;
  output: () => string;
  stop: () => Promise<void>;
}

export async function startServe(
  opts: { env?: Record<string, string>; dataDir?: string; args?: string[] } = {},
): Promise<ServedApp> {
  const dataDir = opts.dataDir ?? mkdtempSync(join(tmpdir(), 'dravona-e2e-'));
  const child = spawn(
    join(BUILD_DIR, 'dravona'),
    ['--serve', '--port', '0', '--data', dataDir, ...(opts.args ?? [])],
    { env: { ...process.env, ...opts.env }, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let out = '';
  child.stdout!.on('data', (d) => (out += d));
  child.stderr!.on('data', (d) => (out += d));
  const url = await new Promise<string>((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`serve mode printed no URL:\n${out}`)), 20_000);
    const check = () => {
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (m) {
        clearTimeout(timer);
        ok(m[0]);
      }
    };
    child.stdout!.on('data', check);
    child.on('exit', (code) => fail(new Error(`dravona exited (${code}):\n${out}`)));
  });
  const parsed = new URL(url);
  return {
    url,
    origin: parsed.origin,
    token: parsed.searchParams.get('token')!,
    dataDir,
    process: child,
    output: () => out,
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      if (!opts.dataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export const CHROMIUM_LAUNCH: LaunchOptions = {
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
};

// The shared Chromium's address, when the global setup launched one.
function sharedEndpoint(): string | undefined {
  try {
    return inject('chromiumWsEndpoint') || undefined;
  } catch {
    return undefined;
  }
}

export function launchChromium(): Promise<Browser> {
  const endpoint = sharedEndpoint();
  return endpoint ? chromium.connect(endpoint) : chromium.launch(CHROMIUM_LAUNCH);
}

// Runs one bridge command from inside the page, as the UI would, and returns the raw answer
// ({ok, value} or {ok: false, error}).
export function invokeInPage(page: Page, cmd: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    async ([cmd, args]) => {
      const meta = document.querySelector<HTMLMetaElement>('meta[name="dravona-bridge"]')!;
      const r = await fetch('/__dravona/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Dravona-Token': meta.content },
        body: JSON.stringify({ cmd, args }),
      });
      return (await r.json()) as { ok: boolean; value?: any; error?: { message: string } };
    },
    [cmd, args] as const,
  );
}
