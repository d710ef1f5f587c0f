// Sale arithmetic: nota figures, returns, payment stages and the till's totals.
#include "core/domain/sale.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/events.h"
#include "core/domain/text.h"

namespace dravona {

// ---- PPN -----------------------------------------------------------------------------------

PpnMode ppnModeOf(std::string_view text) {
  // The match is exact and case-sensitive, so "eksklusif", an empty string or any other spelling
  // falls to inclusive.
  return text == "EKSKLUSIF" ? PpnMode::EKSKLUSIF : PpnMode::INKLUSIF;
}

// Gives back the texts ppnModeOf reads, so ppnModeOf(ppnModeName(m)) == m for both modes.
const char* ppnModeName(PpnMode mode) {
  return mode == PpnMode::EKSKLUSIF ? "EKSKLUSIF" : "INKLUSIF";
}

// Inclusive terms, a zero or negative rate, or a negative amount pass the amount through
// unchanged.
int64_t ppnGross(int64_t amount, PpnTerms terms) {
  if (terms.mode != PpnMode::EKSKLUSIF || terms.rate <= 0 || amount < 0) return amount;
  // The product is widened to __int128 so a large amount times (100 + rate) cannot overflow.
  // Example: 1005 at 11 % is 111555 / 100 = 1115.55, rounded to 1116.
  return divRoundHalfUp(static_cast<__int128>(amount) * (100 + terms.rate), 100);
}

int64_t ppnAmount(int64_t amount, PpnTerms terms) {
  if (terms.rate <= 0 || amount < 0) return 0;
  // Exclusive PPN is the gross minus the base, so base + PPN always equals ppnGross exactly.
  if (terms.mode == PpnMode::EKSKLUSIF) return ppnGross(amount, terms) - amount;
  // Inclusive PPN is what is left after taking the base back out. Example: 11100 at 11 % gives
  // 11100 × 100 / 111 = 10000, so PPN is 1100.
  return amount - divRoundHalfUp(static_cast<__int128>(amount) * 100, 100 + terms.rate);
}

// ---- lines ---------------------------------------------------------------------------------

const SaleLine* saleLineOf(const Sale& sale, const std::string& lineId) {
  // Linear search; with duplicate ids the first line wins. The pointer stays valid only while
  // sale.items is not changed.
  for (const auto& l : sale.items) {
    if (l.id == lineId) return &l;
  }
  return nullptr;
}

int64_t lineModifierDelta(const SaleLine& line) {
  int64_t sum = 0;
  // The deltas are per unit; lineTotal adds them to the price before multiplying by the quantity.
  for (const auto& m : line.modifiers) sum += m.priceDelta;
  return sum;
}

int64_t lineTotal(const SaleLine& line) {
  // Example: qty 2, price 5000 and one modifier of +500 give the amount of 2 × 5500. The line
  // discount then comes off once for the whole line, not per unit.
  return qtyTimesIDR(line.qty, line.price + lineModifierDelta(line)) - line.discount;
}

int64_t packSizeOf(const std::string& unitId, const UnitsById& units) {
  if (unitId.empty()) return 1;
  auto it = units.find(unitId);
  // A zero or negative pack size would zero or flip the base quantity, so it falls back to 1 like
  // an unknown unit.
  if (it == units.end() || it->second.packSize < 1) return 1;
  return it->second.packSize;
}

Qty saleItemBaseQty(const SaleLine& line, const UnitsById& units) {
  // Example: 1.5 boxes (1500 milli) with pack size 12 gives 18000 milli, that is 18 base units.
  // The product is not checked for overflow.
  return Qty::fromMilli(line.qty.milli * packSizeOf(line.unitId, units));
}

// ---- nota figures --------------------------------------------------------------------------

int64_t saleSubtotal(const Sale& sale) {
  int64_t sum = 0;
  // This is the sum of the line totals, before the nota discount.
  for (const auto& l : sale.items) sum += lineTotal(l);
  return sum;
}

// The base goes negative when the nota discount exceeds the subtotal. ppnGross then passes it
// through and ppnAmount gives 0.
int64_t saleBase(const Sale& sale) { return saleSubtotal(sale) - sale.discount; }

PpnTerms salePpnTermsOf(const Sale& sale) {
  // A rate of 0 or less drops the stored mode text, so the nota carries no PPN at all.
  if (sale.ppnRate <= 0) return PPN_NONE;
  return {sale.ppnRate, ppnModeOf(sale.ppnMode)};
}

int64_t saleTotal(const Sale& sale) { return ppnGross(saleBase(sale), salePpnTermsOf(sale)); }
int64_t salePpn(const Sale& sale) { return ppnAmount(saleBase(sale), salePpnTermsOf(sale)); }
// Inclusive: the total is the base and the DPP is the base minus the PPN. Exclusive: the DPP
// equals the base (11100 − 1100 = 10000).
int64_t saleDpp(const Sale& sale) { return saleTotal(sale) - salePpn(sale); }

int64_t salePaidAmount(const Sale& sale) {
  int64_t sum = 0;
  // Refund rows carry negative amounts, so this is the net money received.
  for (const auto& p : sale.payments) sum += p.amount;
  return sum;
}

int64_t saleReturnedAmount(const Sale& sale) {
  int64_t sum = 0;
  for (const auto& r : sale.returns) {
    // Credits of every return and every one of its lines, whatever their kondisi.
    for (const auto& l : r.lines) sum += l.amount;
  }
  return sum;
}

int64_t saleNetTotal(const Sale& sale) { return saleTotal(sale) - saleReturnedAmount(sale); }

bool saleIsCanceled(const Sale& sale) { return !sale.canceledAt.empty(); }

int64_t saleOutstanding(const Sale& sale) {
  // A cancelled nota owes nothing whatever was paid. Otherwise a negative result means overpaid.
  if (saleIsCanceled(sale)) return 0;
  return saleNetTotal(sale) - salePaidAmount(sale);
}

const char* saleStatus(const Sale& sale) {
  // Only the handover date counts here; cancellation is added by saleWorkStatus.
  return sale.pickedUpDate.empty() ? STATUS_PESANAN : STATUS_DIAMBIL;
}

const char* saleWorkStatus(const Sale& sale) {
  return saleIsCanceled(sale) ? STATUS_BATAL : saleStatus(sale);
}

bool saleIsOrder(const Sale& sale) { return !sale.promiseDate.empty(); }

bool saleIsOpen(const Sale& sale) {
  if (saleIsCanceled(sale)) return false;
  // A nota stays open until it is handed over and fully paid. An overpaid nota that was handed
  // over is closed.
  return sale.pickedUpDate.empty() || saleOutstanding(sale) > 0;
}

bool saleIsOverdue(const Sale& sale, std::string_view today) {
  // Dates compare as text, which orders days correctly only when both strings share one
  // zero-padded, year-first layout.
  return sale.pickedUpDate.empty() && !saleIsCanceled(sale) && !sale.promiseDate.empty() &&
         std::string_view(sale.promiseDate) < today;
}

// ---- returns -------------------------------------------------------------------------------

Qty returnedQtyOf(const Sale& sale, const std::string& lineId) {
  Qty sum;
  for (const auto& r : sale.returns) {
    for (const auto& l : r.lines) {
      // Sums over every return, so partial returns of one line add up.
      if (l.saleItemId == lineId) sum += l.qty;
    }
  }
  return sum;
}

int64_t returnedAmountOf(const Sale& sale, const std::string& lineId) {
  int64_t sum = 0;
  for (const auto& r : sale.returns) {
    for (const auto& l : r.lines) {
      if (l.saleItemId == lineId) sum += l.amount;
    }
  }
  return sum;
}

Qty returnableQtyOf(const Sale& sale, const SaleLine& line) {
  // Clamped at zero so rows that already exceed the line never give a negative returnable
  // quantity.
  return std::max(line.qty - returnedQtyOf(sale, line.id), Qty{});
}

int64_t returnCreditableOf(const Sale& sale, const SaleLine& line) {
  // The limit is the line total with exclusive PPN added, without its share of the nota discount,
  // minus the credits already given for the line.
  int64_t gross = ppnGross(lineTotal(line), salePpnTermsOf(sale));
  return std::max<int64_t>(gross - returnedAmountOf(sale, line.id), 0);
}

int64_t returnLineDefaultAmount(const Sale& sale, const SaleLine& line, Qty qty) {
  // A zero or negative quantity on either side gives 0; this also keeps the division by
  // line.qty.milli away from zero.
  if (qty.milli <= 0 || line.qty.milli <= 0) return 0;
  int64_t lt = lineTotal(line);
  int64_t subtotal = saleSubtotal(sale);
  int64_t share = 0;
  // No share when there is no discount, or when the subtotal is 0 or less, which would make the
  // division meaningless.
  if (subtotal > 0 && sale.discount > 0) {
    share = divRoundHalfUp(static_cast<__int128>(sale.discount) * lt, subtotal);
  }
  int64_t gross = ppnGross(std::max<int64_t>(lt - share, 0), salePpnTermsOf(sale));
  // Example: subtotal 20000, discount 2000, a line of 10000 for qty 2, 11 % exclusive, returning
  // 1. Share = 1000, 9000 grossed is 9990, and 9990 × 1000 / 2000 = 4995.
  int64_t proposal = divRoundHalfUp(static_cast<__int128>(gross) * qty.milli, line.qty.milli);
  return std::min(proposal, returnCreditableOf(sale, line));
}

int64_t returnRefundCap(const Sale& sale, int64_t credit) {
  int64_t paid = salePaidAmount(sale);
  // Example: net total 100000, paid 100000, credit 20000: paid − (100000 − 20000) gives a cap of
  // 20000.
  int64_t overpaid = std::max<int64_t>(paid - (saleNetTotal(sale) - credit), 0);
  // The credit of a return may exceed what the nota still asks for (its lines carry their
  // share of the nota discount), so the excess alone could refund more than was ever paid.
  return std::min(overpaid, std::max<int64_t>(paid, 0));
}

namespace {

int64_t roundedAmount(double a) {
  // NaN and infinities count as 0. After rounding, negative amounts are floored at 0 too.
  if (!std::isfinite(a)) return 0;
  return std::max<int64_t>(roundHalfUp(a), 0);
}

}  // namespace

CheckedReturn checkSaleReturn(const Sale& sale, const ReturnRequest& request) {
  CheckedReturn out;
  // The reason is trimmed before it is measured, so a reason made only of blanks is refused as
  // empty.
  out.reason = std::string(trimBlanks(request.reason));
  size_t len = charCount(out.reason);
  if (len < 1 || len > 200)
    throw EventRefused("invalid_reason", "Alasan retur wajib diisi (maks 200 karakter)");
  if (request.lines.empty()) throw EventRefused("empty_return", "Retur tanpa baris barang");
  if (saleIsCanceled(sale)) throw EventRefused("sale_canceled", "Nota sudah dibatalkan");
  // Header checks run first, in this order, so the first broken rule decides the code thrown.
  if (sale.pickedUpDate.empty())
    throw EventRefused("not_picked_up", "Barang nota ini belum diserahkan");

  struct Sum {
    const SaleLine* line;
    Qty qty;
    int64_t amount = 0;
  };
  std::vector<Sum> sums;  // per sale line, in first-seen order
  for (const auto& req : request.lines) {
    const SaleLine* line = saleLineOf(sale, req.saleItemId);
    // Each request row must name an existing line. Rows with an unknown id are refused before any
    // amount is summed.
    if (!line || req.saleItemId.empty())
      throw EventRefused("unknown_line", "Baris retur tidak ada di nota ini");
    if (req.qty.milli <= 0) throw EventRefused("invalid_qty", "Jumlah retur harus lebih dari 0");
    int64_t amount = roundedAmount(req.amount);
    // The id is left empty for the caller. Any kondisi other than "RUSAK" is stored as "LAYAK".
    out.lines.push_back(ReturnLine{"", req.saleItemId, req.qty,
                                   req.kondisi == "RUSAK" ? "RUSAK" : "LAYAK", amount});
    out.credit += amount;
    // Rows for the same sale line are pooled, so they are checked together. Example: a line of qty
    // 3 and two rows of 2 each pass alone but sum to 4, which is refused.
    auto it = std::find_if(sums.begin(), sums.end(), [&](const Sum& s) { return s.line == line; });
    if (it == sums.end()) it = sums.insert(sums.end(), Sum{line, {}, 0});
    it->qty += req.qty;
    it->amount += amount;
  }
  // The limits are checked only after pooling, against what earlier returns left over, never row
  // by row.
  for (const auto& s : sums) {
    if (s.qty > returnableQtyOf(sale, *s.line))
      throw EventRefused("exceeds_sold", "Jumlah retur melebihi yang terjual");
    if (s.amount > returnCreditableOf(sale, *s.line)) {
      throw EventRefused("exceeds_value", "Kredit retur melebihi nilai barisnya");
    }
  }
  if (request.refund) {
    // Without a requested refund, out.refund stays 0.
    out.refund = roundedAmount(*request.refund);
    // The cap uses the credit of the whole return, not of one line.
    if (out.refund > returnRefundCap(sale, out.credit)) {
      throw EventRefused("exceeds_refund",
                         "Pengembalian uang melebihi kelebihan bayar setelah retur");
    }
  }
  return out;
}

// ---- payments ------------------------------------------------------------------------------

std::string paymentMethodLabel(std::string_view method, bool forReports) {
  if (method == "CASH") return "Tunai";
  if (method == "TRANSFER") return "Transfer";
  if (method == "QRIS") return "QRIS";
  if (method == "EDC") return forReports ? "Kartu (EDC)" : "EDC";
  if (method == "LAINNYA") return "Lainnya";
  // An unknown method text is shown as it stands.
  return std::string(method);
}

std::vector<SalePayment> paymentsInPayOrder(const Sale& sale,
                                            const std::vector<SalePayment>& payments) {
  const SalePayment* earliest = nullptr;
  int64_t earliestMs = 0;
  for (const auto& p : payments) {
    if (p.kind != "PAYMENT") continue;
    int64_t ms = instantOf(p.occurredAt);
    // The comparison is strict, so among payments with equal instants the first in input order is
    // taken.
    if (!earliest || ms < earliestMs) {
      earliest = &p;
      earliestMs = ms;
    }
  }
  const SalePayment* withNota = nullptr;
  int64_t saleMs = instantOf(sale.occurredAt);
  // The earliest payment counts as made with the nota only when both instants parse and lie within
  // WITH_NOTA_WINDOW_MS on either side. Example: a payment 3000 ms after the sale qualifies.
  if (earliest && earliestMs != INSTANT_MISSING && saleMs != INSTANT_MISSING) {
    int64_t gap = earliestMs > saleMs ? earliestMs - saleMs : saleMs - earliestMs;
    if (gap <= WITH_NOTA_WINDOW_MS) withNota = earliest;
  }
  std::vector<SalePayment> out;
  out.reserve(payments.size());
  if (withNota) out.push_back(*withNota);
  std::vector<const SalePayment*> rest;
  for (const auto& p : payments) {
    // Exclusion is by address, so only the chosen element is skipped, never an equal copy. Refund
    // rows stay in the rest.
    if (&p != withNota) rest.push_back(&p);
  }
  // Both keys compare as text. stable_sort keeps input order for rows whose keys are equal.
  std::stable_sort(rest.begin(), rest.end(), [](const SalePayment* a, const SalePayment* b) {
    if (a->payDate != b->payDate) return a->payDate < b->payDate;
    return a->occurredAt < b->occurredAt;
  });
  for (const auto* p : rest) out.push_back(*p);
  return out;
}

namespace {
// Payments of one instant form a stage; an unparsable instant groups by its text.
struct StageKey {
  int64_t ms;
  // A view into the payment's occurredAt, so a key must not outlive the payments vector it came
  // from.
  std::string_view text;
  bool operator==(const StageKey& o) const {
    // Two unparsable instants match only when their texts are equal; parsed instants match on
    // milliseconds alone.
    return ms == o.ms && (ms != INSTANT_MISSING || text == o.text);
  }
};

StageKey stageKey(const SalePayment& p) { return {instantOf(p.occurredAt), p.occurredAt}; }

bool groupIsDp(const std::vector<SalePayment>& payments, const std::vector<size_t>& group) {
  // A stage is a DP stage when any of its payments carries the note "DP".
  return std::any_of(group.begin(), group.end(),
                     [&](size_t i) { return payments[i].note == "DP"; });
}
}  // namespace

// Groups appear in first-seen order, not sorted by time. Indexes refer to the whole vector, with
// non-PAYMENT rows skipped. Example: [A@t1, refund, B@t1, C@t2] gives [[0,2],[3]].
std::vector<std::vector<size_t>> paymentStagesOf(const std::vector<SalePayment>& payments) {
  std::vector<std::vector<size_t>> groups;
  std::vector<StageKey> keys;
  for (size_t i = 0; i < payments.size(); ++i) {
    if (payments[i].kind != "PAYMENT") continue;
    StageKey key = stageKey(payments[i]);
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) {
      keys.push_back(key);
      groups.push_back({i});
    } else {
      groups[it - keys.begin()].push_back(i);
    }
  }
  return groups;
}

