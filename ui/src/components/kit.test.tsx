// @vitest-environment jsdom
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeError } from '../bridge';
import { useReadModel } from '../lib/readModel';
import { cleanup, click, flush, mount } from '../testing/dom';
import { deferred, fakeBridge } from '../testing/fakeBridge';
import { ConfirmDialog, Dialog } from './Dialog';
import { NumberField } from './Field';
import { Table, type Column } from './Table';

vi.mock('../bridge', async (actual) => ({
  ...(await actual<object>()),
  ...(await import('../testing/fakeBridge')).bridgeFns,
}));

beforeEach(() => fakeBridge.reset());
afterEach(async () => {
  vi.useRealTimers();
  await cleanup();
});

const escape = () => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
const byText = (root: HTMLElement, text: string) =>
  [...root.querySelectorAll<HTMLElement>('button')].find((b) => b.textContent === text)!;

describe('confirmation dialog', () => {
  it('shows "Memproses..." while the action runs, keeps a refusal in the dialog, and names its buttons', async () => {
    const work = deferred<void>();
    let closed = 0;
    const view = await mount(
      <ConfirmDialog
        title="Hapus role?"
        description="Pengguna dengan role ini tidak ikut terhapus."
        destructive
        onConfirm={() => work.promise}
        onCancel={() => closed++}
      />,
    );
    const dialog = view.get('confirm');
    expect(dialog.getAttribute('role')).toBe('alertdialog');
    expect(view.get('confirm-cancel').textContent).toBe('Batal');
    expect(view.get('confirm-confirm').className).toContain('btn-bahaya');
    // A destructive confirmation starts on "Batal", so Enter does not delete.
    expect(document.activeElement).toBe(view.get('confirm-cancel'));
    await click(view.get('confirm-confirm'));
    expect(view.get('confirm-confirm').textContent).toBe('Memproses...');
    expect((view.get('confirm-cancel') as HTMLButtonElement).disabled).toBe(true);
    await escape();
    expect(closed).toBe(0);
    await act(async () => work.reject(new BridgeError({ message: 'Role masih dipakai.' })));
    await flush();
    expect(dialog.querySelector('[role="alert"]')?.textContent).toBe('Role masih dipakai.');
    expect(view.get('confirm-confirm').textContent).toBe('Lanjutkan');
  });

  it('Escape closes only the top layer', async () => {
    function Two() {
      const [outer, setOuter] = useState(true);
      const [inner, setInner] = useState(true);
      return outer ? (
        <Dialog title="Luar" onClose={() => setOuter(false)} testId="outer">
          {inner && <ConfirmDialog title="Dalam" description="?" onConfirm={() => {}} onCancel={() => setInner(false)} />}
        </Dialog>
      ) : null;
    }
    const view = await mount(<Two />);
    await escape();
    expect(view.find('confirm')).toBeNull();
    expect(view.find('outer')).not.toBeNull();
    await escape();
    expect(view.find('outer')).toBeNull();
  });
});

