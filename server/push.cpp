// The push endpoint and the six event kinds (see push.h).
#include "server/push.h"

#include <algorithm>

#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/events.h"
#include "core/domain/ids.h"
#include "core/domain/json_fields.h"
#include "core/domain/records.h"
#include "core/domain/sale.h"
#include "server/discount_approval.h"
#include "server/policies.h"
#include "server/stock_ledger.h"

namespace dravona::server {

namespace {
const char* DEVICE_REVOKED = "Perangkat ini sudah dicabut oleh pemilik toko.";
const char* DEVICE_UNKNOWN = "ID perangkat tidak dikenal di toko ini. Silakan masuk lagi.";
const char* MALFORMED = "Kiriman sinkron tidak dapat dibaca.";

// A verdict on the content of one event: final, kept under its record id.
[[noreturn]] void reject(const char* reason, const std::string& message) {
  throw EventRefused(reason, message);
}

std::string orElse(const std::string& v, const std::string& fallback) {
  return v.empty() ? fallback : v;
}

struct EventCtx {
  ServerContext& ctx;
  StoreTx& tx;
  const Identity& who;
  std::string now;

  std::optional<json> row(const char* table, const std::string& id) {
    auto r = tx.row(who.tenantId, table, id);
    if (!r) return std::nullopt;
    return r->data;
  }
  void put(const char* table, const json& row) {
    tx.putRow(who.tenantId, table, row["id"].get<std::string>(), row);
  }
  std::string today() const { return businessDate(ctx.nowMs(), ctx.clock); }