bool paidInStages(const Sale& sale) {
  // One payment (the common nota) needs no grouping.
  const SalePayment* only = nullptr;
  size_t count = 0;
  for (const auto& p : sale.payments) {
    // The post-increment records only the first PAYMENT-kind row while still counting them all.
    if (p.kind == "PAYMENT" && count++ == 0) only = &p;
  }
  // Zero or one payment counts as staged only when that single payment is a DP.
  if (count <= 1) return only && only->note == "DP";
  auto groups = paymentStagesOf(sale.payments);
  // Several payments sharing one instant are one stage and count as staged only when that stage
  // holds a DP.
  return groups.size() >= 2 || (!groups.empty() && groupIsDp(sale.payments, groups[0]));
}

std::optional<std::string> paymentStageOf(const Sale& sale, const SalePayment& payment) {
  if (payment.kind != "PAYMENT") return std::nullopt;
  auto groups = paymentStagesOf(sale.payments);
  bool firstIsDp = !groups.empty() && groupIsDp(sale.payments, groups[0]);
  // Same rule as paidInStages, so labels appear exactly when the sale counts as paid in stages.
  if (groups.size() < 2 && !firstIsDp) return std::nullopt;
  StageKey key = stageKey(payment);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (stageKey(sale.payments[groups[g][0]]) != key) continue;
    // With a DP first the numbering starts after it: "DP", "Pembayaran 1", "Pembayaran 2";
    // otherwise it starts at "Pembayaran 1".
    if (firstIsDp) return g == 0 ? std::string("DP") : "Pembayaran " + std::to_string(g);
    return "Pembayaran " + std::to_string(g + 1);
  }
  // A payment whose instant matches no group of sale.payments gets no label.
  return std::nullopt;
}

