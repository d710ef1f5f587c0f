// Plain C++ records of the replica rows that the domain rules read (sales, stock movements,
// items, units, recipes, pilihan, purchases, their payments and returns, outbox records).
//
// A row is stored whole as JSON; `fromJson` picks out the fields the rules need and ignores
// every other field. Missing or null optional fields take their empty value:
//   - an id, date, instant or text that is null or absent is the empty string ("" = null);
//   - money that is absent is 0, a nullable money (`unitCost`, `reorderPoint`) is nullopt;
//   - a quantity is a `Qty` (exact thousandths), read from a JSON number or a text "1,5".
// A row that is not a JSON object is refused with a UserError.
//
//   Sale sale = saleFromJson(row);
//   StockMovement m = stockMovementFromJson(row);
//   json back = toJson(m);     // same field names, "" written as null
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/money.h"

namespace dravona {

using json = nlohmann::json;

// ---- sales -------------------------------------------------------------------------------

struct LineModifier {
  std::string id;
  std::string optionId;
  int64_t priceDelta = 0;
};

struct SaleLine {
  std::string id;
  std::string itemId;  // "" on a free-text line
  std::string name;    // only on a free-text line
  std::string unitId;  // "" means pack size 1
  Qty qty;
  int64_t price = 0;  // per unit, before pilihan surcharges
  int64_t discount = 0;
  std::string memo;
  std::vector<LineModifier> modifiers;
  bool priceOverride = false;  // the cashier typed the price over the unit's price
};

struct SalePayment {
  std::string id;
  std::string kind = "PAYMENT";  // "PAYMENT" or "REFUND"
  int64_t amount = 0;            // negative on a refund
  std::string method;            // CASH, TRANSFER, QRIS, EDC, LAINNYA
  std::string accountId;
  std::string payDate;
  std::string note;
  std::string userId;
  std::string occurredAt;
  std::string returnId;  // on the refund of a return
};

struct ReturnLine {
  std::string id;
  std::string saleItemId;
  Qty qty;                        // in the sale line's unit
  std::string kondisi = "LAYAK";  // LAYAK (back on the shelf) or RUSAK
  int64_t amount = 0;             // credited to the customer
};

struct SaleReturn {
  std::string id;
  std::string returnDate;
  std::string reason;
  std::string note;
  std::string userId;
  std::vector<ReturnLine> lines;
  std::string occurredAt;
  std::string updatedAt;
};

struct Sale {
  std::string id;
  std::string nota;
  std::string customerId;
  std::string cashierId;
  std::string agentCustomerId;
  std::vector<SaleLine> items;
  std::vector<SalePayment> payments;
  std::vector<SaleReturn> returns;
  int64_t discount = 0;
  int64_t ppnRate = 0;    // percent; 0 = no PPN
  std::string ppnMode;    // "EKSKLUSIF"; anything else counts as inclusive
  std::string orderDate;  // business day
  std::string promiseDate;
  std::string pickedUpDate;
  std::string memo;
  std::string canceledAt;
  std::string canceledReason;
  std::string canceledById;
  std::string refundMethod;
  std::string occurredAt;
  std::string updatedAt;
  std::string deletedAt;
  std::string deviceId;    // the till that wrote it
  bool backdated = false;  // dated before the day it was written
};

// A promotion's discount on one sale (the `salePromos` rows).
struct SalePromo {
  std::string id;
  std::string saleId;
  std::string promoId;
  int64_t amount = 0;
  std::string updatedAt;
};

// ---- cash and customers --------------------------------------------------------------------

struct CashEntry {
  std::string id;
  std::string kind;  // MASUK or KELUAR
  int64_t amount = 0;
  std::string note;
  std::string categoryId;
  std::string userId;
  std::string occurredAt;
  std::string updatedAt;
  std::string deletedAt;
};

struct Customer {
  std::string id;
  std::string name;
  std::string phone;
  std::string email;
  std::string identityNumber;
  std::string gender;  // L, P or ""
  std::string birthday;
  std::string address;
  std::string memo;
  bool active = true;
  std::string agentTierId;
  std::string categoryId;
  std::string createdAt;
  std::string updatedAt;
  std::string deletedAt;
};

// ---- stock ledger --------------------------------------------------------------------------

struct StockMovement {
  std::string id;
  std::string itemId;
  std::string type;  // PENJUALAN, PEMBELIAN, RETUR_BELI, KOREKSI, OPNAME, BATAL, RUSAK
  Qty delta;         // base units, signed
  std::optional<int64_t> unitCost;  // per base unit; none on a shortage row
  std::string layerId;
  std::string originLayerId;
  std::string reason;
  std::string note;
  std::string userId;
  std::string saleId;
  std::string saleItemId;
  std::string saleReturnLineId;
  std::string purchaseLineId;
  std::string purchaseReturnLineId;
  std::string opnameLineId;
  std::string occurredAt;
};

// ---- catalogue -----------------------------------------------------------------------------

struct Item {
  std::string id;
  std::string kind = "BARANG";  // BARANG, JASA, BAHAN
  std::string brandId;
  std::string name;
  std::string code;
  std::optional<int64_t> reorderPoint;  // none means the shop default
  std::string updatedAt;
  std::string deletedAt;
};

struct ItemUnit {
  std::string id;
  std::string itemId;
  std::string name;
  int64_t packSize = 1;  // base units per one of this unit
  int64_t sellPrice = 0;
  std::string barcode;
  std::string deletedAt;
};

struct RecipeLine {
  std::string id;
  std::string itemId;    // "" when the line belongs to an option
  std::string optionId;  // "" when the line belongs to an item
  std::string ingredientId;
  Qty qty;
  std::string unitId;
  int64_t position = 0;
  std::string deletedAt;
};

struct ModifierGroup {
  std::string id;
  std::string name;
  int64_t minPick = 0;
  int64_t maxPick = 1;
  std::string itemId;
  std::string deletedAt;
};

struct ModifierOption {
  std::string id;
  std::string groupId;
  std::string name;
  int64_t priceDelta = 0;
  int64_t position = 0;
  std::string deletedAt;
};

struct ItemModifierGroup {
  std::string id;
  std::string itemId;
  std::string groupId;
  int64_t position = 0;
  std::string deletedAt;
};

// ---- purchases -----------------------------------------------------------------------------

struct PurchaseLine {
  std::string id;
  std::string itemId;
  std::string unitId;
  Qty qty;                          // in that unit
  std::optional<int64_t> unitCost;  // per unit of that unit; none while not known yet
};

struct Purchase {
  std::string id;
  int64_t number = 0;
  std::string supplierId;
  std::string status = "BERJALAN";  // BERJALAN, SELESAI, DIBATALKAN
  std::string userId;
  std::string postedAt;
  std::string createdAt;
  std::string canceledAt;
  std::string canceledByUserId;
  std::string canceledReason;
  std::string dueDate;
  bool isConsignment = false;
  int64_t discount = 0;
  int64_t shipping = 0;
  std::string note;
  std::vector<PurchaseLine> lines;
  std::string deletedAt;
};

struct PurchasePayment {
  std::string id;
  std::string purchaseId;
  std::string kind;  // PAYMENT or REFUND; absent: a negative amount is a refund
  std::string returnId;
  std::string method;
  std::string accountId;
  int64_t amount = 0;
  std::string payDate;
  std::string userId;
  std::string note;
  std::string occurredAt;
};

struct PurchaseReturnLine {
  std::string id;
  std::string purchaseLineId;
  Qty qty;  // in the purchase line's unit
};

struct PurchaseReturn {
  std::string id;
  std::string purchaseId;
  std::string returnDate;
  std::string note;
  std::string userId;
  std::string occurredAt;
  std::vector<PurchaseReturnLine> lines;
};

// ---- outbox --------------------------------------------------------------------------------

// The kinds of the till's offline writes (events.h has their records and forms).
enum class EventKind {
  SaleCreate,
  CashEntryCreate,
  CustomerCreate,
  SalePaymentCreate,
  SalePickup,
  SaleReturnCreate,
};
// "sale.create", "cash-entry.create", "customer.create", "sale.payment.create", "sale.pickup",
// "sale.return.create".
const char* eventKindName(EventKind kind);
std::optional<EventKind> eventKindOf(std::string_view name);

// The state of an outbox record; text only in the stored row.
enum class OutboxState { Pending, Syncing, Synced, Rejected, Stuck };
// "pending", "syncing", "synced", "rejected", "stuck".
const char* outboxStateName(OutboxState state);
std::optional<OutboxState> outboxStateOf(std::string_view name);

// One local outbox row. The event stays JSON here: events.h reads it into its record.
struct OutboxRecord {
  int64_t seq = 0;
  std::string recordId;
  json event;
  std::optional<OutboxState> state;  // nothing for a row without a known state
  int64_t attempts = 0;
  std::string queuedAt;