  // A sale that later events (payment, pickup, return) may change.
  json liveSale(const std::string& saleId) {
    auto sale = row("sales", saleId);
    if (!sale || !textOr(*sale, "deletedAt").empty()) {
      reject("sale_not_found", "Nota tidak ditemukan di server.");
    }
    if (!textOr(*sale, "canceledAt").empty()) reject("sale_canceled", "Nota sudah dibatalkan");
    return *sale;
  }
};

// The server's defaults for what a device may leave out, then the shared check.
void completePayment(SalePayment& p, const EventCtx& e, const std::string& payDate,
                     const std::string& occurredAt) {
  p.userId = orElse(p.userId, e.who.userId);
  p.payDate = orElse(p.payDate, payDate);
  p.occurredAt = orElse(p.occurredAt, occurredAt);
  checkPayment(p);
}

void checkCatalogue(EventCtx& e, SaleLine& l) {
  if (l.itemId.empty()) {
    l.unitId.clear();
    return;
  }
  l.name.clear();
  if (!e.row("items", l.itemId)) reject("unknown_item", "Barang pada nota tidak dikenal server.");
  auto unit = l.unitId.empty() ? std::nullopt : e.row("itemUnits", l.unitId);
  if (!unit || textOr(*unit, "itemId") != l.itemId) {
    reject("unknown_unit", "Satuan barang pada nota tidak dikenal server.");
  }
}

void checkNotaFree(EventCtx& e, const Sale& sale) {
  for (const StoredRow& other : e.tx.rowsByKey(e.who.tenantId, "sales", sale.nota)) {
    if (textOr(other.data, "id") != sale.id && textOr(other.data, "nota") == sale.nota) {
      reject("duplicate_nota", "Nomor nota " + sale.nota + " sudah dipakai nota lain di toko ini.");
    }
  }
}

void saleCreate(EventCtx& e, SaleCreateEvent ev) {
  Sale& sale = ev.sale;
  if (e.row("sales", sale.id)) reject("duplicate", "Nota dengan ID ini sudah ada di server.");
  sale.cashierId = orElse(sale.cashierId, e.who.userId);
  for (auto& p : sale.payments) completePayment(p, e, sale.orderDate, sale.occurredAt);
  for (auto& l : sale.items) {
    for (auto& m : l.modifiers) m.id = orElse(m.id, newId());
  }
  checkSale(sale);
  for (auto& l : sale.items) checkCatalogue(e, l);
  checkNotaFree(e, sale);
  // A discount beyond the seller's role needs the password's approval for this very sale.
  if (int64_t beyond = discountBeyondRole(e.tx, e.who, sale, ev.promos); beyond > 0) {
    if (!consumeApproval(e.tx, e.who, sale.id, beyond, e.now)) {
      reject("discount_not_approved", DISCOUNT_NOT_APPROVED);
    }
  }
  // A created sale was last changed when it was made, on the till as here.
  sale.updatedAt = sale.occurredAt;
  sale.deviceId = e.who.deviceId;
  json row = toJson(sale);
  e.put("sales", row);
  for (SalePromo& p : ev.promos) {
    if (p.amount <= 0) continue;
    if (p.promoId.empty()) reject("invalid_payload", "Promo tanpa ID.");
    p.id = orElse(p.id, newId());
    p.saleId = sale.id;
    p.updatedAt = sale.occurredAt;
    e.put("salePromos", toJson(p));
  }
  if (!sale.pickedUpDate.empty()) handOverSale(e.tx, e.who.tenantId, row, sale.occurredAt);
}

bool hasPayment(const json& sale, const std::string& id) {
  const json* payments = fieldOf(sale, "payments");
  if (!payments || !payments->is_array()) return false;
  return std::any_of(payments->begin(), payments->end(),
                     [&](const json& p) { return textOr(p, "id") == id; });
}

void appendTo(json& sale, const char* list, const json& entry) {
  if (!sale.contains(list) || !sale[list].is_array()) sale[list] = json::array();
  sale[list].push_back(entry);
}

void salePayment(EventCtx& e, SalePaymentCreateEvent ev) {
  json sale = e.liveSale(ev.saleId);
  completePayment(ev.payment, e, e.today(), e.now);
  if (hasPayment(sale, ev.payment.id)) return;
  appendTo(sale, "payments", toJson(ev.payment));
  sale["updatedAt"] = e.now;
  e.put("sales", sale);
}

void salePickup(EventCtx& e, const SalePickupEvent& ev) {
  json sale = e.liveSale(ev.saleId);
  if (addDays(ev.pickedUpDate, 0).empty()) {
    reject("invalid_date", "Tanggal pengambilan tidak valid.");
  }
  if (!textOr(sale, "pickedUpDate").empty()) return;  // handed over already: nothing more leaves
  sale["pickedUpDate"] = ev.pickedUpDate;
  sale["updatedAt"] = e.now;
  e.put("sales", sale);
  handOverSale(e.tx, e.who.tenantId, sale, e.now);
}

// The till's own rules for a return (checkSaleReturn) decide; the lines keep the device's ids.
void saleReturn(EventCtx& e, SaleReturnCreateEvent ev) {
  json sale = e.liveSale(ev.saleId);
  SaleReturn& ret = ev.retur;
  if (!ret.returnDate.empty() && addDays(ret.returnDate, 0).empty()) {
    reject("invalid_date", "Tanggal retur tidak valid.");
  }
  ReturnRequest request;
  request.reason = ret.reason;
  for (const auto& l : ret.lines) {
    if (l.id.empty()) reject("invalid_payload", "Baris retur tanpa ID.");
    if (l.kondisi != "LAYAK" && l.kondisi != "RUSAK") {
      reject("invalid_payload", "Kondisi barang retur tidak dikenal.");
    }
    if (l.amount < 0) reject("invalid_amount", "Kredit retur tidak boleh negatif.");
    request.lines.push_back({l.saleItemId, l.qty, l.kondisi, static_cast<double>(l.amount)});
  }
  if (ev.refund) request.refund = static_cast<double>(-ev.refund->amount);
  CheckedReturn checked = checkSaleReturn(saleFromJson(sale), request);
  for (size_t i = 0; i < ret.lines.size(); ++i) ret.lines[i].amount = checked.lines[i].amount;
  ret.reason = checked.reason;
  ret.returnDate = orElse(ret.returnDate, e.today());
  ret.occurredAt = orElse(ret.occurredAt, e.now);
  ret.userId = orElse(ret.userId, e.who.userId);
  ret.updatedAt = e.now;
  if (ev.refund) {
    SalePayment& refund = *ev.refund;
    refund.id = orElse(refund.id, newId());
    refund.note = "Pengembalian retur";
    refund.returnId = ret.id;
    completePayment(refund, e, ret.returnDate, ret.occurredAt);
    appendTo(sale, "payments", toJson(refund));
  }
  json retJson = toJson(ret);
  appendTo(sale, "returns", retJson);
  sale["updatedAt"] = e.now;
  e.put("sales", sale);
  putBackReturn(e.tx, e.who.tenantId, sale, retJson, ret.occurredAt);
}

void cashEntry(EventCtx& e, CashEntryCreateEvent ev) {
  CashEntry& c = ev.entry;
  if (e.row("cashEntries", c.id)) {
    reject("duplicate", "Catatan kas dengan ID ini sudah ada di server.");
  }
  if (c.kind != "MASUK" && c.kind != "KELUAR") {
    reject("invalid_payload", "Jenis kas harus MASUK atau KELUAR.");
  }
  if (c.amount <= 0) reject("invalid_amount", "Jumlah kas harus lebih dari 0.");
  c.userId = e.who.userId;
  c.occurredAt = orElse(c.occurredAt, e.now);
  c.updatedAt = e.now;
  e.put("cashEntries", toJson(c));
}

void customerCreate(EventCtx& e, CustomerCreateEvent ev) {
  Customer& c = ev.customer;
  // The device sends a new customer to POST /customers first and queues it only when no answer
  // came; when that request did commit, the customer with this id is already here: accepted,
  // and kept as it is.
  if (e.row("customers", c.id)) return;
  if (c.name.empty() || c.name.size() > 400) reject("invalid_name", "Nama pelanggan wajib diisi.");
  if (c.gender != "L" && c.gender != "P") c.gender.clear();
  c.createdAt = e.now;
  c.updatedAt = e.now;
  e.put("customers", toJson(c));
}

void applyEvent(EventCtx& e, const json& ev) {
  if (!isUuid(textOr(ev, "id"))) reject("invalid_id", "ID catatan tidak valid.");
  OutboxEvent event = outboxEventFromWire(ev);
  if (auto* x = std::get_if<SaleCreateEvent>(&event)) return saleCreate(e, std::move(*x));
  if (auto* x = std::get_if<SalePaymentCreateEvent>(&event)) return salePayment(e, std::move(*x));
  if (auto* x = std::get_if<SalePickupEvent>(&event)) return salePickup(e, *x);
  if (auto* x = std::get_if<SaleReturnCreateEvent>(&event)) return saleReturn(e, std::move(*x));
  if (auto* x = std::get_if<CashEntryCreateEvent>(&event)) return cashEntry(e, std::move(*x));
  if (auto* x = std::get_if<CustomerCreateEvent>(&event)) return customerCreate(e, std::move(*x));
}

json verdictJson(const VerdictRec& v) {
  json out = {{"id", v.recordId}, {"status", v.status}};
  if (v.status == "rejected") {
    out["reason"] = v.reason;
    out["message"] = v.message;
  }
  return out;
}

// The sender's role must hold the keys of the event (writePermissions, the till's own table;
// a pickup of a nota not paid in full needs its own key too). Such a refusal is about who sent
// the event, not what it says, so it is answered but not kept: once the owner grants the key, the
// same record goes through on its next push. An event that cannot be read is left to the
// content check.
std::optional<VerdictRec> refusedForRole(const Identity& who, StoreTx& tx, const json& ev) {
  std::vector<PermissionRule> needs;
  try {
    OutboxEvent event = outboxEventFromWire(ev);
    needs = writePermissions(event);
    if (const auto* pickup = std::get_if<SalePickupEvent>(&event)) {
      auto sale = tx.row(who.tenantId, "sales", pickup->saleId);
      WriteAsks asks{.unpaidHandover = sale && handsOverUnpaid(saleFromJson(sale->data))};
      needs = writePermissions(EventKind::SalePickup, asks);
    }
  } catch (const UserError&) {
    return std::nullopt;
  }
  auto missing = firstMissing(who, needs);
  if (!missing) return std::nullopt;
  return VerdictRec{textOr(ev, "id"), textOr(ev, "kind"), "rejected", "forbidden",
                    notPermittedMessage(*missing)};
}

// The verdict of one event inside the push's transaction: the first verdict kept for its
// record id, or the outcome of applying it as one atomic step.
VerdictRec verdictFor(Call& c, StoreTx& tx, const json& ev, const std::string& now) {
  std::string id = textOr(ev, "id");
  std::string kind = textOr(ev, "kind");
  if (auto kept = tx.verdict(c.who.tenantId, id)) return *kept;
  if (auto refused = refusedForRole(c.who, tx, ev)) return *refused;
  VerdictRec v{id, kind, "accepted", "", ""};
  try {
    tx.atomically([&] {
      EventCtx e{c.ctx, tx, c.who, now};
      applyEvent(e, ev);
    });
  } catch (const EventRefused& r) {
    v = VerdictRec{id, kind, "rejected", r.reason(), r.what()};
  } catch (const UserError& u) {  // a row the ledger rules cannot read
    v = VerdictRec{id, kind, "rejected", "invalid_payload", u.what()};
  }
  tx.putVerdict(c.who.tenantId, c.who.deviceId, v, now);
  return v;
}

void checkDevice(const Call& c) {
  if (c.who.deviceRevoked) throw HttpError(403, DEVICE_REVOKED, "device_revoked");
  if (c.who.deviceUnknown || c.who.deviceId.empty()) {
    throw HttpError(403, DEVICE_UNKNOWN, "device_unknown");
  }
  // An unreadable body is answered as malformed (checkShape), not as another device's.
  if (c.body.is_object() && textOr(c.body, "deviceId") != c.who.deviceId) {
    throw HttpError(403, "Kiriman ini bukan dari perangkat pemilik token (ID perangkat berbeda).",
                    "device_mismatch");
  }
}

void checkShape(const Call& c) {
  if (c.bodyUnreadable || !c.body.is_object() || !c.body.contains("events") ||
      !c.body["events"].is_array()) {
    throw HttpError(422, MALFORMED, "malformed_batch");
  }
  if (c.body["events"].size() > PUSH_MAX_EVENTS) {
    throw HttpError(422, "Terlalu banyak catatan dalam satu kiriman (maks 200).",
                    "batch_too_large");
  }
  // An event needs its record id to carry a verdict; everything else about it is judged
  // on its own.
  for (const auto& ev : c.body["events"]) {
    if (!ev.is_object() || !readText(ev, "id").ok() || textOr(ev, "id").empty()) {
      throw HttpError(422, MALFORMED, "malformed_batch");
    }
  }
}
}  // namespace

json pushBatch(Call& c) {
  checkDevice(c);
  checkShape(c);
  // A count the device could not give is read as none left.
  FieldRead<int64_t> sent = readMoney(c.body, "pending");
  int64_t pending = std::max<int64_t>(0, sent.value.value_or(0));
  // Every event is its own atomic step; the request commits once, durably, before any verdict
  // is answered. A crash before the commit answers nothing, and the device sends the chunk
  // again.
  json results = json::array();
  c.ctx.store->write([&](StoreTx& tx) {
    std::string now = c.ctx.now();
    for (const auto& ev : c.body["events"])
      results.push_back(verdictJson(verdictFor(c, tx, ev, now)));
    if (auto d = tx.device(c.who.deviceId)) {
      d->pendingCount = pending;
      d->lastSyncedAt = now;
      d->lastSeenAt = now;
      tx.putDevice(*d);
    }
  });
  return {{"results", results}};
}

}  // namespace dravona::server