std::string paymentLabel(const Sale& sale, const SalePayment& payment,
                         const std::string& accountName) {
  std::string label = paymentMethodLabel(payment.method);
  // The account name is added only when the payment has an account id and a name was supplied.
  if (!payment.accountId.empty() && !accountName.empty()) label += " · " + accountName;
  if (auto stage = paymentStageOf(sale, payment)) label += " (" + *stage + ")";
  return label;
}

// ---- customers -----------------------------------------------------------------------------

std::unordered_map<std::string, CustomerStats> foldCustomerStats(const std::vector<Sale>& sales) {
  std::unordered_map<std::string, CustomerStats> out;
  for (const auto& s : sales) {
    if (s.customerId.empty()) continue;
    // The entry is created before the cancellation check, so a customer with only cancelled sales
    // still appears, with zero counts.
    CustomerStats& c = out[s.customerId];
    c.outstanding += saleOutstanding(s);
    if (saleIsCanceled(s)) continue;
    c.orderCount += 1;
    c.totalSpend += saleTotal(s);
    // The last visit is the greatest orderDate by text comparison.
    if (s.orderDate > c.lastVisit) c.lastVisit = s.orderDate;
  }
  return out;
}

// ---- the till ------------------------------------------------------------------------------

int64_t roundingStep(RoundingMode mode) {
  switch (mode) {
    case RoundingMode::RATUS:
      return 100;
    case RoundingMode::LIMA_RATUS:
      return 500;
    case RoundingMode::RIBU:
      return 1000;
    case RoundingMode::NONE:
      break;
  }
  // NONE, and any value outside the listed modes, gives step 0, which roundTotal treats as no
  // rounding.
  return 0;
}

