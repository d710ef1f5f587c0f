// Enqueueing the till's writes and the queue operations on the replica's outbox.
#include "core/outbox/outbox_store.h"

#include <algorithm>
#include <cmath>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "core/domain/money.h"
#include "core/domain/nota_format.h"
#include "core/domain/records.h"
#include "core/domain/sale.h"
#include "core/prefs/meta_store.h"

namespace dravona {

OutboxNotReadyError::OutboxNotReadyError() : UserError("Mode lihat saja") {}
OutboxForbiddenError::OutboxForbiddenError() : UserError(OUTBOX_FORBIDDEN_MESSAGE) {}

namespace {

json get(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? json(nullptr) : *it;
}

std::string text(const json& obj, const char* key) {
  json v = get(obj, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string textOr(const json& obj, const char* key, const std::string& fallback) {
  std::string v = text(obj, key);
  return v.empty() ? fallback : v;
}

// Whole rupiah from a JSON number (a fraction is rounded half up); 0 for anything else.
int64_t money(const json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float() && std::isfinite(v.get<double>())) return roundHalfUp(v.get<double>());
  return 0;
}

json qtyOf(const json& v) {
  if (v.is_number()) return qtyJson(Qty::fromDouble(v.get<double>()));
  if (v.is_string()) {
    if (auto q = Qty::parse(v.get<std::string>())) return qtyJson(*q);
  }
  throw UserError("Jumlah barang tidak valid");
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

void refuseReadOnly(const OutboxContext& ctx) {
  if (ctx.readOnly && ctx.readOnly()) throw OutboxNotReadyError();
}

// A payment row as step 3 of the sale builds it.
json buildPayment(const json& d, const std::string& defaultPayDate, const std::string& instant) {
  std::string kind = textOr(d, "kind", "PAYMENT");
  int64_t amount = std::llabs(money(get(d, "amount")));
  if (kind == "REFUND") amount = -amount;
  return {{"id", textOr(d, "id", newId())},
          {"kind", kind},
          {"amount", amount},
          {"method", get(d, "method")},
          {"accountId", get(d, "accountId")},
          {"payDate", textOr(d, "payDate", defaultPayDate)},
          {"note", get(d, "note")},
          {"userId", get(d, "userId")},
          {"occurredAt", textOr(d, "occurredAt", instant)}};
}

json buildLine(const json& d, std::vector<std::string>& overrides) {
  json itemId = get(d, "itemId");
  bool hasItem = itemId.is_string() && !itemId.get<std::string>().empty();
  json line = {
      {"id", textOr(d, "id", newId())},        {"itemId", hasItem ? itemId : json(nullptr)},
      {"qty", qtyOf(get(d, "qty"))},           {"price", money(get(d, "price"))},
      {"discount", money(get(d, "discount"))}, {"memo", get(d, "memo")}};
  if (hasItem) {
    line["unitId"] = get(d, "unitId");
  } else {
    line["name"] = get(d, "name");
  }
  json mods = get(d, "modifiers");
  if (mods.is_array() && !mods.empty()) {
    json out = json::array();
    for (const auto& m : mods) {
      out.push_back({{"id", newId()},
                     {"optionId", get(m, "optionId")},
                     {"priceDelta", money(get(m, "priceDelta"))}});
    }
    line["modifiers"] = out;
  }
  if (get(d, "priceOverride") == json(true)) overrides.push_back(line["id"]);
  return line;
}

json firstSettings(ReplicaDB& db) {
  std::vector<json> rows = db.all("tenantSettings");
  return rows.empty() ? json::object() : rows.front();
}

json appendRecord(const OutboxContext& ctx, ReplicaDB& db, const json& event) {
  json record = newOutboxRecord(event, nowIso(ctx.clock));
  record["seq"] = db.outboxAppend(record);
  return record;
}

bool containsId(const json& list, const std::string& id) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const json& x) { return text(x, "id") == id; });
}

void appendUnique(json& sale, const char* field, const json& entry) {
  if (!sale.contains(field) || !sale[field].is_array()) sale[field] = json::array();
  if (!containsId(sale[field], text(entry, "id"))) sale[field].push_back(entry);
}

}  // namespace

