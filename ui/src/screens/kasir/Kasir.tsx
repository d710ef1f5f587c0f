// The till (/kasir): the item grid on the left, the cart or the payment on the right, a total bar
// at the foot of a narrow window. Built for the keyboard and the scanner: any printable key goes
// to the search box, Enter there scans, and focus comes back to the box after every action.
// The screen holds no rule of its own; it sends ops with the cart and draws the core's quote.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { call } from '../../commands';
import { messageOf } from '../../components/action';
import { Button } from '../../components/Button';
import { PageFrame } from '../../components/PageFrame';
import { LoadingState } from '../../components/States';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { useStore } from '../../lib/store';
import { useUnsavedWork } from '../../lib/unsavedWork';
import { showToast } from '../../toast/toast';
import { CartLines } from './CartLines';
import { CustomerBox, DiscountRow, PromoPicker, Totals } from './CartExtras';
import { BillsSheet, PasswordDialog, PrintDialog, SaveBillDialog } from './dialogs';
import { CategoryChips, ItemGrid, SearchBox, StockSwitch } from './Grid';
import { PaymentPanel, SaveButton } from './PaymentPanel';
import { PilihanSheet } from './PilihanSheet';
import { Rayakan } from './Rayakan';
import { cartIsEmpty, createTill, type Till } from './till';
import type { AfterSale, OpenBill, QuoteLine, SaveAnswer, TillOp, TillToast } from './types';
import './kasir.css';

// The grid asks again this long after the last key, so a scanner's burst asks once.
export const GRID_SEARCH_DELAY_MS = 120;

// Promotions start and end by the clock: the quote is asked again this often.
export const PROMO_CLOCK_MS = 60_000;

export function showTillToast(t: TillToast): void {
  showToast(t.title, t.kind ?? 'info', { description: t.text, durationMs: t.durationMs });
}

// Whether a key press should go to the search box: a printable key, no modifier, and nothing
// else that takes keys has focus (a field, a dialog, a menu).
export function keyGoesToSearch(e: KeyboardEvent): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing || e.key.length !== 1) return false;
  const active = document.activeElement as HTMLElement | null;
  if (active?.closest('input, textarea, select, [contenteditable="true"], [contenteditable=""]')) return false;
  // Space presses the focused button; it stays with it.
  if (e.key === ' ' && active?.closest('button, summary, a')) return false;
  return !document.querySelector('[aria-modal="true"], [role="menu"], [role="listbox"]');
}

function useTill(): Till {
  const till = useMemo(() => createTill({ toast: showTillToast }), []);
  useEffect(() => {
    void till.start();
    const clock = setInterval(() => void till.requote(), PROMO_CLOCK_MS);
    return () => {
      clearInterval(clock);
      till.stop();
    };
  }, [till]);
  return till;
}

interface Printing {
  saleId: string;
  change: number;
  changeText?: string | null;
}