RoundingMode roundingModeOf(std::string_view text) {
  if (text == "RATUS") return RoundingMode::RATUS;
  if (text == "LIMA_RATUS") return RoundingMode::LIMA_RATUS;
  if (text == "RIBU") return RoundingMode::RIBU;
  return RoundingMode::NONE;
}

int64_t roundTotal(int64_t amount, RoundingMode mode) {
  int64_t step = roundingStep(mode);
  if (step == 0) return amount;
  // Rounds to the nearest step, halves up. Example: 12345 with RATUS gives 12300, 12350 gives
  // 12400, and 12500 with RIBU gives 13000.
  return divRoundHalfUp(amount, step) * step;
}

int64_t roundingDiscountFor(int64_t base, PpnTerms terms, RoundingMode mode) {
  int64_t gross = ppnGross(base, terms);
  int64_t target = roundTotal(gross, mode);
  // When the nearest step is at or above the gross (12500 to 13000), no discount is given;
  // rounding never raises a total.
  if (target >= gross) return 0;
  // Without exclusive PPN the gross is the base, so the discount is the gap itself. Example: 12345
  // with RATUS gives 45.
  if (terms.mode != PpnMode::EKSKLUSIF || terms.rate <= 0) return gross - target;
  // Exclusive PPN: the discount comes off the base, so find the smallest k whose gross is
  // not above the target.
  __int128 num = static_cast<__int128>(gross - target) * 100;
  __int128 den = 100 + terms.rate;
  // The ceiling of gap × 100 / (100 + rate) is a first guess; the loop corrects for PPN rounding.
  // Example: base 10000 at 11 %: gross 11100, target 11000, k = 91, new gross 10999.
  int64_t k = static_cast<int64_t>((num + den - 1) / den);
  while (k < base && ppnGross(base - k, terms) > target) ++k;
  // Capped at the base so the net base never goes below 0.
  return std::min(k, base);
}

