// @vitest-environment jsdom
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, flush, mount } from '../../testing/dom';
import { deferred, fakeBridge } from '../../testing/fakeBridge';
import { toasts } from '../../toast/toast';
import { Kasir, keyGoesToSearch } from './Kasir';
import { createTill, DRAFT_DELAY_MS } from './till';
import type { Cart, Quote, TillOp } from './types';

vi.mock('../../bridge', async (actual) => ({
  ...(await actual<object>()),
  ...(await import('../../testing/fakeBridge')).bridgeFns,
}));

const EMPTY: Cart = {
  lines: [],
  customer: null,
  agentCustomerId: null,
  discount: { mode: 'RP', text: '' },
  promoIds: [],
  declinedPromoIds: [],
  payment: { method: 'CASH', accountId: null, entered: null, splits: [] },
  order: { on: false, promiseDate: '2026-12-21' },
  backdate: null,
  fromBill: null,
  panel: 'KERANJANG',
  search: '',
  categoryId: null,
  includeEmpty: false,
};

const BARCODES: Record<string, string> = { '8998866200301': 'indomie' };

// A small stand-in for the core's cart rules: a barcode hit adds one to its line, a miss keeps the
// text as the filter.
function coreEdit(cart: Cart, op: TillOp): Cart {
  if (op.kind === 'scan' || op.kind === 'add') {
    const itemId = op.kind === 'add' ? op.itemId : BARCODES[op.text];
    if (!itemId) return { ...cart, search: op.kind === 'scan' ? op.text : cart.search };
    const key = itemId + ':pcs';
    const found = cart.lines.find((l) => l.key === key);
    const lines = found
      ? cart.lines.map((l) => (l.key === key ? { ...l, qty: l.qty + 1 } : l))
      : [...cart.lines, { key, itemId, unitId: 'pcs', qty: 1, price: 3500, priceOverridden: false, optionIds: [], memo: null }];
    return { ...cart, lines, search: '' };
  }
  if (op.kind === 'panel') return { ...cart, panel: op.panel };
  return cart;
}

function coreQuote(cart: Cart): Quote {
  return {
    lines: cart.lines.map((l) => ({
      key: l.key,
      name: l.itemId === 'indomie' ? 'Indomie Goreng' : l.itemId,
      unitName: 'pcs',
      units: [{ id: 'pcs', name: 'pcs' }],
      qtyText: String(l.qty),
      priceText: 'Rp 3.500',
      totalText: 'Rp ' + (3500 * l.qty).toLocaleString('id-ID'),
      canEditPrice: false,
      hasOptions: false,
    })),
    unitCount: String(cart.lines.reduce((n, l) => n + l.qty, 0)),
    totals: [{ label: 'Total', value: 'Rp 0', kind: 'TOTAL' }],
    promos: { applied: [], available: [], summary: 'Belum ada promo yang cocok dengan keranjang ini.' },
    discount: { allowed: false, mode: 'RP', text: '' },
    payment: {
      methods: [{ value: 'CASH', label: 'Tunai', chosen: true }],
      accountsLabel: 'Rekening',
      accounts: [],
      amountLabel: 'Uang diterima',
      amountText: '',
      notes: [],
      hints: [],
      splits: [],
      splitLabel: 'Bagi ke metode lain',
      paidInFull: false,
      canSplit: false,
    },
    order: {
      on: false,
      label: 'Ambil nanti',
      hint: 'Barang belum dibawa — jadi pesanan',
      promiseLabel: 'Tanggal janji ambil',
      promiseDate: '2026-12-21',
      promiseHint: 'Bisa diubah lagi dari detail nota.',
    },
    backdate: { allowed: false },
    save: { label: 'Simpan Transaksi', totalText: 'Rp 0', enabled: true },
    customer: { boxLabel: 'Pelanggan' },
    billButton: 'Simpan Bill',
    panel: cart.lines.length ? cart.panel : 'KERANJANG',
    emptyText: cart.lines.length ? undefined : { title: 'Keranjang kosong.', text: 'Ketuk barang di sebelah kiri untuk menambah.' },
  };
}

