// The outbox events: kinds, stored and wire forms, and the checks of a sale (see events.h).
#include "core/domain/events.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/domain/dates.h"
#include "core/domain/json_fields.h"
#include "core/domain/sale.h"

namespace dravona {

namespace {

// Empty text is sent as JSON null, so an empty field and an absent one look the same on the wire.
json orNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// Every wire failure ends here by throwing EventRefused with a reason code and the user's
// sentence, so no reader returns a half-read event.
[[noreturn]] void refuse(const char* reason, const std::string& message) {
  throw EventRefused(reason, message);
}

// ---- strict reading of the wire form -----------------------------------------------------

std::string wireText(const json& o, const char* key) {
  // A missing text field reads as "". A field readText rejects is refused as invalid_payload.
  FieldRead<std::string> r = readText(o, key);
  if (!r.ok()) refuse("invalid_payload", r.error);
  return r.value.value_or("");
}

// Like wireText, but an empty or missing value is refused with the caller's sentence.
std::string needText(const json& o, const char* key, const char* message) {
  std::string v = wireText(o, key);
  if (v.empty()) refuse("invalid_payload", message);
  return v;
}

int64_t wireMoney(const json& o, const char* key) {
  FieldRead<int64_t> r = readMoney(o, key);
  if (!r.ok()) refuse("invalid_amount", r.error);
  // A missing amount reads as 0, while a malformed one is refused as invalid_amount.
  return r.value.value_or(0);
}

Qty wireQty(const json& o, const char* key, const char* missing) {
  FieldRead<Qty> r = readQty(o, key);
  if (!r.ok()) refuse("invalid_qty", r.error);
  // Quantities are required: a missing one is refused with the caller's sentence rather than
  // defaulting.
  if (!r.value) refuse("invalid_qty", missing);
  return *r.value;
}

bool wireFlag(const json& o, const char* key) {
  FieldRead<bool> r = readFlag(o, key);
  if (!r.ok()) refuse("invalid_payload", r.error);
  // A missing flag reads as false.
  return r.value.value_or(false);
}

const json& wireObject(const json& o, const char* key, const char* what) {
  const json* v = fieldOf(o, key);
  // Refuses unless the field is an object; the sentence is built from `what`, e.g. "Data nota
  // tidak lengkap.".
  if (!v || !v->is_object()) refuse("invalid_payload", std::string(what) + " tidak lengkap.");
  return *v;
}

// The objects of a list field; absent or null is an empty list.
std::vector<const json*> wireList(const json& o, const char* key, const char* reason,
                                  const char* incomplete) {
  // The pointers point into o and stay valid only while o lives.
  std::vector<const json*> out;
  const json* v = fieldOf(o, key);
  if (!v) return out;
  if (!v->is_array())
    refuse("invalid_payload", "Nilai '" + std::string(key) + "' harus berupa daftar.");
  for (const auto& x : *v) {
    // One non-object element refuses the whole list, using the caller's reason code.
    if (!x.is_object()) refuse(reason, incomplete);
    out.push_back(&x);
  }
  return out;
}

void sameId(const std::string& payloadId, const json& wire, const char* message) {
  // The record's own id must equal the envelope id, which toWire sets from recordIdOf.
  if (payloadId != wireText(wire, "id")) refuse("id_mismatch", message);
}

SalePayment paymentFromWire(const json& p) {
  SalePayment out;
  out.id = wireText(p, "id");
  out.kind = wireText(p, "kind");
  // A payment without a kind is taken as "PAYMENT".
  if (out.kind.empty()) out.kind = "PAYMENT";
  out.method = wireText(p, "method");
  out.accountId = wireText(p, "accountId");
  out.amount = wireMoney(p, "amount");
  out.payDate = wireText(p, "payDate");
  out.note = wireText(p, "note");
  out.userId = wireText(p, "userId");
  out.occurredAt = wireText(p, "occurredAt");
  out.returnId = wireText(p, "returnId");
  return out;
}

// A payment as the wire carries it; a sale's own payments go without their user (the server
// takes the pushing user's).
json paymentToWire(const SalePayment& p, bool withUser) {
  json w = {{"id", orNull(p.id)},         {"kind", p.kind},
            {"method", orNull(p.method)}, {"accountId", orNull(p.accountId)},
            {"amount", p.amount},         {"payDate", orNull(p.payDate)},
            {"note", orNull(p.note)},     {"occurredAt", orNull(p.occurredAt)}};
  // withUser is false for the payments inside a sale and true for a payment sent on its own.
  if (withUser) w["userId"] = orNull(p.userId);
  return w;
}

SaleLine lineFromWire(const json& l) {
  SaleLine out;
  out.id = wireText(l, "id");
  out.itemId = wireText(l, "itemId");
  out.name = wireText(l, "name");
  out.unitId = wireText(l, "unitId");
  out.qty = wireQty(l, "qty", "Jumlah barang harus lebih dari 0.");
  out.price = wireMoney(l, "price");
  out.discount = wireMoney(l, "discount");
  out.memo = wireText(l, "memo");
  out.priceOverride = wireFlag(l, "priceOverride");
  for (const json* m :
       wireList(l, "modifiers", "invalid_payload", "Pilihan pada baris nota tidak lengkap.")) {
    out.modifiers.push_back(
        {wireText(*m, "id"), wireText(*m, "optionId"), wireMoney(*m, "priceDelta")});
  }
  return out;
}

json lineToWire(const SaleLine& l) {
  json mods = json::array();
  for (const auto& m : l.modifiers) {
    mods.push_back(
        {{"id", orNull(m.id)}, {"optionId", orNull(m.optionId)}, {"priceDelta", m.priceDelta}});
  }
  // A line sends its name only when it has no itemId; lines from the catalogue send null.
  return {{"id", orNull(l.id)},
          {"itemId", orNull(l.itemId)},
          {"name", l.itemId.empty() ? orNull(l.name) : json(nullptr)},
          {"unitId", orNull(l.unitId)},
          {"qty", qtyJson(l.qty)},
          {"price", l.price},
          {"discount", l.discount},
          {"memo", orNull(l.memo)},
          {"priceOverride", l.priceOverride},
          {"modifiers", mods}};
}

SaleCreateEvent saleFromWire(const json& wire) {
  const json& s = wireObject(wire, "sale", "Data nota");
  SaleCreateEvent e;
  Sale& sale = e.sale;
  sale.id = wireText(s, "id");
  // The sale's id must match the envelope before any other field is read.
  sameId(sale.id, wire, "ID nota tidak sama dengan ID catatan.");
  sale.nota = wireText(s, "nota");
  sale.customerId = wireText(s, "customerId");
  sale.cashierId = wireText(s, "cashierId");
  sale.agentCustomerId = wireText(s, "agentCustomerId");
  for (const json* l : wireList(s, "items", "invalid_payload", "Baris nota tidak lengkap."))
    sale.items.push_back(lineFromWire(*l));
  for (const json* p : wireList(s, "payments", "invalid_payment", "Pembayaran nota tidak lengkap."))
    sale.payments.push_back(paymentFromWire(*p));
  for (const json* p : wireList(s, "promos", "invalid_payload", "Promo nota tidak lengkap.")) {
    // Each promo is tied to this sale's id; its fifth field is left empty.
    e.promos.push_back(
        {wireText(*p, "id"), sale.id, wireText(*p, "promoId"), wireMoney(*p, "amount"), ""});
  }
  sale.discount = wireMoney(s, "discount");
  sale.ppnRate = wireMoney(s, "ppnRate");
  // The mode is kept only when a positive rate is set, and it passes through ppnModeOf and
  // ppnModeName so that only a known mode name is stored.
  if (sale.ppnRate > 0) sale.ppnMode = ppnModeName(ppnModeOf(wireText(s, "ppnMode")));
  sale.orderDate = wireText(s, "orderDate");
  sale.promiseDate = wireText(s, "promiseDate");
  sale.pickedUpDate = wireText(s, "pickedUpDate");
  sale.memo = wireText(s, "memo");
  sale.occurredAt = wireText(s, "occurredAt");
  sale.backdated = wireFlag(s, "backdated");
  return e;
}

json saleToWire(const SaleCreateEvent& e) {
  const Sale& s = e.sale;
  json items = json::array(), payments = json::array(), promos = json::array();
  for (const auto& l : s.items) items.push_back(lineToWire(l));
  for (const auto& p : s.payments) payments.push_back(paymentToWire(p, false));
  for (const auto& p : e.promos) {
    promos.push_back({{"id", orNull(p.id)}, {"promoId", orNull(p.promoId)}, {"amount", p.amount}});
  }
  json w = {{"id", orNull(s.id)},
            {"nota", orNull(s.nota)},
            {"customerId", orNull(s.customerId)},
            {"cashierId", orNull(s.cashierId)},
            {"agentCustomerId", orNull(s.agentCustomerId)},
            {"items", items},
            {"payments", payments},
            {"promos", promos},
            {"discount", s.discount},
            {"ppnRate", s.ppnRate > 0 ? s.ppnRate : 0},
            {"ppnMode", ppnModeName(s.ppnRate > 0 ? ppnModeOf(s.ppnMode) : PpnMode::INKLUSIF)},
            {"orderDate", orNull(s.orderDate)},
            {"promiseDate", orNull(s.promiseDate)},
            {"pickedUpDate", orNull(s.pickedUpDate)},
            {"memo", orNull(s.memo)},
            {"occurredAt", orNull(s.occurredAt)}};
  // backdated is sent only when true; saleFromWire reads a missing flag as false.
  if (s.backdated) w["backdated"] = true;
  return w;
}

SaleReturnCreateEvent returnFromWire(const json& wire) {
  const json& r = wireObject(wire, "retur", "Data retur");
  SaleReturnCreateEvent e;
  e.retur.id = wireText(r, "id");
  sameId(e.retur.id, wire, "ID retur tidak sama dengan ID catatan.");
  // A return must name its sale; an empty saleId is refused.
  e.saleId = needText(r, "saleId", "Retur tanpa nota.");
  e.retur.userId = wireText(r, "userId");
  e.retur.returnDate = wireText(r, "returnDate");
  e.retur.reason = wireText(r, "reason");
  e.retur.note = wireText(r, "note");
  e.retur.occurredAt = wireText(r, "occurredAt");
  for (const json* l : wireList(r, "lines", "invalid_payload", "Baris retur tidak lengkap.")) {
    ReturnLine line;
    line.id = wireText(*l, "id");
    line.saleItemId = wireText(*l, "saleItemId");
    line.qty = wireQty(*l, "qty", "Jumlah retur harus lebih dari 0");
    line.kondisi = wireText(*l, "kondisi");
    line.amount = wireMoney(*l, "amount");
    e.retur.lines.push_back(line);
  }
  // The refund object is optional. An amount of 0 means no refund, and a negative one is refused.
  if (const json* f = fieldOf(r, "refund")) {
    if (!f->is_object()) refuse("invalid_payload", "Data pengembalian uang tidak lengkap.");
    int64_t amount = wireMoney(*f, "amount");
    if (amount < 0) refuse("invalid_amount", "Pengembalian uang tidak boleh negatif.");
    if (amount > 0) {
      SalePayment p;
      p.id = wireText(*f, "id");
      p.kind = "REFUND";
      // A refund is stored as a REFUND payment with a negative amount tied to the return: 25000 on
      // the wire becomes -25000.
      p.amount = -amount;
      p.method = wireText(*f, "method");
      p.accountId = wireText(*f, "accountId");
      p.returnId = e.retur.id;
      e.refund = p;
    }
  }
  return e;
}

json returnToWire(const SaleReturnCreateEvent& e) {
  const SaleReturn& r = e.retur;
  json lines = json::array();
  for (const auto& l : r.lines) {
    lines.push_back({{"id", orNull(l.id)},
                     {"saleItemId", orNull(l.saleItemId)},
                     {"qty", qtyJson(l.qty)},
                     {"kondisi", l.kondisi},
                     {"amount", l.amount}});
  }
  json refund = nullptr;
  if (e.refund) {
    refund = {{"id", orNull(e.refund->id)},
              {"method", orNull(e.refund->method)},
              {"accountId", orNull(e.refund->accountId)},
              {"amount", e.refund->amount < 0 ? -e.refund->amount : e.refund->amount}};
  }
  return {{"id", orNull(r.id)},
          {"saleId", orNull(e.saleId)},
          {"userId", orNull(r.userId)},
          {"returnDate", orNull(r.returnDate)},
          {"reason", orNull(r.reason)},
          {"note", orNull(r.note)},
          {"lines", lines},
          {"refund", refund},
          {"occurredAt", orNull(r.occurredAt)}};
}

// ---- the checks --------------------------------------------------------------------------

bool isDay(const std::string& day) { return !addDays(day, 0).empty(); }

// Strictly inside ±MONEY_FIELD_LIMIT. Taking __int128 lets sums and products be checked before
// they could overflow int64.
bool countable(__int128 v) { return v > -MONEY_FIELD_LIMIT && v < MONEY_FIELD_LIMIT; }

void checkLine(const SaleLine& l) {
  if (l.id.empty()) refuse("invalid_payload", "Baris nota tanpa ID.");
  if (l.itemId.empty() && l.name.empty()) refuse("invalid_payload", "Baris bebas tanpa nama.");
  if (l.qty.milli <= 0) refuse("invalid_qty", "Jumlah barang harus lebih dari 0.");
  if (l.price < 0 || l.discount < 0) {
    refuse("invalid_amount", "Harga dan diskon tidak boleh negatif.");
  }
  // The unit price is the price plus every modifier delta. For example, 10000 with deltas 2000 and
  // -500 gives 11500; at qty 2,5 (2500 milli) the line value 11500*2500/1000 = 28750 must also be
  // countable. Discounts do not enter this check.
  __int128 unit = l.price;
  for (const auto& m : l.modifiers) {
    if (m.optionId.empty()) refuse("invalid_payload", "Pilihan tanpa ID.");
    unit += m.priceDelta;
  }
  if (!countable(unit) || !countable(unit * l.qty.milli / QTY_SCALE)) {
    refuse("invalid_amount", "Nilai baris nota di luar batas yang dapat dihitung.");
  }
}

}  // namespace

// Relies on the variant's alternatives being in the same order as the EventKind enumerators.
EventKind kindOf(const OutboxEvent& event) { return static_cast<EventKind>(event.index()); }

std::string recordIdOf(const OutboxEvent& event) {
  struct {
    std::string operator()(const SaleCreateEvent& e) const { return e.sale.id; }
    std::string operator()(const CashEntryCreateEvent& e) const { return e.entry.id; }
    std::string operator()(const CustomerCreateEvent& e) const { return e.customer.id; }
    std::string operator()(const SalePaymentCreateEvent& e) const { return e.payment.id; }
    // A pickup has its own id; every other event takes the id of the record it carries.
    std::string operator()(const SalePickupEvent& e) const { return e.id; }
    std::string operator()(const SaleReturnCreateEvent& e) const { return e.retur.id; }
  } id;
  return std::visit(id, event);
}

// ---- stored form -------------------------------------------------------------------------

json toJson(const OutboxEvent& event) {
  // The stored form holds the kind name and the record in its own toJson form. Price overrides and
  // backdated are also kept beside the sale, and reading merges them back with OR.
  json j = {{"kind", eventKindName(kindOf(event))}};
  if (auto* e = std::get_if<SaleCreateEvent>(&event)) {
    j["sale"] = toJson(e->sale);
    if (!e->promos.empty()) {
      j["promos"] = json::array();
      for (const auto& p : e->promos) j["promos"].push_back(toJson(p));
    }
    json overrides = json::array();
    for (const auto& l : e->sale.items) {
      // Overridden lines are listed by line id.
      if (l.priceOverride) overrides.push_back(l.id);
    }
    if (!overrides.empty()) j["priceOverrides"] = overrides;
    if (e->sale.backdated) j["backdated"] = true;
  } else if (auto* e = std::get_if<CashEntryCreateEvent>(&event)) {
    j["entry"] = toJson(e->entry);
  } else if (auto* e = std::get_if<CustomerCreateEvent>(&event)) {
    j["customer"] = toJson(e->customer);
  } else if (auto* e = std::get_if<SalePaymentCreateEvent>(&event)) {
    j["saleId"] = e->saleId;
    j["payment"] = toJson(e->payment);
  } else if (auto* e = std::get_if<SalePickupEvent>(&event)) {
    j["id"] = e->id;
    j["saleId"] = e->saleId;
    j["pickedUpDate"] = orNull(e->pickedUpDate);
  } else if (auto* e = std::get_if<SaleReturnCreateEvent>(&event)) {
    j["saleId"] = e->saleId;
    j["retur"] = toJson(e->retur);
    j["refund"] = e->refund ? toJson(*e->refund) : json(nullptr);
  }
  return j;
}

OutboxEvent outboxEventFromJson(const json& stored) {
  // Failures in the device's own queue throw UserError, not EventRefused.
  if (!stored.is_object()) throw UserError("Data antrean tidak sah.");
  std::optional<EventKind> kind = eventKindOf(textOr(stored, "kind"));
  if (!kind) throw UserError("Jenis catatan antrean tidak dikenal.");
  // Each payload field must be an object, otherwise the stored event is refused as unreadable.
  auto payload = [&](const char* key) -> const json& {
    const json* v = fieldOf(stored, key);
    if (!v || !v->is_object()) throw UserError("Data antrean tidak sah.");
    return *v;
  };
  switch (*kind) {
    case EventKind::SaleCreate: {
      SaleCreateEvent e{saleFromJson(payload("sale")),
                        listFromJson<SalePromo>(stored.value("promos", json()), salePromoFromJson)};
      std::set<std::string> overrides;
      for (const auto& id : stored.value("priceOverrides", json::array())) {
        // Ids that are not strings are skipped rather than refused.
        if (id.is_string()) overrides.insert(id.get<std::string>());
      }
      // A line counts as overridden when either its own flag or the stored list says so.
      for (auto& l : e.sale.items) l.priceOverride = l.priceOverride || overrides.count(l.id) > 0;
      e.sale.backdated = e.sale.backdated || flagOr(stored, "backdated");
      return e;
    }
    case EventKind::CashEntryCreate:
      return CashEntryCreateEvent{cashEntryFromJson(payload("entry"))};
    case EventKind::CustomerCreate:
      return CustomerCreateEvent{customerFromJson(payload("customer"))};
    case EventKind::SalePaymentCreate:
      return SalePaymentCreateEvent{textOr(stored, "saleId"),
                                    salePaymentFromJson(payload("payment"))};
    case EventKind::SalePickup:
      return SalePickupEvent{textOr(stored, "id"), textOr(stored, "saleId"),
                             textOr(stored, "pickedUpDate")};
    case EventKind::SaleReturnCreate: {
      SaleReturnCreateEvent e{textOr(stored, "saleId"), saleReturnFromJson(payload("retur")),
                              std::nullopt};
      const json* refund = fieldOf(stored, "refund");
      if (refund && refund->is_object()) e.refund = salePaymentFromJson(*refund);
      return e;
    }
  }
  // Reached only when the kind value matches no case in the switch.
  throw UserError("Jenis catatan antrean tidak dikenal.");
}

// ---- wire form ---------------------------------------------------------------------------

json toWire(const OutboxEvent& event) {
  // The envelope id is the record's id, which the wire readers check with sameId.
  json wire = {{"id", recordIdOf(event)}, {"kind", eventKindName(kindOf(event))}};
  if (auto* e = std::get_if<SaleCreateEvent>(&event)) {
    wire["sale"] = saleToWire(*e);
  } else if (auto* e = std::get_if<CashEntryCreateEvent>(&event)) {
    const CashEntry& c = e->entry;
    wire["entry"] = {{"id", orNull(c.id)},
                     {"kind", c.kind},
                     {"amount", c.amount},
                     {"note", orNull(c.note)},
                     {"categoryId", orNull(c.categoryId)},
                     {"occurredAt", orNull(c.occurredAt)}};
  } else if (auto* e = std::get_if<CustomerCreateEvent>(&event)) {
    const Customer& c = e->customer;
    wire["customer"] = {{"id", orNull(c.id)},
                        {"name", c.name},
                        {"phone", orNull(c.phone)},
                        {"email", orNull(c.email)},
                        {"identityNumber", orNull(c.identityNumber)},
                        {"gender", orNull(c.gender)},
                        {"birthday", orNull(c.birthday)},
                        {"address", orNull(c.address)},
                        {"memo", orNull(c.memo)}};
  } else if (auto* e = std::get_if<SalePaymentCreateEvent>(&event)) {
    json p = paymentToWire(e->payment, true);
    // A payment sent on its own carries its sale's id inside the payment object, and the reader
    // requires it.
    p["saleId"] = e->saleId;
    wire["payment"] = p;
  } else if (auto* e = std::get_if<SalePickupEvent>(&event)) {
    // A pickup's own id travels only in the envelope, not in the pickup object.
    wire["pickup"] = {{"saleId", e->saleId}, {"pickedUpDate", orNull(e->pickedUpDate)}};
  } else if (auto* e = std::get_if<SaleReturnCreateEvent>(&event)) {
    wire["retur"] = returnToWire(*e);
  }
  return wire;
}

OutboxEvent outboxEventFromWire(const json& wire) {
  // Unlike the stored reader, this one refuses with reason codes, since it reads what another
  // device sent.
  if (!wire.is_object()) refuse("invalid_payload", "Catatan tidak dapat dibaca.");
  std::optional<EventKind> kind = eventKindOf(wireText(wire, "kind"));
  if (!kind) refuse("unknown_kind", "Jenis catatan tidak dikenal server.");
  switch (*kind) {
    case EventKind::SaleCreate:
      return saleFromWire(wire);
    case EventKind::CashEntryCreate: {
      const json& c = wireObject(wire, "entry", "Data kas");
      CashEntry entry;
      entry.id = wireText(c, "id");
      sameId(entry.id, wire, "ID kas tidak sama dengan ID catatan.");
      entry.kind = wireText(c, "kind");
      entry.amount = wireMoney(c, "amount");
      entry.note = wireText(c, "note");
      entry.categoryId = wireText(c, "categoryId");
      entry.occurredAt = wireText(c, "occurredAt");
      return CashEntryCreateEvent{entry};
    }
    case EventKind::CustomerCreate: {
      const json& c = wireObject(wire, "customer", "Data pelanggan");
      Customer cu;
      cu.id = wireText(c, "id");
      sameId(cu.id, wire, "ID pelanggan tidak sama dengan ID catatan.");
      cu.name = wireText(c, "name");
      cu.phone = wireText(c, "phone");
      cu.email = wireText(c, "email");
      cu.identityNumber = wireText(c, "identityNumber");
      cu.gender = wireText(c, "gender");
      cu.birthday = wireText(c, "birthday");
      cu.address = wireText(c, "address");
      cu.memo = wireText(c, "memo");
      return CustomerCreateEvent{cu};
    }
    case EventKind::SalePaymentCreate: {
      const json& p = wireObject(wire, "payment", "Data pembayaran");
      SalePaymentCreateEvent e{"", paymentFromWire(p)};
      // saleId is filled only after the payment id has matched the envelope.
      sameId(e.payment.id, wire, "ID pembayaran tidak sama dengan ID catatan.");
      e.saleId = needText(p, "saleId", "Pembayaran tanpa nota.");
      return e;
    }
    case EventKind::SalePickup: {
      const json& p = wireObject(wire, "pickup", "Data pengambilan");
      // The pickup id is read from the envelope, and saleId from the pickup object.
      return SalePickupEvent{wireText(wire, "id"), needText(p, "saleId", "Pengambilan tanpa nota."),
                             wireText(p, "pickedUpDate")};
    }
    case EventKind::SaleReturnCreate:
      return returnFromWire(wire);
  }
  refuse("unknown_kind", "Jenis catatan tidak dikenal server.");
}

// ---- checks ------------------------------------------------------------------------------

void checkPayment(const SalePayment& p) {
  // A zero amount is allowed for both kinds; otherwise a PAYMENT must be positive and a REFUND
  // negative, the sign that returnFromWire gives refunds.
  if (p.id.empty()) refuse("invalid_payload", "Pembayaran tanpa ID.");
  if (p.kind != "PAYMENT" && p.kind != "REFUND") {
    refuse("invalid_payment", "Jenis pembayaran tidak dikenal.");
  }
  // The method must be one of PAYMENT_METHODS exactly, so an empty method is refused.
  if (std::find(PAYMENT_METHODS.begin(), PAYMENT_METHODS.end(), p.method) ==
      PAYMENT_METHODS.end()) {
    refuse("invalid_payment", "Metode pembayaran tidak dikenal.");
  }
  if (p.kind == "PAYMENT" && p.amount < 0) {
    refuse("invalid_amount", "Jumlah pembayaran tidak boleh negatif.");
  }
  if (p.kind == "REFUND" && p.amount > 0) {
    refuse("invalid_amount", "Pengembalian uang harus tercatat sebagai jumlah keluar.");
  }
  // A day is valid when addDays can read it, i.e. an existing "YYYY-MM-DD" date.
  if (!isDay(p.payDate)) refuse("invalid_date", "Tanggal pembayaran tidak valid.");
}

void checkSale(const Sale& s) {
  // The checks run in this order, so the first failing field decides which refusal is reported.
  if (s.nota.empty()) refuse("invalid_payload", "Nota tanpa nomor.");
  if (!isDay(s.orderDate)) refuse("invalid_date", "Tanggal nota tidak valid.");
  if (s.occurredAt.empty()) refuse("invalid_payload", "Waktu nota tidak ada.");
  if (!s.pickedUpDate.empty() && !isDay(s.pickedUpDate)) {
    refuse("invalid_date", "Tanggal pengambilan tidak valid.");
  }
  // A sale needs at least one line, and every line must pass checkLine before any totals are
  // taken.
  if (s.items.empty()) refuse("empty_sale", "Nota tanpa baris barang.");
  for (const auto& l : s.items) checkLine(l);
  if (s.discount < 0) refuse("invalid_amount", "Diskon nota tidak boleh negatif.");
  if (s.ppnRate < 0 || s.ppnRate > PPN_RATE_MAX) {
    refuse("invalid_ppn", "Tarif PPN harus antara 0 dan 100 persen.");
  }
  __int128 paid = 0, gross = 0;
  for (const auto& p : s.payments) {
    checkPayment(p);
    // Amounts are summed with their signs, so refunds inside a sale reduce what was paid.
    paid += p.amount;
  }
  // gross is the sum of lineTotal over the lines, taken as __int128 so that adding many large
  // lines cannot overflow before the bound check.
  for (const auto& l : s.items) gross += static_cast<__int128>(lineTotal(l));
  if (!countable(paid) || !countable(gross)) {
    refuse("invalid_amount", "Nilai nota di luar batas yang dapat dihitung.");
  }
}

}  // namespace dravona
