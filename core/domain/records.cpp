// Reading replica rows into the domain records, and writing them back in the replica's shape.
#include "core/domain/records.h"

#include "core/domain/errors.h"
#include "core/domain/json_fields.h"
#include "core/domain/sale.h"

namespace dravona {

namespace {

// Reads the array stored under key into records, one fromJson call per element. An absent field
// gives an empty list, and listFromJson also turns a non-array value into an empty list, so a row
// holding "items": "x" reads as having no items instead of failing.
template <typename T, typename F>
std::vector<T> list(const json& j, const char* key, F fromJson) {
  const json* v = fieldOf(j, key);
  if (!v) return {};
  return listFromJson<T>(*v, fromJson);
}

// Every fromJson reader below calls this before touching any field. A row that is a string,
// number, array or null throws a UserError whose message carries `what`, so the caller learns
// which kind of row was refused.
void requireObject(const json& j, const char* what) {
  if (!j.is_object()) throw UserError(std::string("Data ") + what + " tidak sah.");
}

// The write side of the "" = null rule. An empty id, date or text becomes JSON null and any other
// string is written unchanged; the optional overload writes nullopt as null and a set value as its
// number, so a unitCost of 2500 writes 2500.
json orNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }
json orNull(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

// Writes each record through its own toJson overload, keeping the vector's order. An empty vector
// gives [] rather than null, so the key is still present when there are no rows.
template <typename T>
json arrayOf(const std::vector<T>& rows) {
  json out = json::array();
  for (const auto& r : rows) out.push_back(toJson(r));
  return out;
}

}  // namespace

json qtyJson(Qty q) {
  if (q.milli % QTY_SCALE == 0) return json(q.milli / QTY_SCALE);
  return json(q.toDouble());
}

namespace {

// One table serves both directions: nameIn maps a kind to its stored name and valueIn maps the
// text back. A kind left out of this table writes as "" and cannot be read back.
constexpr std::pair<EventKind, const char*> KIND_NAMES[] = {
    {EventKind::SaleCreate, "sale.create"},
    {EventKind::CashEntryCreate, "cash-entry.create"},
    {EventKind::CustomerCreate, "customer.create"},
    {EventKind::SalePaymentCreate, "sale.payment.create"},
    {EventKind::SalePickup, "sale.pickup"},
    {EventKind::SaleReturnCreate, "sale.return.create"},
};

// The same two-way table for outbox states. Stored rows keep only this text, so renaming an entry
// makes existing rows read back with no state.
constexpr std::pair<OutboxState, const char*> STATE_NAMES[] = {
    {OutboxState::Pending, "pending"}, {OutboxState::Syncing, "syncing"},
    {OutboxState::Synced, "synced"},   {OutboxState::Rejected, "rejected"},
    {OutboxState::Stuck, "stuck"},
};

// Scans the table linearly and returns the first match. A value missing from the table yields "",
// never a null pointer, so callers can print or compare the result without a check.
template <typename E, size_t N>
const char* nameIn(const std::pair<E, const char*> (&names)[N], E value) {
  for (const auto& [v, name] : names) {
    if (v == value) return name;
  }
  return "";
}

// Compares exactly and with case, so "Pending", " pending" and the empty string all find nothing
// and give nullopt.
template <typename E, size_t N>
std::optional<E> valueIn(const std::pair<E, const char*> (&names)[N], std::string_view name) {
  for (const auto& [v, n] : names) {
    if (name == n) return v;
  }
  return std::nullopt;
}

}  // namespace

const char* eventKindName(EventKind kind) { return nameIn(KIND_NAMES, kind); }
std::optional<EventKind> eventKindOf(std::string_view name) { return valueIn(KIND_NAMES, name); }
const char* outboxStateName(OutboxState state) { return nameIn(STATE_NAMES, state); }
std::optional<OutboxState> outboxStateOf(std::string_view name) {
  return valueIn(STATE_NAMES, name);
}

// Takes the "kind" text out of the stored event and maps it through KIND_NAMES. Text that matches
// no name, including "", gives nullopt.
std::optional<EventKind> OutboxRecord::kind() const { return eventKindOf(textOr(event, "kind")); }

// ---- sales -------------------------------------------------------------------------------

LineModifier lineModifierFromJson(const json& j) {
  // The brace list fills LineModifier in field order (id, optionId, priceDelta), so it has to
  // change whenever those fields are reordered.
  requireObject(j, "pilihan baris");
  return {textOr(j, "id"), textOr(j, "optionId"), moneyOr(j, "priceDelta")};
}

SaleLine saleLineFromJson(const json& j) {
  requireObject(j, "baris nota");
  SaleLine l;
  l.id = textOr(j, "id");
  l.itemId = textOr(j, "itemId");
  l.name = textOr(j, "name");
  l.unitId = textOr(j, "unitId");
  l.qty = qtyOr(j, "qty");
  l.price = moneyOr(j, "price");
  l.discount = moneyOr(j, "discount");
  l.memo = textOr(j, "memo");
  // If "modifiers" is absent or not an array, the line has no modifiers. An element that is not an
  // object throws through requireObject, and that fails the whole sale read.
  l.modifiers = list<LineModifier>(j, "modifiers", lineModifierFromJson);
  l.priceOverride = flagOr(j, "priceOverride");
  return l;
}

SalePayment salePaymentFromJson(const json& j) {
  requireObject(j, "pembayaran");
  SalePayment p;
  p.id = textOr(j, "id");
  p.amount = moneyOr(j, "amount");
  p.kind = textOr(j, "kind");
  // A row without kind takes it from the sign of amount: -15000 reads as REFUND, while 0 and 15000
  // read as PAYMENT. A kind that is present is kept even when the sign disagrees with it.
  if (p.kind.empty()) p.kind = p.amount < 0 ? "REFUND" : "PAYMENT";
  p.method = textOr(j, "method");
  p.accountId = textOr(j, "accountId");
  p.payDate = textOr(j, "payDate");
  p.note = textOr(j, "note");
  p.userId = textOr(j, "userId");
  p.occurredAt = textOr(j, "occurredAt");
  p.returnId = textOr(j, "returnId");
  return p;
}

ReturnLine returnLineFromJson(const json& j) {
  requireObject(j, "baris retur");
  ReturnLine l;
  l.id = textOr(j, "id");
  l.saleItemId = textOr(j, "saleItemId");
  l.qty = qtyOr(j, "qty");
  l.kondisi = textOr(j, "kondisi");
  // An absent or empty kondisi reads as "", which would replace the struct's LAYAK default, so
  // LAYAK is put back here. A present value such as RUSAK is kept.
  if (l.kondisi.empty()) l.kondisi = "LAYAK";
  l.amount = moneyOr(j, "amount");
  return l;
}

SaleReturn saleReturnFromJson(const json& j) {
  requireObject(j, "retur");
  SaleReturn r;
  r.id = textOr(j, "id");
  r.returnDate = textOr(j, "returnDate");
  r.reason = textOr(j, "reason");
  r.note = textOr(j, "note");
  r.userId = textOr(j, "userId");
  // Nested lines go through returnLineFromJson, so each line gets the kondisi default on its own.
  r.lines = list<ReturnLine>(j, "lines", returnLineFromJson);
  r.occurredAt = textOr(j, "occurredAt");
  r.updatedAt = textOr(j, "updatedAt");
  return r;
}

Sale saleFromJson(const json& j) {
  requireObject(j, "nota");
  Sale s;
  s.id = textOr(j, "id");
  s.nota = textOr(j, "nota");
  s.customerId = textOr(j, "customerId");
  s.cashierId = textOr(j, "cashierId");
  s.agentCustomerId = textOr(j, "agentCustomerId");
  // Items, payments and returns each come from an array inside the sale row. One element that is
  // not an object in any of them throws for the whole sale.
  s.items = list<SaleLine>(j, "items", saleLineFromJson);
  s.payments = list<SalePayment>(j, "payments", salePaymentFromJson);
  s.returns = list<SaleReturn>(j, "returns", saleReturnFromJson);
  s.discount = moneyOr(j, "discount");
  s.ppnRate = moneyOr(j, "ppnRate");
  s.ppnMode = textOr(j, "ppnMode");
  s.orderDate = textOr(j, "orderDate");
  s.promiseDate = textOr(j, "promiseDate");
  s.pickedUpDate = textOr(j, "pickedUpDate");
  s.memo = textOr(j, "memo");
  s.canceledAt = textOr(j, "canceledAt");
  s.canceledReason = textOr(j, "canceledReason");
  s.canceledById = textOr(j, "canceledById");
  s.refundMethod = textOr(j, "refundMethod");
  s.occurredAt = textOr(j, "occurredAt");
  s.updatedAt = textOr(j, "updatedAt");
  s.deletedAt = textOr(j, "deletedAt");
  s.deviceId = textOr(j, "deviceId");
  // backdated is read as a flag, and toJson writes the key only when it is true.
  s.backdated = flagOr(j, "backdated");
  return s;
}

json toJson(const LineModifier& m) {
  // priceDelta is written as a number even when it is 0; only the two ids become null when empty.
  return {{"id", orNull(m.id)}, {"optionId", orNull(m.optionId)}, {"priceDelta", m.priceDelta}};
}

json toJson(const SaleLine& l) {
  // The ids, unitId and memo are null-mapped, while qty, price and discount are always written as
  // numbers.
  json j = {{"id", orNull(l.id)},    {"itemId", orNull(l.itemId)}, {"unitId", orNull(l.unitId)},
            {"qty", qtyJson(l.qty)}, {"price", l.price},           {"discount", l.discount},
            {"memo", orNull(l.memo)}};
  // name is written only on a free-text line, one with an empty itemId. A catalogue line's name
  // stays out of the row, so reading that row back gives an empty name.
  if (l.itemId.empty()) j["name"] = l.name;
  // Empty modifiers and a false priceOverride are left out rather than written as [] and false, so
  // a plain line's row carries neither key.
  if (!l.modifiers.empty()) j["modifiers"] = arrayOf(l.modifiers);
  if (l.priceOverride) j["priceOverride"] = true;
  return j;
}

json toJson(const SalePayment& p) {
  // kind and amount go out as their values, never as null; the other texts are null-mapped.
  json j = {{"id", orNull(p.id)},
            {"kind", p.kind},
            {"amount", p.amount},
            {"method", orNull(p.method)},
            {"accountId", orNull(p.accountId)},
            {"payDate", orNull(p.payDate)},
            {"note", orNull(p.note)},
            {"userId", orNull(p.userId)},
            {"occurredAt", orNull(p.occurredAt)}};
  // returnId is added only when it is set, so other payments have no returnId key at all.
  // PurchasePayment rows write the same field as null instead.
  if (!p.returnId.empty()) j["returnId"] = p.returnId;
  return j;
}

json toJson(const ReturnLine& l) {
  // kondisi is written as plain text and is not null-mapped, so an empty kondisi on a record built
  // in code is written as "".
  return {{"id", orNull(l.id)},
          {"saleItemId", orNull(l.saleItemId)},
          {"qty", qtyJson(l.qty)},
          {"kondisi", l.kondisi},
          {"amount", l.amount}};
}

// reason is written as it is even when empty, so a return without a reason stores "" rather than
// null, unlike note.
json toJson(const SaleReturn& r) {
  return {{"id", orNull(r.id)},
          {"returnDate", orNull(r.returnDate)},
          {"reason", r.reason},
          {"note", orNull(r.note)},
          {"userId", orNull(r.userId)},
          {"lines", arrayOf(r.lines)},
          {"occurredAt", orNull(r.occurredAt)},
          {"updatedAt", orNull(r.updatedAt)}};
}

json toJson(const Sale& s) {
  // items, payments and returns are always written as arrays through arrayOf, and discount is
  // always written as a number.
  json j = {{"id", orNull(s.id)},
            {"nota", orNull(s.nota)},
            {"customerId", orNull(s.customerId)},
            {"cashierId", orNull(s.cashierId)},
            {"agentCustomerId", orNull(s.agentCustomerId)},
            {"items", arrayOf(s.items)},
            {"payments", arrayOf(s.payments)},
            {"returns", arrayOf(s.returns)},
            {"discount", s.discount},
            {"orderDate", orNull(s.orderDate)},
            {"promiseDate", orNull(s.promiseDate)},
            {"pickedUpDate", orNull(s.pickedUpDate)},
            {"memo", orNull(s.memo)},
            {"canceledAt", orNull(s.canceledAt)},
            {"canceledReason", orNull(s.canceledReason)},
            {"canceledById", orNull(s.canceledById)},
            {"refundMethod", orNull(s.refundMethod)},
            {"occurredAt", orNull(s.occurredAt)},
            {"updatedAt", orNull(s.updatedAt)},
            {"deletedAt", orNull(s.deletedAt)}};
  // PPN terms are frozen into a sale only when a rate was in force.
  if (s.ppnRate > 0) {
    // A sale with a ppnRate of 0 or less writes neither ppnRate nor ppnMode. With a rate such as
    // 11, the stored mode text goes through ppnModeOf and then ppnModeName, so the row gets the
    // name that pair produces rather than the raw text.
    j["ppnRate"] = s.ppnRate;
    j["ppnMode"] = ppnModeName(ppnModeOf(s.ppnMode));
  }
  // deviceId and backdated are added only when set, so a sale without them has neither key.
  if (!s.deviceId.empty()) j["deviceId"] = s.deviceId;
  if (s.backdated) j["backdated"] = true;
  return j;
}

SalePromo salePromoFromJson(const json& j) {
  requireObject(j, "promo nota");
  // The positional braces follow SalePromo's field order. Swapping two of the string fields in the
  // struct would still compile and would quietly exchange their values.
  return {textOr(j, "id"), textOr(j, "saleId"), textOr(j, "promoId"), moneyOr(j, "amount"),
          textOr(j, "updatedAt")};
}

json toJson(const SalePromo& p) {
  return {{"id", orNull(p.id)},
          {"saleId", orNull(p.saleId)},
          {"promoId", orNull(p.promoId)},
          {"amount", p.amount},
          {"updatedAt", orNull(p.updatedAt)}};
}

// ---- cash and customers --------------------------------------------------------------------

CashEntry cashEntryFromJson(const json& j) {
  requireObject(j, "kas");
  CashEntry c;
  c.id = textOr(j, "id");
  // kind is read as it is, with no default, unlike payment kinds, and toJson writes it as plain
  // text.
  c.kind = textOr(j, "kind");
  c.amount = moneyOr(j, "amount");
  c.note = textOr(j, "note");
  c.categoryId = textOr(j, "categoryId");
  c.userId = textOr(j, "userId");
  c.occurredAt = textOr(j, "occurredAt");
  c.updatedAt = textOr(j, "updatedAt");
  c.deletedAt = textOr(j, "deletedAt");
  return c;
}

json toJson(const CashEntry& c) {
  return {{"id", orNull(c.id)},
          {"kind", c.kind},
          {"amount", c.amount},
          {"note", orNull(c.note)},
          {"categoryId", orNull(c.categoryId)},
          {"userId", orNull(c.userId)},
          {"occurredAt", orNull(c.occurredAt)},
          {"updatedAt", orNull(c.updatedAt)},
          {"deletedAt", orNull(c.deletedAt)}};
}

Customer customerFromJson(const json& j) {
  requireObject(j, "pelanggan");
  Customer c;
  c.id = textOr(j, "id");
  c.name = textOr(j, "name");
  c.phone = textOr(j, "phone");
  c.email = textOr(j, "email");
  c.identityNumber = textOr(j, "identityNumber");
  c.gender = textOr(j, "gender");
  c.birthday = textOr(j, "birthday");
  c.address = textOr(j, "address");
  c.memo = textOr(j, "memo");
  // An absent active reads as true, matching the struct default, and toJson always writes it as a
  // boolean.
  c.active = flagOr(j, "active", true);
  c.agentTierId = textOr(j, "agentTierId");
  c.categoryId = textOr(j, "categoryId");
  c.createdAt = textOr(j, "createdAt");
  c.updatedAt = textOr(j, "updatedAt");
  c.deletedAt = textOr(j, "deletedAt");
  return c;
}

json toJson(const Customer& c) {
  // name and active are the only fields not null-mapped, so an empty name is written as "".
  return {{"id", orNull(c.id)},
          {"name", c.name},
          {"phone", orNull(c.phone)},
          {"email", orNull(c.email)},
          {"identityNumber", orNull(c.identityNumber)},
          {"gender", orNull(c.gender)},
          {"birthday", orNull(c.birthday)},
          {"address", orNull(c.address)},
          {"memo", orNull(c.memo)},
          {"active", c.active},
          {"agentTierId", orNull(c.agentTierId)},
          {"categoryId", orNull(c.categoryId)},
          {"createdAt", orNull(c.createdAt)},
          {"updatedAt", orNull(c.updatedAt)},
          {"deletedAt", orNull(c.deletedAt)}};
}

// ---- stock ledger --------------------------------------------------------------------------

StockMovement stockMovementFromJson(const json& j) {
  requireObject(j, "mutasi stok");
  StockMovement m;
  m.id = textOr(j, "id");
  m.itemId = textOr(j, "itemId");
  m.type = textOr(j, "type");
  // delta is a signed Qty and is written back through qtyJson, so a whole delta such as -2 stays
  // an integer.
  m.delta = qtyOr(j, "delta");
  // Through moneyOrNone, a missing unitCost stays nullopt, which is distinct from a cost of 0, and
  // toJson writes nullopt back as null.
  m.unitCost = moneyOrNone(j, "unitCost");
  m.layerId = textOr(j, "layerId");
  m.originLayerId = textOr(j, "originLayerId");
  m.reason = textOr(j, "reason");
  m.note = textOr(j, "note");
  m.userId = textOr(j, "userId");
  m.saleId = textOr(j, "saleId");
  m.saleItemId = textOr(j, "saleItemId");
  m.saleReturnLineId = textOr(j, "saleReturnLineId");
  m.purchaseLineId = textOr(j, "purchaseLineId");
  m.purchaseReturnLineId = textOr(j, "purchaseReturnLineId");
  m.opnameLineId = textOr(j, "opnameLineId");
  m.occurredAt = textOr(j, "occurredAt");
  return m;
}

json toJson(const StockMovement& m) {
  // type is written as plain text; each other string field is null-mapped.
  return {{"id", orNull(m.id)},
          {"itemId", orNull(m.itemId)},
          {"type", m.type},
          {"delta", qtyJson(m.delta)},
          {"unitCost", orNull(m.unitCost)},
          {"layerId", orNull(m.layerId)},
          {"originLayerId", orNull(m.originLayerId)},
          {"reason", orNull(m.reason)},
          {"note", orNull(m.note)},
          {"userId", orNull(m.userId)},
          {"saleId", orNull(m.saleId)},
          {"saleItemId", orNull(m.saleItemId)},
          {"saleReturnLineId", orNull(m.saleReturnLineId)},
          {"purchaseLineId", orNull(m.purchaseLineId)},
          {"purchaseReturnLineId", orNull(m.purchaseReturnLineId)},
          {"opnameLineId", orNull(m.opnameLineId)},
          {"occurredAt", orNull(m.occurredAt)}};
}

// ---- catalogue -----------------------------------------------------------------------------

Item itemFromJson(const json& j) {
  requireObject(j, "barang");
  Item i;
  i.id = textOr(j, "id");
  i.kind = textOr(j, "kind");
  // An empty kind is reset to BARANG, because "" would otherwise replace the struct default.
  if (i.kind.empty()) i.kind = "BARANG";
  i.brandId = textOr(j, "brandId");
  i.name = textOr(j, "name");
  i.code = textOr(j, "code");
  // reorderPoint stays nullopt when the row has none, which is distinct from a stored 0.
  i.reorderPoint = moneyOrNone(j, "reorderPoint");
  i.updatedAt = textOr(j, "updatedAt");
  i.deletedAt = textOr(j, "deletedAt");
  return i;
}

ItemUnit itemUnitFromJson(const json& j) {
  requireObject(j, "satuan barang");
  ItemUnit u;
  u.id = textOr(j, "id");
  u.itemId = textOr(j, "itemId");
  u.name = textOr(j, "name");
  // An absent packSize reads as 1, matching the struct default, so a unit row without it counts
  // one base unit per unit.
  u.packSize = moneyOr(j, "packSize", 1);
  u.sellPrice = moneyOr(j, "sellPrice");
  u.barcode = textOr(j, "barcode");
  u.deletedAt = textOr(j, "deletedAt");
  return u;
}

RecipeLine recipeLineFromJson(const json& j) {
  requireObject(j, "baris komposisi");
  RecipeLine r;
  r.id = textOr(j, "id");
  r.itemId = textOr(j, "itemId");
  r.optionId = textOr(j, "optionId");
  r.ingredientId = textOr(j, "ingredientId");
  r.qty = qtyOr(j, "qty");
  r.unitId = textOr(j, "unitId");
  // position is read as a whole number through moneyOr, in the same way as the group and option
  // positions below.
  r.position = moneyOr(j, "position");
  r.deletedAt = textOr(j, "deletedAt");
  return r;
}

ModifierGroup modifierGroupFromJson(const json& j) {
  requireObject(j, "grup pilihan");
  ModifierGroup g;
  g.id = textOr(j, "id");
  g.name = textOr(j, "name");
  g.minPick = moneyOr(j, "minPick");
  // An absent minPick reads as 0 and an absent maxPick as 1, matching the struct defaults.
  g.maxPick = moneyOr(j, "maxPick", 1);
  g.itemId = textOr(j, "itemId");
  g.deletedAt = textOr(j, "deletedAt");
  return g;
}

ModifierOption modifierOptionFromJson(const json& j) {
  requireObject(j, "opsi pilihan");
  ModifierOption o;
  o.id = textOr(j, "id");
  o.groupId = textOr(j, "groupId");
  o.name = textOr(j, "name");
  o.priceDelta = moneyOr(j, "priceDelta");
  o.position = moneyOr(j, "position");
  o.deletedAt = textOr(j, "deletedAt");
  return o;
}

ItemModifierGroup itemModifierGroupFromJson(const json& j) {
  requireObject(j, "grup pilihan barang");
  ItemModifierGroup g;
  g.id = textOr(j, "id");
  g.itemId = textOr(j, "itemId");
  g.groupId = textOr(j, "groupId");
  g.position = moneyOr(j, "position");
  g.deletedAt = textOr(j, "deletedAt");
  return g;
}

// ---- purchases -----------------------------------------------------------------------------

PurchaseLine purchaseLineFromJson(const json& j) {
  requireObject(j, "baris pembelian");
  // The positional braces follow PurchaseLine's order: id, itemId, unitId, qty, unitCost.
  return {textOr(j, "id"), textOr(j, "itemId"), textOr(j, "unitId"), qtyOr(j, "qty"),
          moneyOrNone(j, "unitCost")};
}

Purchase purchaseFromJson(const json& j) {
  requireObject(j, "pembelian");
  Purchase p;
  p.id = textOr(j, "id");
  p.number = moneyOr(j, "number");
  p.supplierId = textOr(j, "supplierId");
  p.status = textOr(j, "status");
  // An empty status is reset to BERJALAN, for the same reason as Item's kind.
  if (p.status.empty()) p.status = "BERJALAN";
  p.userId = textOr(j, "userId");
  p.postedAt = textOr(j, "postedAt");
  p.createdAt = textOr(j, "createdAt");
  p.canceledAt = textOr(j, "canceledAt");
  p.canceledByUserId = textOr(j, "canceledByUserId");
  p.canceledReason = textOr(j, "canceledReason");
  p.dueDate = textOr(j, "dueDate");
  p.isConsignment = flagOr(j, "isConsignment");
  p.discount = moneyOr(j, "discount");
  p.shipping = moneyOr(j, "shipping");
  p.note = textOr(j, "note");
  p.lines = list<PurchaseLine>(j, "lines", purchaseLineFromJson);
  p.deletedAt = textOr(j, "deletedAt");
  return p;
}

PurchasePayment purchasePaymentFromJson(const json& j) {
  requireObject(j, "pembayaran pembelian");
  PurchasePayment p;
  p.id = textOr(j, "id");
  p.purchaseId = textOr(j, "purchaseId");
  p.amount = moneyOr(j, "amount");
  p.kind = textOr(j, "kind");
  // Uses the same sign rule as sale payments: a row without kind and with an amount of -20000
  // reads as REFUND.
  if (p.kind.empty()) p.kind = p.amount < 0 ? "REFUND" : "PAYMENT";
  p.returnId = textOr(j, "returnId");
  p.method = textOr(j, "method");
  p.accountId = textOr(j, "accountId");
  p.payDate = textOr(j, "payDate");
  p.userId = textOr(j, "userId");
  p.note = textOr(j, "note");
  p.occurredAt = textOr(j, "occurredAt");
  return p;
}

PurchaseReturnLine purchaseReturnLineFromJson(const json& j) {
  requireObject(j, "baris retur pembelian");
  // The positional braces follow PurchaseReturnLine's order: id, purchaseLineId, qty.
  return {textOr(j, "id"), textOr(j, "purchaseLineId"), qtyOr(j, "qty")};
}

PurchaseReturn purchaseReturnFromJson(const json& j) {
  requireObject(j, "retur pembelian");
  PurchaseReturn r;
  r.id = textOr(j, "id");
  r.purchaseId = textOr(j, "purchaseId");
  r.returnDate = textOr(j, "returnDate");
  r.note = textOr(j, "note");
  r.userId = textOr(j, "userId");
  r.occurredAt = textOr(j, "occurredAt");
  r.lines = list<PurchaseReturnLine>(j, "lines", purchaseReturnLineFromJson);
  return r;
}

json toJson(const PurchaseLine& l) {
  // A nullopt unitCost is written as null, so a line whose cost is not yet known keeps null
  // instead of 0.
  return {{"id", orNull(l.id)},
          {"itemId", orNull(l.itemId)},
          {"unitId", orNull(l.unitId)},
          {"qty", qtyJson(l.qty)},
          {"unitCost", orNull(l.unitCost)}};
}

json toJson(const Purchase& p) {
  // number, status, isConsignment, discount and shipping are always written as values; lines is
  // always an array.
  return {{"id", orNull(p.id)},
          {"number", p.number},
          {"supplierId", orNull(p.supplierId)},
          {"status", p.status},
          {"userId", orNull(p.userId)},
          {"postedAt", orNull(p.postedAt)},
          {"createdAt", orNull(p.createdAt)},
          {"canceledAt", orNull(p.canceledAt)},
          {"canceledByUserId", orNull(p.canceledByUserId)},
          {"canceledReason", orNull(p.canceledReason)},
          {"dueDate", orNull(p.dueDate)},
          {"isConsignment", p.isConsignment},
          {"discount", p.discount},
          {"shipping", p.shipping},
          {"note", orNull(p.note)},
          {"lines", arrayOf(p.lines)},
          {"deletedAt", orNull(p.deletedAt)}};
}

json toJson(const PurchasePayment& p) {
  // returnId is written as null when empty, so every purchase payment row carries the key.
  return {{"id", orNull(p.id)},
          {"purchaseId", orNull(p.purchaseId)},
          {"kind", p.kind},
          {"returnId", orNull(p.returnId)},
          {"method", orNull(p.method)},
          {"accountId", orNull(p.accountId)},
          {"amount", p.amount},
          {"payDate", orNull(p.payDate)},
          {"userId", orNull(p.userId)},
          {"note", orNull(p.note)},
          {"occurredAt", orNull(p.occurredAt)}};
}

json toJson(const PurchaseReturn& r) {
  // The lines are built inline with the three keys that purchaseReturnLineFromJson reads, because
  // no toJson overload for a return line is declared. A return without lines writes [].
  json lines = json::array();
  for (const auto& l : r.lines) {
    lines.push_back({{"id", orNull(l.id)},
                     {"purchaseLineId", orNull(l.purchaseLineId)},
                     {"qty", qtyJson(l.qty)}});
  }
  return {{"id", orNull(r.id)},
          {"purchaseId", orNull(r.purchaseId)},
          {"returnDate", orNull(r.returnDate)},
          {"note", orNull(r.note)},
          {"userId", orNull(r.userId)},
          {"occurredAt", orNull(r.occurredAt)},
          {"lines", lines}};
}

// ---- outbox --------------------------------------------------------------------------------

OutboxRecord outboxRecordFromJson(const json& j) {
  requireObject(j, "antrean");
  OutboxRecord r;
  r.seq = moneyOr(j, "seq");
  r.recordId = textOr(j, "recordId");
  // If the row has no event, r.event keeps its default null JSON value.
  if (const json* e = fieldOf(j, "event")) {
    // A store may keep the event as JSON text.
    if (e->is_string()) {
      // Parsing with exceptions turned off gives a discarded value for bad text, and that becomes
      // null here. A corrupt event text therefore leaves the event null instead of failing the
      // whole outbox read.
      r.event = json::parse(e->get<std::string>(), nullptr, false);
      if (r.event.is_discarded()) r.event = nullptr;
    } else {
      // An event stored as an object, or as any other non-string value, is copied unchanged.
      r.event = *e;
    }
  }
  // A state text that matches no STATE_NAMES entry, including an absent one, leaves state as
  // nullopt.
  r.state = outboxStateOf(textOr(j, "state"));
  r.attempts = moneyOr(j, "attempts");
  r.queuedAt = textOr(j, "queuedAt");
  return r;
}

}  // namespace dravona
