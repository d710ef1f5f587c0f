// Bridge commands of the cashier screen. The till is stateless here: the screen holds the cart
// (plain JSON, below) and sends it with every command; the core answers a new cart and/or a
// view in which every text is already built. The screen holds no rule.
//
// The cart:
//   { lines: [{key, itemId, unitId, qty, price, priceOverridden, optionIds, memo}],
//     customer: null | {mode: "existing", customerId} | {mode: "new", name, phone},
//     agentCustomerId, discount: {mode: "RP"|"PERSEN", text}, promoIds, declinedPromoIds,
//     payment: {method, accountId, entered: null|"50000", splits: [{method, accountId, amount}]},
//     order: {on, promiseDate}, backdate: null|"2026-12-10", fromBill: null|{id, label, createdAt},
//     panel: "KERANJANG"|"PEMBAYARAN", search, categoryId, includeEmpty }
//
//   till_new   {}                              -> {cart}
//   till_grid  {search?, categoryId?, includeEmpty?}
//              -> {state: "ok"|"failed"|"empty"|"nomatch", title?, text?, link?: {label, to},
//                  categories: [{id, name}], cards: [{itemId, name, subtitle, photoUrl?,
//                  priceText, unitsText?, optionsText?, badge?: {kind, text, low}, disabled}],
//                  moreText?}   the first 200 cards; moreText says how many more matched
//   till_edit  {cart, op, salesWindow?}        -> {cart, quote, sheet?, toast?}; ops:
//              add {itemId} · scan {text} · step {key, delta} · qty {key, text} ·
//              unit {key, unitId} · options {key?|itemId, unitId?, optionIds} · price {key, text}
//              · remove {key} · customer {customer} · agent {agentCustomerId} ·
//              discount {mode, text} · promo-add {id} · promo-remove {id} · method {method} ·
//              account {accountId} · entered {text} · note {value: 100..100000|"PAS"|"ULANG"} ·
//              split · split-remove {index} · order {on} · promise {date} · backdate {date|null}
//              · panel {panel} · search {text} · category {categoryId} · include-empty {on} · clear
//              A refused op answers the unchanged cart with toast {kind: "error", title}.
//   till_sheet {itemId, unitId?, optionIds?, editing?, pick?}
//              -> {title, empty?, optionIds, groups: [{id, name, kindText, ruleText, options:
//                  [{id, name, priceText, chosen, disabled}]}], valid, hint?, confirmLabel,
//                  footerPrice, footerBreakdown?}
//   till_quote {cart, salesWindow?}            -> the cart's view (see tillQuoteView)
//   till_save  {cart, approvedSaleId?, salesWindow?}
//              -> {ok: true, saleId, nota, toast: {title, text?, durationMs}, celebrate, cart,
//                  print: {command: "print_after_sale"|"drawer_after_sale", args}}
//               | {ok: false, toast} | {ok: false, needsPassword: {saleId, amount, title, text,
//                  hint}}
//   till_discount_approve {saleId, amount, password} -> {ok: true} | {ok: false, message}
//   till_draft_store {cart}                    -> {}   (an empty cart removes the draft)
//   till_draft_restore {}                      -> {cart|null, toasts: [...]}
//   open_bill_list / open_bill_label / open_bill_save / open_bill_open / open_bill_delete: see
//   open_bill_commands.cpp.
// till_save answers `print` for the UI to run the named existing command with its args.
// The save recomputes every figure from the cart and the replica, never from amounts the screen
// sent, and re-checks every permission it relies on before it writes.
#include <map>
#include <mutex>

#include "core/api/api_error.h"
#include "core/api/token.h"
#include "core/app/app.h"
#include "core/app/server_commands.h"
#include "core/app/till_env.h"
#include "core/app/write_permission.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/ids.h"
#include "core/domain/json_fields.h"
#include "core/domain/nota_format.h"
#include "core/domain/text.h"
#include "core/domain/till_bill.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "core/prefs/meta_store.h"
#include "core/replica/schema.h"
#include "core/search/replica_search.h"

namespace dravona {

namespace {

// Prefix for the worker failure logs of till_save and till_discount_approve, and for the syncLog
// lines written when a sale or an open-bill removal fails.
constexpr char LOG_AREA[] = "[kasir]";
// A grid past this many cards is slow to draw and no help to a cashier: the rest is found by
// typing or scanning.
constexpr size_t GRID_CARD_LIMIT = 200;

// State shared by every till command; registerTillCommands builds one instance and hands it to
// each handler. The approvals map has a mutex because tillSaveNow and tillDiscountApproveNow run
// through onWorker, while the catalog cache is only read by handlers that run directly.
struct TillCommands {
  explicit TillCommands(AppServices& s) : services(s) {}
  // Held by reference, so the AppServices must outlive this object.
  AppServices& services;
  // Built on the first non-blank grid search and rebuilt by searcher() whenever the open replica
  // changes.
  std::unique_ptr<ReplicaSearch> search;
  TillCatalogCache catalog;  // used on the core loop only
  // Discount approvals the server granted on this device: sale id -> amount.
  std::mutex approvalsMu;
  // An entry is added by tillDiscountApproveNow once the server accepts the password. tillSaveNow
  // uses it only when both the sale id and the amount match, and erases it after the sale is
  // written.
  std::map<std::string, int64_t> approvals;