// The till commands answered by the stand-in; `hold` keeps each till_edit answer until released.
function fakeCore(opts: { hold?: boolean } = {}) {
  const held: (() => void)[] = [];
  fakeBridge.on('till_new', () => ({ cart: EMPTY }));
  fakeBridge.on('till_draft_restore', () => ({ cart: null, toasts: [] }));
  fakeBridge.on('till_draft_store', () => ({}));
  fakeBridge.on('till_quote', (a) => coreQuote(a.cart as Cart));
  fakeBridge.on('till_edit', (a) => {
    const answer = { cart: coreEdit(a.cart as Cart, a.op as TillOp) };
    if (!opts.hold) return answer;
    const d = deferred<typeof answer>();
    held.push(() => d.resolve(answer));
    return d.promise;
  });
  fakeBridge.on('till_grid', () => ({ state: 'ok', categories: [], cards: [] }));
  fakeBridge.on('printer_state', () => ({ printers: [], active: null, drawerPrinter: null, bridgeAvailable: false }));
  return {
    async releaseAll() {
      while (held.length) {
        await act(async () => held.shift()!());
        await flush();
      }
    },
  };
}

beforeEach(() => {
  fakeBridge.reset();
  toasts.set([]);
});
afterEach(async () => {
  vi.useRealTimers();
  await cleanup();
});

const typeInto = async (input: HTMLInputElement, text: string) =>
  act(() => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
const enter = (el: HTMLElement) => act(() => void el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));

describe('scanning into the till', () => {
  it('three quick scans of one barcode end as one line of three: every op carries the cart the previous one answered', async () => {
    const core = fakeCore({ hold: true });
    const view = await mount(<Kasir />);
    const box = view.get('kasir-cari') as HTMLInputElement;
    for (let i = 0; i < 3; i++) {
      await typeInto(box, '8998866200301');
      await enter(box);
      // The box is empty again at once, ready for the next scan's keys.
      expect(box.value).toBe('');
    }
    await core.releaseAll();
    const sent = fakeBridge.callsOf('till_edit').map((c) => (c.cart as Cart).lines.map((l) => l.qty));
    expect(sent).toEqual([[], [1], [2]]);
    expect((fakeBridge.callsOf('till_quote').at(-1)!.cart as Cart).lines).toMatchObject([{ key: 'indomie:pcs', qty: 3 }]);
    expect(view.all('kasir-baris')).toHaveLength(1);
    expect((view.get('kasir-qty') as HTMLInputElement).value).toBe('3');
    expect(view.get('kasir-baris-total').textContent).toBe('Rp 10.500');
  });

  it('a text that finds no barcode comes back as the filter, unless the cashier typed meanwhile', async () => {
    const core = fakeCore({ hold: true });
    const view = await mount(<Kasir />);
    const box = view.get('kasir-cari') as HTMLInputElement;
    await typeInto(box, 'teh');
    await enter(box);
    await core.releaseAll();
    expect(box.value).toBe('teh');

    await enter(box);
    await typeInto(box, '8');
    await core.releaseAll();
    expect(box.value).toBe('8');
  });
});