void applyEventLocally(ReplicaDB& db, const json& event) {
  std::string kind = text(event, "kind");
  if (kind == KIND_SALE_CREATE) {
    db.put("sales", event.at("sale"));
    json promos = get(event, "promos");
    if (promos.is_array() && !promos.empty())
      db.putMany("salePromos", promos.get<std::vector<json>>());
  } else if (kind == KIND_CASH_ENTRY_CREATE) {
    db.put("cashEntries", event.at("entry"));
  } else if (kind == KIND_CUSTOMER_CREATE) {
    db.put("customers", event.at("customer"));
  } else if (kind == KIND_SALE_PAYMENT_CREATE) {
    auto sale = db.get("sales", text(event, "saleId"));
    if (!sale) return;  // a sale the device no longer holds: the server has it
    json before = *sale;
    appendUnique(*sale, "payments", event.at("payment"));
    if (*sale != before) db.put("sales", *sale);
  } else if (kind == KIND_SALE_PICKUP) {
    auto sale = db.get("sales", text(event, "saleId"));
    if (!sale || !text(*sale, "pickedUpDate").empty()) return;
    (*sale)["pickedUpDate"] = get(event, "pickedUpDate");
    db.put("sales", *sale);
  } else if (kind == KIND_SALE_RETURN_CREATE) {
    auto sale = db.get("sales", text(event, "saleId"));
    if (!sale) return;
    json before = *sale;
    appendUnique(*sale, "returns", event.at("retur"));
    json refund = get(event, "refund");
    if (refund.is_object()) appendUnique(*sale, "payments", refund);
    if (*sale != before) db.put("sales", *sale);
  }
}

int64_t reapplyOutstandingEvents(ReplicaDB& db) {
  int64_t n = 0;
  db.write([&] {
    for (const json& r : db.outboxRecords()) {
      if (!isOutstanding(r)) continue;
      applyEventLocally(db, get(r, "event"));
      ++n;
    }
  });
  return n;
}

EnqueuedSale enqueueSale(const OutboxContext& ctx, ReplicaDB& db, const json& draft) {
  refuseReadOnly(ctx);
  if (!draft.is_object()) throw UserError("Data penjualan tidak valid");
  // 1. Instant, order date, id.
  const std::string instant = textOr(draft, "occurredAt", nowIso(ctx.clock));
  int64_t instantMs = instantOf(instant);
  if (instantMs == INSTANT_MISSING) throw UserError("Waktu penjualan tidak valid");
  const std::string orderDate = textOr(draft, "orderDate", businessDate(instantMs, ctx.clock));
  const std::string saleId = textOr(draft, "id", newId());

  // 2-3. Lines and payments.
  std::vector<std::string> overrides;
  json items = json::array();
  for (const auto& d : get(draft, "items").is_array() ? draft["items"] : json::array()) {
    items.push_back(buildLine(d, overrides));
  }
  json payments = json::array();
  for (const auto& d : get(draft, "payments").is_array() ? draft["payments"] : json::array()) {
    payments.push_back(buildPayment(d, orderDate, instant));
  }
  // 4. Promo rows, only for amounts above 0.
  json promos = json::array();
  for (const auto& p : get(draft, "promos").is_array() ? draft["promos"] : json::array()) {
    int64_t amount = money(get(p, "amount"));
    if (amount <= 0) continue;
    promos.push_back({{"id", newId()},
                      {"saleId", saleId},
                      {"promoId", get(p, "promoId")},
                      {"amount", amount},
                      {"updatedAt", instant}});
  }

  // 5. One durable transaction: nota number, sales row, promo rows, outbox record.
  EnqueuedSale out;
  db.write(
      [&] {
        json settings = firstSettings(db);
        std::string prefix = textOr(draft, "notaPrefix", text(settings, "notaPrefix"));
        if (prefix.empty()) throw UserError(SETTINGS_NOT_SYNCED_MESSAGE);
        std::optional<std::string> format;
        json storedFormat = get(settings, "notaFormat");
        if (storedFormat.is_string()) {
          format = normalizeNotaFormat(storedFormat.get<std::string>());
          if (notaFormatProblem(format)) format.reset();
        }
        NotaNumber n = nextNotaNumber(db, prefix, format, orderDate);
        json sale = {{"id", saleId},
                     {"nota", n.nota},
                     {"customerId", get(draft, "customerId")},
                     {"cashierId", get(draft, "cashierId")},
                     {"agentCustomerId", get(draft, "agentCustomerId")},
                     {"items", items},
                     {"payments", payments},
                     {"discount", money(get(draft, "discount"))},
                     {"orderDate", orderDate},
                     {"promiseDate", get(draft, "promiseDate")},
                     {"pickedUpDate", get(draft, "pickedUpDate")},
                     {"memo", get(draft, "memo")},
                     {"canceledAt", nullptr},
                     {"canceledReason", nullptr},
                     {"canceledById", nullptr},
                     {"refundMethod", nullptr},
                     {"occurredAt", instant},
                     {"updatedAt", instant}};
        json ppn = get(draft, "ppn");
        if (money(get(ppn, "rate")) > 0) {
          sale["ppnRate"] = money(get(ppn, "rate"));
          sale["ppnMode"] = get(ppn, "mode");
        }
        json event = {{"kind", KIND_SALE_CREATE}, {"sale", sale}};
        if (!promos.empty()) event["promos"] = promos;
        if (!overrides.empty()) event["priceOverrides"] = overrides;
        if (get(draft, "backdated") == json(true)) event["backdated"] = true;
        applyEventLocally(db, event);
        out.record = appendRecord(ctx, db, event);
        out.sale = sale;
        out.nota = n.nota;
        out.promos = promos;
      },
      Durability::Full);
  const json& paid = out.sale["payments"];
  std::string method = paid.empty() ? "" : text(paid[0], "method");
  reportTelemetry(ctx.telemetry, "sale.created",
                  {{"method", method.empty() ? "NONE" : method},
                   {"lines", out.sale["items"].size()},
                   {"handover", text(out.sale, "pickedUpDate").empty() ? "PESANAN" : "DIAMBIL"}});
  return out;
}