  std::optional<EventKind> kind() const;  // of event.kind; nothing when absent or unknown
};

// ---- lookup maps ---------------------------------------------------------------------------

using UnitsById = std::unordered_map<std::string, ItemUnit>;
using ItemsById = std::unordered_map<std::string, Item>;

// ---- JSON ----------------------------------------------------------------------------------

LineModifier lineModifierFromJson(const json& j);
SaleLine saleLineFromJson(const json& j);
SalePayment salePaymentFromJson(const json& j);
ReturnLine returnLineFromJson(const json& j);
SaleReturn saleReturnFromJson(const json& j);
Sale saleFromJson(const json& j);
SalePromo salePromoFromJson(const json& j);
CashEntry cashEntryFromJson(const json& j);
Customer customerFromJson(const json& j);
StockMovement stockMovementFromJson(const json& j);
Item itemFromJson(const json& j);
ItemUnit itemUnitFromJson(const json& j);
RecipeLine recipeLineFromJson(const json& j);
ModifierGroup modifierGroupFromJson(const json& j);
ModifierOption modifierOptionFromJson(const json& j);
ItemModifierGroup itemModifierGroupFromJson(const json& j);
PurchaseLine purchaseLineFromJson(const json& j);
Purchase purchaseFromJson(const json& j);
PurchasePayment purchasePaymentFromJson(const json& j);
PurchaseReturnLine purchaseReturnLineFromJson(const json& j);
PurchaseReturn purchaseReturnFromJson(const json& j);
OutboxRecord outboxRecordFromJson(const json& j);

// Rows in the replica's shape: the same field names, empty ids/dates/texts as null.
json toJson(const LineModifier& m);
json toJson(const SaleLine& l);
json toJson(const SalePayment& p);
json toJson(const ReturnLine& l);
json toJson(const SaleReturn& r);
json toJson(const Sale& s);
json toJson(const SalePromo& p);
json toJson(const CashEntry& c);
json toJson(const Customer& c);
json toJson(const StockMovement& m);
json toJson(const PurchaseLine& l);
json toJson(const Purchase& p);
json toJson(const PurchasePayment& p);
json toJson(const PurchaseReturn& r);

// A list of rows (a JSON array; anything else is an empty list) as records.
template <typename T, typename F>
std::vector<T> listFromJson(const json& arr, F fromJson) {
  std::vector<T> out;
  if (!arr.is_array()) return out;
  out.reserve(arr.size());
  for (const auto& row : arr) out.push_back(fromJson(row));
  return out;
}

// A quantity as the replica writes it: a JSON number with at most three decimals.
json qtyJson(Qty q);

}  // namespace dravona