  // The cached searcher is compared with the replica by pointer. On the first call, or after
  // another shop's replica is opened, a new searcher is made, so search hits always come from the
  // replica the grid reads.
  ReplicaSearch& searcher(const std::shared_ptr<ReplicaDB>& db) {
    if (!search || search->db() != db) search = std::make_unique<ReplicaSearch>(db);
    return *search;
  }
};

// The toast shape used for a refused till_edit op and, through refused(), for every refused save.
json errorToast(const std::string& title) { return {{"kind", "error"}, {"title", title}}; }

std::string today(const AppServices& s) { return todayISO(s.ctx.clock); }

// A fresh cart uses the shop's default payment method and a promise date DEFAULT_PROMISE_DAYS
// after today, as addDays counts it. It is used by till_new, the "clear" op, the answer after a
// save, and as the base a restored draft is laid over.
TillCart newCart(const AppServices& s, ReplicaDB& db) {
  TokoSettings st = tillSettingsOf(db);
  return freshCart(st.kasir.defaultPaymentMethod, addDays(today(s), DEFAULT_PROMISE_DAYS));
}

// ---- till_new, till_grid ----------------------------------------------------------------------

json tillNew(TillCommands& t, const json&) {
  auto db = t.services.requireOpenReplica();
  return {{"cart", toJson(newCart(t.services, *db))}};
}

// An item without a shelf quantity always gets the service badge, even when stock display is off.
// With stock display off, a stocked item gets null, which cardOf leaves out. "low" means at most 3
// * QTY_SCALE in the milli field.
json badgeOf(const TillItem& item, bool showStock) {
  auto low = [](Qty q) { return q.milli <= 3 * QTY_SCALE; };
  if (!item.shelf) return {{"kind", "jasa"}, {"text", "Jasa"}, {"low", false}};
  if (!showStock) return json();
  Qty q = *item.shelf;
  if (q.milli <= 0) return {{"kind", "habis"}, {"text", "Habis"}, {"low", true}};
  if (item.composite) return {{"kind", "bisa"}, {"text", "Bisa " + formatQty(q)}, {"low", low(q)}};
  std::string text = "Stok " + formatQty(q);
  // Reserved stock is appended only when some is held, for example "Stok 10 · 2 dipesan".
  if (item.reserved.milli > 0) text += " \xC2\xB7 " + formatQty(item.reserved) + " dipesan";
  return {{"kind", "stok"}, {"text", text}, {"low", low(q)}};
}

// A card with no base unit gets an empty priceText. A card is disabled when the item has no units
// at all, because there is nothing to add to the cart. A blank brand or category is shown as a
// dash.
json cardOf(const TillItem& item, bool showStock) {
  const ItemUnit* base = item.baseUnit();
  std::string brand = item.brandName.empty() ? "\xE2\x80\x94" : item.brandName;
  std::string category = item.categoryName.empty() ? "\xE2\x80\x94" : item.categoryName;
  json card = {{"itemId", item.item.id},
               {"name", item.item.name},
               {"subtitle", brand + " \xC2\xB7 " + category},
               {"priceText", base ? formatIDR(base->sellPrice) + "/" + base->name : std::string()},
               {"disabled", item.units.empty()}};
  if (!item.photoUrl.empty()) card["photoUrl"] = item.photoUrl;
  if (item.units.size() > 1) card["unitsText"] = std::to_string(item.units.size()) + " satuan";
  // A required group takes precedence over the count of optional groups. An item with two optional
  // groups and no required one reads "2 tambahan".
  if (item.hasRequiredGroup()) {
    card["optionsText"] = "Pilih varian";
  } else if (!item.groups.empty()) {
    card["optionsText"] = std::to_string(item.groups.size()) + " tambahan";
  }
  if (json badge = badgeOf(item, showStock); !badge.is_null()) card["badge"] = badge;
  return card;
}

// The answer has four states. "failed" means the replica or catalog could not be loaded. "empty"
// means the catalog has no sellable item. "nomatch" means the filters left no card. "ok" means at
// least one card is shown.
json tillGrid(TillCommands& t, const json& a) {
  AppServices& s = t.services;
  std::shared_ptr<ReplicaDB> db;
  std::shared_ptr<const TillCatalog> shared;  // kept alive while the search may refresh
  // Every exception becomes a "failed" answer instead of a command error. The categories and cards
  // arrays are still present, so the screen can draw its usual layout.
  try {
    db = s.requireOpenReplica();
    shared = t.catalog.share(db);
  } catch (const std::exception& e) {
    return {{"state", "failed"},
            {"text", "Katalog gagal dimuat di perangkat ini."},
            {"categories", json::array()},
            {"cards", json::array()}};
  }
  const TillCatalog& cat = *shared;
  json categories = json::array();
  for (const auto& [id, name] : cat.categories) categories.push_back({{"id", id}, {"name", name}});
  // This checks the whole catalog, not the filtered list. "empty" therefore means the shop has
  // nothing to sell, while a search or category with no result gives "nomatch".
  bool anyItem = std::any_of(cat.items.begin(), cat.items.end(),
                             [](const auto& kv) { return kv.second.sellable; });
  if (!anyItem) {
    json out = {{"state", "empty"}, {"categories", categories}, {"cards", json::array()}};
    // Only users who may create items get the link to the items page. Everyone else is told to ask
    // the owner.
    if (can(currentSubject(s), {.key = "item:list:create"})) {
      out["text"] = "Belum ada barang. Tambahkan di halaman Barang dulu.";
      out["link"] = {{"label", "Ke halaman Barang"}, {"to", "/barang"}};
    } else {
      out["text"] = "Belum ada barang. Minta pemilik toko menambahkannya di halaman Barang.";
    }
    return out;
  }
  const std::string search = textArg(a, "search");
  const std::string categoryId = textArg(a, "categoryId");
  const bool includeEmpty = flagArg(a, "includeEmpty", false);
  // The stock-display setting is read from the replica on every call, so a change applies on the
  // next grid.
  const bool showStock = tillSettingsOf(*db).kasir.showStock;
  json cards = json::array();
  size_t matched = 0;
  // Filters run in this order: unknown or unsellable, wrong category, then zero or negative stock
  // unless includeEmpty is set. Items without a shelf quantity are never hidden by the stock
  // filter. Every passing item is counted, but only the first GRID_CARD_LIMIT become cards.
  auto consider = [&](const std::string& id) {
    const TillItem* item = cat.find(id);
    if (!item || !item->sellable) return;
    if (!categoryId.empty() && item->categoryId != categoryId) return;
    if (!includeEmpty && item->shelf && item->shelf->milli <= 0) return;
    if (++matched <= GRID_CARD_LIMIT) cards.push_back(cardOf(*item, showStock));
  };
  // A search of blanks only uses the catalog's own order. Otherwise the searcher's hit order is
  // used, and the category and empty-stock filters still apply to the hits.
  if (std::string(trimBlanks(search)).empty()) {
    for (const auto& id : cat.order) consider(id);
  } else {
    for (const CatalogRow* r : t.searcher(db).containsCatalog(search)) consider(r->id);
  }
  json out = {{"state", cards.empty() ? "nomatch" : "ok"},
              {"categories", categories},
              {"allLabel", "Semua"},
              {"includeEmptyLabel", "Termasuk stok kosong"},
              {"searchPlaceholder", "Cari / scan barcode barang..."},
              {"cards", cards}};
  if (cards.empty()) out["text"] = "Tidak ada barang yang cocok.";
  // Example: 250 matches gives 200 cards and a text naming 200 of 250. The counts go through
  // formatQty as whole units so they use the same number formatting as quantities.
  if (matched > GRID_CARD_LIMIT) {
    out["moreText"] = "Menampilkan " +
                      formatQty(Qty::units(static_cast<int64_t>(GRID_CARD_LIMIT))) + " dari " +
                      formatQty(Qty::units(static_cast<int64_t>(matched))) +
                      " barang. Ketik nama atau scan barcode untuk yang lain.";
  }
  return out;
}

// ---- till_sheet -------------------------------------------------------------------------------

json sheetOf(const TillItem& item, const std::string& unitId, const std::vector<std::string>& ids,
             bool editing) {
  // An empty or unknown unitId falls back to the base unit. If the item has no base unit, the
  // sheet carries an empty unitId and a price of 0.
  const ItemUnit* unit = unitId.empty() ? item.baseUnit() : item.unit(unitId);
  if (!unit) unit = item.baseUnit();
  json sheet = {{"itemId", item.item.id},
                {"unitId", unit ? unit->id : std::string()},
                {"title", item.item.name},
                {"optionIds", ids},
                {"confirmLabel", editing ? "Simpan pilihan" : "Tambah ke keranjang"},
                {"editing", editing}};
  // The groups array, the validity check and the footer are still built for an item without
  // groups. Its groups array is simply empty.
  if (item.groups.empty()) sheet["empty"] = "Barang ini tidak punya pilihan.";
  json groups = json::array();
  int64_t surcharges = 0;
  for (const auto& g : item.groups) {
    // A maxPick below 1 is treated as a single choice. A group is required when minPick is at
    // least 1.
    const int64_t max = std::max<int64_t>(g.group.maxPick, 1);
    const bool required = g.group.minPick >= 1;
    int64_t chosen = 0;
    // Each occurrence in ids counts, so a repeated option id counts more than once toward this
    // group's total.
    for (const auto& o : g.options) chosen += std::count(ids.begin(), ids.end(), o.id);
    std::string rule;
    // Example: maxPick 3, minPick 2 and one option chosen gives "1/3 dipilih · pilih 1 lagi". A
    // single-choice group shows "pilih satu" or "maks. satu" with no count.
    if (max == 1) {
      rule = required ? "pilih satu" : "maks. satu";
    } else {
      rule = std::to_string(chosen) + "/" + std::to_string(max) + " dipilih";
      if (chosen < g.group.minPick) {
        rule += " \xC2\xB7 pilih " + std::to_string(g.group.minPick - chosen) + " lagi";
      }
    }
    json options = json::array();
    for (const auto& o : g.options) {
      bool isChosen = std::find(ids.begin(), ids.end(), o.id) != ids.end();
      // Surcharges add up the priceDelta of every chosen option across all groups. A delta of zero
      // or less is labelled "gratis".
      if (isChosen) surcharges += o.priceDelta;
      options.push_back({{"id", o.id},
                         {"name", o.name},
                         {"priceText", o.priceDelta > 0 ? "+" + formatIDR(o.priceDelta) : "gratis"},
                         {"chosen", isChosen},
                         {"disabled", !isChosen && max > 1 && chosen >= max}});
    }
    groups.push_back({{"id", g.group.id},
                      {"name", g.group.name},
                      {"kindText", required ? "Varian" : "Tambahan"},
                      {"ruleText", rule},
                      {"options", options}});
  }
  sheet["groups"] = groups;
  // valid and hint come only from validatePicks. The rule texts above are display only.
  PickCheck check = validatePicks(item.groups, ids);
  sheet["valid"] = check.valid();
  if (!check.valid()) sheet["hint"] = pickHint(check);
  // Example: a unit at 15000 with chosen options of +3000 and +2000 gives a footer of 20000 and a
  // breakdown of 15000 + 5000. The breakdown is left out when nothing is added.
  const int64_t price = unit ? unit->sellPrice : 0;
  sheet["footerPrice"] = {{"label", "Harga per " + (unit ? unit->name : std::string())},
                          {"value", formatIDR(price + surcharges)}};
  if (surcharges > 0) sheet["footerBreakdown"] = formatIDR(price) + " + " + formatIDR(surcharges);
  return sheet;
}

// Non-string entries in the list are dropped without error.
std::vector<std::string> idsArg(const json& a, const char* name) {
  std::vector<std::string> out;
  for (const auto& v : listArg(a, name)) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// Option ids that do not belong to the item are removed before the pick is toggled. The whole
// sheet is then rebuilt from the resulting ids on every tap.
json tillSheet(TillCommands& t, const json& a) {
  auto db = t.services.requireOpenReplica();
  const TillCatalog& cat = t.catalog.get(db);
  const TillItem* item = cat.find(requiredTextArg(a, "itemId", "Barang tidak ditemukan."));
  if (!item) throw UserError("Barang tidak ditemukan.");
  std::vector<std::string> ids = idsArg(a, "optionIds");
  std::erase_if(ids, [&](const std::string& id) { return !item->option(id, nullptr); });
  if (auto pick = optionalTextArg(a, "pick")) ids = togglePick(item->groups, ids, *pick);
  return sheetOf(*item, textArg(a, "unitId"), ids, flagArg(a, "editing", false));
}

// ---- till_edit ------------------------------------------------------------------------------

TillCustomer customerOf(const json& v) {
  // The customer is parsed by building a cart from only that field and reading it back, so the
  // cart parser's rules also apply to a customer sent with the op.
  TillCart probe = tillCartFromJson(json{{"customer", v}});
  return probe.customer;
}

// Money added to what was typed so far ("Uang pas" = what is still open).
void cashNote(TillCart& cart, const TillFigures& f, const json& value) {
  // "ULANG" clears the entered amount. "PAS" sets it to what is still open. A number must be one
  // of CASH_NOTES and is added to what was already entered: 20000 entered plus a 50000 note gives
  // "70000". A non-integer value counts as 0.
  if (value.is_string() && value.get<std::string>() == "ULANG") {
    cart.entered.reset();
    return;
  }
  if (value.is_string() && value.get<std::string>() == "PAS") {
    cart.entered = std::to_string(f.pay.remaining);
    return;
  }
  int64_t note = value.is_number_integer() ? value.get<int64_t>() : 0;
  if (std::find(std::begin(CASH_NOTES), std::end(CASH_NOTES), note) == std::end(CASH_NOTES))
    throw UserError("Pecahan uang tidak dikenal.");
  cart.entered = std::to_string(f.pay.entered + note);
}

// Switching method clears the entered amount. The current account, if any, is passed to
// defaultAccountFor as the preferred one. CASH always has no account, and so does a method for
// which no account is found.
void chooseMethod(TillCart& cart, const TillEnv& env, const std::string& method) {
  cart.method = method;
  cart.entered.reset();
  auto pick = defaultAccountFor(
      env.accounts, method,
      cart.accountId.empty() ? std::nullopt : std::optional<std::string>(cart.accountId));
  cart.accountId = method == "CASH" || !pick ? std::string() : pick->id;
}

// Applies one op; may answer a pilihan sheet instead of changing the cart.
std::optional<json> applyOp(TillCommands& t, ReplicaDB& db, TillCart& cart, const TillCatalog& cat,
                            const TillEnv& env, const json& op) {
  // Only "add" and a matched "scan" can return a sheet. Every other op changes the cart in place
  // and returns nothing. An unknown kind throws UserError, which tillEdit turns into a toast with
  // the cart unchanged.
  const std::string kind = textArg(op, "kind");
  const std::string key = textArg(op, "key");
  // A sellable item that has units and a required group opens its sheet with no picks instead of
  // being added. Everything else goes straight to addToCart with no options.
  auto addOrSheet = [&](const std::string& itemId,
                        const std::string& unitId) -> std::optional<json> {
    const TillItem* item = cat.find(itemId);
    if (item && item->sellable && !item->units.empty() && item->hasRequiredGroup()) {
      return sheetOf(*item, unitId, {}, false);
    }
    addToCart(cart, cat, itemId, unitId, {});
    return std::nullopt;
  };
  if (kind == "add")
    return addOrSheet(requiredTextArg(op, "itemId", "Barang tidak ditemukan."), "");
  if (kind == "scan") {
    std::string text = textArg(op, "text");
    // When no barcode matches, the scanned text becomes the grid search so name matches show. A
    // hit clears the search and adds the hit's own unit.
    auto hit = lookupBarcode(db, text);
    if (!hit) {
      cart.search = text;
      return std::nullopt;
    }
    cart.search.clear();
    return addOrSheet(textOr(hit->item, "id"), textOr(hit->unit, "id"));
  }
  if (kind == "step") {
    stepQty(cart, key, static_cast<int>(intArg(op, "delta")));
  } else if (kind == "qty") {
    typeQty(cart, key, textArg(op, "text"));
  } else if (kind == "unit") {
    changeUnit(cart, cat, key, textArg(op, "unitId"));
  } else if (kind == "options") {
    if (!key.empty()) {
      changeOptions(cart, cat, key, idsArg(op, "optionIds"));
    } else {
      addToCart(cart, cat, textArg(op, "itemId"), textArg(op, "unitId"), idsArg(op, "optionIds"));
    }
  } else if (kind == "price") {
    // A price override is refused here for a user without the key. tillEdit then rolls the cart
    // back and shows the refusal.
    requireWritePermission(t.services, {.key = "sale:line:update:price"});
    typePrice(cart, cat, key, textArg(op, "text"));
  } else if (kind == "remove") {
    removeLine(cart, key);
  } else if (kind == "customer") {
    pickCustomer(cart, customerOf(op.value("customer", json())));
  } else if (kind == "agent") {
    cart.agentCustomerId = textArg(op, "agentCustomerId");
  } else if (kind == "discount") {
    // Any mode other than "PERSEN" is read as a rupiah amount.
    typeDiscount(cart, textArg(op, "mode") == "PERSEN", textArg(op, "text"));
  } else if (kind == "promo-add") {
    addPromo(cart, textArg(op, "id"));
  } else if (kind == "promo-remove") {
    declinePromo(cart, textArg(op, "id"));
  } else if (kind == "method") {
    chooseMethod(cart, env, textArg(op, "method", "CASH"));
  } else if (kind == "account") {
    cart.accountId = textArg(op, "accountId");
  } else if (kind == "entered") {
    std::string text = textArg(op, "text");
    if (std::string(trimBlanks(text)).empty()) {
      cart.entered.reset();
    } else {
      cart.entered = text;
    }
  } else if (kind == "note") {
    // The note needs the current remaining and entered amounts, so the figures are computed from
    // the cart as it stands before the op.
    cashNote(cart, tillFigures(cat, cart, env), op.value("value", json()));
  } else if (kind == "split") {
    // When splitting is not allowed, the op is ignored with no toast. Otherwise the current
    // method, its account (empty for CASH) and the applied amount become one part, and the entered
    // amount is cleared for the next part.
    TillFigures f = tillFigures(cat, cart, env);
    if (!f.pay.canSplit) return std::nullopt;
    cart.splits.push_back(
        {cart.method, cart.method == "CASH" ? "" : cart.accountId, f.pay.applied});
    cart.entered.reset();
  } else if (kind == "split-remove") {
    // A negative or out-of-range index is ignored.
    int64_t i = intArg(op, "index");
    if (i >= 0 && static_cast<size_t>(i) < cart.splits.size())
      cart.splits.erase(cart.splits.begin() + i);
  } else if (kind == "order") {
    cart.order = flagArg(op, "on", false);
  } else if (kind == "promise") {
    std::string date = textArg(op, "date");
    // The promise date changes only when addDays can read the new date. Otherwise the previous
    // date stays.
    if (!addDays(date, 0).empty()) cart.promiseDate = date;
  } else if (kind == "backdate") {
    setBackdate(cart, textArg(op, "date"), env.today);
  } else if (kind == "panel") {
    // The payment panel is reachable only with at least one line. Any other request lands on the
    // cart panel.
    cart.panel =
        textArg(op, "panel") == "PEMBAYARAN" && !cart.lines.empty() ? "PEMBAYARAN" : "KERANJANG";
  } else if (kind == "search") {
    cart.search = textArg(op, "text");
  } else if (kind == "category") {
    cart.categoryId = textArg(op, "categoryId");
  } else if (kind == "include-empty") {
    cart.includeEmpty = flagArg(op, "on", false);
  } else if (kind == "clear") {
    // "clear" replaces the whole cart, including its search, category and panel, with a fresh one.
    cart = newCart(t.services, db);
  } else {
    throw UserError("Perintah kasir tidak dikenal.");
  }
  return std::nullopt;
}

// Only a UserError is caught: it restores the copy taken before the op and adds a toast. Any other
// exception fails the command. The environment is built again after the op because tillEnvOf reads
// the cart, and the op may have changed it, for example the customer or the backdate.
json tillEdit(TillCommands& t, const json& a) {
  auto db = t.services.requireOpenReplica();
  const TillCatalog& cat = t.catalog.get(db);
  TillCart cart = tillCartFromJson(a.value("cart", json()));
  TillEnv env = tillEnvOf(t.services, *db, cart, flagArg(a, "salesWindow", false));
  TillCart before = cart;
  json out;
  try {
    // When a sheet is returned, the cart comes back unchanged next to it.
    if (auto sheet = applyOp(t, *db, cart, cat, env, objectArg(a, "op"))) out["sheet"] = *sheet;
  } catch (const UserError& e) {
    cart = before;
    // The date picker resets to today after a refused nota date.
    if (textArg(a["op"], "kind") == "backdate") cart.backdate.clear();
    out["toast"] = errorToast(e.what());
  }
  out["cart"] = toJson(cart);
  // The quote of the new cart rides along: one round trip per scan instead of two.
  TillEnv now = tillEnvOf(t.services, *db, cart, flagArg(a, "salesWindow", false));
  // The quote is built from the final cart: the edited one, or the restored one after a refusal.
  out["quote"] = tillQuoteView(cat, cart, now, tillFigures(cat, cart, now));
  return out;
}

// ---- till_quote ---------------------------------------------------------------------------

json tillQuote(TillCommands& t, const json& a) {
  // A read-only quote. Unlike tillEdit, the cart is taken with objectArg.
  auto db = t.services.requireOpenReplica();
  const TillCatalog& cat = t.catalog.get(db);
  TillCart cart = tillCartFromJson(objectArg(a, "cart"));
  TillEnv env = tillEnvOf(t.services, *db, cart, flagArg(a, "salesWindow", false));
  return tillQuoteView(cat, cart, env, tillFigures(cat, cart, env));
}

// ---- till_save --------------------------------------------------------------------------------

const char* const NO_REPLICA = "Data toko belum siap di perangkat ini.";
const char* const NO_SESSION = "Sesi belum siap \xE2\x80\x94 muat ulang halaman.";
// A prefix: the concrete reason from notReadyReason, a NotaError or the settings check is appended
// to it.
const char* const NOT_READY = "Belum bisa mencetak nota \xE2\x80\x94 ";
const char* const SAVE_FAILED = "Transaksi gagal disimpan.";

// The answer shape for every refused save. Nothing has been written when it is returned.
json refused(const std::string& title) { return {{"ok", false}, {"toast", errorToast(title)}}; }

// The permissions the write relies on, checked again whatever the screen showed.
void requireSaleRights(const AppServices& s, const TillCart& cart, const json& draft) {
  // The keys come from what the draft asks for. A new customer also needs the customer-create key,
  // because the save creates that row in the same transaction.
  requireWritePermission(s, writePermissions(EventKind::SaleCreate, saleDraftAsks(draft)));
  if (cart.customer.mode == CustomerMode::NEW) {
    requireWritePermission(s, writePermissions(EventKind::CustomerCreate));
  }
}

// Why this device cannot number a sale yet, or nothing.
std::optional<std::string> notReadyReason(ReplicaDB& db) {
  // Two readiness checks: the device must have a slot, and the first tenantSettings row must carry
  // a non-empty notaPrefix.
  if (!getDeviceSlot(db)) {
    return std::string(
        "nota: this device has no slot \xE2\x80\x94 it must log in online once "
        "before it can sell");
  }
  std::vector<json> rows = db.all("tenantSettings");
  if (rows.empty() || textOr(rows.front(), "notaPrefix").empty()) {
    return std::string(SETTINGS_NOT_SYNCED_MESSAGE);
  }
  return std::nullopt;
}

// The read-only check reads the token each time the write calls it, not when the context is built.
OutboxContext outboxOf(const AppServices& s) {
  auto api = s.api;
  return {s.ctx.clock,
          [api] {
            auto token = api->tokens().get();
            return token && isReadOnlyToken(*token);
          },
          s.telemetrySink};
}

// With change due, the title shows the change and the text names the nota, for 8000 ms. Otherwise
// the nota line alone is the title. An underpaid sale gets "(DP)" appended.
json saveToast(const TillCart& cart, const TillFigures& f, const std::string& nota) {
  std::string text = std::string(cart.order ? "Pesanan " : "Transaksi ") + nota + " tersimpan";
  if (f.pay.underpaid) text += " (DP)";
  if (f.pay.change > 0) {
    return {{"kind", "success"},
            {"title", "Kembalian " + formatIDR(f.pay.change)},
            {"text", text},
            {"durationMs", 8000}};
  }
  return {{"kind", "success"}, {"title", text}};
}

// The checks run in this order: replica, session, non-empty cart, figures, saveRefusal, discount
// approval, permissions, readiness. Only then does the write happen. A refusal at any step returns
// before anything is written.
json tillSaveNow(TillCommands& t, const json& a) {
  AppServices& s = t.services;
  auto db = s.replicas->getOpenReplica();
  if (!db) return refused(NO_REPLICA);
  const std::string cashierId = signedInUserId(s);
  if (cashierId.empty()) return refused(NO_SESSION);
  TillCart cart = tillCartFromJson(a.value("cart", json()));
  if (cart.lines.empty()) return refused("Keranjang masih kosong.");
  // A freshly loaded catalog is used, not the shared cache, because this runs on a worker and the
  // cache is only used from the loop.
  TillCatalog cat = loadTillCatalog(*db);
  TillEnv env = tillEnvOf(s, *db, cart, flagArg(a, "salesWindow", false));
  TillFigures f = tillFigures(cat, cart, env);
  if (auto why = saveRefusal(cart, f)) return refused(*why);

  // A discount given with the shop's password needs the server's approval for this sale.
  std::string saleId;
  // Approval is needed only for a manual discount under a password role. The amount checked
  // includes rounding. If the cart's amount changed after approval (for example 10000 approved,
  // 12000 now), the entry does not match and a new password is asked.
  if (f.passwordRole && f.totals.manual > 0) {
    const int64_t amount = f.totals.manual + f.totals.rounding;
    std::string approved = textArg(a, "approvedSaleId");
    {
      std::lock_guard lock(t.approvalsMu);
      auto it = t.approvals.find(approved);
      if (!approved.empty() && it != t.approvals.end() && it->second == amount) saleId = approved;
    }
    // Offline, the sale is refused. Online, the screen gets a new sale id and the amount, sends
    // them with the password to till_discount_approve, then calls till_save again with
    // approvedSaleId.
    if (saleId.empty()) {
      if (!env.online) {
        return refused(
            "Perlu koneksi internet untuk diskon dengan kata sandi. Hapus diskonnya untuk "
            "menyimpan.");
      }
      return {{"ok", false},
              {"needsPassword",
               {{"saleId", newId()},
                {"amount", amount},
                {"title", "Kata sandi diskon"},
                {"text", "Diskon " + formatIDR(amount) + " perlu kata sandi"},
                {"hint",
                 "Minta atasan memasukkannya. Batal mengembalikan Anda ke pembayaran "
                 "tanpa menyimpan apa pun."},
                {"passwordLabel", "Kata sandi"},
                {"confirmLabel", "Simpan Nota"}}}};
    }
  }

  // The id generated for a new customer is used both for the customer row and for the sale draft,
  // so the two refer to each other.
  const std::string customerId = cart.customer.mode == CustomerMode::EXISTING
                                     ? cart.customer.customerId
                                 : cart.customer.mode == CustomerMode::NEW ? newId()
                                                                           : "";
  // saleId stays empty unless an approved id was matched. The draft receives it as given.
  json draft = saleDraftOf(cat, cart, env, f, {saleId, customerId, cashierId, s.ctx.clock.nowMs()});
  try {
    // A missing key becomes a refusal toast instead of a command error.
    requireSaleRights(s, cart, draft);
  } catch (const UserError& e) {
    return refused(e.what());
  }
  if (auto reason = notReadyReason(*db)) return refused(NOT_READY + *reason);

  // The new customer, the sale with its nota and outbox record, and the draft's removal: one
  // durable transaction, so a refused sale leaves no customer behind and a sold cart never
  // comes back after a crash.
  EnqueuedSale sale;
  try {
    OutboxContext outbox = outboxOf(s);
    // The customer is written before the sale so the sale can refer to it. The draft is cleared
    // inside the same durable write.
    db->write(
        [&] {
          if (cart.customer.mode == CustomerMode::NEW) {
            // Name and phone are trimmed, and a blank phone is stored as null.
            std::string phone(trimBlanks(cart.customer.phone));
            enqueueCustomer(outbox, *db,
                            {{"id", customerId},
                             {"name", std::string(trimBlanks(cart.customer.name))},
                             {"phone", phone.empty() ? json() : json(phone)}});
          }
          sale = enqueueSale(outbox, *db, draft);
          clearKasirDraft(*db);
        },
        Durability::Full);
  } catch (const NotaError& e) {
    return refused(NOT_READY + std::string(e.what()));
  } catch (const UserError& e) {
    if (std::string(e.what()) == SETTINGS_NOT_SYNCED_MESSAGE)
      return refused(NOT_READY + std::string(e.what()));
    syncLog(std::string(LOG_AREA) + " sale refused: " + e.what());
    return refused(SAVE_FAILED);
  } catch (const std::exception& e) {
    syncLog(std::string(LOG_AREA) + " sale failed: " + e.what());
    return refused(SAVE_FAILED);
  }
  // The approval is removed only after a successful write, so a failed write keeps it for a retry
  // with the same id.
  if (!saleId.empty()) {
    std::lock_guard lock(t.approvalsMu);
    t.approvals.erase(saleId);
  }
  // The open bill is removed in its own write after the sale. If that fails it is only logged, and
  // the sale stands.
  if (cart.fromBill.is_object()) {
    try {
      db->write([&] { db->remove(OPEN_BILLS_TABLE, textOr(cart.fromBill, "id")); });
    } catch (const std::exception& e) {
      syncLog(std::string(LOG_AREA) + " open bill not removed: " + e.what());
    }
  }
  // Marks the outbox as changed and asks the scheduler, on its loop, to push the new record.
  s.sync->outboxChanged();
  s.sync->onLoop([](SyncScheduler& sc) { sc.notifyPushed(); });

  const std::string newSaleId = textOr(sale.sale, "id");
  TokoSettings settings = tillSettingsOf(*db);
  // With auto-print on, the screen runs print_after_sale with the change amount. Otherwise it runs
  // only drawer_after_sale.
  json print = settings.kasir.autoPrint
                   ? json{{"command", "print_after_sale"},
                          {"args", {{"saleId", newSaleId}, {"change", f.pay.change}}}}
                   : json{{"command", "drawer_after_sale"}, {"args", {{"saleId", newSaleId}}}};
  return {{"ok", true},
          {"saleId", newSaleId},
          {"nota", sale.nota},
          {"toast", saveToast(cart, f, sale.nota)},
          {"celebrate", getRayakanPrefs(*db).animasi},
          {"cart", toJson(newCart(s, *db))},
          {"print", print}};
}

// The save runs on a worker and answers with whatever tillSaveNow returns.
void tillSave(TillCommands& t, const json& a, Reply reply) {
  onWorker(t.services.ctx, LOG_AREA, std::move(reply), [&t, a] { return tillSaveNow(t, a); });
}

// ---- the discount password ----------------------------------------------------------------------

json tillDiscountApproveNow(TillCommands& t, const json& a) {
  // Network and timeout errors become a "try again" message. Any other server error passes its
  // message through. A successful approval overwrites any earlier amount stored for the same sale
  // id.
  const std::string saleId = requiredTextArg(a, "saleId", "Nota untuk diskon ini tidak sah.");
  const int64_t amount = moneyArg(a, "amount");
  try {
    callServer(t.services, "/sales/discount-approval", "POST",
               json{{"saleId", saleId}, {"amount", amount}, {"password", textArg(a, "password")}});
  } catch (const ApiError& e) {
    if (e.kind == ApiErrorKind::Network || e.kind == ApiErrorKind::Timeout) {
      return {{"ok", false}, {"message", "Tidak dapat menghubungi server. Coba lagi."}};
    }
    return {{"ok", false}, {"message", std::string(e.what())}};
  }
  std::lock_guard lock(t.approvalsMu);
  t.approvals[saleId] = amount;
  return {{"ok", true}};
}

void tillDiscountApprove(TillCommands& t, const json& a, Reply reply) {
  onWorker(t.services.ctx, LOG_AREA, std::move(reply),
           [&t, a] { return tillDiscountApproveNow(t, a); });
}

// ---- the draft --------------------------------------------------------------------------------

json tillDraftStore(TillCommands& t, const json& a) {
  // An empty cart removes the stored draft. Otherwise the figures are computed only to record the
  // manual discount, with the sales window off, and both draft timestamps are set to now.
  AppServices& s = t.services;
  auto db = s.requireOpenReplica();
  TillCart cart = tillCartFromJson(a.value("cart", json()));
  if (cart.lines.empty()) {
    clearKasirDraft(*db);
    return json::object();
  }
  const TillCatalog& cat = t.catalog.get(db);
  TillEnv env = tillEnvOf(s, *db, cart, false);
  TillFigures f = tillFigures(cat, cart, env);
  std::string now = nowIso(s.ctx.clock);
  setKasirDraft(*db,
                draftRecordOf(cart, f.totals.manual, {DRAFT_ID, "", signedInUserId(s), now, now}));
  return json::object();
}

// A missing or non-object draft, or one with no saved lines, returns a null cart. Otherwise the
// draft is laid over a fresh cart using the current catalog. Deleted items and options produce
// info toasts, and a cart with no line left comes back as null while the toasts are still
// returned.
json tillDraftRestore(TillCommands& t, const json&) {
  AppServices& s = t.services;
  auto db = s.requireOpenReplica();
  auto draft = getKasirDraft(*db);
  if (!draft || !draft->is_object() || savedLinesOf(*draft).empty()) {
    return {{"cart", nullptr}, {"toasts", json::array()}};
  }
  RestoredCart r = restoreCart(*draft, t.catalog.get(db), newCart(s, *db));
  json toasts = json::array();
  if (r.skippedLines > 0) {
    toasts.push_back({{"kind", "info"},
                      {"title", std::to_string(r.skippedLines) +
                                    " baris keranjang dilewati \xE2\x80\x94 barangnya sudah "
                                    "tidak ada."}});
  }
  if (r.droppedOptions > 0) {
    toasts.push_back({{"kind", "info"},
                      {"title", std::to_string(r.droppedOptions) +
                                    " pilihan dilepas \xE2\x80\x94 opsinya sudah tidak ada. "
                                    "Periksa barisnya."}});
  }
  return {{"cart", r.cart.lines.empty() ? json() : toJson(r.cart)}, {"toasts", toasts}};
}

}  // namespace

void registerOpenBillCommands(AppContext& ctx, AppServices& services);  // open_bill_commands.cpp

// Open-bill commands are registered first. All till handlers then share one TillCommands, and with
// it one catalog cache, searcher and approvals map.
void registerTillCommands(AppContext& ctx, AppServices& services) {
  registerOpenBillCommands(ctx, services);
  registerCommands(ctx.bridge, std::make_shared<TillCommands>(services),
                   {
                       {"till_new", tillNew},
                       {"till_grid", tillGrid},
                       {"till_sheet", tillSheet},
                       {"till_edit", tillEdit},
                       {"till_quote", tillQuote},
                       {"till_save", tillSave},
                       {"till_discount_approve", tillDiscountApprove},
                       {"till_draft_store", tillDraftStore},
                       {"till_draft_restore", tillDraftRestore},
                   });
}

}  // namespace dravona