describe('the pilihan sheet', () => {
  const sheet = (optionIds: string[]) => ({
    itemId: 'esteh',
    unitId: 'gelas',
    optionIds,
    title: 'Es Teh Manis',
    groups: [
      {
        id: 'ukuran',
        name: 'Ukuran',
        kindText: 'Varian',
        ruleText: 'pilih satu',
        options: ['reguler', 'jumbo'].map((id) => ({ id, name: id, priceText: 'gratis', chosen: optionIds.includes(id), disabled: false })),
      },
    ],
    valid: optionIds.length > 0,
    hint: optionIds.length ? null : 'Pilih Ukuran dulu',
    confirmLabel: 'Tambah ke keranjang',
    footerPrice: { label: 'Harga per gelas', value: 'Rp 5.000' },
  });

  it('opens when the core asks for it, follows the core\'s picks, and adds the line with them', async () => {
    fakeCore();
    fakeBridge.on('till_grid', () => ({
      state: 'ok',
      categories: [],
      cards: [{ itemId: 'esteh', name: 'Es Teh Manis', subtitle: '— · —', priceText: 'Rp 5.000/gelas', disabled: false }],
    }));
    fakeBridge.on('till_edit', (a) => {
      const op = a.op as TillOp;
      if (op.kind === 'add') return { cart: a.cart, sheet: sheet([]) };
      return { cart: coreEdit(a.cart as Cart, { kind: 'add', itemId: 'esteh' }) };
    });
    fakeBridge.on('till_sheet', (a) => sheet([a.pick as string]));
    const view = await mount(<Kasir />);
    await click(view.get('kasir-kartu'));
    const confirm = () => [...view.get('pilihan').querySelectorAll('button')].find((b) => b.textContent === 'Tambah ke keranjang')!;
    expect(confirm().disabled).toBe(true);
    expect(view.get('pilihan').textContent).toContain('Pilih Ukuran dulu');
    await click([...view.get('pilihan').querySelectorAll('button')].find((b) => b.textContent?.startsWith('jumbo'))!);
    expect(fakeBridge.callsOf('till_sheet')).toEqual([{ itemId: 'esteh', unitId: 'gelas', optionIds: [], editing: false, pick: 'jumbo' }]);
    expect(confirm().disabled).toBe(false);
    await click(confirm());
    expect(fakeBridge.callsOf('till_edit').at(-1)!.op).toEqual({ kind: 'options', itemId: 'esteh', unitId: 'gelas', optionIds: ['jumbo'] });
    expect(view.find('pilihan')).toBeNull();
    expect(view.all('kasir-baris')).toHaveLength(1);
  });
});

describe('keys that go to the search box', () => {
  const press = (key: string, mods: KeyboardEventInit = {}) => new KeyboardEvent('keydown', { key, ...mods });
  const cases: { name: string; focus: string | null; event: KeyboardEvent; modal?: boolean; goes: boolean }[] = [
    { name: 'a letter with nothing focused', focus: null, event: press('a'), goes: true },
    { name: 'a digit on a focused button', focus: 'button', event: press('7'), goes: true },
    { name: 'space on a focused button presses it', focus: 'button', event: press(' '), goes: false },
    { name: 'a letter typed into another field', focus: 'input', event: press('a'), goes: false },
    { name: 'a letter in a select', focus: 'select', event: press('a'), goes: false },
    { name: 'a shortcut with Ctrl', focus: null, event: press('c', { ctrlKey: true }), goes: false },
    { name: 'a shortcut with Alt', focus: null, event: press('x', { altKey: true }), goes: false },
    { name: 'a key that prints nothing', focus: null, event: press('ArrowDown'), goes: false },
    { name: 'a letter while a dialog is open', focus: null, event: press('a'), modal: true, goes: false },
  ];
  it.each(cases)('$name', ({ focus, event, modal, goes }) => {
    document.body.innerHTML = '<button>b</button><input /><select><option>x</option></select>';
    if (modal) document.body.insertAdjacentHTML('beforeend', '<div aria-modal="true"></div>');
    (document.activeElement as HTMLElement | null)?.blur();
    if (focus) document.querySelector<HTMLElement>(focus)!.focus();
    expect(keyGoesToSearch(event)).toBe(goes);
    document.body.innerHTML = '';
  });

  it('a printable key on the screen moves focus to the search box and selects its text', async () => {
    fakeCore();
    const view = await mount(<Kasir />);
    const box = view.get('kasir-cari') as HTMLInputElement;
    await typeInto(box, 'gula');
    box.blur();
    await act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'g' })));
    expect(document.activeElement).toBe(box);
    expect([box.selectionStart, box.selectionEnd]).toEqual([0, 4]);
  });
});