export function Kasir() {
  const till = useTill();
  const { cart, quote, sheet } = useStore(till.state);
  const searchRef = useRef<HTMLInputElement>(null);
  const [search, setSearch] = useState('');
  const [gridSearch, setGridSearch] = useState('');
  const [categoryId, setCategoryId] = useState<string | null>(null);
  const [includeEmpty, setIncludeEmpty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [password, setPassword] = useState<SaveAnswer['needsPassword'] | null>(null);
  const [billLabel, setBillLabel] = useState<string | null>(null);
  const [billsOpen, setBillsOpen] = useState(false);
  const [printing, setPrinting] = useState<Printing | null>(null);
  const [celebrations, setCelebrations] = useState(0);
  const printer = useCoreAnswer(() => call('printer_state'), []);
  const grid = useCoreAnswer(
    () => call('till_grid', { search: gridSearch, categoryId, includeEmpty }),
    [gridSearch, categoryId, includeEmpty],
    ['sync_outbox'],
  );
  useUnsavedWork(!cartIsEmpty(cart));

  useEffect(() => {
    const t = setTimeout(() => setGridSearch(search), GRID_SEARCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [search]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!keyGoesToSearch(e) || !searchRef.current) return;
      searchRef.current.focus();
      searchRef.current.select();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // Back to the search box after an action, unless the user has moved on to another field
  // (looked at once the focus has settled: a field left with Tab hands it on after its blur).
  const refocus = () =>
    setTimeout(() => {
      const active = document.activeElement as HTMLElement | null;
      if (active?.closest('input, textarea, select, [aria-modal="true"]')) return;
      searchRef.current?.focus();
    }, 0);
  const edit = (op: TillOp) => {
    const done = till.edit(op);
    refocus();
    return done;
  };

  const scan = (text: string) => {
    if (text.trim() === '') return;
    // The box empties at once, so the keys of the next scan land in an empty box; a text that
    // found nothing comes back as the filter unless something was typed since.
    setSearch('');
    void till.edit({ kind: 'scan', text }).then(() => {
      const left = till.state.get().cart?.search ?? '';
      if (left && searchRef.current?.value === '') setSearch(left);
    });
  };

  const add = async (itemId: string) => {
    const r = await edit({ kind: 'add', itemId });
    if (r?.sheet && !r.sheet.itemId) till.openSheet({ ...r.sheet, itemId });
  };

  const openPilihan = async (line: QuoteLine) => {
    const l = cart?.lines.find((x) => x.key === line.key);
    if (!l) return;
    try {
      const view = await call('till_sheet', { itemId: l.itemId, unitId: l.unitId, optionIds: l.optionIds, editing: true });
      till.openSheet({ ...view, itemId: l.itemId, unitId: l.unitId, key: l.key });
    } catch (e) {
      showTillToast({ kind: 'error', title: messageOf(e) });
    }
  };

  const confirmSheet = (optionIds: string[]) => {
    if (!sheet) return;
    till.openSheet(null);
    void till.edit(
      sheet.key ? { kind: 'options', key: sheet.key, optionIds } : { kind: 'options', itemId: sheet.itemId, unitId: sheet.unitId, optionIds },
    );
    searchRef.current?.focus();
  };

  async function save(approvedSaleId?: string) {
    setSaving(true);
    const r = await till.withCart((c) => call('till_save', approvedSaleId ? { cart: c, approvedSaleId } : { cart: c }));
    setSaving(false);
    if (!r) return;
    if (r.needsPassword) return setPassword(r.needsPassword);
    if (!r.ok) {
      if (r.toast) showTillToast({ kind: 'error', ...r.toast });
      return;
    }
    if (r.toast) showTillToast({ kind: 'success', ...r.toast });
    if (r.celebrate) setCelebrations((n) => n + 1);
    if (r.print && r.saleId) void afterSale(r.saleId, r.print);
    setSearch('');
    setCategoryId(null);
    grid.reload();
    searchRef.current?.focus();
  }

  // The struk or the drawer after a sale, as the core said; a printer that fails never undoes
  // the sale, it only says so.
  async function afterSale(saleId: string, next: AfterSale) {
    try {
      if (next.command === 'drawer_after_sale') {
        const r = await call('drawer_after_sale', next.args as { saleId: string });
        if (r.error) showToast(r.error, 'error');
        return;
      }
      const r = await call('print_after_sale', next.args as { saleId: string; change?: number });
      if (r.status === 'printed' && r.message) showToast(r.message, 'success');
      if (r.error) showToast(r.error, 'error');
      if (r.drawerError) showToast(r.drawerError, 'error');
      if (r.status === 'dialog') {
        const change = Number((next.args as { change?: number }).change ?? 0);
        setPrinting({ saleId, change, changeText: r.changeText });
      }
    } catch (e) {
      showToast(messageOf(e), 'error');
    }
  }

  async function saveBill(label: string): Promise<boolean> {
    const r = await till.withCart((c) => call('open_bill_save', { cart: c, label }));
    if (!r) return false;
    showTillToast({ kind: 'success', ...r.toast });
    setSearch('');
    return true;
  }

  async function openBill(bill: OpenBill): Promise<boolean> {
    const r = await till.withCart((c) => call('open_bill_open', { id: bill.id, cart: c }));
    r?.toasts?.forEach(showTillToast);
    return !!r;
  }

  async function askBillLabel() {
    const c = till.state.get().cart;
    if (!c) return;
    try {
      setBillLabel((await call('open_bill_label', { cart: c })).suggested);
    } catch {
      setBillLabel('');
    }
  }

  const drawerShown = !!printer.value?.bridgeAvailable && !!printer.value.drawerPrinter;
  const openDrawer = async () => {
    try {
      await call('drawer_open_manual');
      showToast('Laci dibuka', 'success');
    } catch (e) {
      showToast(messageOf(e), 'error');
    }
    refocus();
  };

  const empty = cartIsEmpty(cart);
  const panel = quote?.panel ?? 'KERANJANG';
  const actions = (
    <>
      <Button small onClick={() => setBillsOpen(true)}>
        Bill
      </Button>
      {!empty && quote && (
        <Button small onClick={askBillLabel}>
          {quote.billButton}
        </Button>
      )}
      {drawerShown && (
        <Button small onClick={openDrawer} title="Buka laci kas tanpa transaksi">
          Buka laci
        </Button>
      )}
    </>
  );

  return (
    <PageFrame title="Kasir" actions={actions} testId="kasir">
      <div class="kasir">
        <section class="kasir-katalog" aria-label="Katalog">
          <SearchBox inputRef={searchRef} value={search} onInput={setSearch} onEnter={scan} />
          <div class="kasir-saring">
            <CategoryChips categories={grid.value?.categories ?? []} value={categoryId} onChange={setCategoryId} />
            <StockSwitch value={includeEmpty} onChange={setIncludeEmpty} />
          </div>
          <div class="kasir-grid-gulir">
            <ItemGrid view={grid.value} failed={!!grid.error} onRetry={grid.reload} onAdd={add} />
          </div>
        </section>
        <aside class="kasir-panel" id="kasir-panel" aria-label="Keranjang dan pembayaran">
          {!cart || !quote ? (
            <LoadingState />
          ) : (
            <>
              <div class="kasir-tab" role="tablist" aria-label="Langkah">
                <button
                  type="button"
                  role="tab"
                  aria-selected={panel === 'KERANJANG'}
                  onClick={() => edit({ kind: 'panel', panel: 'KERANJANG' })}
                >
                  Keranjang {!empty && <span class="chip">{quote.unitCount}</span>}
                </button>
                <button
                  type="button"
                  role="tab"
                  aria-selected={panel === 'PEMBAYARAN'}
                  disabled={empty}
                  onClick={() => edit({ kind: 'panel', panel: 'PEMBAYARAN' })}
                >
                  Pembayaran
                </button>
              </div>
              {quote.fromBillText && <p class="kasir-catatan">{quote.fromBillText}</p>}
              <div class="kasir-panel-gulir" role="tabpanel">
                {panel === 'KERANJANG' ? (
                  <>
                    <CartLines
                      lines={quote.lines}
                      cartLines={cart.lines}
                      emptyText={quote.emptyText}
                      edit={edit}
                      onPilihan={openPilihan}
                    />
                    {!empty && (
                      <>
                        <CustomerBox quote={quote} edit={edit} onDone={refocus} />
                        <PromoPicker quote={quote} edit={edit} />
                        <DiscountRow quote={quote} edit={edit} />
                      </>
                    )}
                  </>
                ) : (
                  <>
                    <CustomerBox quote={quote} edit={edit} onDone={refocus} />
                    <PaymentPanel quote={quote} edit={edit} />
                  </>
                )}
              </div>
              <div class="kasir-panel-kaki">
                {!empty && <Totals rows={quote.totals} />}
                {panel === 'KERANJANG' ? (
                  <Button variant="utama" class="kasir-bayar-tombol" disabled={empty} onClick={() => edit({ kind: 'panel', panel: 'PEMBAYARAN' })}>
                    <span>Bayar</span>
                    <span class="angka">{quote.save.totalText}</span>
                  </Button>
                ) : (
                  <SaveButton quote={quote} busy={saving} onSave={() => save()} />
                )}
              </div>
            </>
          )}
        </aside>
      </div>
      {quote && !empty && (
        <div class="kasir-bar-total" data-testid="kasir-bar-total">
          <span>
            <span class="muted">Total</span> <strong class="angka">{quote.save.totalText}</strong>
          </span>
          <Button small variant="utama" onClick={() => document.getElementById('kasir-panel')?.scrollIntoView()}>
            {panel === 'KERANJANG' ? 'Keranjang' : 'Pembayaran'}
          </Button>
        </div>
      )}
      {sheet && <PilihanSheet key={sheet.key ?? sheet.itemId} sheet={sheet} onConfirm={confirmSheet} onClose={() => till.openSheet(null)} />}
      {password && (
        <PasswordDialog
          ask={password}
          onClose={() => setPassword(null)}
          onApproved={(saleId) => {
            setPassword(null);
            void save(saleId);
          }}
        />
      )}
      {billLabel !== null && quote && (
        <SaveBillDialog title={quote.billButton} suggested={billLabel} onSave={saveBill} onClose={() => setBillLabel(null)} />
      )}
      {billsOpen && (
        <BillsSheet
          onOpen={openBill}
          onDeleted={(title, text) => showTillToast({ kind: 'success', title, text })}
          onClose={() => setBillsOpen(false)}
        />
      )}
      {printing && <PrintDialog {...printing} onClose={() => setPrinting(null)} />}
      <Rayakan count={celebrations} />
    </PageFrame>
  );
}
