// What a struk prints: the figures of one nota and the shop's print header. The receipt
// composer reads only these records; the figures come from the domain's sale arithmetic in
// one place (`strukSaleOf`), so a receipt always agrees with the screens and reports:
//
//   Sale sale = saleFromJson(row);                 // the stored sale row
//   StrukSale s = strukSaleOf(sale, names);        // + cashier, customer, item and unit names
//   auto bytes = strukBytes(s, "58mm", shop, /*change=*/2000);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/money.h"
#include "core/domain/records.h"

namespace dravona {

struct StrukModifier {
  std::string id;
  std::string name;
  int64_t priceDelta = 0;
};

struct StrukLine {
  std::string id;
  std::string name;
  Qty qty;
  std::optional<std::string> unitName;
  int64_t price = 0;     // per unit, before modifier surcharges
  int64_t discount = 0;  // off this line
  int64_t lineTotal = 0;
  std::vector<StrukModifier> modifiers;
  std::string memo;
};

struct StrukPromo {
  std::string promoId;
  std::string name;
  int64_t amount = 0;
};

struct StrukPayment {
  std::string id;
  std::string kind = "PAYMENT";  // PAYMENT or REFUND
  std::string method = "CASH";   // CASH, TRANSFER, QRIS, EDC, LAINNYA
  int64_t amount = 0;            // negative for a refund
  std::string accountId;
  std::string occurredAt;
  std::string note;
  std::string stage;  // "DP", "Pembayaran 1", ...; empty when the nota is not paid in stages
};

struct StrukReturnLine {
  std::string id;
  std::string name;
  std::optional<std::string> unitName;
  Qty qty;
  int64_t amount = 0;
};

struct StrukSale {
  std::string nota;
  std::string orderDate;   // YYYY-MM-DD
  std::string occurredAt;  // instant of the sale
  std::string cashierName;
  std::string customerName = "Umum";
  std::vector<StrukLine> items;
  int64_t subtotal = 0;
  int64_t discount = 0;  // nota discount
  std::vector<StrukPromo> promos;
  int64_t ppnRate = 0;
  std::string ppnMode;  // EKSKLUSIF or INKLUSIF
  int64_t ppn = 0;
  int64_t dpp = 0;
  int64_t total = 0;
  std::vector<StrukPayment> payments;  // in payment order
  bool paidInStages = false;
  int64_t returned = 0;
  std::optional<int64_t> netTotal;
  std::vector<StrukReturnLine> returnLines;  // the lines of every return, in order
  int64_t outstanding = 0;
  std::string promiseDate;  // empty when the nota is not an order
  std::string memo;
};

struct TransferAccount {
  std::string name;
  std::string detail;
};

struct StrukShop {
  std::string name;
  std::string address;
  std::string phone;
  std::string header;
  std::string footer;
  bool showLogo = false;
  bool largeText = false;
  bool showCashier = true;
  std::string logoSrc;
  std::map<std::string, std::string> accountNames;  // payment-account id -> name
  std::vector<TransferAccount> transferAccounts;
};

// The names a stored sale row refers to by id, looked up by the caller.
struct StrukNames {
  std::string cashierName;
  std::string customerName;                              // empty for a walk-in buyer
  std::unordered_map<std::string, std::string> items;    // itemId -> name
  std::unordered_map<std::string, std::string> units;    // unitId -> unit name
  std::unordered_map<std::string, std::string> options;  // pilihan optionId -> name
  std::vector<StrukPromo> promos;                        // the nota's promotions
};

// The struk of a stored sale: its figures by the sale arithmetic, payments in pay order with
// their stages, return lines with the names of the lines they return.
StrukSale strukSaleOf(const Sale& sale, const StrukNames& names);

// Names and the shop header as the UI sends them. A value of the wrong type throws UserError
// with an Indonesian sentence; missing fields are empty.
StrukNames strukNamesFromJson(const nlohmann::json& names);
StrukShop strukShopFromJson(const nlohmann::json& shop);

}  // namespace dravona
