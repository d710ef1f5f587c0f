// Reading replica rows into the domain records, and writing them back in the replica's shape.
#include "core/domain/records.h"

#include <charconv>
#include <cmath>

#include "core/domain/errors.h"

namespace dravona {

namespace {

// Beyond these a float no longer converts exactly to whole rupiah or thousandths.
constexpr double MONEY_LIMIT = 9.0e15;
constexpr double QTY_LIMIT = 9.0e12;

const json* field(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string text(const json& j, const char* key) {
  const json* v = field(j, key);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  return {};
}

std::optional<int64_t> optMoney(const json& j, const char* key) {
  const json* v = field(j, key);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    if (std::fabs(d) >= MONEY_LIMIT)
      throw UserError("Nilai uang di luar batas yang dapat dihitung.");
    return roundHalfUp(d);
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    int64_t out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec == std::errc() && p == s.data() + s.size()) return out;
  }
  return std::nullopt;
}

int64_t money(const json& j, const char* key, int64_t fallback = 0) {
  return optMoney(j, key).value_or(fallback);
}

Qty qty(const json& j, const char* key) {
  const json* v = field(j, key);
  if (!v) return {};
  if (v->is_number()) {
    double d = v->get<double>();
    if (!std::isfinite(d)) return {};
    if (std::fabs(d) >= QTY_LIMIT) throw UserError("Jumlah di luar batas yang dapat dihitung.");
    return Qty::fromDouble(d);
  }
  if (v->is_string()) {
    if (auto q = Qty::parse(v->get_ref<const std::string&>())) return *q;
  }
  return {};
}

bool flag(const json& j, const char* key) {
  const json* v = field(j, key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  return false;
}

template <typename T, typename F>
std::vector<T> list(const json& j, const char* key, F fromJson) {
  const json* v = field(j, key);
  if (!v) return {};
  return listFromJson<T>(*v, fromJson);
}

void requireObject(const json& j, const char* what) {
  if (!j.is_object()) throw UserError(std::string("Data ") + what + " tidak sah.");
}

json orNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }
json orNull(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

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

std::string OutboxRecord::kind() const {
  if (!event.is_object()) return {};
  return text(event, "kind");
}

// ---- sales -------------------------------------------------------------------------------

LineModifier lineModifierFromJson(const json& j) {
  requireObject(j, "pilihan baris");
  return {text(j, "id"), text(j, "optionId"), money(j, "priceDelta")};
}

SaleLine saleLineFromJson(const json& j) {
  requireObject(j, "baris nota");
  SaleLine l;
  l.id = text(j, "id");
  l.itemId = text(j, "itemId");
  l.name = text(j, "name");
  l.unitId = text(j, "unitId");
  l.qty = qty(j, "qty");
  l.price = money(j, "price");
  l.discount = money(j, "discount");
  l.memo = text(j, "memo");
  l.modifiers = list<LineModifier>(j, "modifiers", lineModifierFromJson);
  return l;
}

SalePayment salePaymentFromJson(const json& j) {
  requireObject(j, "pembayaran");
  SalePayment p;
  p.id = text(j, "id");
  p.amount = money(j, "amount");
  p.kind = text(j, "kind");
  if (p.kind.empty()) p.kind = p.amount < 0 ? "REFUND" : "PAYMENT";
  p.method = text(j, "method");
  p.accountId = text(j, "accountId");
  p.payDate = text(j, "payDate");
  p.note = text(j, "note");
  p.userId = text(j, "userId");
  p.occurredAt = text(j, "occurredAt");
  p.returnId = text(j, "returnId");
  return p;
}

ReturnLine returnLineFromJson(const json& j) {
  requireObject(j, "baris retur");
  ReturnLine l;
  l.id = text(j, "id");
  l.saleItemId = text(j, "saleItemId");
  l.qty = qty(j, "qty");
  l.kondisi = text(j, "kondisi");
  if (l.kondisi.empty()) l.kondisi = "LAYAK";
  l.amount = money(j, "amount");
  return l;
}

SaleReturn saleReturnFromJson(const json& j) {
  requireObject(j, "retur");
  SaleReturn r;
  r.id = text(j, "id");
  r.returnDate = text(j, "returnDate");
  r.reason = text(j, "reason");
  r.note = text(j, "note");
  r.userId = text(j, "userId");
  r.lines = list<ReturnLine>(j, "lines", returnLineFromJson);
  r.occurredAt = text(j, "occurredAt");
  r.updatedAt = text(j, "updatedAt");
  return r;
}

Sale saleFromJson(const json& j) {
  requireObject(j, "nota");
  Sale s;
  s.id = text(j, "id");
  s.nota = text(j, "nota");
  s.customerId = text(j, "customerId");
  s.cashierId = text(j, "cashierId");
  s.agentCustomerId = text(j, "agentCustomerId");
  s.items = list<SaleLine>(j, "items", saleLineFromJson);
  s.payments = list<SalePayment>(j, "payments", salePaymentFromJson);
  s.returns = list<SaleReturn>(j, "returns", saleReturnFromJson);
  s.discount = money(j, "discount");
  s.ppnRate = money(j, "ppnRate");
  s.ppnMode = text(j, "ppnMode");
  s.orderDate = text(j, "orderDate");
  s.promiseDate = text(j, "promiseDate");
  s.pickedUpDate = text(j, "pickedUpDate");
  s.memo = text(j, "memo");
  s.canceledAt = text(j, "canceledAt");
  s.canceledReason = text(j, "canceledReason");
  s.canceledById = text(j, "canceledById");
  s.refundMethod = text(j, "refundMethod");
  s.occurredAt = text(j, "occurredAt");
  s.updatedAt = text(j, "updatedAt");
  s.deletedAt = text(j, "deletedAt");
  return s;
}

json toJson(const LineModifier& m) {
  return {{"id", orNull(m.id)}, {"optionId", orNull(m.optionId)}, {"priceDelta", m.priceDelta}};
}

json toJson(const SaleLine& l) {
  json j = {{"id", orNull(l.id)},    {"itemId", orNull(l.itemId)}, {"unitId", orNull(l.unitId)},
            {"qty", qtyJson(l.qty)}, {"price", l.price},           {"discount", l.discount},
            {"memo", orNull(l.memo)}};
  if (l.itemId.empty()) j["name"] = l.name;
  if (!l.modifiers.empty()) j["modifiers"] = arrayOf(l.modifiers);
  return j;
}

json toJson(const SalePayment& p) {
  json j = {{"id", orNull(p.id)},
            {"kind", p.kind},
            {"amount", p.amount},
            {"method", orNull(p.method)},
            {"accountId", orNull(p.accountId)},
            {"payDate", orNull(p.payDate)},
            {"note", orNull(p.note)},
            {"userId", orNull(p.userId)},
            {"occurredAt", orNull(p.occurredAt)}};
  if (!p.returnId.empty()) j["returnId"] = p.returnId;
  return j;
}

json toJson(const ReturnLine& l) {
  return {{"id", orNull(l.id)},
          {"saleItemId", orNull(l.saleItemId)},
          {"qty", qtyJson(l.qty)},
          {"kondisi", l.kondisi},
          {"amount", l.amount}};
}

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
    j["ppnRate"] = s.ppnRate;
    j["ppnMode"] = s.ppnMode.empty() ? "INKLUSIF" : s.ppnMode;
  }
  return j;
}

