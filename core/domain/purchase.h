// Purchases and supplier debts (hutang): note totals, what is owed after returns to the
// supplier, consignment (titipan) debts for goods that have left the shelf, payments and
// refunds, the returnable quantity of a line, due classes, the payment at posting and the
// purchase list's summary cards. Pure functions of the replica's purchase rows.
//
//   int64_t total = purchaseTotal(p);
//   auto gone = consignmentGoneOf(movements);                       // stock.h
//   int64_t sisa = purchaseSisa(p, payments, returns, gone);        // debt still open
//   auto status = purchaseHutangStatus(p, payments, returns, gone, today);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/domain/records.h"
#include "core/domain/stock.h"
#include "core/platform/clock.h"

namespace dravona {

using GoneByLine = std::unordered_map<std::string, ConsignmentGone>;

// "PB-0001".
std::string purchaseNumberLabel(int64_t number);
// "Berjalan", "Selesai", "Dibatalkan".
std::string purchaseStatusLabel(const std::string& status);

int64_t purchaseLinesTotal(const Purchase& purchase);
// Lines total − discount + shipping.
int64_t purchaseTotal(const Purchase& purchase);
// 0 for a percent that is missing, not a number, or 0 or less; never more than the amount.
int64_t purchaseDiscountFromPercent(int64_t amount, std::optional<double> percent);
bool purchaseHasUnpricedLine(const Purchase& purchase);
Qty purchaseLineBaseQty(const PurchaseLine& line, const UnitsById& units);
int64_t purchaseReturnLineValue(const PurchaseLine& line, Qty qty);

// Value of the return lines (of any of `returns`) that name a line of this purchase.
int64_t purchaseReturned(const Purchase& purchase, const std::vector<PurchaseReturn>& returns);
// What the shop owes for consigned goods that have left the shelf.
int64_t purchaseConsignedOwed(const Purchase& purchase, const GoneByLine& gone);
// Base units per purchase unit of a consignment line, from what was received.
int64_t consignedPackOf(const PurchaseLine& line, const ConsignmentGone& gone);
// "terjual/terpakai" of a consignment line, in the purchase unit.
Qty consignedSoldQty(const PurchaseLine& line, const ConsignmentGone& gone);
int64_t purchaseOwed(const Purchase& purchase, const std::vector<PurchaseReturn>& returns,
                     const GoneByLine& gone);

// Sum of the payments of this purchase (refunds are negative); `payments` may hold other
// purchases' rows, which are skipped.
int64_t purchasePaid(const Purchase& purchase, const std::vector<PurchasePayment>& payments);
int64_t purchaseRefunded(const Purchase& purchase, const std::vector<PurchasePayment>& payments);
int64_t purchaseSisa(const Purchase& purchase, const std::vector<PurchasePayment>& payments,
                     const std::vector<PurchaseReturn>& returns, const GoneByLine& gone);

inline constexpr const char* HUTANG_LUNAS = "LUNAS";
inline constexpr const char* HUTANG_BELUM_LUNAS = "BELUM_LUNAS";
inline constexpr const char* HUTANG_JATUH_TEMPO = "JATUH_TEMPO";
std::string hutangLabel(const std::string& status);  // "Lunas", "Belum lunas", "Jatuh tempo"

std::string purchaseHutangStatus(const Purchase& purchase,
                                 const std::vector<PurchasePayment>& payments,
                                 const std::vector<PurchaseReturn>& returns, const GoneByLine& gone,
                                 const std::string& today);

// TELAT, SEGERA, TANPA, NANTI; none when nothing is open.
std::optional<std::string> jatuhTempoOf(const Purchase& purchase,
                                        const std::vector<PurchasePayment>& payments,
                                        const std::vector<PurchaseReturn>& returns,
                                        const GoneByLine& gone, const std::string& today);
// "Telat", "7 hari lagi", "Tanpa jatuh tempo", "Jatuh tempo nanti".
std::string jatuhTempoLabel(const std::string& dueClass);

Qty purchaseLineReturnedQty(const std::vector<PurchaseReturn>& returns, const std::string& lineId);
// How much of the line can still go back to the supplier, in the line's unit: bounded by
// what is left of its own layer and by what has not been returned yet.
Qty purchaseLineReturnableQty(const PurchaseLine& line, int64_t packSize, Qty remainingBaseQty,
                              const std::vector<PurchaseReturn>& returns);

// The money the supplier has to give back for a new return worth `newReturnValue`.
int64_t purchaseReturnRefundCap(const Purchase& purchase,
                                const std::vector<PurchasePayment>& payments,
                                const std::vector<PurchaseReturn>& returns, const GoneByLine& gone,
                                int64_t newReturnValue);
// How much a new return lowers the open debt (0 for a consignment).
int64_t purchaseReturnDebtReduction(const Purchase& purchase,
                                    const std::vector<PurchasePayment>& payments,
                                    const std::vector<PurchaseReturn>& returns,
                                    const GoneByLine& gone, int64_t newReturnValue);

// ---- payment at posting --------------------------------------------------------------------

inline constexpr int DEFAULT_DUE_DAYS = 7;

struct PembayaranInput {
  int64_t total = 0;
  std::optional<double> amount;  // none means the total
  bool bayarNanti = false;       // "Bayar nanti"
  std::string dueDate;           // chosen due day (default: today + 7)
  bool isConsignment = false;
};

struct Pembayaran {
  bool bayarNanti = false;
  int64_t paidNow = 0;
  int64_t open = 0;
  std::string dueDate;  // "" for none
  std::string note;     // "DP", "Lunas saat nota disimpan", or "" when nothing is paid
};

Pembayaran resolvePembayaran(const PembayaranInput& in);
std::string defaultDueDate(const std::string& today);

// ---- summary cards -------------------------------------------------------------------------

struct PurchaseSummary {
  int64_t monthTotal = 0;  // own notes posted this month
  int64_t monthCount = 0;
  int64_t monthConsignmentTotal = 0;
  int64_t monthConsignmentCount = 0;
  int64_t hutangTotal = 0;
  int64_t hutangCount = 0;
  int64_t overdueCount = 0;
  int64_t dueSoonTotal = 0;  // due from today through today + 7
  int64_t dueSoonCount = 0;
};

PurchaseSummary purchaseSummary(const std::vector<Purchase>& purchases,
                                const std::vector<PurchasePayment>& payments,
                                const std::vector<PurchaseReturn>& returns, const GoneByLine& gone,
                                const std::string& today, const Clock& clock = systemClock());
// The texts under the cards: "sisa n nota belum lunas" / "semua nota lunas", ...
json toJson(const PurchaseSummary& s);

}  // namespace dravona
