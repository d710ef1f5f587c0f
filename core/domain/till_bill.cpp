// Open bill and draft records of a cart.
#include "core/domain/till_bill.h"

#include "core/domain/json_fields.h"
#include "core/domain/text.h"

namespace dravona {

using nlohmann::json;

std::string billLabel(const std::string& typed) {
  std::string out;
  bool gap = false;
  // Runs of space, tab, CR and LF become one space. Leading ones are dropped because no gap is set
  // while the output is empty, and trailing ones are never emitted. For example, "  Meja   3 "
  // gives "Meja 3".
  for (char c : typed) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  // Cut by characters, never inside one.
  size_t count = 0, i = 0;
  for (; i < out.size(); ++i) {
    // Counts UTF-8 lead bytes, skipping continuation bytes (10xxxxxx). The loop stops at the byte
    // that starts the 41st character, so a 45-letter label keeps 40 letters and a multi-byte
    // character is never split.
    if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80 && ++count > OPEN_BILL_LABEL_MAX) break;
  }
  out.resize(i);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

namespace {

json orNull(const std::string& s) { return s.empty() ? json() : json(s); }

// The customer becomes null when none was picked.
json customerJson(const TillCustomer& c) {
  if (c.mode == CustomerMode::EXISTING) return {{"mode", "existing"}, {"customerId", c.customerId}};
  if (c.mode == CustomerMode::NEW) return {{"mode", "new"}, {"name", c.name}, {"phone", c.phone}};
  return nullptr;
}

}  // namespace

json billRecordOf(const TillCart& cart, int64_t manualDiscount, const BillMeta& meta) {
  json lines = json::array();
  for (const auto& l : cart.lines) {
    // The line key is not stored; reading the record rebuilds it. The override flag and option ids
    // appear only when they are set.
    json line = {{"itemId", l.itemId},
                 {"unitId", l.unitId},
                 {"qty", qtyJson(l.qty)},
                 {"price", l.price},
                 {"memo", l.memo ? json(*l.memo) : json()}};
    if (l.priceOverridden) line["priceOverridden"] = true;
    if (!l.optionIds.empty()) line["optionIds"] = l.optionIds;
    lines.push_back(std::move(line));
  }
  json record = {{"id", meta.id},
                 {"label", meta.label},
                 {"lines", lines},
                 {"customer", customerJson(cart.customer)},
                 {"agentCustomerId", orNull(cart.agentCustomerId)},
                 {"discount", std::max<int64_t>(manualDiscount, 0)},
                 {"promoIds", cart.promoIds},
                 {"cashierId", orNull(meta.cashierId)},
                 {"createdAt", meta.createdAt},
                 {"updatedAt", meta.updatedAt}};
  // declinedPromoIds is written only when it is non-empty.
  if (!cart.declinedPromoIds.empty()) record["declinedPromoIds"] = cart.declinedPromoIds;
  return record;
}

json draftRecordOf(const TillCart& cart, int64_t manualDiscount, const BillMeta& meta) {
  BillMeta m = meta;
  // A draft always uses the draft id and an empty label. It also records the bill it came from, or
  // null.
  m.id = DRAFT_ID;
  m.label.clear();
  json record = billRecordOf(cart, manualDiscount, m);
  record["fromBill"] = cart.fromBill.is_object() ? cart.fromBill : json();
  return record;
}

std::vector<TillLine> savedLinesOf(const json& record) {
  // Wraps the lines in a cart-shaped object so that tillCartFromJson's lenient rules apply: bad
  // lines are dropped and equal keys merge. A record that is not an object yields no lines.
  json shaped = {{"lines", record.is_object() ? record.value("lines", json::array()) : json()}};
  return tillCartFromJson(shaped).lines;
}

int64_t billAmount(const json& record, const TillCatalog& cat) {
  int64_t sum = 0;
  // Uses the saved prices with current surcharges. A line whose item is unknown contributes its
  // price only.
  for (const auto& l : savedLinesOf(record)) sum += cartLineTotal(l, cat.find(l.itemId));
  return sum;
}

RestoredCart restoreCart(const json& record, const TillCatalog& cat, TillCart fresh) {
  RestoredCart out;
  // Lines are rebuilt against the catalogue. The fresh cart keeps its own payment method, promise
  // date and panel.
  Rehydrated r = rehydrateLines(savedLinesOf(record), cat);
  out.skippedLines = r.skippedLines;
  out.droppedOptions = r.droppedOptions;
  TillCart& c = fresh;
  c.lines = std::move(r.lines);
  // Reads these fields through tillCartFromJson, so they get the same checks as a cart sent back
  // by the screen.
  TillCart meta =
      tillCartFromJson(json{{"customer", record.value("customer", json())},
                            {"agentCustomerId", record.value("agentCustomerId", json())},
                            {"promoIds", record.value("promoIds", json())},
                            {"declinedPromoIds", record.value("declinedPromoIds", json())},
                            {"fromBill", record.value("fromBill", json())}});
  c.customer = meta.customer;
  c.agentCustomerId = meta.agentCustomerId;
  c.promoIds = meta.promoIds;
  c.declinedPromoIds = meta.declinedPromoIds;
  c.fromBill = meta.fromBill;
  int64_t discount = moneyOr(record, "discount");
  c.discountPercent = false;
  // The stored rupiah discount becomes rupiah entry text, so 5000 gives "5000" and 0 or less gives
  // "".
  c.discountText = discount > 0 ? std::to_string(discount) : "";
  out.cart = std::move(c);
  return out;
}

}  // namespace dravona
