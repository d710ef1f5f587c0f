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
  | { kind: 'search'; text: string }
  | { kind: 'category'; categoryId: string | null }
  | { kind: 'include-empty'; on: boolean }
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
  state: 'ok' | 'failed' | 'empty' | 'nomatch';
  title?: string;
  text?: string;
  link?: { label: string; to: string } | null;
  categories: { id: string; name: string }[];
  cards: GridCard[];
  allLabel?: string;
  includeEmptyLabel?: string;
  searchPlaceholder?: string;
}

export interface SheetOption {
  id: string;
  name: string;
  priceText: string;
  chosen: boolean;
  disabled: boolean;
}

export interface SheetView {
  // Which item and unit the sheet is for, and the line when the sheet edits one.
  itemId?: string;
  unitId?: string;
  key?: string;
  optionIds?: string[];
  editing?: boolean;
  title: string;
  empty?: string | null;
  groups: { id: string; name: string; kindText: string; ruleText: string; options: SheetOption[] }[];
  valid: boolean;
  hint?: string | null;
  confirmLabel: string;
  footerPrice: { label: string; value: string };
  footerBreakdown?: string | null;
}

export interface QuoteLine {
  key: string;
  name: string;
  unitName: string;
  // The units to choose from; empty when the item has one.
  units: { id: string; name: string }[];
  qtyText: string;
  priceText: string;
  struckPriceText?: string;
  optionsText?: string;
  totalText: string;
  baseQtyText?: string;
  warning?: string;
  canEditPrice: boolean;
  hasOptions: boolean;
}

export interface TotalRow {
  label: string;
  value: string;
  kind: string;
}

export interface PromoEntry {
  promoId: string;
  name: string;
  amountText: string;
  blockedText?: string;
}

export interface PaymentView {
  methods: { value: string; label: string; chosen: boolean }[];
  accountsLabel: string;
  accounts: { id: string; name: string; chosen: boolean }[];
  amountLabel: string;
  amountText: string;
  // The cash buttons in order: "Uang pas", the notes, "Ulang".
  notes: { label: string; value: number | 'PAS' | 'ULANG' }[];
  canSplit: boolean;
  splitLabel: string;
  changeLabel?: string;
  changeText?: string;
  hints: string[];
  splits: { index: number; label: string; amountText: string }[];
  splitsTitle?: string;
  sisaLabel?: string;
  sisaText?: string;
  paidInFull: boolean;
  paidInFullText?: string;
}

export interface OrderView {
  on: boolean;
  label: string;
  hint: string;
  promiseLabel: string;
  promiseDate: string;
  promiseHint: string;
  customerText?: string;
  minDpText?: string;
}

export interface CustomerView {
  boxLabel: string;
  chip?: { initial: string; name: string; isNew: boolean; newText: string; phoneText: string; changeLabel: string };
}

export interface AgentChoice {
  customerId: string;
  name: string;
  code: string;
  tierText: string;
  chosen: boolean;
}

export interface Quote {
  lines: QuoteLine[];
  unitCount: string;
  totals: TotalRow[];
  promos: { applied: PromoEntry[]; available: PromoEntry[]; summary: string; manageLink?: { label: string; to: string } };
  discount: { allowed: boolean; mode: DiscountMode; text: string; note?: string; amountText?: string; shownText?: string };
  payment: PaymentView;
  order: OrderView;
  backdate: { allowed: boolean; label?: string; date?: string; hint?: string };
  save: { label: string; totalText: string; enabled: boolean; title?: string };
  customer: CustomerView;
  agents?: { label: string; list: AgentChoice[] };
  billButton: string;
  fromBillText?: string;
  emptyText?: { title: string; text: string };
  panel: Panel;
}

// What the screen runs after a sale: the struk or the drawer, by the shop's settings.
export interface AfterSale {
  command: 'print_after_sale' | 'drawer_after_sale';
  args: Record<string, unknown>;
}

export interface SaveAnswer {
  ok: boolean;
  saleId?: string;
  nota?: string;
  toast?: TillToast;
  celebrate?: boolean;
  cart?: Cart;
  print?: AfterSale | null;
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
