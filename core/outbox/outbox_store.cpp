// Enqueueing the till's writes and the queue operations on the replica's outbox.
#include "core/outbox/outbox_store.h"

#include <algorithm>
#include <cstdlib>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "core/domain/json_fields.h"
#include "core/domain/money.h"
#include "core/domain/nota_format.h"
#include "core/domain/records.h"
#include "core/domain/sale.h"
#include "core/prefs/meta_store.h"

namespace dravona {

// Raised by refuseReadOnly when the context reports read-only mode.
OutboxNotReadyError::OutboxNotReadyError() : UserError("Mode lihat saja") {}
// Raised by discardOutboxRecord for an actor whose role is not exactly "OWNER".
OutboxForbiddenError::OutboxForbiddenError() : UserError(OUTBOX_FORBIDDEN_MESSAGE) {}

namespace {

// Text made only of spaces, tabs or line breaks becomes "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A draft's text field, or the fallback when absent, null or empty; FieldError when it is not a
// text.
std::string draftText(const json& d, const char* key, const std::string& fallback = {}) {
  // An empty string counts as absent. For example, {"kind": ""} with the fallback "PAYMENT" gives
  // "PAYMENT".
  std::string v = optionalText(d, key).value_or("");
  return v.empty() ? fallback : v;
}

// A missing or null amount reads as 0.
int64_t draftMoney(const json& d, const char* key) { return optionalMoney(d, key).value_or(0); }

bool draftFlag(const json& d, const char* key) { return optionalFlag(d, key).value_or(false); }

// The objects of a draft's list; anything else in it is refused.
std::vector<json> draftList(const json& d, const char* key) {
  // A missing or non-array member gives an empty list. One non-object element refuses the whole
  // list with a FieldError named after the key.
  const json* v = fieldOf(d, key);
  if (!v || !v->is_array()) return {};
  for (const auto& x : *v) {
    if (!x.is_object()) throw FieldError(key, "Nilai '" + std::string(key) + "' tidak sah.");
  }
  return v->get<std::vector<json>>();
}

// A context without a readOnly hook is treated as writable.
void refuseReadOnly(const OutboxContext& ctx) {
  if (ctx.readOnly && ctx.readOnly()) throw OutboxNotReadyError();
}

// A payment as the till builds it: the amount made positive, then negated for a refund.
SalePayment buildPayment(const json& d, const std::string& defaultPayDate,
                         const std::string& instant) {
  // For example, amount -5000 with kind "REFUND" becomes 5000 and then -5000, while -5000 with the
  // default kind "PAYMENT" becomes 5000. A draft without an id gets a fresh one.
  SalePayment p;
  p.id = draftText(d, "id", newId());
  p.kind = draftText(d, "kind", "PAYMENT");
  int64_t amount = std::llabs(draftMoney(d, "amount"));
  p.amount = p.kind == "REFUND" ? -amount : amount;
  p.method = draftText(d, "method");
  p.accountId = draftText(d, "accountId");
  p.payDate = draftText(d, "payDate", defaultPayDate);
  p.note = draftText(d, "note");
  p.userId = draftText(d, "userId");
  p.occurredAt = draftText(d, "occurredAt", instant);
  return p;
}

// A free-text line (no itemId) keeps a name, and a catalogue line keeps a unitId, never both. A
// qty out of range raises a FieldError on "qty", and a missing or unreadable qty raises a
// UserError.
SaleLine buildLine(const json& d) {
  SaleLine l;
  l.id = draftText(d, "id", newId());
  l.itemId = draftText(d, "itemId");
  if (l.itemId.empty()) {
    l.name = draftText(d, "name");
  } else {
    l.unitId = draftText(d, "unitId");
  }
  FieldRead<Qty> qty = readQty(d, "qty");
  if (qty.problem == FieldProblem::OutOfRange) throw FieldError("qty", qty.error);
  if (!qty.value) throw UserError("Jumlah barang tidak valid");
  l.qty = *qty.value;
  l.price = draftMoney(d, "price");
  l.discount = draftMoney(d, "discount");
  l.memo = draftText(d, "memo");
  for (const json& m : draftList(d, "modifiers")) {
    l.modifiers.push_back({newId(), draftText(m, "optionId"), draftMoney(m, "priceDelta")});
  }
  l.priceOverride = draftFlag(d, "priceOverride");
  return l;
}

// With no settings row, the result is an empty object, so the prefix lookup in enqueueSale reads
// "" and raises the not-synced error.
json firstSettings(ReplicaDB& db) {
  std::vector<json> rows = db.all("tenantSettings");
  return rows.empty() ? json::object() : rows.front();
}

// The returned record carries the seq the replica assigned, which callers use to address the row
// later.
json appendRecord(const OutboxContext& ctx, ReplicaDB& db, const OutboxEvent& event) {
  json record = newOutboxRecord(toJson(event), nowIso(ctx.clock));
  record["seq"] = db.outboxAppend(record);
  return record;
}

// Applies the event and appends its record in one durable transaction.
json writeEvent(const OutboxContext& ctx, ReplicaDB& db, const OutboxEvent& event) {
  // The apply and the append run in one write, so if applyEventLocally throws, no record is
  // appended.
  return db.write(
      [&] {
        applyEventLocally(db, event);
        return appendRecord(ctx, db, event);
      },
      Durability::Full);
}

// A member that is not an array contains nothing.
bool containsId(const json& list, const std::string& id) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&](const json& x) { return textOr(x, "id") == id; });
}

