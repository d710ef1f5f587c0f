// Purchase totals, supplier debts, returns to the supplier and the purchase summary.
#include "core/domain/purchase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/domain/dates.h"
#include "core/domain/json_fields.h"
#include "core/domain/sale.h"

namespace dravona {

std::string purchaseNumberLabel(int64_t number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "PB-%04lld", static_cast<long long>(number));
  return buf;
}

std::string purchaseStatusLabel(const std::string& status) {
  if (status == "BERJALAN") return "Berjalan";
  if (status == "SELESAI") return "Selesai";
  if (status == "DIBATALKAN") return "Dibatalkan";
  return status;
}

// Adds each line's quantity times its unit cost; a line with no unit cost adds 0, so an unpriced
// note totals less than it will once priced.
int64_t purchaseLinesTotal(const Purchase& purchase) {
  int64_t sum = 0;
  for (const auto& l : purchase.lines) sum += qtyTimesIDR(l.qty, l.unitCost.value_or(0));
  return sum;
}

int64_t purchaseTotal(const Purchase& purchase) {
  return purchaseLinesTotal(purchase) - purchase.discount + purchase.shipping;
}

// The result is never above `amount`, and a percent above 100 counts as 100, so a discount cannot
// push the lines total below zero. For example, 12.5% of 200000 gives 25000.
int64_t purchaseDiscountFromPercent(int64_t amount, std::optional<double> percent) {
  if (!percent || !std::isfinite(*percent) || *percent <= 0) return 0;
  int64_t pm = qtyMilli(std::min(*percent, 100.0));  // exact to a thousandth of a percent
  // `pm` holds the percent scaled by QTY_SCALE, so dividing by 100·QTY_SCALE yields
  // amount·percent/100. The 128-bit product keeps large amounts times the scaled percent from
  // overflowing before the division.
  int64_t d = divRoundHalfUp(static_cast<__int128>(amount) * pm, 100 * QTY_SCALE);
  return std::min(d, amount);
}

bool purchaseHasUnpricedLine(const Purchase& purchase) {
  return std::any_of(purchase.lines.begin(), purchase.lines.end(),
                     [](const PurchaseLine& l) { return !l.unitCost.has_value(); });
}

// Converts the line's quantity into base units by multiplying its milli value by the pack size of
// the line's unit.
Qty purchaseLineBaseQty(const PurchaseLine& line, const UnitsById& units) {
  return Qty::fromMilli(line.qty.milli * packSizeOf(line.unitId, units));
}

int64_t purchaseReturnLineValue(const PurchaseLine& line, Qty qty) {
  return qtyTimesIDR(qty, line.unitCost.value_or(0));
}

