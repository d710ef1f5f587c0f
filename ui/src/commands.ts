// Every bridge command the screens call, typed once: its arguments and its answer. A call through
// `call` is checked against this table, so a misspelt command or argument fails the type check.
//
//   const snap = await call('session_state');
//   const read = await call('entry_read', { kind: 'money', text: '1.500' });
import { invoke } from './bridge';
import type { SessionSnapshot } from './lib/session';
import type * as Kasir from './screens/kasir/types';
import type * as Pelanggan from './screens/pelanggan/types';
import type * as Pengaturan from './screens/pengaturan/types';
import type * as Kas from './screens/kas/types';
import type { DesktopUpdate } from './lib/updater';
import type { OutboxNews } from './sync/outbox';
import type { SyncChipData } from './sync/SyncChip';
import type { SyncQueueAnswer } from './sync/SyncQueueSheet';

export type Tema = 'terang' | 'gelap' | 'sistem';

// The sale-celebration preferences of this device.
export interface Rayakan {
  animasi: boolean;
  suara: boolean;
}

export interface AppInfo {
  productName: string;
  version: string;
  platform: string;
  today: string;
}

export interface Membership {
  tenantId: string;
  name: string;
  role: string;
  active: boolean;
  demo: boolean;
}

// A typed number as the core reads it: the value, its canonical text, or the sentence saying why
// it cannot be read.
export interface EntryRead {
  value: number | null;
  text: string;
  error: string | null;
}

// What the signed-in user may open, as the core's permission check answers it.
export interface ShellGates {
  authenticated: boolean;
  owner: boolean;
  seeCost: boolean;
  // Route and dock keys ("/kasir", "/laporan/laba-rugi", "dock:/barang") the user may open.
  open: string[];
}

export interface ReadModelUpdate<T = unknown> {
  subscription: number;
  model: string;
  status: 'loading' | 'ready' | 'error';
  value?: T;
  error?: { message: string };
}

export interface ShopUser {
  id: string;
  name: string;
  displayName: string;
  email: string;
  roleId: string;
  role: string | null;
  roleLabel: string | null;
  status: 'AKTIF' | 'NONAKTIF' | 'DIUNDANG';
  statusLabel: string;
  lastSignInAt: string | null;
  lastSignInText: string;
  isSelf: boolean;
}

export interface RoleChoice {
  id: string;
  name: string;
  label: string;
}

export interface ShopRole extends RoleChoice {
  owner: boolean;
  system: boolean;
  policies: string[];
  members: number;
  summary: string;
  isOwn: boolean;
}

export interface PolicyGroup {
  module: string;
  label: string;
  policies: { key: string; name: string; hint: string | null }[];
}

export interface RoleTemplate {
  id: string;
  name: string;
  policies: string[];
}

export interface RolesAnswer {
  roles: ShopRole[];
  modules: PolicyGroup[];
  templates: RoleTemplate[];
  // The keys the user may grant; null for the owner (every key).
  held: string[] | null;
  owner: boolean;
  canCreate: boolean;
  canDelete: boolean;
  canEdit: boolean;
}

export type UpdateAction = 'updater' | 'link' | 'reload';

export interface GateView {
  blocking: 'update-required' | 'frozen' | null;
  outbox: string;
  updateRequired: {
    title: string;
    message: string;
    versions: string;
    releaseNotesUrl: string | null;
    downloadUrl: string | null;
    action: UpdateAction;
  } | null;
  frozen: { title: string; body: string } | null;
  updateAvailable: {
    title: string;
    version: string | null;
    note: string;
    downloadUrl: string | null;
    releaseNotesUrl: string | null;
    action: UpdateAction;
  } | null;
}

type Args = Record<string, unknown>;
type None = Record<string, never>;
type Message = { message: string };

export type DrawerMode = 'off' | 'tunai' | 'selalu';

// A receipt printer saved on this device, with the core's texts for it.
export interface SavedPrinter {
  address: string;
  name: string;
  displayName: string;
  description: string;
  transport: string;
  // The queue of a system printer; the port and speed of a serial one.
  queue?: string;
  path?: string;
  baud?: number;
  otomatis: boolean;
  columns: number | null;
  drawer: DrawerMode;
  drawerPin: number;
}