// A missing or non-array field is replaced by an empty array, and an entry whose id is already
// there is skipped. This makes it harmless to apply the same event twice, as
// reapplyOutstandingEvents does.
void appendUnique(json& sale, const char* field, const json& entry) {
  if (!sale.contains(field) || !sale[field].is_array()) sale[field] = json::array();
  if (!containsId(sale[field], textOr(entry, "id"))) sale[field].push_back(entry);
}

// The sale an event of this record belongs to ("" for none).
std::string saleIdOf(const json& event) {
  // A sale creation carries the sale id inside its "sale" payload. Payment, pickup and return
  // events carry a top-level "saleId". A missing id gives "".
  return eventKindOf(textOr(event, "kind")) == EventKind::SaleCreate
             ? textOr(memberOrNull(event, "sale"), "id")
             : textOr(event, "saleId");
}

}  // namespace

// Payment, pickup and return events only change a sale the replica already holds. The sale row is
// written back only when the event actually changed it.
void applyEventLocally(ReplicaDB& db, const OutboxEvent& event) {
  if (auto* e = std::get_if<SaleCreateEvent>(&event)) {
    db.put("sales", toJson(e->sale));
    std::vector<json> promos;
    for (const auto& p : e->promos) promos.push_back(toJson(p));
    if (!promos.empty()) db.putMany("salePromos", promos);
  } else if (auto* e = std::get_if<CashEntryCreateEvent>(&event)) {
    db.put("cashEntries", toJson(e->entry));
  } else if (auto* e = std::get_if<CustomerCreateEvent>(&event)) {
    db.put("customers", toJson(e->customer));
  } else if (auto* e = std::get_if<SalePaymentCreateEvent>(&event)) {
    auto sale = db.get("sales", e->saleId);
    if (!sale) return;  // a sale the device no longer holds: the server has it
    json before = *sale;
    appendUnique(*sale, "payments", toJson(e->payment));
    if (*sale != before) db.put("sales", *sale);
  } else if (auto* e = std::get_if<SalePickupEvent>(&event)) {
    auto sale = db.get("sales", e->saleId);
    // The first pickup date wins. A later pickup event for an already collected sale changes
    // nothing.
    if (!sale || !textOr(*sale, "pickedUpDate").empty()) return;
    (*sale)["pickedUpDate"] = e->pickedUpDate;
    db.put("sales", *sale);
  } else if (auto* e = std::get_if<SaleReturnCreateEvent>(&event)) {
    auto sale = db.get("sales", e->saleId);
    if (!sale) return;
    json before = *sale;
    appendUnique(*sale, "returns", toJson(e->retur));
    if (e->refund) appendUnique(*sale, "payments", toJson(*e->refund));
    if (*sale != before) db.put("sales", *sale);
  }
}

