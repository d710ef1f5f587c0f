// The till's scan-to-line time in Chromium against a shop of many items: the reference server's
// demo shop grows by ITEMS items (one unit and barcode each), the program signs in and pulls
// them, and a scanner types barcodes into /kasir. Measured in the page, from the Enter key in the
// search box to the cart line in the DOM ("dom") and to the next frame after it ("frame"), for
// a new line and for a line whose quantity goes up. A measurement, not a test: it prints figures.
//
//   ITEMS=50000 SCANS=40 node bench/kasir_scan.mjs        (after the build; BUILD=build by default)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const ROOT = resolve(import.meta.dirname, '..');
const BUILD = resolve(process.env.BUILD ?? join(ROOT, 'build'));
const ITEMS = Number(process.env.ITEMS ?? 50_000);
const SCANS = Number(process.env.SCANS ?? 40);
const PASSWORD = 'bench-kasir-1';
const OWNER = 'pemilik@demo.dravona.id';
const require = createRequire(join(ROOT, 'ui', 'package.json'));
const { chromium } = require('playwright-core');

const barcode = (k) => '20' + String(k).padStart(11, '0');

function start(cmd, args, env, pattern) {
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let out = '';
  return new Promise((ok, fail) => {
    const on = (d) => {
      out += d;
      const m = out.match(pattern);
      if (m) ok({ child, match: m });
    };
    child.stdout.on('data', on);
    child.stderr.on('data', on);
    child.on('exit', (code) => fail(new Error(`${cmd} exited ${code}\n${out}`)));
  });
}

const stop = (child) =>
  new Promise((done) => {
    if (child.exitCode !== null) return done();
    child.once('exit', done);
    child.kill('SIGTERM');
  });

// The extra items go straight into the stopped server's store, each row with the next revision
// of the shop, as the store itself numbers them; the pull then serves them like any other rows.
function seedItems(db, shop, count) {
  const sql = `
BEGIN;
CREATE TEMP TABLE n(k INTEGER PRIMARY KEY);
WITH RECURSIVE c(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM c WHERE k < ${count - 1}) INSERT INTO n SELECT k FROM c;
CREATE TEMP TABLE base AS SELECT lastRev AS rev FROM tenants WHERE id = '${shop}';
INSERT INTO rows (tenantId, tbl, id, rev, k1, k2, data)
  SELECT '${shop}', 'items', 'bench-item-' || k, (SELECT rev FROM base) + 1 + 2 * k, NULL, NULL,
    json_object('id', 'bench-item-' || k, 'name', 'Barang Uji ' || k, 'kind', 'JASA', 'brandId', NULL,
      'code', 'BU' || k, 'reorderPoint', NULL, 'updatedAt', '2026-12-01T00:00:00.000Z', 'deletedAt', NULL)
  FROM n;
INSERT INTO rows (tenantId, tbl, id, rev, k1, k2, data)
  SELECT '${shop}', 'itemUnits', 'bench-unit-' || k, (SELECT rev FROM base) + 2 + 2 * k, 'bench-item-' || k, NULL,
    json_object('id', 'bench-unit-' || k, 'itemId', 'bench-item-' || k, 'name', 'pcs', 'packSize', 1,
      'sellPrice', 1000 + k % 9000, 'barcode', '20' || printf('%011d', k), 'deletedAt', NULL)
  FROM n;
UPDATE tenants SET lastRev = lastRev + ${2 * count} WHERE id = '${shop}';
COMMIT;`;
  execFileSync('sqlite3', [db], { input: sql });
}

async function invoke(page, cmd, args = {}) {
  return page.evaluate(
    async ([cmd, args]) => {
      const meta = document.querySelector('meta[name="dravona-bridge"]');
      const r = await fetch('/__dravona/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Dravona-Token': meta.content },
        body: JSON.stringify({ cmd, args }),
      });
      return r.json();
    },
    [cmd, args],
  );
}

// Enter in the search box starts the clock; the first change of the cart after it stops it.
function instrument() {
  const box = document.querySelector('[data-testid="kasir-cari"]');
  const panel = document.getElementById('kasir-panel');
  window.__scans = [];
  let t0 = null;
  box.addEventListener('keydown', (e) => e.key === 'Enter' && (t0 = performance.now()), true);
  new MutationObserver(() => {
    if (t0 === null) return;
    const started = t0;
    const dom = performance.now() - started;
    t0 = null;
    requestAnimationFrame(() => window.__scans.push({ dom, frame: performance.now() - started }));
  }).observe(panel, { subtree: true, childList: true, characterData: true, attributes: true });
}

