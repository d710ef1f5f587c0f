// The till's shapes as the core sends them. The screen keeps the cart exactly as the core last
// answered it and sends it back with every op; every text it shows comes ready from the core.
//
//   const { cart } = await call('till_edit', { cart, op: { kind: 'scan', text: '8998866200301' } });
//   const quote = await call('till_quote', { cart });

export type Panel = 'KERANJANG' | 'PEMBAYARAN';
export type DiscountMode = 'RP' | 'PERSEN';

export interface CartLine {
  key: string;
  itemId: string;
  unitId: string;
  qty: number;
  price: number;
  priceOverridden: boolean;
  optionIds: string[];
  memo: string | null;
}

export type CustomerPick =
  | null
  | { mode: 'existing'; customerId: string }
  | { mode: 'new'; name: string; phone: string };

export interface Cart {
  lines: CartLine[];
  customer: CustomerPick;
  agentCustomerId: string | null;
  discount: { mode: DiscountMode; text: string };
  promoIds: string[];
  declinedPromoIds: string[];
  payment: {
    method: string;
    accountId: string | null;
    entered: string | null;
    splits: { method: string; accountId: string | null; amount: number }[];
  };
  order: { on: boolean; promiseDate: string };
  backdate: string | null;
  fromBill: { id: string; label: string; createdAt: string } | null;
  panel: Panel;
  search: string;
  categoryId: string | null;
  includeEmpty: boolean;
}

export type TillOp =
  | { kind: 'add'; itemId: string }
  | { kind: 'scan'; text: string }
  | { kind: 'step'; key: string; delta: 1 | -1 }
  | { kind: 'qty'; key: string; text: string }
  | { kind: 'unit'; key: string; unitId: string }
  | { kind: 'options'; key?: string; itemId?: string; unitId?: string; optionIds: string[] }
  | { kind: 'price'; key: string; text: string }
  | { kind: 'remove'; key: string }
  | { kind: 'customer'; customer: CustomerPick }
  | { kind: 'agent'; agentCustomerId: string | null }
  | { kind: 'discount'; mode: DiscountMode; text: string }
  | { kind: 'promo-add'; id: string }
  | { kind: 'promo-remove'; id: string }
  | { kind: 'method'; method: string }
  | { kind: 'account'; accountId: string }
  | { kind: 'entered'; text: string }
  | { kind: 'note'; value: number | 'PAS' | 'ULANG' }
  | { kind: 'split' }
  | { kind: 'split-remove'; index: number }
  | { kind: 'order'; on: boolean }
  | { kind: 'promise'; date: string }
  | { kind: 'backdate'; date: string | null }
  | { kind: 'panel'; panel: Panel }
  | { kind: 'clear' };

// A toast the core built: its title, an optional line under it, how long it stays.
export interface TillToast {
  kind?: 'error' | 'success' | 'info';
  title: string;
  text?: string;
  durationMs?: number;
}

export interface GridCard {
  itemId: string;
  name: string;
  subtitle: string;
  photoUrl?: string | null;
  priceText: string;
  unitsText?: string | null;
  optionsText?: string | null;
  badge?: { kind: 'stok' | 'bisa' | 'jasa' | 'habis'; text: string; low?: boolean } | null;
  disabled?: boolean;
}

export interface GridView {
  state: 'loading' | 'ok' | 'failed' | 'empty' | 'nomatch';
  title?: string;
  text?: string;
  link?: { label: string; to: string } | null;
  categories: { id: string; name: string }[];
  cards: GridCard[];
}

export interface SheetOption {
  id: string;
  name: string;
  priceText: string;
  chosen: boolean;
  disabled: boolean;
}

export interface SheetView {
  // Which item and unit the sheet is for; the sheet of an add names them, an edit keeps the line's.
  itemId?: string;
  unitId?: string;
  key?: string;
  optionIds?: string[];
  title: string;
  empty?: string | null;
  groups: { id: string; name: string; kindText: string; ruleText: string; options: SheetOption[] }[];
  valid: boolean;
  hint?: string | null;
  confirmLabel: string;
  footerPrice: string;
  footerBreakdown?: string | null;
}

export interface QuoteLine {
  key: string;
  name: string;
  unitName: string;
  units: { id: string; name: string }[];
  unitId?: string;
  qtyText: string;
  priceText: string;
  priceEntry?: string;
  struckPriceText?: string | null;
  optionsText?: string | null;
  totalText: string;
  baseQtyText?: string | null;
  warning?: string | null;
  canEditPrice: boolean;
  hasOptions: boolean;
}

export interface TotalRow {
  label: string;
  value: string;
  kind?: string;
}

export interface PromoEntry {
  id: string;
  name: string;
  amountText?: string | null;
  benefit?: string | null;
  blocked?: string | null;
  usable?: boolean;
}

export interface Choice {
  value: string;
  label: string;
}

export interface SplitRow {
  methodText?: string;
  label?: string;
  amountText: string;
}

export interface PaymentView {
  methods: Choice[];
  accounts: { id: string; name: string }[];
  accountLabel?: string;
  amountLabel: string;
  amountText: string;
  amountPlaceholder?: string | null;
  notes: { value: number; label: string }[];
  changeLabel?: string | null;
  changeText?: string | null;
  hints: string[];
  splits: SplitRow[];
  splitTitle?: string;
  sisaText?: string | null;
  paidInFull: boolean | string;
  canSplit: boolean;
}

export interface OrderView {
  label?: string;
  description?: string;
  customerRequired?: string | null;
  promiseLabel?: string;
  promiseHint?: string;
  dpWarning?: string | null;
}

export interface CustomerView {
  label?: string;
  chipText?: string | null;
  initial?: string;
  name?: string;
  isNew?: boolean;
  badge?: string | null;
  phoneText?: string;
}

export interface AgentChoice {
  id: string;
  name: string;
  code?: string | null;
  tierText?: string | null;
}

export interface Quote {
  lines: QuoteLine[];
  unitCount: number | string;
  unitCountText?: string;
  totals: TotalRow[];
  promos: { applied: PromoEntry[]; available: PromoEntry[]; summary: string; manageLink?: { label: string; to: string } | null };
  discount: { allowed: boolean; note?: string | null; shownText?: string | null; error?: string | null };
  payment: PaymentView;
  order: OrderView;
  backdate: { allowed: boolean; hint?: string | null; label?: string };
  save: { label: string; totalText: string; enabled: boolean; title?: string | null };
  customer: CustomerView;
  agents?: AgentChoice[] | null;
  agentText?: string | null;
  billButton: string;
  fromBillText?: string | null;
  emptyText?: string | null;
  emptyHint?: string | null;
  drawer?: { shown: boolean } | null;
}

export interface SaveAnswer {
  ok: boolean;
  saleId?: string;
  nota?: string;
  toast?: TillToast;
  celebrate?: boolean;
  cart?: Cart;
  print?: { status?: string; message?: string; error?: string; drawerError?: string } | null;
  needsPassword?: { saleId: string; amount: number; title: string; text: string; hint?: string };
}

export interface OpenBill {
  id: string;
  label: string;
  line: string;
  amountText: string;
}

export interface CustomerHit {
  id: string;
  name: string;
  phone: string | null;
}