TillTotals tillTotals(const TillInput& in) {
  TillTotals t;
  for (const auto& l : in.lines) t.subtotal += qtyTimesIDR(l.qty, l.unitPrice + l.surcharges);
  // A promotion larger than the cart is capped, so the base never starts negative.
  t.promo = std::min(in.promoDiscount, t.subtotal);
  int64_t afterPromo = t.subtotal - t.promo;
  int64_t raw = 0;
  if (in.manualValue && std::isfinite(*in.manualValue)) {
    if (in.manualPercent) {
      // The percent is taken to thousandths so 12.5 % is exact.
      int64_t pm = qtyMilli(std::min(*in.manualValue, 100.0));
      raw = divRoundHalfUp(static_cast<__int128>(afterPromo) * pm, 100 * QTY_SCALE);
    } else {
      raw = roundHalfUp(*in.manualValue);
    }
  }
  // Without discount permission any typed value is ignored. Otherwise it is clamped between 0 and
  // the amount after promo.
  t.manual = in.mayDiscount ? std::min(std::max<int64_t>(raw, 0), afterPromo) : 0;
  t.baseBeforeRounding = std::max<int64_t>(afterPromo - t.manual, 0);
  t.terms = (in.ppnEnabled && in.ppnRate > 0) ? PpnTerms{in.ppnRate, in.ppnMode} : PPN_NONE;
  // The rounding discount is worked out on the base after both discounts, so the rounded total is
  // what gets paid.
  t.rounding = roundingDiscountFor(t.baseBeforeRounding, t.terms, in.rounding);
  t.netBase = t.baseBeforeRounding - t.rounding;
  t.total = ppnGross(t.netBase, t.terms);
  // Inclusive PPN has no separate line on the till.
  t.ppnShown = t.terms.mode == PpnMode::EKSKLUSIF ? ppnAmount(t.netBase, t.terms) : 0;
  // P + D + R = S − N, so subtracting the stored discount from the subtotal gives netBase again.
  t.discount = t.promo + t.manual + t.rounding;
  return t;
}