// Parses first, so a damaged event throws UserError before anything is written.
void applyEventLocally(ReplicaDB& db, const json& event) {
  applyEventLocally(db, outboxEventFromJson(event));
}

// Re-applies every non-synced record inside one write and returns how many applied. Sale creations
// overwrite their rows, and the other kinds are skipped when already present, so running it again
// changes nothing more.
int64_t reapplyOutstandingEvents(ReplicaDB& db) {
  int64_t n = 0;
  db.write([&] {
    for (const json& r : db.outboxRecords()) {
      if (!isOutstanding(r)) continue;
      try {
        applyEventLocally(db, r.value("event", json()));
      } catch (const UserError&) {
        continue;  // a damaged record stays in the queue, where the sync screen shows it
      }
      ++n;
    }
  });
  return n;
}

// Everything that can be read from the draft is checked before the write. Numbering, the
// server-side check and storage then happen together in step 5.
EnqueuedSale enqueueSale(const OutboxContext& ctx, ReplicaDB& db, const json& draft) {
  refuseReadOnly(ctx);
  if (!draft.is_object()) throw UserError("Data penjualan tidak valid");
  // 1. Instant, order date, id.
  const std::string instant = draftText(draft, "occurredAt", nowIso(ctx.clock));
  int64_t instantMs = instantOf(instant);
  if (instantMs == INSTANT_MISSING) throw UserError("Waktu penjualan tidak valid");
  SaleCreateEvent event;
  Sale& sale = event.sale;
  // The order date defaults to the business date of the sale's instant, not to today's date.
  sale.orderDate = draftText(draft, "orderDate", businessDate(instantMs, ctx.clock));
  sale.id = draftText(draft, "id", newId());
  sale.occurredAt = instant;
  sale.updatedAt = instant;

  // 2-3. Lines and payments.
  for (const json& d : draftList(draft, "items")) sale.items.push_back(buildLine(d));
  for (const json& d : draftList(draft, "payments")) {
    sale.payments.push_back(buildPayment(d, sale.orderDate, instant));
  }
  // 4. Promo rows, only for amounts above 0.
  for (const json& p : draftList(draft, "promos")) {
    int64_t amount = draftMoney(p, "amount");
    // Promo amounts of 0 or less produce no promo row.
    if (amount <= 0) continue;
    event.promos.push_back({newId(), sale.id, draftText(p, "promoId"), amount, instant});
  }
  sale.customerId = draftText(draft, "customerId");
  sale.cashierId = draftText(draft, "cashierId");
  sale.agentCustomerId = draftText(draft, "agentCustomerId");
  sale.discount = draftMoney(draft, "discount");
  sale.promiseDate = draftText(draft, "promiseDate");
  sale.pickedUpDate = draftText(draft, "pickedUpDate");
  sale.memo = draftText(draft, "memo");
  const json* ppn = fieldOf(draft, "ppn");
  if (ppn && !ppn->is_object()) throw FieldError("ppn", "Nilai 'ppn' harus berupa objek.");
  // PPN fields are set only for a rate above 0. Otherwise the sale keeps its default rate and
  // mode.
  if (ppn && draftMoney(*ppn, "rate") > 0) {
    sale.ppnRate = draftMoney(*ppn, "rate");
    sale.ppnMode = ppnModeName(ppnModeOf(draftText(*ppn, "mode")));
  }
  sale.backdated = draftFlag(draft, "backdated");

  // 5. One durable transaction: nota number, sales row, promo rows, outbox record.
  EnqueuedSale out;
  db.write(
      [&] {
        // The settings are read inside the write, so the nota number is taken in the same
        // transaction that stores the sale and its record.
        json settings = firstSettings(db);
        std::string prefix = draftText(draft, "notaPrefix", textOr(settings, "notaPrefix"));
        // A prefix in the draft overrides the stored one. If neither has one, the sale is refused.
        if (prefix.empty()) throw UserError(SETTINGS_NOT_SYNCED_MESSAGE);
        std::optional<std::string> format;
        if (std::string stored = textOr(settings, "notaFormat"); !stored.empty()) {
          format = normalizeNotaFormat(stored);
          // A stored format that fails the check is dropped, and nextNotaNumber is called without
          // a format.
          if (notaFormatProblem(format)) format.reset();
        }
        NotaNumber n = nextNotaNumber(db, prefix, format, sale.orderDate);
        sale.nota = n.nota;
        sale.deviceId = getDeviceId(db).value_or("");
        // This throws before applyEventLocally, so a refused sale writes neither a sales row nor
        // an outbox record.
        checkSale(sale);  // the server's own check: a sale it would refuse is not stored
        applyEventLocally(db, event);
        out.record = appendRecord(ctx, db, event);
        out.sale = toJson(sale);
        out.nota = n.nota;
        for (const auto& p : event.promos) out.promos.push_back(toJson(p));
      },
      Durability::Full);
  // Telemetry is sent only after the write has returned. It reports the first payment's method, or
  // "NONE" when there is no payment or its method is empty.
  std::string method = sale.payments.empty() ? "" : sale.payments[0].method;
  reportTelemetry(ctx.telemetry, "sale.created",
                  {{"method", method.empty() ? "NONE" : method},
                   {"lines", sale.items.size()},
                   {"handover", sale.pickedUpDate.empty() ? "PESANAN" : "DIAMBIL"}});
  return out;
}