// ---- stock ledger --------------------------------------------------------------------------

StockMovement stockMovementFromJson(const json& j) {
  requireObject(j, "mutasi stok");
  StockMovement m;
  m.id = text(j, "id");
  m.itemId = text(j, "itemId");
  m.type = text(j, "type");
  m.delta = qty(j, "delta");
  m.unitCost = optMoney(j, "unitCost");
  m.layerId = text(j, "layerId");
  m.originLayerId = text(j, "originLayerId");
  m.reason = text(j, "reason");
  m.note = text(j, "note");
  m.userId = text(j, "userId");
  m.saleId = text(j, "saleId");
  m.saleItemId = text(j, "saleItemId");
  m.saleReturnLineId = text(j, "saleReturnLineId");
  m.purchaseLineId = text(j, "purchaseLineId");
  m.purchaseReturnLineId = text(j, "purchaseReturnLineId");
  m.opnameLineId = text(j, "opnameLineId");
  m.occurredAt = text(j, "occurredAt");
  return m;
}

json toJson(const StockMovement& m) {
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
  i.id = text(j, "id");
  i.kind = text(j, "kind");
  if (i.kind.empty()) i.kind = "BARANG";
  i.brandId = text(j, "brandId");
  i.name = text(j, "name");
  i.code = text(j, "code");
  i.reorderPoint = optMoney(j, "reorderPoint");
  i.updatedAt = text(j, "updatedAt");
  i.deletedAt = text(j, "deletedAt");
  return i;
}

ItemUnit itemUnitFromJson(const json& j) {
  requireObject(j, "satuan barang");
  ItemUnit u;
  u.id = text(j, "id");
  u.itemId = text(j, "itemId");
  u.name = text(j, "name");
  u.packSize = money(j, "packSize", 1);
  u.sellPrice = money(j, "sellPrice");
  u.barcode = text(j, "barcode");
  u.deletedAt = text(j, "deletedAt");
  return u;
}

RecipeLine recipeLineFromJson(const json& j) {
  requireObject(j, "baris komposisi");
  RecipeLine r;
  r.id = text(j, "id");
  r.itemId = text(j, "itemId");
  r.optionId = text(j, "optionId");
  r.ingredientId = text(j, "ingredientId");
  r.qty = qty(j, "qty");
  r.unitId = text(j, "unitId");
  r.position = money(j, "position");
  r.deletedAt = text(j, "deletedAt");
  return r;
}