TillPayment tillPayment(const TillPaymentInput& in) {
  TillPayment p;
  p.splitsExceedTotal = in.splitsSum > in.total;
  p.remaining = std::max<int64_t>(in.total - in.splitsSum, 0);
  if (!in.entered) {
    // With nothing typed, cash counts as 0 tendered and other methods take the whole remainder.
    p.entered = in.method == "CASH" ? 0 : p.remaining;
  } else {
    p.entered = roundedAmount(*in.entered);
  }
  p.applied = std::min(p.entered, p.remaining);
  p.totalPaid = in.splitsSum + p.applied;
  p.underpaid = p.totalPaid < in.total;
  // Example: total 50000, splits 20000, cash 50000 typed: remaining 30000, applied 30000, change
  // 20000.
  p.change = (in.method == "CASH" && p.remaining > 0) ? p.entered - p.applied : 0;
  // A split is offered only for a partial, non-zero amount.
  p.canSplit = p.applied > 0 && p.applied < p.remaining;
  return p;
}

int64_t minimumDownPayment(int64_t total, double minDpPercent) {
  // NaN fails the > 0 test, so an unreadable percent asks for no DP.
  if (!(minDpPercent > 0) || total <= 0) return 0;
  int64_t pm = qtyMilli(minDpPercent);
  __int128 num = static_cast<__int128>(total) * pm;
  __int128 den = 100 * QTY_SCALE;
  // Ceiling division. Example: 100001 at 10 % is 10000.1, which asks for 10001.
  return static_cast<int64_t>((num + den - 1) / den);
}