describe('the draft', () => {
  it('is stored once, a moment after a burst of changes, with the newest cart; after a sale the stored cart is the empty one', async () => {
    fakeCore();
    vi.useFakeTimers();
    const shown: string[] = [];
    const till = createTill({ toast: (t) => shown.push(t.title) });
    await till.start();
    for (let i = 0; i < 3; i++) void till.edit({ kind: 'scan', text: '8998866200301' });
    await vi.advanceTimersByTimeAsync(DRAFT_DELAY_MS - 10);
    await till.settled();
    expect(fakeBridge.callsOf('till_draft_store')).toEqual([]);
    await vi.advanceTimersByTimeAsync(20);
    await till.settled();
    expect(fakeBridge.callsOf('till_draft_store').map((c) => (c.cart as Cart).lines[0].qty)).toEqual([3]);

    // A change, then the sale before the draft's moment: the sold cart is never stored.
    void till.edit({ kind: 'scan', text: '8998866200301' });
    fakeBridge.on('till_save', () => ({ ok: true, saleId: 's1', nota: 'N-1', cart: EMPTY }));
    void till.withCart((cart) => (fakeBridge.invoke('till_save', { cart }) as Promise<{ cart: Cart }>));
    await vi.advanceTimersByTimeAsync(DRAFT_DELAY_MS + 10);
    await till.settled();
    expect(fakeBridge.callsOf('till_draft_store').slice(1)).toEqual([{ cart: EMPTY }]);
    expect(shown).toEqual([]);
  });

  it('a restored draft comes back with the core\'s notes about skipped lines', async () => {
    fakeCore();
    const restored = coreEdit(EMPTY, { kind: 'add', itemId: 'indomie' });
    fakeBridge.on('till_draft_restore', () => ({
      cart: restored,
      toasts: [{ kind: 'info', title: '1 baris keranjang dilewati — barangnya sudah tidak ada.' }],
    }));
    const view = await mount(<Kasir />);
    expect(view.all('kasir-baris')).toHaveLength(1);
    expect(toasts.get().map((t) => t.text)).toEqual(['1 baris keranjang dilewati — barangnya sudah tidak ada.']);
  });
});

describe('saving with the discount password', () => {
  it('asks for the password, keeps the cart on a refusal, and saves under the approved sale id', async () => {
    fakeCore();
    const cart = { ...coreEdit(EMPTY, { kind: 'add', itemId: 'indomie' }), panel: 'PEMBAYARAN' as const };
    fakeBridge.on('till_draft_restore', () => ({ cart, toasts: [] }));
    fakeBridge.on('till_save', (a) =>
      a.approvedSaleId
        ? { ok: true, saleId: a.approvedSaleId, nota: 'N-9', cart: EMPTY, toast: { title: 'Transaksi N-9 tersimpan' } }
        : { ok: false, needsPassword: { saleId: 'sale-1', amount: 5000, title: 'Kata sandi diskon', text: 'Diskon Rp 5.000 perlu kata sandi' } },
    );
    fakeBridge.on('till_discount_approve', (a) => (a.password === 'benar' ? { ok: true } : { ok: false, message: 'Kata sandi diskon salah.' }));
    const view = await mount(<Kasir />);
    await click(view.get('kasir-simpan'));
    const dialog = view.get('kata-sandi-diskon');
    expect(dialog.textContent).toContain('Diskon Rp 5.000 perlu kata sandi');
    const field = view.get('field-kataSandiDiskon') as HTMLInputElement;
    const submit = async (pw: string) => {
      await typeInto(field, pw);
      await act(() => void dialog.querySelector('form')!.dispatchEvent(new Event('submit', { cancelable: true })));
      await flush();
    };
    await submit('salah');
    expect(dialog.querySelector('[role="alert"]')?.textContent).toBe('Kata sandi diskon salah.');
    expect(field.value).toBe('');
    expect(fakeBridge.callsOf('till_save')).toHaveLength(1);

    await submit('benar');
    expect(fakeBridge.callsOf('till_discount_approve').at(-1)).toEqual({ saleId: 'sale-1', amount: 5000, password: 'benar' });
    expect(fakeBridge.callsOf('till_save').at(-1)).toMatchObject({ approvedSaleId: 'sale-1' });
    expect(view.find('kata-sandi-diskon')).toBeNull();
    expect(view.find('kasir-baris')).toBeNull();
    expect(toasts.get().map((t) => t.text)).toContain('Transaksi N-9 tersimpan');
  });
});
