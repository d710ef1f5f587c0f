// Bridge commands for the sale, stock and purchase figures: the UI sends replica rows (as it
// read them) and receives the derived figures, so screens never compute a rupiah themselves.
//
//   sale_view           {sale, today?}                      -> the nota's figures
//   sale_views          {sales, today?}                     -> figures of many notas
//   sale_return_limits  {sale, saleItemId, qty?}            -> returnable, creditable, proposal
//   sale_return_check   {sale, reason, lines, refund?}      -> the checked return, or the refusal
//   till_totals         {lines, promoDiscount, manual, ppn, rounding, mayDiscount}
//   till_payment        {total, splitsSum, method, entered?, minDpPercent?}
//   stock_figures       {movements, outbox?, units?, recipeLines?, items?, sales?, purchases?}
//   purchase_view       {purchase, payments?, returns?, movements?, units?, today}
//   purchase_pembayaran {total, amount?, bayarNanti?, dueDate?, isConsignment?, today?}
//   purchase_summary    {purchases, payments?, returns?, movements?, today?}
#include "core/app/app.h"
#include "core/bridge/args.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/purchase.h"
#include "core/domain/sale.h"
#include "core/domain/stock.h"

namespace dravona {

namespace {

// Returns the named argument by reference into args. An absent key and a JSON null both raise
// UserError with the caller's sentence, so a missing sale or purchase is refused before any
// parsing.
const json& required(const json& args, const char* name, const char* missing) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) throw UserError(missing);
  return *it;
}

// Shared by sale_view, sale_return_limits and sale_return_check. The "sale" row must be present
// and non-null, and saleFromJson then parses it.
Sale saleArg(const json& args) {
  return saleFromJson(required(args, "sale", "Data nota tidak ditemukan."));
}

// A figure of the till or the purchase form: 0 when absent or null, the user's sentence when
// it is not one.
int64_t figureArg(const json& args, const char* name) {
  return optionalMoneyArg(args, name).value_or(0);
}

// An absent key yields an empty list, so optional row sets such as payments, returns or units
// count as none. A present key, null included, is handed to listFromJson with the row parser
// given.
template <typename T, typename F>
std::vector<T> rowsArg(const json& args, const char* name, F fromJson) {
  auto it = args.find(name);
  if (it == args.end()) return {};
  return listFromJson<T>(*it, fromJson);
}