// ---- the sale view -------------------------------------------------------------------------

SaleView saleViewOf(const Sale& sale) {
  SaleView v;
  v.terms = salePpnTermsOf(sale);
  // One view line per sale item, in the same order, so an index means the same line in both.
  v.lines.resize(sale.items.size());
  for (size_t i = 0; i < sale.items.size(); ++i) {
    v.lines[i].total = lineTotal(sale.items[i]);
    v.subtotal += v.lines[i].total;
  }
  // Returned quantities and credits per line in one pass over the returns.
  for (const auto& r : sale.returns) {
    for (const auto& rl : r.lines) {
      v.returned += rl.amount;
      // Each return line is credited to the first item with its id. A return line whose id matches
      // no item still counts in v.returned.
      for (size_t i = 0; i < sale.items.size(); ++i) {
        if (sale.items[i].id == rl.saleItemId) {
          v.lines[i].returnedQty += rl.qty;
          v.lines[i].returnedAmount += rl.amount;
          break;
        }
      }
    }
  }
  for (size_t i = 0; i < sale.items.size(); ++i) {
    SaleLineView& lv = v.lines[i];
    lv.returnableQty = std::max(sale.items[i].qty - lv.returnedQty, Qty{});
    // Same rule as returnCreditableOf, computed from the totals gathered above.
    lv.creditable = std::max<int64_t>(ppnGross(lv.total, v.terms) - lv.returnedAmount, 0);
  }
  v.discount = sale.discount;
  v.base = v.subtotal - sale.discount;
  v.total = ppnGross(v.base, v.terms);
  v.ppn = ppnAmount(v.base, v.terms);
  v.dpp = v.total - v.ppn;
  for (const auto& p : sale.payments) {
    v.paid += p.amount;
    // Paid stays net of refunds; refunded collects their sizes as a positive figure.
    if (p.amount < 0) v.refunded -= p.amount;
  }
  v.netTotal = v.total - v.returned;
  v.canceled = saleIsCanceled(sale);
  // These repeat saleOutstanding and saleIsOpen on the cached figures and must be kept in step
  // with them.
  v.outstanding = v.canceled ? 0 : v.netTotal - v.paid;
  v.status = saleStatus(sale);
  v.workStatus = saleWorkStatus(sale);
  v.isOrder = saleIsOrder(sale);
  v.isOpen = !v.canceled && (sale.pickedUpDate.empty() || v.outstanding > 0);
  v.paidInStages = paidInStages(sale);
  return v;
}