namespace {
// Linear scan for the first line with this id; returns null when the id belongs to another
// purchase, which lets callers pass returns of many purchases.
const PurchaseLine* lineOf(const Purchase& purchase, const std::string& id) {
  for (const auto& l : purchase.lines) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

// A payment row with an empty purchaseId is counted toward whatever purchase is asked about.
bool paymentOf(const Purchase& purchase, const PurchasePayment& p) {
  return p.purchaseId.empty() || p.purchaseId == purchase.id;
}
}  // namespace

// Each return line is priced at its purchase line's unit cost, or 0 if that line is unpriced.
int64_t purchaseReturned(const Purchase& purchase, const std::vector<PurchaseReturn>& returns) {
  int64_t sum = 0;
  for (const auto& r : returns) {
    for (const auto& rl : r.lines) {
      if (const PurchaseLine* l = lineOf(purchase, rl.purchaseLineId)) {
        sum += purchaseReturnLineValue(*l, rl.qty);
      }
    }
  }
  return sum;
}

// Estimates base units per purchase unit as received base quantity over line quantity, rounded
// half up and never below 1. For example, 24 base units received on a 2-unit line gives 12.
int64_t consignedPackOf(const PurchaseLine& line, const ConsignmentGone& gone) {
  if (line.qty.milli <= 0) return 1;
  return std::max<int64_t>(divRoundHalfUp(gone.received.milli, line.qty.milli), 1);
}

// Base units gone, divided by the pack and rounded half up. With a pack of 12 and 30 base units
// gone, this gives 2.5 purchase units.
Qty consignedSoldQty(const PurchaseLine& line, const ConsignmentGone& gone) {
  return Qty::fromMilli(divRoundHalfUp(gone.gone.milli, consignedPackOf(line, gone)));
}

int64_t purchaseConsignedOwed(const Purchase& purchase, const GoneByLine& gone) {
  int64_t sum = 0;
  for (const auto& l : purchase.lines) {
    // Unpriced lines and lines of zero or negative quantity owe nothing, and a line with no entry
    // in `gone` has sold nothing yet.
    if (!l.unitCost || l.qty.milli <= 0) continue;
    auto it = gone.find(l.id);
    if (it == gone.end()) continue;
    sum += qtyTimesIDRPer(it->second.gone, *l.unitCost, consignedPackOf(l, it->second));
  }
  return sum;
}

int64_t purchaseOwed(const Purchase& purchase, const std::vector<PurchaseReturn>& returns,
                     const GoneByLine& gone) {
  // A consignment owes only for what has left the shelf, so returns are not subtracted here. Other
  // purchases owe their total less returns, floored at 0.
  if (purchase.isConsignment) return purchaseConsignedOwed(purchase, gone);
  return std::max<int64_t>(purchaseTotal(purchase) - purchaseReturned(purchase, returns), 0);
}

int64_t purchasePaid(const Purchase& purchase, const std::vector<PurchasePayment>& payments) {
  int64_t sum = 0;
  for (const auto& p : payments) {
    if (paymentOf(purchase, p)) sum += p.amount;
  }
  return sum;
}

// Sums only negative payment rows, reported as a positive amount.
int64_t purchaseRefunded(const Purchase& purchase, const std::vector<PurchasePayment>& payments) {
  int64_t sum = 0;
  for (const auto& p : payments) {
    if (paymentOf(purchase, p) && p.amount < 0) sum -= p.amount;
  }
  return sum;
}

// Refunds are negative payments and so lower the paid sum, which raises the open balance; the
// result is floored at 0.
int64_t purchaseSisa(const Purchase& purchase, const std::vector<PurchasePayment>& payments,
                     const std::vector<PurchaseReturn>& returns, const GoneByLine& gone) {
  return std::max<int64_t>(purchaseOwed(purchase, returns, gone) - purchasePaid(purchase, payments),
                           0);
}

std::string hutangLabel(const std::string& status) {
  if (status == HUTANG_LUNAS) return "Lunas";
  if (status == HUTANG_BELUM_LUNAS) return "Belum lunas";
  if (status == HUTANG_JATUH_TEMPO) return "Jatuh tempo";
  return status;
}

std::string purchaseHutangStatus(const Purchase& purchase,
                                 const std::vector<PurchasePayment>& payments,
                                 const std::vector<PurchaseReturn>& returns, const GoneByLine& gone,
                                 const std::string& today) {
  if (purchaseSisa(purchase, payments, returns, gone) <= 0) return HUTANG_LUNAS;
  // Dates are compared as strings, so `dueDate` and `today` must share one zero-padded
  // year-month-day form. A debt due today is not yet overdue.
  if (!purchase.dueDate.empty() && purchase.dueDate < today) return HUTANG_JATUH_TEMPO;
  return HUTANG_BELUM_LUNAS;
}

std::optional<std::string> jatuhTempoOf(const Purchase& purchase,
                                        const std::vector<PurchasePayment>& payments,
                                        const std::vector<PurchaseReturn>& returns,
                                        const GoneByLine& gone, const std::string& today) {
  std::string status = purchaseHutangStatus(purchase, payments, returns, gone, today);
  if (status == HUTANG_LUNAS) return std::nullopt;
  if (status == HUTANG_JATUH_TEMPO) return "TELAT";
  if (purchase.dueDate.empty()) return "TANPA";
  // Reaching this point means the due date is today or later, so SEGERA covers today through today
  // + 7 inclusive.
  if (purchase.dueDate <= addDays(today, 7)) return "SEGERA";
  return "NANTI";
}

std::string jatuhTempoLabel(const std::string& dueClass) {
  if (dueClass == "TELAT") return "Telat";
  if (dueClass == "SEGERA") return "7 hari lagi";
  if (dueClass == "TANPA") return "Tanpa jatuh tempo";
  if (dueClass == "NANTI") return "Jatuh tempo nanti";
  return dueClass;
}

Qty purchaseLineReturnedQty(const std::vector<PurchaseReturn>& returns, const std::string& lineId) {
  Qty sum;
  for (const auto& r : returns) {
    for (const auto& rl : r.lines) {
      if (rl.purchaseLineId == lineId) sum += rl.qty;
    }
  }
  return sum;
}

Qty purchaseLineReturnableQty(const PurchaseLine& line, int64_t packSize, Qty remainingBaseQty,
                              const std::vector<PurchaseReturn>& returns) {
  // Integer division turns the base units left in the line's stock layer into the line's unit,
  // truncating toward zero. For example, 25 base units with a pack of 12 gives 2.083.
  Qty fromLayer =
      Qty::fromMilli(std::max<int64_t>(remainingBaseQty.milli, 0) / std::max<int64_t>(packSize, 1));
  Qty notReturned = line.qty - purchaseLineReturnedQty(returns, line.id);
  return std::max(std::min(fromLayer, notReturned), Qty{});
}

int64_t purchaseReturnRefundCap(const Purchase& purchase,
                                const std::vector<PurchasePayment>& payments,
                                const std::vector<PurchaseReturn>& returns, const GoneByLine& gone,
                                int64_t newReturnValue) {
  // For an ordinary purchase, the debt after the new return counts that return as already made.
  // For a consignment, the new return does not change what is owed.
  int64_t owedAfter =
      purchase.isConsignment
          ? purchaseOwed(purchase, returns, gone)
          : std::max<int64_t>(
                purchaseTotal(purchase) - (purchaseReturned(purchase, returns) + newReturnValue),
                0);
  // Only the part already paid beyond the new debt comes back. With a total of 100000, 50000 paid
  // and a new 70000 return, the debt after is 30000, so the cap is 20000.
  return std::max<int64_t>(purchasePaid(purchase, payments) - owedAfter, 0);
}

int64_t purchaseReturnDebtReduction(const Purchase& purchase,
                                    const std::vector<PurchasePayment>& payments,
                                    const std::vector<PurchaseReturn>& returns,
                                    const GoneByLine& gone, int64_t newReturnValue) {
  if (purchase.isConsignment) return 0;
  int64_t open = std::max<int64_t>(
      purchaseOwed(purchase, returns, gone) - purchasePaid(purchase, payments), 0);
  // Computed from the debt before the new return. With a total of 100000, 50000 paid and a 70000
  // return, the open debt is 50000, so the reduction is 50000; together with the refund cap of
  // 20000 this covers the 70000.
  return std::min(newReturnValue, open);
}

// ---- payment at posting --------------------------------------------------------------------

std::string defaultDueDate(const std::string& today) { return addDays(today, DEFAULT_DUE_DAYS); }

Pembayaran resolvePembayaran(const PembayaranInput& in) {
  Pembayaran out;
  if (in.isConsignment) {
    out.open = std::max<int64_t>(in.total, 0);
    return out;  // a consignment takes no payment and no due date at posting
  }
  int64_t amount = in.total;
  if (in.amount) {
    // Typed figures past any rupiah amount pay the total; they never reach the integer cast.
    double a = std::isfinite(*in.amount) ? std::max(*in.amount, 0.0) : 0.0;
    // A negative amount counts as 0; anything at or past MONEY_FIELD_LIMIT is clamped to the
    // limit.
    amount = a >= static_cast<double>(MONEY_FIELD_LIMIT) ? MONEY_FIELD_LIMIT : roundHalfUp(a);
  }
  // Paying less than the total turns on pay-later even when it was not chosen. With a total of
  // 100000 and 40000 typed, this gives paidNow 40000, open 60000, the chosen due date and the note
  // "DP". With 150000 typed, paidNow is the full 100000 and nothing is open.
  out.bayarNanti = in.bayarNanti || amount < in.total;
  out.paidNow = out.bayarNanti ? std::min(amount, in.total) : in.total;
  // This floor only takes effect when the total itself is negative.
  out.paidNow = std::max<int64_t>(out.paidNow, 0);
  out.open = std::max<int64_t>(in.total - out.paidNow, 0);
  // A due date is kept only while something remains open.
  if (out.bayarNanti && out.open > 0) out.dueDate = in.dueDate;
  if (out.paidNow > 0) out.note = out.open > 0 ? "DP" : "Lunas saat nota disimpan";
  return out;
}

// ---- summary cards -------------------------------------------------------------------------

PurchaseSummary purchaseSummary(const std::vector<Purchase>& purchases,
                                const std::vector<PurchasePayment>& payments,
                                const std::vector<PurchaseReturn>& returns, const GoneByLine& gone,
                                const std::string& today, const Clock& clock) {
  // Payments and returns grouped per purchase once, not rescanned per note.
  std::unordered_map<std::string, std::vector<PurchasePayment>> payBy;
  // Payment rows with an empty purchaseId group under an empty key, so here they reach no
  // purchase.
  for (const auto& p : payments) payBy[p.purchaseId].push_back(p);
  std::unordered_map<std::string, std::vector<PurchaseReturn>> retBy;
  for (const auto& r : returns) retBy[r.purchaseId].push_back(r);
  // Static empties give a purchase without rows something to reference, so nothing is copied.
  static const std::vector<PurchasePayment> noPayments;
  static const std::vector<PurchaseReturn> noReturns;

  PurchaseSummary s;
  std::string month = today.substr(0, 7);
  std::string weekEnd = addDays(today, 7);
  for (const auto& p : purchases) {
    // Only finished, undeleted purchases count, both for the month cards and for the debt cards.
    if (p.status != "SELESAI" || !p.deletedAt.empty()) continue;
    int64_t postedMs = instantOf(p.postedAt);
    // The posting month is taken from the business date under the given clock. A purchase without
    // a posting instant is left out of the month totals but still counts toward debt.
    if (postedMs != INSTANT_MISSING && businessDate(postedMs, clock).substr(0, 7) == month) {
      (p.isConsignment ? s.monthConsignmentTotal : s.monthTotal) += purchaseTotal(p);
      (p.isConsignment ? s.monthConsignmentCount : s.monthCount) += 1;
    }
    auto pi = payBy.find(p.id);
    auto ri = retBy.find(p.id);
    const auto& pays = pi == payBy.end() ? noPayments : pi->second;
    const auto& rets = ri == retBy.end() ? noReturns : ri->second;
    int64_t sisa = purchaseSisa(p, pays, rets, gone);
    if (sisa <= 0) continue;
    s.hutangTotal += sisa;
    s.hutangCount += 1;
    if (!p.dueDate.empty() && p.dueDate < today) s.overdueCount += 1;
    // This is the same window jatuhTempoOf calls SEGERA: due today through today + 7. A purchase
    // already overdue is counted only as overdue.
    if (!p.dueDate.empty() && p.dueDate >= today && p.dueDate <= weekEnd) {
      s.dueSoonTotal += sisa;
      s.dueSoonCount += 1;
    }
  }
  return s;
}

json toJson(const PurchaseSummary& s) {
  // Turns counts into text for the notes; the note texts depend only on whether each count is
  // above zero.
  auto n = [](int64_t v) { return std::to_string(v); };
  return {
      {"monthTotal", s.monthTotal},
      {"monthCount", s.monthCount},
      {"monthConsignmentTotal", s.monthConsignmentTotal},
      {"monthConsignmentCount", s.monthConsignmentCount},
      {"hutangTotal", s.hutangTotal},
      {"hutangCount", s.hutangCount},
      {"hutangNote", s.hutangCount > 0 ? "sisa " + n(s.hutangCount) + " nota belum lunas"
                                       : std::string("semua nota lunas")},
      {"overdueCount", s.overdueCount},
      {"overdueNote", s.overdueCount > 0 ? "nota lewat tanggal bayar" : "tidak ada yang terlambat"},
      {"dueSoonTotal", s.dueSoonTotal},
      {"dueSoonCount", s.dueSoonCount},
      {"dueSoonNote", s.dueSoonCount > 0 ? n(s.dueSoonCount) + " nota harus dibayar"
                                         : std::string("tidak ada tagihan minggu ini")},
  };
}

}  // namespace dravona