json enqueueCashEntry(const OutboxContext& ctx, ReplicaDB& db, const json& draft) {
  refuseReadOnly(ctx);
  std::string kind = text(draft, "kind");
  if (kind != "MASUK" && kind != "KELUAR") throw UserError("Jenis kas harus masuk atau keluar");
  const std::string instant = textOr(draft, "occurredAt", nowIso(ctx.clock));
  json entry = {{"id", textOr(draft, "id", newId())},
                {"kind", kind},
                {"amount", std::llabs(money(get(draft, "amount")))},
                {"note", get(draft, "note")},
                {"categoryId", get(draft, "categoryId")},
                {"userId", get(draft, "userId")},
                {"occurredAt", instant},
                {"deletedAt", nullptr},
                {"updatedAt", instant}};
  json event = {{"kind", KIND_CASH_ENTRY_CREATE}, {"entry", entry}};
  return db.write(
      [&] {
        applyEventLocally(db, event);
        return appendRecord(ctx, db, event);
      },
      Durability::Full);
}

json enqueueCustomer(const OutboxContext& ctx, ReplicaDB& db, const json& draft) {
  refuseReadOnly(ctx);
  std::string name = trim(text(draft, "name"));
  if (name.empty()) throw UserError("Nama pelanggan wajib diisi");
  const std::string created = textOr(draft, "createdAt", nowIso(ctx.clock));
  json customer = {{"id", textOr(draft, "id", newId())}, {"name", name}};
  for (const char* k :
       {"phone", "email", "identityNumber", "gender", "birthday", "address", "memo"}) {
    customer[k] = get(draft, k);
  }
  customer["active"] = true;
  customer["agentTierId"] = nullptr;
  customer["categoryId"] = nullptr;
  customer["deletedAt"] = nullptr;
  customer["createdAt"] = created;
  customer["updatedAt"] = created;
  json event = {{"kind", KIND_CUSTOMER_CREATE}, {"customer", customer}};
  return db.write(
      [&] {
        applyEventLocally(db, event);
        return appendRecord(ctx, db, event);
      },
      Durability::Full);
}