json enqueueCashEntry(const OutboxContext& ctx, ReplicaDB& db, const json& draft) {
  refuseReadOnly(ctx);
  CashEntry entry;
  entry.kind = draftText(draft, "kind");
  // The match is exact and case-sensitive, so "masuk" is refused.
  if (entry.kind != "MASUK" && entry.kind != "KELUAR") {
    throw UserError("Jenis kas harus masuk atau keluar");
  }
  entry.id = draftText(draft, "id", newId());
  // The amount is stored as a non-negative number, and the direction comes from the kind alone.
  entry.amount = std::llabs(draftMoney(draft, "amount"));
  entry.note = draftText(draft, "note");
  entry.categoryId = draftText(draft, "categoryId");
  entry.userId = draftText(draft, "userId");
  entry.occurredAt = draftText(draft, "occurredAt", nowIso(ctx.clock));
  entry.updatedAt = entry.occurredAt;
  return writeEvent(ctx, db, CashEntryCreateEvent{entry});
}

json enqueueCustomer(const OutboxContext& ctx, ReplicaDB& db, const json& draft) {
  refuseReadOnly(ctx);
  Customer c;
  // A name made only of whitespace counts as empty and is refused.
  c.name = trim(draftText(draft, "name"));
  if (c.name.empty()) throw UserError("Nama pelanggan wajib diisi");
  c.id = draftText(draft, "id", newId());
  c.phone = draftText(draft, "phone");
  c.email = draftText(draft, "email");
  c.identityNumber = draftText(draft, "identityNumber");
  c.gender = draftText(draft, "gender");
  c.birthday = draftText(draft, "birthday");
  c.address = draftText(draft, "address");
  c.memo = draftText(draft, "memo");
  c.createdAt = draftText(draft, "createdAt", nowIso(ctx.clock));
  c.updatedAt = c.createdAt;
  return writeEvent(ctx, db, CustomerCreateEvent{c});
}

json enqueueSalePayment(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                        const json& draft) {
  refuseReadOnly(ctx);
  // The payment date defaults to the business date of the payment's instant.
  const std::string instant = draftText(draft, "occurredAt", nowIso(ctx.clock));
  int64_t ms = instantOf(instant);
  if (ms == INSTANT_MISSING) throw UserError("Waktu pembayaran tidak valid");
  SalePayment payment = buildPayment(draft, businessDate(ms, ctx.clock), instant);
  // Checked before the write, so a refused payment leaves no record behind.
  checkPayment(payment);
  return writeEvent(ctx, db, SalePaymentCreateEvent{saleId, payment});
}

