import { afterEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../bridge', () => ({ invoke: (cmd: string, args?: unknown) => invoke(cmd, args) }));

const { printSheet, PRINT_DIALOG_FAILED } = await import('./printSheet');
const { toasts } = await import('../toast/toast');

// A page stand-in that records what it held while the dialog was open.
function fakeHost(print: () => void) {
  const styles: { textContent: string | null; removed: boolean }[] = [];
  const seen: { title: string; pageRules: string[] }[] = [];
  const doc = {
    title: 'Penjualan · Dravona',
    head: { appendChild: () => {} },
    createElement: () => {
      const s = { textContent: null as string | null, removed: false, remove: () => (s.removed = true) };
      styles.push(s);
      return s;
    },
  };
  const host = {
    doc,
    print: () => {
      seen.push({ title: doc.title, pageRules: styles.filter((s) => !s.removed).map((s) => s.textContent ?? '') });
      print();
    },
  };
  return { host, styles, seen };
}

describe('printSheet', () => {
  afterEach(() => {
    invoke.mockReset();
    toasts.set([]);
  });

  it.each([
    [false, '@page { size: portrait; }'],
    [true, '@page { size: landscape; }'],
  ])('names the job and turns the page (landscape %s) only while the dialog is open', async (landscape, rule) => {
    const { host, styles, seen } = fakeHost(() => {});
    expect(await printSheet('Nota TS-0001', landscape, host)).toBe(true);
    expect(seen).toEqual([{ title: 'Nota TS-0001', pageRules: [rule] }]);
    expect(host.doc.title).toBe('Penjualan · Dravona');
    expect(styles.every((s) => s.removed)).toBe(true);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('logs a dialog that would not open, tells the user, and leaves the page as it was', async () => {
    invoke.mockImplementation(async (cmd: string) => (cmd === 'app_info' ? { platform: 'desktop-linux' } : {}));
    const { host, styles } = fakeHost(() => {
      throw new Error('print operation failed');
    });
    expect(await printSheet('Label barcode', false, host)).toBe(false);
    expect(invoke).toHaveBeenCalledWith('telemetry_error', {
      message: 'print: print operation failed',
      details: { kind: 'print', platform: 'desktop-linux', jobName: 'Label barcode' },
    });
    expect(toasts.get().map((t) => [t.text, t.kind])).toEqual([[PRINT_DIALOG_FAILED, 'error']]);
    expect(host.doc.title).toBe('Penjualan · Dravona');
    expect(styles.every((s) => s.removed)).toBe(true);
  });
});