ModifierGroup modifierGroupFromJson(const json& j) {
  requireObject(j, "grup pilihan");
  ModifierGroup g;
  g.id = text(j, "id");
  g.name = text(j, "name");
  g.minPick = money(j, "minPick");
  g.maxPick = money(j, "maxPick", 1);
  g.itemId = text(j, "itemId");
  g.deletedAt = text(j, "deletedAt");
  return g;
}

ModifierOption modifierOptionFromJson(const json& j) {
  requireObject(j, "opsi pilihan");
  ModifierOption o;
  o.id = text(j, "id");
  o.groupId = text(j, "groupId");
  o.name = text(j, "name");
  o.priceDelta = money(j, "priceDelta");
  o.position = money(j, "position");
  o.deletedAt = text(j, "deletedAt");
  return o;
}

ItemModifierGroup itemModifierGroupFromJson(const json& j) {
  requireObject(j, "grup pilihan barang");
  ItemModifierGroup g;
  g.id = text(j, "id");
  g.itemId = text(j, "itemId");
  g.groupId = text(j, "groupId");
  g.position = money(j, "position");
  g.deletedAt = text(j, "deletedAt");
  return g;
}

// ---- purchases -----------------------------------------------------------------------------

PurchaseLine purchaseLineFromJson(const json& j) {
  requireObject(j, "baris pembelian");
  return {text(j, "id"), text(j, "itemId"), text(j, "unitId"), qty(j, "qty"),
          optMoney(j, "unitCost")};
}

Purchase purchaseFromJson(const json& j) {
  requireObject(j, "pembelian");
  Purchase p;
  p.id = text(j, "id");
  p.number = money(j, "number");
  p.supplierId = text(j, "supplierId");
  p.status = text(j, "status");
  if (p.status.empty()) p.status = "BERJALAN";
  p.userId = text(j, "userId");
  p.postedAt = text(j, "postedAt");
  p.createdAt = text(j, "createdAt");
  p.canceledAt = text(j, "canceledAt");
  p.canceledByUserId = text(j, "canceledByUserId");
  p.canceledReason = text(j, "canceledReason");
  p.dueDate = text(j, "dueDate");
  p.isConsignment = flag(j, "isConsignment");
  p.discount = money(j, "discount");
  p.shipping = money(j, "shipping");
  p.note = text(j, "note");
  p.lines = list<PurchaseLine>(j, "lines", purchaseLineFromJson);
  p.deletedAt = text(j, "deletedAt");
  return p;
}

PurchasePayment purchasePaymentFromJson(const json& j) {
  requireObject(j, "pembayaran pembelian");
  PurchasePayment p;
  p.id = text(j, "id");
  p.purchaseId = text(j, "purchaseId");
  p.amount = money(j, "amount");
  p.kind = text(j, "kind");
  if (p.kind.empty()) p.kind = p.amount < 0 ? "REFUND" : "PAYMENT";
  p.returnId = text(j, "returnId");
  p.method = text(j, "method");
  p.accountId = text(j, "accountId");
  p.payDate = text(j, "payDate");
  p.userId = text(j, "userId");
  p.note = text(j, "note");
  p.occurredAt = text(j, "occurredAt");
  return p;
}

PurchaseReturnLine purchaseReturnLineFromJson(const json& j) {
  requireObject(j, "baris retur pembelian");
  return {text(j, "id"), text(j, "purchaseLineId"), qty(j, "qty")};
}

PurchaseReturn purchaseReturnFromJson(const json& j) {
  requireObject(j, "retur pembelian");
  PurchaseReturn r;
  r.id = text(j, "id");
  r.purchaseId = text(j, "purchaseId");
  r.returnDate = text(j, "returnDate");
  r.note = text(j, "note");
  r.userId = text(j, "userId");
  r.occurredAt = text(j, "occurredAt");
  r.lines = list<PurchaseReturnLine>(j, "lines", purchaseReturnLineFromJson);
  return r;
}

json toJson(const PurchaseLine& l) {
  return {{"id", orNull(l.id)},
          {"itemId", orNull(l.itemId)},
          {"unitId", orNull(l.unitId)},
          {"qty", qtyJson(l.qty)},
          {"unitCost", orNull(l.unitCost)}};
}

json toJson(const Purchase& p) {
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
  r.seq = money(j, "seq");
  r.recordId = text(j, "recordId");
  if (const json* e = field(j, "event")) {
    // A store may keep the event as JSON text.
    if (e->is_string()) {
      r.event = json::parse(e->get<std::string>(), nullptr, false);
      if (r.event.is_discarded()) r.event = nullptr;
    } else {
      r.event = *e;
    }
  }
  r.state = text(j, "state");
  r.attempts = money(j, "attempts");
  r.queuedAt = text(j, "queuedAt");
  return r;
}

}  // namespace dravona