function summary(name, rows) {
  const pick = (key) => {
    const v = rows.map((r) => r[key]).sort((a, b) => a - b);
    const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))].toFixed(1);
    return `median ${at(0.5)} ms, p90 ${at(0.9)} ms, max ${v[v.length - 1].toFixed(1)} ms`;
  };
  console.log(`${name} (${rows.length} scans): to the DOM ${pick('dom')}; to the next frame ${pick('frame')}`);
}

const dir = mkdtempSync(join(tmpdir(), 'kasir-scan-'));
const serverArgs = ['--data', join(dir, 'server'), '--listen', '127.0.0.1:0'];
const serverEnv = { DRAVONA_DEMO_PASSWORD: PASSWORD };
const ready = /siap di (http:\/\/127\.0\.0\.1:\d+)/;
let server = await start(join(BUILD, 'dravona-server'), [...serverArgs, '--demo'], serverEnv, ready);
await stop(server.child);
const db = join(dir, 'server', 'dravona-server.db');
const shop = execFileSync('sqlite3', [db, "SELECT value FROM settings WHERE key = 'demo.tenantId'"]).toString().trim();
seedItems(db, shop, ITEMS);
server = await start(join(BUILD, 'dravona-server'), [...serverArgs, '--demo'], serverEnv, ready);
const base = server.match[1];
const app = await start(
  join(BUILD, 'dravona'),
  ['--serve', '--port', '0', '--data', join(dir, 'app')],
  { DRAVONA_API_BASE: base },
  /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/,
);
const url = app.match[0];
const origin = new URL(url).origin;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(url);
  await page.goto(origin + '/login');
  await page.getByTestId('field-email').fill(OWNER);
  await page.getByTestId('field-password').fill(PASSWORD);
  await page.getByTestId('submit-masuk').click();
  await page.waitForURL(origin + '/dashboard');
  const last = 'Barang Uji ' + (ITEMS - 1);
  const pulled = Date.now();
  for (;;) {
    const grid = await invoke(page, 'till_grid', { search: last, includeEmpty: true });
    if (grid.ok && grid.value.cards.some((c) => c.name === last)) break;
    if (Date.now() - pulled > 600_000) throw new Error('the items never arrived');
    await new Promise((r) => setTimeout(r, 1000));
  }
  console.log(`${ITEMS} items pulled in ${((Date.now() - pulled) / 1000).toFixed(1)} s`);
  await page.goto(origin + '/kasir');
  await page.getByTestId('kasir-cari').waitFor();
  await page.getByTestId('keranjang-kosong').waitFor();
  await page.evaluate(instrument);
  const scanOnce = async (code, timeout = 30_000) => {
    const before = await page.evaluate(() => window.__scans.length);
    await page.keyboard.type(code);
    await page.keyboard.press('Enter');
    try {
      await page.waitForFunction((n) => window.__scans.length > n, before, { timeout });
    } catch (e) {
      const seen = await page.evaluate(() => ({
        box: document.querySelector('[data-testid="kasir-cari"]')?.value,
        focus: document.activeElement?.outerHTML.slice(0, 80),
        toasts: [...document.querySelectorAll('[data-testid="toast"]')].map((t) => t.textContent),
        lines: document.querySelectorAll('[data-testid="kasir-baris"]').length,
      }));
      console.log('scan of', code, 'drew nothing:', JSON.stringify(seen));
      throw e;
    }
    // Let the quote and the draft that follow the line settle before the next scan.
    await page.waitForTimeout(250);
  };
  await page.evaluate(() => document.activeElement?.blur());
  // The first scan warms the core's catalogue; it is not counted.
  const warm = Date.now();
  await scanOnce(barcode(ITEMS - 1), 300_000);
  console.log(`first scan (cold catalogue) ${Date.now() - warm} ms`);
  await page.evaluate(() => window.__scans.splice(0));
  for (let i = 0; i < SCANS; i++) await scanOnce(barcode(Math.floor((i * ITEMS) / SCANS)));
  const fresh = await page.evaluate(() => window.__scans.splice(0));
  for (let i = 0; i < SCANS; i++) await scanOnce(barcode(Math.floor((i * ITEMS) / SCANS)));
  const again = await page.evaluate(() => window.__scans.splice(0));
  summary('new line', fresh);
  summary('same line, quantity + 1', again);
} finally {
  await browser.close();
  await stop(app.child);
  await stop(server.child);
  rmSync(dir, { recursive: true, force: true });
}