json enqueueSalePickup(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                       const std::optional<std::string>& date) {
  refuseReadOnly(ctx);
  // Each pickup gets a fresh event id, which outboxRecordId uses as its record id. With no date
  // given, today's date from the clock is used.
  return writeEvent(ctx, db, SalePickupEvent{newId(), saleId, date.value_or(todayISO(ctx.clock))});
}

json enqueueSaleReturn(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                       const json& request) {
  refuseReadOnly(ctx);
  ReturnRequest req;
  req.reason = draftText(request, "reason");
  for (const json& l : draftList(request, "lines")) {
    ReturnLineRequest line;
    line.saleItemId = draftText(l, "saleItemId");
    // A missing qty becomes a default Qty, and checkSaleReturn then decides whether it is
    // acceptable.
    line.qty = optionalQty(l, "qty").value_or(Qty{});
    line.kondisi = draftText(l, "kondisi", "LAYAK");
    line.amount = static_cast<double>(draftMoney(l, "amount"));
    req.lines.push_back(line);
  }
  const json* refundDraft = fieldOf(request, "refund");
  // A refund is requested only when the "refund" member is an object with an amount above 0.
  if (refundDraft && refundDraft->is_object() && draftMoney(*refundDraft, "amount") > 0) {
    req.refund = static_cast<double>(draftMoney(*refundDraft, "amount"));
  }
  const std::string instant = draftText(request, "occurredAt", nowIso(ctx.clock));
  int64_t ms = instantOf(instant);
  if (ms == INSTANT_MISSING) throw UserError("Waktu retur tidak valid");

  return db.write(
      [&] {
        auto row = db.get("sales", saleId);
        // For an unknown sale, the request is first checked against an empty Sale so that errors
        // in the reason or the lines surface. The two refusals an empty sale itself triggers are
        // swallowed, and the caller is told the nota is not on this device.
        if (!row) {
          // The reason and the lines are checked before the sale is looked for.
          try {
            checkSaleReturn(Sale{}, req);
          } catch (const EventRefused& e) {
            if (e.reason() != "sale_canceled" && e.reason() != "not_picked_up") throw;
          }
          throw UserError("Nota tidak ditemukan di perangkat ini");
        }
        CheckedReturn checked = checkSaleReturn(saleFromJson(*row), req);
        SaleReturnCreateEvent event;
        event.saleId = saleId;
        SaleReturn& retur = event.retur;
        retur.id = draftText(request, "id", newId());
        retur.returnDate = draftText(request, "returnDate", businessDate(ms, ctx.clock));
        retur.reason = checked.reason;
        retur.note = trim(draftText(request, "note"));
        retur.userId = draftText(request, "userId");
        retur.occurredAt = instant;
        retur.updatedAt = instant;
        // Each checked line is copied and given a new id, so the request's lines never set return
        // line ids.
        for (ReturnLine l : checked.lines) {
          l.id = newId();
          retur.lines.push_back(l);
        }
        // The refund payment is built from the checked amount, negated, and linked to the return
        // through returnId. Its method and account come from the refund draft, which the earlier
        // check guarantees exists.
        if (req.refund && checked.refund > 0) {
          SalePayment refund;
          refund.id = newId();
          refund.kind = "REFUND";
          refund.amount = -checked.refund;
          refund.method = draftText(*refundDraft, "method");
          refund.accountId = draftText(*refundDraft, "accountId");
          refund.payDate = retur.returnDate;
          refund.note = "Pengembalian retur";
          refund.userId = retur.userId;
          refund.occurredAt = instant;
          refund.returnId = retur.id;
          event.refund = refund;
        }
        applyEventLocally(db, event);
        return appendRecord(ctx, db, event);
      },
      Durability::Full);
}

// --- queue operations ---

std::vector<json> outboxQueue(ReplicaDB& db) { return db.outboxRecords(); }