export interface PrinterState {
  printers: SavedPrinter[];
  active: string | null;
  drawerPrinter: string | null;
  paper: string;
  testPaper: string;
  defaultColumns: number;
  transports: string[];
  bridgeAvailable: boolean;
  sheetPrintAvailable: boolean;
}

export interface PrinterSources {
  // A saved queue or port the computer no longer shows carries its note.
  systemPrinters: { name: string; isDefault: boolean; note?: string }[];
  serialPorts: { path: string; label: string; note?: string }[];
  systemError: string | null;
  serialError: string | null;
}

export interface CommandMap {
  app_info: [None, AppInfo];
  is_uuid: [{ text: string }, boolean];
  entry_read: [{ kind: 'money' | 'qty'; text: string; allowNegative?: boolean }, EntryRead];
  shell_gates: [None, ShellGates];
  gate_view: [None, GateView];
  gate_config_refresh: [None, { loaded: boolean }];
  tema_get: [None, { tema: Tema }];
  prefs_get: [{ key: string }, { value: string | null }];
  prefs_set: [{ key: string; value: string }, { saved: boolean }];
  telemetry_error: [{ message: string; details?: Record<string, unknown> }, None];
  rayakan_get: [None, Rayakan];
  rayakan_set: [Partial<Rayakan>, Rayakan];
  read_model_subscribe: [{ model: string; args?: Args }, { subscription: number }];
  read_model_unsubscribe: [{ subscription: number }, None];
  session_state: [None, SessionSnapshot];
  session_refresh: [None, SessionSnapshot];
  session_window_focus: [None, unknown];
  sign_in: [{ email: string; password: string; deviceName: string; userAgent: string }, SessionSnapshot];
  sign_up: [
    { name: string; email: string; password: string; tokoName: string; phone: string; userAgent: string },
    SessionSnapshot,
  ];
  sign_out: [None, SessionSnapshot];
  switch_toko: [{ tenantId: string }, SessionSnapshot];
  grace_notice_dismiss: [None, SessionSnapshot];
  list_memberships: [None, { memberships: Membership[] }];
  create_toko: [{ name: string }, unknown];
  resend_verification: [None, unknown];
  verify_email: [{ token: string }, { email?: string; already?: boolean }];
  request_password_reset: [{ email: string }, unknown];
  set_password_with_token: [{ token: string; password: string }, { email?: string }];
  sync_summary: [None, OutboxNews];
  sync_badge: [{ recordId: string | null; saleId: string | null }, SyncChipData | null];
  sync_queue: [{ recordId?: string }, SyncQueueAnswer];
  sync_retry: [{ recordId: string }, Message];
  sync_discard: [{ recordId: string }, Message];
  sync_retry_all: [None, Message & { count: number }];
  sync_event: [{ type: string }, unknown];
  users_list: [None, { users: ShopUser[]; roles: RoleChoice[]; canInvite: boolean; canUpdate: boolean }];
  user_invite: [{ email: string; name: string; password: string; roleId: string }, ShopUser];
  user_update: [
    { id: string; name?: string; roleId?: string; password?: string; status?: 'AKTIF' | 'NONAKTIF' },
    ShopUser,
  ];
  user_remove: [{ id: string }, { ok: boolean }];
  roles_list: [None, RolesAnswer];
  role_create: [{ name: string; templateId: string | null }, ShopRole];
  role_delete: [{ id: string }, { ok: boolean }];
  role_policies_set: [{ id: string; policies: string[] }, ShopRole];
  role_template_apply: [{ id: string; templateId: string }, ShopRole];
  promo_page: [{ query: object }, PromoPage];
  promo_draft: [{ id?: string; copy?: boolean }, PromoDraft];
  promo_check: [{ draft: PromoDraft }, { problems: Record<string, string>; summary: string; benefit: string }];
  promo_save: [{ id?: string; draft: PromoDraft }, { id: string; toast: string }];
  promo_set_active: [{ id: string; isActive: boolean }, { toast: string }];
  promo_delete: [{ id: string }, Record<string, never>];
  customer_page: [None, { canCreate: boolean; canUpdate: boolean; canDelete: boolean }];
  customer_form: [{ id?: string }, Pelanggan.CustomerForm];
  customer_check: [{ id?: string; draft: Pelanggan.CustomerFields }, Pelanggan.CustomerCheck];
  customer_save: [{ id?: string; draft: Pelanggan.CustomerFields }, { id: string; toast: string; queued: boolean }];
  customer_set_active: [{ ids: string[]; active: boolean }, { toast: string; hint?: string }];
  customer_delete: [{ ids: string[] }, { toast: string }];
  customer_lifetime: [{ id: string }, Pelanggan.CustomerLifetime];
  customer_categories_view: [None, { categories: Pelanggan.CustomerCategory[]; canManage: boolean }];
  customer_category_save: [{ id?: string; name: string }, unknown];
  customer_category_delete: [{ id: string }, unknown];
  kas_page: [{ query: Kas.KasQuery }, Kas.KasPage];
  kas_recap: [{ forCount?: boolean; deviceOnly?: boolean }, Kas.KasRecap];
  kas_count_check: [{ countedCash: number | null; expected: number }, { selisih: number | null; text: string | null }];
  kas_count_save: [{ countedCash: number; note: string }, { toast: string }];
  kas_entry_form: [{ kind?: string; categoryId?: string; id?: string }, Kas.KasEntryForm];
  kas_entry_save: [{ id?: string; kind: string; amount: number | null; note: string; categoryId: string }, { toast: string }];
  kas_entry_delete: [{ id: string }, { toast: string }];
  kas_category_save: [{ id?: string; direction: string; jenis: string; name: string }, { id: string }];
  kas_category_delete: [{ id: string }, Record<string, never>];
  settings_view: [{ printerBridge?: boolean }, Pengaturan.SettingsViewAnswer];
  settings_kasir_examples: [{ kasir: Pengaturan.KasirPrefs }, Pengaturan.KasirExamples];
  settings_save: [{ group: 'profil' | 'struk' | 'label' | 'kasir'; draft: unknown }, { sent: boolean }];
  settings_struk_preview: [
    { struk: Pengaturan.StrukSettings; profile?: Pengaturan.TokoProfile; tokoName?: string },
    Pengaturan.StrukPreviewAnswer,
  ];
  toko_identity_save: [{ name: string; prefix: string; format?: string | null }, { sent: boolean }];
  discount_password_set: [{ password: string }, unknown];
  discount_password_remove: [None, unknown];
  logo_upload: [{ type: string; data: string }, { logoUrl: string | null }];
  logo_remove: [None, unknown];
  logo_cache_refresh: [None, unknown];
  payment_accounts_view: [
    None,
    { accounts: Pengaturan.PaymentAccountRow[]; methods: { value: string; label: string }[]; canManage: boolean; cashNote: string },
  ];
  payment_account_save: [{ id?: string; method: string; name: string; detail: string; active: boolean }, unknown];
  payment_account_delete: [{ id: string }, unknown];
  devices_list: [None, { devices: Pengaturan.DeviceRow[]; canManage: boolean }];
  device_rename: [{ id: string; name: string }, unknown];
  device_revoke: [{ id: string }, unknown];
  device_restore: [{ id: string }, unknown];
  nota_example: [{ prefix: string; format?: string | null }, { nota: string | null; problem: string | null }];
  nota_presets: [
    { prefix?: string },
    { presets: { format: string; isDefault: boolean; example: string }[]; tokens: { token: string; hint: string }[]; default: string },
  ];
  nota_format_check: [{ format: string | null }, { format: string | null; problem: string | null }];
  printer_state: [None, PrinterState];
  printer_sources: [None, PrinterSources];
  printer_pick: [
    { adding?: boolean; address?: string; queue?: string; path?: string; baud?: number; lan?: string; name?: string },
    PrinterState,
  ];
  printer_choose: [{ address: string }, PrinterState];
  printer_update: [
    { address: string; otomatis?: boolean; columns?: number; drawer?: DrawerMode; drawerPin?: number },
    PrinterState,
  ];
  printer_remove: [{ address: string }, PrinterState];
  printer_test_page: [{ address?: string }, Message];
  printer_test_drawer: [{ address?: string }, Message];
  till_new: [None, { cart: Kasir.Cart }];
  till_grid: [{ search?: string; categoryId?: string | null; includeEmpty?: boolean }, Kasir.GridView];
  till_edit: [
    { cart: Kasir.Cart; op: Kasir.TillOp },
    { cart: Kasir.Cart; sheet?: Kasir.SheetView | null; toast?: Kasir.TillToast | null; quote?: Kasir.Quote },
  ];
  till_sheet: [
    { itemId: string; unitId?: string; optionIds?: string[]; editing?: boolean; pick?: string },
    Kasir.SheetView,
  ];
  till_quote: [{ cart: Kasir.Cart }, Kasir.Quote];
  till_save: [{ cart: Kasir.Cart; approvedSaleId?: string }, Kasir.SaveAnswer];
  till_discount_approve: [{ saleId: string; amount: number; password: string }, { ok: boolean; message?: string }];
  till_draft_store: [{ cart: Kasir.Cart }, unknown];
  till_draft_restore: [None, { cart: Kasir.Cart | null; toasts?: Kasir.TillToast[] }];
  open_bill_list: [None, { bills: Kasir.OpenBill[] }];
  open_bill_save: [{ cart: Kasir.Cart; label: string }, { toast: Kasir.TillToast; cart: Kasir.Cart }];
  open_bill_open: [{ id: string; cart: Kasir.Cart }, { cart: Kasir.Cart; toasts?: Kasir.TillToast[] }];
  open_bill_delete: [{ id: string }, { toast: Kasir.TillToast }];
  open_bill_label: [{ cart: Kasir.Cart }, { suggested: string }];
  customer_search: [{ query?: string; limit?: number }, Kasir.CustomerHit[]];
  drawer_open_manual: [None, Message];
  print_sale_struk: [{ saleId: string; change?: number; paper?: string; address?: string }, Message];
  print_after_sale: [
    { saleId: string; change?: number },
    { status: 'printed' | 'dialog' | 'cleared'; message?: string; error?: string; drawerError?: string; changeText?: string },
  ];
  drawer_after_sale: [{ saleId: string }, { opened: boolean; error?: string }];
  'plugin:updater|check': [None, DesktopUpdate | null];
  'plugin:updater|download_and_install': [{ rid: number; onEvent: number }, unknown];
}