json toJson(const SaleView& v, const Sale& sale, std::string_view today) {
  json lines = json::array();
  // Bounded by both sizes, so a view built for another sale cannot index out of range.
  for (size_t i = 0; i < v.lines.size() && i < sale.items.size(); ++i) {
    const SaleLineView& l = v.lines[i];
    lines.push_back({{"id", sale.items[i].id},
                     {"total", l.total},
                     {"returnedQty", qtyJson(l.returnedQty)},
                     {"returnableQty", qtyJson(l.returnableQty)},
                     {"returnedAmount", l.returnedAmount},
                     {"creditable", l.creditable}});
  }
  json payments = json::array();
  // Payments are listed in pay order; each gets its stage label, or null, and its short method
  // label.
  for (const auto& p : paymentsInPayOrder(sale, sale.payments)) {
    json pj = toJson(p);
    auto stage = paymentStageOf(sale, p);
    pj["stage"] = stage ? json(*stage) : json(nullptr);
    pj["methodLabel"] = paymentMethodLabel(p.method);
    payments.push_back(std::move(pj));
  }
  json j = {{"id", sale.id},
            {"nota", sale.nota},
            {"subtotal", v.subtotal},
            {"discount", v.discount},
            {"base", v.base},
            {"ppnRate", v.terms.rate},
            {"ppnMode", ppnModeName(v.terms.mode)},
            {"total", v.total},
            {"ppn", v.ppn},
            {"dpp", v.dpp},
            {"paid", v.paid},
            {"refunded", v.refunded},
            {"returned", v.returned},
            {"netTotal", v.netTotal},
            {"outstanding", v.outstanding},
            {"status", v.status},
            {"workStatus", v.workStatus},
            {"canceled", v.canceled},
            {"isOrder", v.isOrder},
            {"isOpen", v.isOpen},
            {"paidInStages", v.paidInStages},
            {"lines", std::move(lines)},
            {"payments", std::move(payments)}};
  // The overdue key is present only when today is given; otherwise it is left out rather than set
  // to false.
  if (!today.empty()) j["overdue"] = saleIsOverdue(sale, today);
  return j;
}

}  // namespace dravona