// When several rows share the record id, the last one in the order outboxRecords returns is used.
std::optional<json> getOutboxRecord(ReplicaDB& db, const std::string& recordId) {
  std::vector<json> rows = db.outboxRecords(std::nullopt, recordId);
  if (rows.empty()) return std::nullopt;
  return rows.back();
}

// Resets every unsynced row with this record id, whether pending, syncing, stuck or rejected. It
// returns true only if at least one row was reset.
bool retryOutboxRecord(ReplicaDB& db, const std::string& recordId) {
  return db.write([&] {
    bool changed = false;
    for (json r : db.outboxRecords(std::nullopt, recordId)) {
      if (stateOf(r) == OutboxState::Synced) continue;
      resetForRetry(r);
      db.outboxPut(r);
      changed = true;
    }
    return changed;
  });
}

// Returns the number of rejected and stuck rows put back to pending, counted in one write.
int64_t retryAllStalled(ReplicaDB& db) {
  return db.write([&] {
    int64_t n = 0;
    for (OutboxState state : {OutboxState::Rejected, OutboxState::Stuck}) {
      for (json r : db.outboxRecords(std::string(outboxStateName(state)))) {
        resetForRetry(r);
        db.outboxPut(r);
        ++n;
      }
    }
    return n;
  });
}

// The role is checked before the write, so a refused actor changes nothing. An unknown record id
// returns false.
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
          // The tombstone is pushed before the row is removed, and both are inside the same
          // full-durability write.
          db.outboxRemove(r.at("seq").get<int64_t>());
          // A sale that will never reach the server must not stay in reports and stock.
          const json event = r.value("event", json());
          if (eventKindOf(textOr(event, "kind")) == EventKind::SaleCreate &&
              stateOf(r) != OutboxState::Synced) {
            db.remove("sales", saleIdOf(event));
            std::vector<std::string> promoIds;
            if (const json* promos = fieldOf(event, "promos"); promos && promos->is_array()) {
              for (const auto& p : *promos) promoIds.push_back(textOr(p, "id"));
            }
            if (!promoIds.empty()) db.removeMany("salePromos", promoIds);
          }
        }
        return true;
      },
      Durability::Full);
}

// Built from per-state counts rather than loading every record.
SyncSummary loadSyncSummary(ReplicaDB& db) { return summarize(db.outboxStateCounts()); }

std::vector<json> loadStalledOutbox(ReplicaDB& db) {
  std::vector<json> out;
  for (OutboxState state : {OutboxState::Rejected, OutboxState::Stuck}) {
    for (json& r : db.outboxRecords(std::string(outboxStateName(state))))
      out.push_back(std::move(r));
  }
  // Sorted by seq, then stable-sorted by queuedAt descending, so the newest rows come first and
  // rows with the same queue time stay in seq order.
  std::sort(out.begin(), out.end(),
            [](const json& a, const json& b) { return moneyOr(a, "seq") < moneyOr(b, "seq"); });
  std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) {
    return textOr(a, "queuedAt") > textOr(b, "queuedAt");
  });
  return out;
}

// Only outstanding records are indexed. Records whose event names no sale appear under byRecordId
// alone.
json loadOutboxIndex(ReplicaDB& db) {
  json byRecord = json::object(), bySale = json::object();
  for (const json& r : db.outboxRecords()) {
    if (!isOutstanding(r)) continue;
    std::string id = textOr(r, "recordId");
    if (!byRecord.contains(id)) byRecord[id] = json::array();
    byRecord[id].push_back(r);
    std::string saleId = saleIdOf(r.value("event", json()));
    if (!saleId.empty()) {
      if (!bySale.contains(saleId)) bySale[saleId] = json::array();
      bySale[saleId].push_back(r);
    }
  }
  return {{"byRecordId", byRecord}, {"bySaleId", bySale}};
}

bool outboxHasWork(ReplicaDB& db) {
  SyncSummary s = loadSyncSummary(db);
  // Rejected records are left out, because they wait for a retry or a discard rather than another
  // push.
  return s.pending + s.syncing + s.stuck > 0;
}

}  // namespace dravona
