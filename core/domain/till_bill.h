// Open bills and the cart draft: a cart parked on this device (never synced) and the cart kept
// across a restart. Both are the same record: lines as saved (item, unit, quantity, price, the
// override when there is one, the picked option ids, memo), the customer pick, the referral
// agent, the manual discount in rupiah, the cashier's promotion choices, the cashier and the
// instants. The draft has the id "draft", an empty label and the bill the cart came from.
//
//   json bill = billRecordOf(cart, 5000, {.id = newId(), .label = "Meja 3", ...});
//   RestoredCart r = restoreCart(bill, cat, fresh);     // lines rebuilt against the catalogue
//   billLabel("  Meja   3 ");                           // "Meja 3"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/till.h"

namespace dravona {

inline constexpr const char* DRAFT_ID = "draft";

struct BillMeta {
  std::string id;
  std::string label;
  std::string cashierId;
  std::string createdAt;
  std::string updatedAt;
};

// Trimmed, inner white space collapsed, at most OPEN_BILL_LABEL_MAX characters.
std::string billLabel(const std::string& typed);

// The record of a cart; `manualDiscount` is the discount in rupiah as the till computed it.
nlohmann::json billRecordOf(const TillCart& cart, int64_t manualDiscount, const BillMeta& meta);
// The same record as the cart draft (with `fromBill`).
nlohmann::json draftRecordOf(const TillCart& cart, int64_t manualDiscount, const BillMeta& meta);

// The lines as saved, before they are checked against the catalogue.
std::vector<TillLine> savedLinesOf(const nlohmann::json& record);
// Sum of qtyTimesIDR(qty, price + surcharges) of the saved lines.
int64_t billAmount(const nlohmann::json& record, const TillCatalog& cat);

struct RestoredCart {
  TillCart cart;
  int64_t skippedLines = 0;
  int64_t droppedOptions = 0;
};
// The record laid over a fresh cart: lines rebuilt against the catalogue, customer, agent,
// promotions and the manual discount (as rupiah).
RestoredCart restoreCart(const nlohmann::json& record, const TillCatalog& cat, TillCart fresh);

}  // namespace dravona
