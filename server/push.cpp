// The push endpoint and the six event kinds (see push.h).
#include "server/push.h"

#include <map>

#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/records.h"
#include "server/stock_ledger.h"

namespace dravona::server {

namespace {
const char* DEVICE_REVOKED = "Perangkat ini sudah dicabut oleh pemilik toko.";
const char* DEVICE_UNKNOWN = "ID perangkat tidak dikenal di toko ini. Silakan masuk lagi.";
const char* MALFORMED = "Kiriman sinkron tidak dapat dibaca.";

// A verdict on the content of one event: final, kept under its record id.
struct Rejection {
  std::string reason;
  std::string message;
};

[[noreturn]] void reject(const std::string& reason, const std::string& message) {
  throw Rejection{reason, message};
}

const json& objectField(const json& obj, const char* k, const char* what) {
  auto it = obj.find(k);
  if (it == obj.end() || !it->is_object())
    reject("invalid_payload", std::string(what) + " tidak lengkap.");
  return *it;
}

std::string text(const json& obj, const char* k) {
  auto it = obj.find(k);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json textOrNull(const json& obj, const char* k) {
  auto it = obj.find(k);
  return it != obj.end() && it->is_string() ? *it : json();
}

std::string needText(const json& obj, const char* k, const std::string& message) {
  std::string v = text(obj, k);
  if (v.empty()) reject("invalid_payload", message);
  return v;
}

int64_t needMoney(const json& obj, const char* k, const std::string& message) {
  auto it = obj.find(k);
  if (it == obj.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  // A whole number sent as a float (e.g. 5000.0) is accepted; a fraction of a rupiah is not.
  if (it->is_number_float() &&
      it->get<double>() == static_cast<double>(static_cast<int64_t>(it->get<double>()))) {
    return static_cast<int64_t>(it->get<double>());
  }
  reject("invalid_amount", message);
}

Qty needQty(const json& obj, const char* k, const std::string& message) {
  auto it = obj.find(k);
  if (it == obj.end() || !it->is_number()) reject("invalid_qty", message);
  Qty q = Qty::fromDouble(it->get<double>());
  if (q.milli <= 0) reject("invalid_qty", message);
  return q;
}

std::string needDate(const json& obj, const char* k, const std::string& message) {
  std::string v = text(obj, k);
  if (addDays(v, 0).empty()) reject("invalid_date", message);
  return v;
}

bool oneOf(const std::string& v, std::initializer_list<const char*> set) {
  for (const char* s : set) {
    if (v == s) return true;
  }
  return false;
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

  // A sale that later events (payment, pickup, return) may change.
  json liveSale(const std::string& saleId) {
    auto sale = row("sales", saleId);
    if (!sale || !(*sale)["deletedAt"].is_null()) {
      reject("sale_not_found", "Nota tidak ditemukan di server.");
    }
    if (!(*sale)["canceledAt"].is_null()) reject("sale_canceled", "Nota sudah dibatalkan");
    return *sale;
  }
};

json paymentRow(const json& p, const std::string& userId, const std::string& payDate,
                const std::string& occurredAt) {
  std::string kind = text(p, "kind").empty() ? "PAYMENT" : text(p, "kind");
  if (!oneOf(kind, {"PAYMENT", "REFUND"}))
    reject("invalid_payment", "Jenis pembayaran tidak dikenal.");
  std::string method = text(p, "method");
  if (!oneOf(method, {"CASH", "TRANSFER", "QRIS", "EDC", "LAINNYA"})) {
    reject("invalid_payment", "Metode pembayaran tidak dikenal.");
  }
  std::string pd = text(p, "payDate").empty() ? payDate : text(p, "payDate");
  if (addDays(pd, 0).empty()) reject("invalid_date", "Tanggal pembayaran tidak valid.");
  return {{"id", needText(p, "id", "Pembayaran tanpa ID.")},
          {"kind", kind},
          {"amount", needMoney(p, "amount", "Jumlah pembayaran harus rupiah bulat.")},
          {"method", method},
          {"accountId", textOrNull(p, "accountId")},
          {"payDate", pd},
          {"note", textOrNull(p, "note")},
          {"userId", text(p, "userId").empty() ? json(userId) : json(text(p, "userId"))},
          {"occurredAt", text(p, "occurredAt").empty() ? occurredAt : text(p, "occurredAt")},
          {"returnId", textOrNull(p, "returnId")}};
}

json saleLineRow(EventCtx& e, const json& l) {
  std::string id = needText(l, "id", "Baris nota tanpa ID.");
  json itemId = textOrNull(l, "itemId");
  json unitId = nullptr;
  if (itemId.is_string()) {
    if (!e.row("items", itemId)) reject("unknown_item", "Barang pada nota tidak dikenal server.");
    std::string u = text(l, "unitId");
    auto unit = u.empty() ? std::nullopt : e.row("itemUnits", u);
    if (!unit || text(*unit, "itemId") != itemId.get<std::string>()) {
      reject("unknown_unit", "Satuan barang pada nota tidak dikenal server.");
    }
    unitId = u;
  }
  Qty qty = needQty(l, "qty", "Jumlah barang harus lebih dari 0.");
  int64_t price = needMoney(l, "price", "Harga harus rupiah bulat.");
  int64_t discount = needMoney(l, "discount", "Diskon harus rupiah bulat.");
  if (price < 0 || discount < 0) reject("invalid_amount", "Harga dan diskon tidak boleh negatif.");
  json row = {{"id", id},
              {"itemId", itemId},
              {"unitId", unitId},
              {"qty", qtyJson(qty)},
              {"price", price},
              {"discount", discount},
              {"memo", textOrNull(l, "memo")}};
  if (itemId.is_null()) row["name"] = needText(l, "name", "Baris bebas tanpa nama.");
  if (l.contains("modifiers") && l["modifiers"].is_array() && !l["modifiers"].empty()) {
    json mods = json::array();
    for (const auto& m : l["modifiers"]) {
      if (!m.is_object()) reject("invalid_payload", "Pilihan pada baris nota tidak lengkap.");
      mods.push_back(
          {{"id", text(m, "id").empty() ? newId() : text(m, "id")},
           {"optionId", needText(m, "optionId", "Pilihan tanpa ID.")},
           {"priceDelta", needMoney(m, "priceDelta", "Harga pilihan harus rupiah bulat.")}});
    }
    row["modifiers"] = mods;
  }
  if (l.value("priceOverride", false) == true) row["priceOverride"] = true;
  return row;
}

void saleCreate(EventCtx& e, const json& ev) {
  const json& s = objectField(ev, "sale", "Data nota");
  std::string id = text(s, "id");
  if (id != text(ev, "id")) reject("id_mismatch", "ID nota tidak sama dengan ID catatan.");
  if (e.row("sales", id)) reject("duplicate", "Nota dengan ID ini sudah ada di server.");
  std::string nota = needText(s, "nota", "Nota tanpa nomor.");
  std::string orderDate = needDate(s, "orderDate", "Tanggal nota tidak valid.");
  std::string occurredAt = needText(s, "occurredAt", "Waktu nota tidak ada.");
  if (!s.contains("items") || !s["items"].is_array() || s["items"].empty()) {
    reject("empty_sale", "Nota tanpa baris barang.");
  }
  json items = json::array();
  for (const auto& l : s["items"]) {
    if (!l.is_object()) reject("invalid_payload", "Baris nota tidak lengkap.");
    items.push_back(saleLineRow(e, l));
  }
  json payments = json::array();
  if (s.contains("payments") && s["payments"].is_array()) {
    for (const auto& p : s["payments"]) {
      if (!p.is_object()) reject("invalid_payment", "Pembayaran nota tidak lengkap.");
      payments.push_back(paymentRow(p, e.who.userId, orderDate, occurredAt));
    }
  }
  json pickedUp = textOrNull(s, "pickedUpDate");
  if (pickedUp.is_string() && addDays(pickedUp.get<std::string>(), 0).empty()) {
    reject("invalid_date", "Tanggal pengambilan tidak valid.");
  }
  json row = {{"id", id},
              {"nota", nota},
              {"customerId", textOrNull(s, "customerId")},
              {"cashierId", text(s, "cashierId").empty() ? json(e.who.userId) : s["cashierId"]},
              {"agentCustomerId", textOrNull(s, "agentCustomerId")},
              {"items", items},
              {"payments", payments},
              {"returns", json::array()},
              {"discount", needMoney(s, "discount", "Diskon nota harus rupiah bulat.")},
              {"orderDate", orderDate},
              {"promiseDate", textOrNull(s, "promiseDate")},
              {"pickedUpDate", pickedUp},
              {"memo", textOrNull(s, "memo")},
              {"canceledAt", nullptr},
              {"canceledReason", nullptr},
              {"canceledById", nullptr},
              {"refundMethod", nullptr},
              {"occurredAt", occurredAt},
              {"updatedAt", e.now},
              {"deletedAt", nullptr},
              {"deviceId", e.who.deviceId}};
  auto ppnIt = s.find("ppnRate");
  int64_t ppnRate = ppnIt != s.end() && ppnIt->is_number_integer() ? ppnIt->get<int64_t>() : 0;
  if (ppnRate > 0) {
    row["ppnRate"] = ppnRate;
    row["ppnMode"] = text(s, "ppnMode") == "EKSKLUSIF" ? "EKSKLUSIF" : "INKLUSIF";
  }
  if (s.value("backdated", false) == true) row["backdated"] = true;
  e.put("sales", row);
  if (s.contains("promos") && s["promos"].is_array()) {
    for (const auto& p : s["promos"]) {
      if (!p.is_object()) continue;
      int64_t amount = needMoney(p, "amount", "Potongan promo harus rupiah bulat.");
      if (amount <= 0) continue;
      e.put("salePromos", {{"id", text(p, "id").empty() ? newId() : text(p, "id")},
                           {"saleId", id},
                           {"promoId", needText(p, "promoId", "Promo tanpa ID.")},
                           {"amount", amount},
                           {"updatedAt", occurredAt}});
    }
  }
  if (pickedUp.is_string()) handOverSale(e.tx, e.who.tenantId, row, occurredAt);
}

void salePayment(EventCtx& e, const json& ev) {
  const json& p = objectField(ev, "payment", "Data pembayaran");
  if (text(p, "id") != text(ev, "id"))
    reject("id_mismatch", "ID pembayaran tidak sama dengan ID catatan.");
  json sale = e.liveSale(needText(p, "saleId", "Pembayaran tanpa nota."));
  json pay = paymentRow(p, e.who.userId, businessDate(e.ctx.nowMs(), e.ctx.clock), e.now);
  for (const auto& existing : sale["payments"]) {
    if (text(existing, "id") == pay["id"]) return;
  }
  sale["payments"].push_back(pay);
  sale["updatedAt"] = e.now;
  e.put("sales", sale);
}

void salePickup(EventCtx& e, const json& ev) {
  const json& p = objectField(ev, "pickup", "Data pengambilan");
  json sale = e.liveSale(needText(p, "saleId", "Pengambilan tanpa nota."));
  std::string date = needDate(p, "pickedUpDate", "Tanggal pengambilan tidak valid.");
  if (!sale["pickedUpDate"].is_null()) return;  // handed over already: nothing more leaves
  sale["pickedUpDate"] = date;
  sale["updatedAt"] = e.now;
  e.put("sales", sale);
  handOverSale(e.tx, e.who.tenantId, sale, e.now);
}

void saleReturn(EventCtx& e, const json& ev) {
  const json& r = objectField(ev, "retur", "Data retur");
  std::string id = text(r, "id");
  if (id != text(ev, "id")) reject("id_mismatch", "ID retur tidak sama dengan ID catatan.");
  json sale = e.liveSale(needText(r, "saleId", "Retur tanpa nota."));
  if (sale["pickedUpDate"].is_null()) reject("not_picked_up", "Barang nota ini belum diserahkan");
  std::string reason = text(r, "reason");
  if (reason.empty() || reason.size() > 800) {
    reject("invalid_reason", "Alasan retur wajib diisi (maks 200 karakter)");
  }
  if (!r.contains("lines") || !r["lines"].is_array() || r["lines"].empty()) {
    reject("empty_return", "Retur tanpa baris barang");
  }
  std::string returnDate = text(r, "returnDate").empty()
                               ? businessDate(e.ctx.nowMs(), e.ctx.clock)
                               : needDate(r, "returnDate", "Tanggal retur tidak valid.");
  std::string occurredAt = text(r, "occurredAt").empty() ? e.now : text(r, "occurredAt");
  // What each sale line may still give back: sold minus what earlier returns took.
  std::map<std::string, int64_t> returnable;
  for (const auto& l : sale["items"])
    returnable[text(l, "id")] = Qty::fromDouble(l["qty"].get<double>()).milli;
  for (const auto& old : sale["returns"]) {
    for (const auto& ol : old["lines"])
      returnable[text(ol, "saleItemId")] -= Qty::fromDouble(ol["qty"].get<double>()).milli;
  }
  json lines = json::array();
  for (const auto& l : r["lines"]) {
    if (!l.is_object()) reject("invalid_payload", "Baris retur tidak lengkap.");
    std::string saleItemId = text(l, "saleItemId");
    if (!returnable.count(saleItemId)) reject("unknown_line", "Baris retur tidak ada di nota ini");
    Qty qty = needQty(l, "qty", "Jumlah retur harus lebih dari 0");
    returnable[saleItemId] -= qty.milli;
    if (returnable[saleItemId] < 0) reject("exceeds_sold", "Jumlah retur melebihi yang terjual");
    std::string kondisi = text(l, "kondisi");
    if (!oneOf(kondisi, {"LAYAK", "RUSAK"}))
      reject("invalid_payload", "Kondisi barang retur tidak dikenal.");
    int64_t amount = needMoney(l, "amount", "Kredit retur harus rupiah bulat.");
    if (amount < 0) reject("invalid_amount", "Kredit retur tidak boleh negatif.");
    lines.push_back({{"id", needText(l, "id", "Baris retur tanpa ID.")},
                     {"saleItemId", saleItemId},
                     {"qty", qtyJson(qty)},
                     {"kondisi", kondisi},
                     {"amount", amount}});
  }
  std::string userId = text(r, "userId").empty() ? e.who.userId : text(r, "userId");
  json ret = {{"id", id},
              {"returnDate", returnDate},
              {"reason", reason},
              {"note", textOrNull(r, "note")},
              {"userId", userId},
              {"lines", lines},
              {"occurredAt", occurredAt},
              {"updatedAt", e.now}};
  if (r.contains("refund") && r["refund"].is_object()) {
    const json& f = r["refund"];
    int64_t amount = needMoney(f, "amount", "Pengembalian uang harus rupiah bulat.");
    if (amount > 0) {
      json refund = {{"id", text(f, "id").empty() ? newId() : text(f, "id")},
                     {"kind", "REFUND"},
                     {"amount", -amount},
                     {"method", text(f, "method")},
                     {"accountId", textOrNull(f, "accountId")}};
      json pay = paymentRow(refund, userId, returnDate, occurredAt);
      pay["note"] = "Pengembalian retur";
      pay["returnId"] = id;
      sale["payments"].push_back(pay);
    }
  }
  sale["returns"].push_back(ret);
  sale["updatedAt"] = e.now;
  e.put("sales", sale);
  putBackReturn(e.tx, e.who.tenantId, sale, ret, occurredAt);
}

void cashEntry(EventCtx& e, const json& ev) {
  const json& c = objectField(ev, "entry", "Data kas");
  std::string id = text(c, "id");
  if (id != text(ev, "id")) reject("id_mismatch", "ID kas tidak sama dengan ID catatan.");
  if (e.row("cashEntries", id))
    reject("duplicate", "Catatan kas dengan ID ini sudah ada di server.");
  std::string kind = text(c, "kind");
  if (!oneOf(kind, {"MASUK", "KELUAR"}))
    reject("invalid_payload", "Jenis kas harus MASUK atau KELUAR.");
  int64_t amount = needMoney(c, "amount", "Jumlah kas harus rupiah bulat.");
  if (amount <= 0) reject("invalid_amount", "Jumlah kas harus lebih dari 0.");
  std::string occurredAt = text(c, "occurredAt").empty() ? e.now : text(c, "occurredAt");
  e.put("cashEntries", {{"id", id},
                        {"kind", kind},
                        {"amount", amount},
                        {"note", textOrNull(c, "note")},
                        {"categoryId", textOrNull(c, "categoryId")},
                        {"userId", e.who.userId},
                        {"occurredAt", occurredAt},
                        {"updatedAt", e.now},
                        {"deletedAt", nullptr}});
}

void customerCreate(EventCtx& e, const json& ev) {
  const json& c = objectField(ev, "customer", "Data pelanggan");
  std::string id = text(c, "id");
  if (id != text(ev, "id")) reject("id_mismatch", "ID pelanggan tidak sama dengan ID catatan.");
  if (e.row("customers", id)) reject("duplicate", "Pelanggan dengan ID ini sudah ada di server.");
  std::string name = text(c, "name");
  if (name.empty() || name.size() > 400) reject("invalid_name", "Nama pelanggan wajib diisi.");
  json gender = textOrNull(c, "gender");
  if (gender.is_string() && !oneOf(gender.get<std::string>(), {"L", "P"})) gender = nullptr;
  e.put("customers", {{"id", id},
                      {"name", name},
                      {"phone", textOrNull(c, "phone")},
                      {"email", textOrNull(c, "email")},
                      {"identityNumber", textOrNull(c, "identityNumber")},
                      {"gender", gender},
                      {"birthday", textOrNull(c, "birthday")},
                      {"address", textOrNull(c, "address")},
                      {"memo", textOrNull(c, "memo")},
                      {"active", true},
                      {"agentTierId", nullptr},
                      {"categoryId", nullptr},
                      {"createdAt", e.now},
                      {"updatedAt", e.now},
                      {"deletedAt", nullptr}});
}

void applyEvent(EventCtx& e, const json& ev) {
  std::string kind = text(ev, "kind");
  if (!isUuid(text(ev, "id"))) reject("invalid_id", "ID catatan tidak valid.");
  if (kind == "sale.create") return saleCreate(e, ev);
  if (kind == "sale.payment.create") return salePayment(e, ev);
  if (kind == "sale.pickup") return salePickup(e, ev);
  if (kind == "sale.return.create") return saleReturn(e, ev);
  if (kind == "cash-entry.create") return cashEntry(e, ev);
  if (kind == "customer.create") return customerCreate(e, ev);
  reject("unknown_kind", "Jenis catatan tidak dikenal server.");
}

json verdictJson(const VerdictRec& v) {
  json out = {{"id", v.recordId}, {"status", v.status}};
  if (v.status == "rejected") {
    out["reason"] = v.reason;
    out["message"] = v.message;
  }
  return out;
}

// The verdict of one event inside the push's transaction: the first verdict kept for its
// record id, or the outcome of applying it as one atomic step.
VerdictRec verdictFor(Call& c, StoreTx& tx, const json& ev, const std::string& now) {
  std::string id = ev["id"];
  std::string kind = ev["kind"];
  if (auto kept = tx.verdict(c.who.tenantId, id)) return *kept;
  VerdictRec v{id, kind, "accepted", "", ""};
  try {
    tx.atomically([&] {
      EventCtx e{c.ctx, tx, c.who, now};
      applyEvent(e, ev);
    });
  } catch (const Rejection& r) {
    v = VerdictRec{id, kind, "rejected", r.reason, r.message};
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
  std::string bodyDevice = c.body.is_object() ? text(c.body, "deviceId") : std::string();
  if (bodyDevice != c.who.deviceId) {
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
  for (const auto& ev : c.body["events"]) {
    if (!ev.is_object() || text(ev, "id").empty() || !ev.contains("kind") ||
        !ev["kind"].is_string()) {
      throw HttpError(422, MALFORMED, "malformed_batch");
    }
  }
}
}  // namespace

json pushBatch(Call& c) {
  if (c.body.is_object())
    checkDevice(c);
  else if (c.who.deviceRevoked || c.who.deviceUnknown || c.who.deviceId.empty())
    checkDevice(c);
  checkShape(c);
  int64_t pending = c.body.value("pending", json(0)).is_number_integer()
                        ? std::max<int64_t>(0, c.body["pending"].get<int64_t>())
                        : 0;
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