describe('money and quantity fields', () => {
  it('ask the core to read the typed text, show its sentence inline, and keep the canonical text on leaving', async () => {
    fakeBridge.on('entry_read', (a) =>
      a.text === '1.500'
        ? { value: 1500, text: '1.500', error: null }
        : { value: null, text: a.text, error: 'Jumlah uang tidak memakai desimal.' },
    );
    const values: (number | null)[] = [];
    const view = await mount(<NumberField kind="money" label="Harga" name="harga" value={null} onValue={(v) => values.push(v)} />);
    const input = view.get('field-harga') as HTMLInputElement;
    const type = async (text: string) => {
      await act(() => {
        input.value = text;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await act(() => void input.dispatchEvent(new Event('blur')));
      await flush();
    };
    await type('1,5');
    expect(fakeBridge.callsOf('entry_read').at(-1)).toEqual({ kind: 'money', text: '1,5', allowNegative: false });
    expect(view.root.querySelector('[role="alert"]')?.textContent).toBe('Jumlah uang tidak memakai desimal.');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(input.getAttribute('aria-describedby')).toContain('-error');
    await type('1.500');
    expect(view.root.querySelector('[role="alert"]')).toBeNull();
    expect(values).toEqual([null, 1500]);
  });

  it('an older reading never replaces a newer one', async () => {
    const slow = deferred<unknown>();
    fakeBridge.on('entry_read', (a) => (a.text === '2' ? slow.promise : { value: 25, text: '25', error: null }));
    const values: (number | null)[] = [];
    const view = await mount(<NumberField kind="qty" label="Jumlah" name="qty" value={null} onValue={(v) => values.push(v)} />);
    const input = view.get('field-qty') as HTMLInputElement;
    vi.useFakeTimers();
    for (const text of ['2', '25']) {
      await act(() => {
        input.value = text;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        vi.advanceTimersByTime(300);
      });
    }
    await act(async () => slow.resolve({ value: 2, text: '2', error: null }));
    expect(values).toEqual([25]);
  });
});

describe('table', () => {
  interface Row {
    id: string;
    name: string;
    total: number;
  }
  const columns: Column<Row>[] = [
    { key: 'name', header: 'Nama', cell: (r) => r.name, sortValue: (r) => r.name },
    { key: 'total', header: 'Total', cell: (r) => 'Rp ' + r.total, sortValue: (r) => r.total, numeric: true },
  ];
  const rows: Row[] = [
    { id: '1', name: 'budi', total: 900 },
    { id: '2', name: 'Ani', total: 10000 },
    { id: '3', name: 'Citra', total: 50 },
  ];
  const names = (root: HTMLElement) =>
    [...root.querySelectorAll('tbody tr')].map((tr) => tr.querySelector('td')!.textContent);

  it('sorts by a header (numbers as numbers, names without regard to case) and pages the result', async () => {
    const view = await mount(<Table caption="Pelanggan" columns={columns} rows={rows} rowKey={(r) => r.id} pageSize={2} />);
    await click(byText(view.root, 'Total'));
    expect(names(view.root)).toEqual(['Citra', 'budi']);
    expect(view.root.querySelectorAll('th')[1].getAttribute('aria-sort')).toBe('ascending');
    await click(byText(view.root, 'Berikutnya'));
    expect(names(view.root)).toEqual(['Ani']);
    expect(view.text()).toContain('Halaman 2 dari 2');
    // A new sort starts again on the first page.
    await click(byText(view.root, 'Nama'));
    expect(names(view.root)).toEqual(['Ani', 'budi']);
    await click(byText(view.root, 'Nama▲'));
    expect(names(view.root)).toEqual(['Citra', 'budi']);
  });
});

describe('read models', () => {
  function Users() {
    const m = useReadModel<{ name: string }[]>('loadUsers');
    return <p data-testid="users">{m.status + ':' + (m.value ?? []).map((u) => u.name).join(',')}</p>;
  }

  it('keeps a result that arrived before the subscription id, follows later ones, and unsubscribes', async () => {
    fakeBridge.on('read_model_subscribe', () => {
      fakeBridge.emit('read_model', { subscription: 7, model: 'loadUsers', status: 'ready', value: [{ name: 'Sari' }] });
      fakeBridge.emit('read_model', { subscription: 8, model: 'loadUsers', status: 'ready', value: [{ name: 'Lain' }] });
      return { subscription: 7 };
    });
    fakeBridge.on('read_model_unsubscribe', () => ({}));
    const view = await mount(<Users />);
    expect(view.get('users').textContent).toBe('ready:Sari');
    await act(() => fakeBridge.emit('read_model', { subscription: 7, status: 'ready', value: [{ name: 'Sari' }, { name: 'Budi' }] }));
    expect(view.get('users').textContent).toBe('ready:Sari,Budi');
    await act(() => fakeBridge.emit('read_model', { subscription: 7, status: 'error', error: { message: 'x' } }));
    expect(view.get('users').textContent).toBe('error:Sari,Budi');
    await view.unmount();
    expect(fakeBridge.callsOf('read_model_unsubscribe')).toEqual([{ subscription: 7 }]);
  });
});