export type Command = keyof CommandMap;

// ---- promotions ------------------------------------------------------------------------------

export interface Choice {
  value: string;
  label: string;
}

export interface PromoCard {
  id: string;
  name: string;
  type: 'BASKET_DISCOUNT' | 'ITEM_DISCOUNT' | 'BUNDLE';
  typeLabel: string;
  benefit: string;
  memberLabel: string | null;
  status: 'AKTIF' | 'TERJADWAL' | 'BERAKHIR' | 'NONAKTIF';
  statusLabel: string;
  isActive: boolean;
  summary: string;
  periode: string;
  sisa: string;
  usage: string;
}

export interface PromoPage {
  tiles: { label: string; value: string; hint: string }[];
  cards: PromoCard[];
  canWrite: boolean;
  writeReason: string | null;
  offlineReason: string;
  choices: {
    categories: { id: string; name: string }[];
    brands: { id: string; name: string; categoryId: string }[];
    customerCategories: { id: string; name: string }[];
    items: { id: string; name: string }[];
    types: (Choice & { hint: string })[];
    bundleModes: Choice[];
    statuses: Choice[];
  };
}

export interface PromoDraftLine {
  mode: 'BARANG' | 'KATEGORI';
  itemIds: string[];
  categoryId: string;
  brandId: string;
  minQty: number | string | null;
  isFree: boolean;
}

// Figures are sent as typed; the core reads them.
export interface PromoDraft {
  name: string;
  description: string;
  type: 'BASKET_DISCOUNT' | 'ITEM_DISCOUNT' | 'BUNDLE';
  benefit: 'PERSEN' | 'RUPIAH';
  value: number | string | null;
  minTotal: number | string | null;
  bundleMode: 'FIXED_PRICE' | 'PERCENT' | 'AMOUNT' | 'FREE_ITEMS';
  startDay: string;
  endDay: string;
  customerCategoryId: string;
  memberOnly: boolean;
  isActive: boolean;
  lines: PromoDraftLine[];
}
export type ArgsOf<C extends Command> = CommandMap[C][0];
export type AnswerOf<C extends Command> = CommandMap[C][1];

export function call<C extends Command>(
  cmd: C,
  ...args: ArgsOf<C> extends None ? [] : [ArgsOf<C>]
): Promise<AnswerOf<C>> {
  return invoke<AnswerOf<C>>(cmd, (args[0] ?? {}) as Args);
}