// An empty optional becomes JSON null rather than 0, so the UI can tell "no figure" from a figure
// of zero.
json optionalJson(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

// Unlike sale_view, today has no clock default here; it is whatever textArg yields when absent.
// Figures come back in the order of the input rows, and one row that fails to parse fails the
// whole call.
json saleViews(const json& args) {
  std::string today = textArg(args, "today");
  json out = json::array();
  for (const auto& row : required(args, "sales", "Data nota tidak ditemukan.")) {
    Sale s = saleFromJson(row);
    out.push_back(toJson(saleViewOf(s), s, today));
  }
  return out;
}

// Qty defaults to the whole returnable quantity, so without qty the proposal is for returning
// everything still returnable. refundCap is derived from that proposal, not from a checked credit.
json returnLimits(const json& args) {
  Sale sale = saleArg(args);
  std::string lineId = textArg(args, "saleItemId");
  const SaleLine* line = saleLineOf(sale, lineId);
  // A saleItemId that names no line of this nota is a user error, not an empty answer.
  if (!line) throw UserError("Baris retur tidak ada di nota ini");
  Qty returnable = returnableQtyOf(sale, *line);
  Qty q = optionalQtyArg(args, "qty").value_or(returnable);
  int64_t proposal = returnLineDefaultAmount(sale, *line, q);
  return {{"returnableQty", qtyJson(returnable)},
          {"creditable", returnCreditableOf(sale, *line)},
          {"defaultAmount", proposal},
          {"refundCap", returnRefundCap(sale, proposal)}};
}

// Builds a ReturnRequest from the UI's lines and lets checkSaleReturn accept or refuse it. A
// refused return surfaces as the exception it raises.
json returnCheck(const json& args) {
  Sale sale = saleArg(args);
  ReturnRequest req;
  req.reason = textArg(args, "reason");
  for (const auto& l : listArg(args, "lines")) {
    // Each line must be an object. Kondisi defaults to "LAYAK" and amount to 0 when absent.
    if (!l.is_object()) throw UserError("Baris retur tidak ada di nota ini");
    req.lines.push_back({textArg(l, "saleItemId"), qtyArg(l, "qty"), textArg(l, "kondisi", "LAYAK"),
                         typedNumberArg(l, "amount").value_or(0)});
  }
  // A refund is only requested when it is positive. For example, refund 0 or -5 leaves req.refund
  // unset, the same as no refund key.
  if (auto r = typedNumberArg(args, "refund"); r && *r > 0) req.refund = r;
  CheckedReturn c = checkSaleReturn(sale, req);
  json lineRows = json::array();
  for (const auto& l : c.lines) lineRows.push_back(toJson(l));
  // Here refundCap is based on the checked credit, whereas sale_return_limits bases it on the
  // proposal.
  return {{"reason", c.reason},
          {"lines", lineRows},
          {"credit", c.credit},
          {"refund", c.refund},
          {"refundCap", returnRefundCap(sale, c.credit)}};
}

// Gathers the cart lines and till settings into a TillInput and returns every figure tillTotals
// derives.
json tillTotalsOf(const json& args) {
  TillInput in;
  for (const auto& l : listArg(args, "lines")) {
    in.lines.push_back({qtyArg(l, "qty"), figureArg(l, "price"), figureArg(l, "surcharges")});
  }
  in.promoDiscount = figureArg(args, "promoDiscount");
  // Only the exact text "PERSEN" selects percent mode; any other or absent manualMode selects the
  // other mode.
  in.manualPercent = textArg(args, "manualMode") == "PERSEN";
  in.manualValue = typedNumberArg(args, "manualValue");
  // Discounting is allowed unless the UI sends mayDiscount false.
  in.mayDiscount = flagArg(args, "mayDiscount", true);
  // The ppn block is read only when it is an object. Otherwise TillInput keeps its own defaults.
  // Inside the block, a missing "enabled" counts as true.
  if (auto ppn = args.find("ppn"); ppn != args.end() && ppn->is_object()) {
    in.ppnEnabled = flagArg(*ppn, "enabled", true);
    in.ppnRate = figureArg(*ppn, "rate");
    in.ppnMode = ppnModeOf(textArg(*ppn, "mode"));
  }
  in.rounding = roundingModeOf(textArg(args, "rounding"));
  TillTotals t = tillTotals(in);
  // The "ppn" key carries ppnShown, and rate and mode come from the terms tillTotals settled on,
  // not from the input.
  return {{"subtotal", t.subtotal},
          {"promo", t.promo},
          {"manual", t.manual},
          {"baseBeforeRounding", t.baseBeforeRounding},
          {"rounding", t.rounding},
          {"netBase", t.netBase},
          {"total", t.total},
          {"ppn", t.ppnShown},
          {"discount", t.discount},
          {"ppnRate", t.terms.rate},
          {"ppnMode", ppnModeName(t.terms.mode)}};
}

// The payment method defaults to "CASH". entered stays empty when absent, so tillPayment decides
// what an absent entry means.
json tillPaymentOf(const json& args) {
  TillPaymentInput in{figureArg(args, "total"), figureArg(args, "splitsSum"),
                      textArg(args, "method", "CASH"), typedNumberArg(args, "entered")};
  TillPayment p = tillPayment(in);
  json j = {{"splitsExceedTotal", p.splitsExceedTotal},
            {"remaining", p.remaining},
            {"entered", p.entered},
            {"applied", p.applied},
            {"totalPaid", p.totalPaid},
            {"underpaid", p.underpaid},
            {"change", p.change},
            {"canSplit", p.canSplit},
            {"minimumDp",
             minimumDownPayment(in.total, typedNumberArg(args, "minDpPercent").value_or(0))}};
  // The message key is added only when the splits exceed the total.
  if (p.splitsExceedTotal) j["message"] = SPLITS_EXCEED_MESSAGE;
  return j;
}

// Every row set is optional. Units are indexed before recipes because indexRecipes needs them.
json stockFigures(const json& args) {
  auto movements = rowsArg<StockMovement>(args, "movements", stockMovementFromJson);
  auto outbox = rowsArg<OutboxRecord>(args, "outbox", outboxRecordFromJson);
  UnitsById units = indexUnits(rowsArg<ItemUnit>(args, "units", itemUnitFromJson));
  ItemsById items = indexItems(rowsArg<Item>(args, "items", itemFromJson));
  RecipeIndex recipes =
      indexRecipes(rowsArg<RecipeLine>(args, "recipeLines", recipeLineFromJson), units);
  auto sales = rowsArg<Sale>(args, "sales", saleFromJson);
  SalesById salesById;
  // emplace keeps the first sale of a duplicated id and ignores later ones.
  for (const auto& s : sales) salesById.emplace(s.id, s);
  auto purchases = rowsArg<Purchase>(args, "purchases", purchaseFromJson);

  StockMap stock = stockOnDeviceAll(movements, outbox, units, recipes, items, salesById);
  StockMap reserved = reservedOnDeviceAll(sales, units, recipes, items);
  // Layer costs treat as consigned the purchase lines that consignedLineIds picks from the
  // purchases sent.
  auto figures = layerCostsOnDevice(movements, consignedLineIds(purchases));
  json perItem = json::object();
  // The first touch of an id inserts null into perItem, and the null check turns it into stock 0
  // and reserved 0. An item known only from reservations or layer figures therefore still reports
  // a stock.
  auto entry = [&](const std::string& id) -> json& {
    json& e = perItem[id];
    if (e.is_null()) e = {{"stock", 0}, {"reserved", 0}};
    return e;
  };
  for (const auto& [id, q] : stock) entry(id)["stock"] = qtyJson(q);
  for (const auto& [id, q] : reserved) entry(id)["reserved"] = qtyJson(q);
  // Cost, value, consigned and open appear only on items that have layer figures.
  for (const auto& [id, f] : figures) {
    json& e = entry(id);
    e["cost"] = f.cost;
    e["value"] = f.value;
    e["consigned"] = f.consigned;
    e["open"] = qtyJson(f.open);
  }
  // This pass runs after stock, reserved and figures are merged, so each entry made so far gets
  // its shelf value split. Missing figures pass as nullopt and missing stock as zero.
  for (auto& [id, e] : perItem.items()) {
    auto f = figures.find(id);
    auto s = stock.find(id);
    ShelfValue v =
        splitShelfValue(f == figures.end() ? std::nullopt : std::optional<LayerFigures>(f->second),
                        s == stock.end() ? Qty{} : s->second);
    e["inventoryValue"] = v.inventoryValue;
    e["consignedValue"] = v.consignedValue;
    // Status is set only for ids found in items, and it becomes null when stockStatusFor gives
    // none.
    if (auto it = items.find(id); it != items.end()) {
      auto st = stockStatusFor(it->second.kind, s == stock.end() ? Qty{} : s->second,
                               it->second.reorderPoint);
      e["status"] = st ? json(*st) : json(nullptr);
    }
  }
  // Entries first created here come after the shelf-value pass, so they carry makeable and
  // recipeCost but no inventoryValue or status.
  for (const auto& [id, uses] : recipes.byItem) {
    json& e = entry(id);
    e["makeable"] = optionalJson(makeableOnDevice(&uses, stock));
    e["recipeCost"] = optionalJson(recipeCost(&uses, figures));
  }
  return {{"items", perItem}};
}

json purchaseView(const json& args) {
  Purchase p = purchaseFromJson(required(args, "purchase", "Data pembelian tidak ditemukan."));
  auto payments = rowsArg<PurchasePayment>(args, "payments", purchasePaymentFromJson);
  auto returns = rowsArg<PurchaseReturn>(args, "returns", purchaseReturnFromJson);
  auto movements = rowsArg<StockMovement>(args, "movements", stockMovementFromJson);
  UnitsById units = indexUnits(rowsArg<ItemUnit>(args, "units", itemUnitFromJson));
  std::string today = textArg(args, "today");
  // Gone quantities are computed only for consignment purchases. Otherwise the map stays empty, so
  // no line gets soldQty and the owed, sisa and due figures see nothing gone.
  GoneByLine gone = p.isConsignment ? consignmentGoneOf(movements) : GoneByLine{};
  json lines = json::array();
  for (const auto& l : p.lines) {
    json lj = toJson(l);
    // An unpriced line totals as qty × 0.
    lj["total"] = qtyTimesIDR(l.qty, l.unitCost.value_or(0));
    lj["returnedQty"] = qtyJson(purchaseLineReturnedQty(returns, l.id));
    auto layer = purchaseLineLayerOf(movements, l.id);
    // The returnable quantity uses the pack size of the line's unit and what remains in the line's
    // stock layer, or zero when the line has no layer.
    lj["returnableQty"] = qtyJson(purchaseLineReturnableQty(
        l, packSizeOf(l.unitId, units), layer ? layer->remaining : Qty{}, returns));
    if (auto g = gone.find(l.id); g != gone.end()) {
      lj["soldQty"] = qtyJson(consignedSoldQty(l, g->second));
    }
    lines.push_back(std::move(lj));
  }
  std::string status = purchaseHutangStatus(p, payments, returns, gone, today);
  // An empty due makes both dueClass and dueLabel null.
  auto due = jatuhTempoOf(p, payments, returns, gone, today);
  return {{"number", purchaseNumberLabel(p.number)},
          {"statusLabel", purchaseStatusLabel(p.status)},
          {"linesTotal", purchaseLinesTotal(p)},
          {"total", purchaseTotal(p)},
          {"hasUnpricedLine", purchaseHasUnpricedLine(p)},
          {"returned", purchaseReturned(p, returns)},
          {"owed", purchaseOwed(p, returns, gone)},
          {"paid", purchasePaid(p, payments)},
          {"refunded", purchaseRefunded(p, payments)},
          {"sisa", purchaseSisa(p, payments, returns, gone)},
          {"hutangStatus", status},
          {"hutangLabel", hutangLabel(status)},
          {"dueClass", due ? json(*due) : json(nullptr)},
          {"dueLabel", due ? json(jatuhTempoLabel(*due)) : json(nullptr)},
          {"lines", lines}};
}

json pembayaranOf(const json& args, const Clock& clock) {
  // Today defaults to the clock's date. The default due date is then derived from that day, so a
  // sent today also moves the default dueDate.
  std::string today = textArg(args, "today", todayISO(clock));
  PembayaranInput in{
      figureArg(args, "total"), typedNumberArg(args, "amount"), flagArg(args, "bayarNanti", false),
      textArg(args, "dueDate", defaultDueDate(today)), flagArg(args, "isConsignment", false)};
  Pembayaran p = resolvePembayaran(in);
  // An empty dueDate or note goes out as null.
  return {{"bayarNanti", p.bayarNanti},
          {"paidNow", p.paidNow},
          {"open", p.open},
          {"dueDate", p.dueDate.empty() ? json(nullptr) : json(p.dueDate)},
          {"note", p.note.empty() ? json(nullptr) : json(p.note)}};
}

json summaryOf(const json& args, const Clock& clock) {
  auto purchases = rowsArg<Purchase>(args, "purchases", purchaseFromJson);
  auto payments = rowsArg<PurchasePayment>(args, "payments", purchasePaymentFromJson);
  auto returns = rowsArg<PurchaseReturn>(args, "returns", purchaseReturnFromJson);
  auto movements = rowsArg<StockMovement>(args, "movements", stockMovementFromJson);
  // Unlike purchase_view, gone is computed from all movements whatever each purchase's consignment
  // flag. The clock is passed along with the defaulted today.
  return toJson(purchaseSummary(purchases, payments, returns, consignmentGoneOf(movements),
                                textArg(args, "today", todayISO(clock)), clock));
}

}  // namespace

// The lambdas capture the clock by reference, so ctx.clock must outlive the bridge's handlers.
// Commands that need no clock are registered as plain functions.
void registerDomainCommands(AppContext& ctx) {
  Bridge& b = ctx.bridge;
  const Clock& clock = ctx.clock;
  b.addSync("sale_view", [&clock](const json& a) {
    Sale s = saleArg(a);
    // For a single nota today defaults to the clock's date, which sale_views does not do.
    return toJson(saleViewOf(s), s, textArg(a, "today", todayISO(clock)));
  });
  b.addSync("sale_views", saleViews);
  b.addSync("sale_return_limits", returnLimits);
  b.addSync("sale_return_check", returnCheck);
  b.addSync("till_totals", tillTotalsOf);
  b.addSync("till_payment", tillPaymentOf);
  b.addSync("stock_figures", stockFigures);
  b.addSync("purchase_view", purchaseView);
  b.addSync("purchase_pembayaran", [&clock](const json& a) { return pembayaranOf(a, clock); });
  b.addSync("purchase_summary", [&clock](const json& a) { return summaryOf(a, clock); });
}

}  // namespace dravona