json enqueueSalePayment(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                        const json& draft) {
  refuseReadOnly(ctx);
  const std::string instant = textOr(draft, "occurredAt", nowIso(ctx.clock));
  int64_t ms = instantOf(instant);
  if (ms == INSTANT_MISSING) throw UserError("Waktu pembayaran tidak valid");
  json payment = buildPayment(draft, businessDate(ms, ctx.clock), instant);
  json event = {{"kind", KIND_SALE_PAYMENT_CREATE}, {"saleId", saleId}, {"payment", payment}};
  return db.write(
      [&] {
        applyEventLocally(db, event);
        return appendRecord(ctx, db, event);
      },
      Durability::Full);
}

json enqueueSalePickup(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                       const std::optional<std::string>& date) {
  refuseReadOnly(ctx);
  json event = {{"kind", KIND_SALE_PICKUP},
                {"id", newId()},
                {"saleId", saleId},
                {"pickedUpDate", date.value_or(todayISO(ctx.clock))}};
  return db.write(
      [&] {
        applyEventLocally(db, event);
        return appendRecord(ctx, db, event);
      },
      Durability::Full);
}

json enqueueSaleReturn(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                       const json& request) {
  refuseReadOnly(ctx);
  ReturnRequest req;
  req.reason = text(request, "reason");
  for (const auto& l : get(request, "lines").is_array() ? request["lines"] : json::array()) {
    ReturnLineRequest line;
    line.saleItemId = text(l, "saleItemId");
    json q = get(l, "qty");
    if (q.is_number()) {
      line.qty = Qty::fromDouble(q.get<double>());
    } else if (q.is_string()) {
      line.qty = Qty::parse(q.get<std::string>()).value_or(Qty{});
    }
    line.kondisi = textOr(l, "kondisi", "LAYAK");
    json a = get(l, "amount");
    line.amount = a.is_number() ? a.get<double>() : 0.0;
    req.lines.push_back(line);
  }
  json refundDraft = get(request, "refund");
  if (refundDraft.is_object() && get(refundDraft, "amount").is_number() &&
      refundDraft["amount"].get<double>() > 0) {
    req.refund = refundDraft["amount"].get<double>();
  }
  const std::string instant = textOr(request, "occurredAt", nowIso(ctx.clock));
  int64_t ms = instantOf(instant);
  if (ms == INSTANT_MISSING) throw UserError("Waktu retur tidak valid");

  return db.write(
      [&] {
        auto row = db.get("sales", saleId);
        if (!row) {
          // The reason and the lines are checked before the sale is looked for.
          try {
            checkSaleReturn(Sale{}, req);
          } catch (const UserError& e) {
            std::string m = e.what();
            if (m != "Nota sudah dibatalkan" && m != "Barang nota ini belum diserahkan") throw;
          }
          throw UserError("Nota tidak ditemukan di perangkat ini");
        }
        CheckedReturn checked = checkSaleReturn(saleFromJson(*row), req);
        const std::string returnId = textOr(request, "id", newId());
        const std::string returnDate = textOr(request, "returnDate", businessDate(ms, ctx.clock));
        json lines = json::array();
        for (const ReturnLine& l : checked.lines) {
          lines.push_back({{"id", newId()},
                           {"saleItemId", l.saleItemId},
                           {"qty", qtyJson(l.qty)},
                           {"kondisi", l.kondisi},
                           {"amount", l.amount}});
        }
        std::string note = trim(text(request, "note"));
        json retur = {{"id", returnId},
                      {"returnDate", returnDate},
                      {"reason", checked.reason},
                      {"note", note.empty() ? json(nullptr) : json(note)},
                      {"userId", get(request, "userId")},
                      {"lines", lines},
                      {"occurredAt", instant},
                      {"updatedAt", instant}};
        json refund = nullptr;
        if (req.refund && checked.refund > 0) {
          refund = {{"id", newId()},
                    {"kind", "REFUND"},
                    {"amount", -checked.refund},
                    {"method", get(refundDraft, "method")},
                    {"accountId", get(refundDraft, "accountId")},
                    {"payDate", returnDate},
                    {"note", "Pengembalian retur"},
                    {"userId", get(request, "userId")},
                    {"occurredAt", instant},
                    {"returnId", returnId}};
        }
        json event = {{"kind", KIND_SALE_RETURN_CREATE},
                      {"saleId", saleId},
                      {"retur", retur},
                      {"refund", refund}};
        applyEventLocally(db, event);
        return appendRecord(ctx, db, event);
      },
      Durability::Full);
}

// --- queue operations ---

std::vector<json> outboxQueue(ReplicaDB& db) { return db.outboxRecords(); }

std::optional<json> getOutboxRecord(ReplicaDB& db, const std::string& recordId) {
  std::vector<json> rows = db.outboxRecords(std::nullopt, recordId);
  if (rows.empty()) return std::nullopt;
  return rows.back();
}

bool retryOutboxRecord(ReplicaDB& db, const std::string& recordId) {
  return db.write([&] {
    bool changed = false;
    for (json r : db.outboxRecords(std::nullopt, recordId)) {
      if (text(r, "state") == STATE_SYNCED) continue;
      resetForRetry(r);
      db.outboxPut(r);
      changed = true;
    }
    return changed;
  });
}

int64_t retryAllStalled(ReplicaDB& db) {
  return db.write([&] {
    int64_t n = 0;
    for (const char* state : {STATE_REJECTED, STATE_STUCK}) {
      for (json r : db.outboxRecords(std::string(state))) {
        resetForRetry(r);
        db.outboxPut(r);
        ++n;
      }
    }
    return n;
  });
}

bool discardOutboxRecord(const OutboxContext& ctx, ReplicaDB& db, const std::string& recordId,
                         const Actor& actor) {
  if (actor.role != "OWNER") throw OutboxForbiddenError();
  return db.write(
      [&] {
        std::vector<json> rows = db.outboxRecords(std::nullopt, recordId);
        if (rows.empty()) return false;
        const std::string now = nowIso(ctx.clock);
        for (const json& r : rows) {
          pushOutboxTombstone(db, tombstoneFor(r, now, actor.userId));
          db.outboxRemove(r.at("seq").get<int64_t>());
          // A sale that will never reach the server must not stay in reports and stock.
          const json event = get(r, "event");
          if (text(event, "kind") == KIND_SALE_CREATE && text(r, "state") != STATE_SYNCED) {
            db.remove("sales", text(get(event, "sale"), "id"));
            std::vector<std::string> promoIds;
            for (const auto& p : get(event, "promos")) promoIds.push_back(text(p, "id"));
            if (!promoIds.empty()) db.removeMany("salePromos", promoIds);
          }
        }
        return true;
      },
      Durability::Full);
}

SyncSummary loadSyncSummary(ReplicaDB& db) { return summarize(db.outboxRecords()); }

std::vector<json> loadStalledOutbox(ReplicaDB& db) {
  std::vector<json> out;
  for (const json& r : db.outboxRecords()) {
    if (isStalled(r)) out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) {
    return text(a, "queuedAt") > text(b, "queuedAt");
  });
  return out;
}

json loadOutboxIndex(ReplicaDB& db) {
  json byRecord = json::object(), bySale = json::object();
  for (const json& r : db.outboxRecords()) {
    if (!isOutstanding(r)) continue;
    std::string id = text(r, "recordId");
    if (!byRecord.contains(id)) byRecord[id] = json::array();
    byRecord[id].push_back(r);
    const json event = get(r, "event");
    std::string saleId = text(event, "kind") == KIND_SALE_CREATE ? text(get(event, "sale"), "id")
                                                                 : text(event, "saleId");
    if (!saleId.empty()) {
      if (!bySale.contains(saleId)) bySale[saleId] = json::array();
      bySale[saleId].push_back(r);
    }
  }
  return {{"byRecordId", byRecord}, {"bySaleId", bySale}};
}

bool outboxHasWork(ReplicaDB& db) {
  for (const char* state : {STATE_PENDING, STATE_SYNCING, STATE_STUCK}) {
    if (!db.outboxRecords(std::string(state)).empty()) return true;
  }
  return false;
}

}  // namespace dravona
