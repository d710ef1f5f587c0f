// Random carts, payments and returns: the sale view's figures must always hang together.
#include <gtest/gtest.h>

#include <random>

#include "core/domain/errors.h"
#include "core/domain/sale.h"

using namespace dravona;

namespace {

// between is inclusive at both ends, as uniform_int_distribution is. chance(p) is true for p of
// each 100 draws on average.
struct Gen {
  std::mt19937_64 rng;
  int64_t between(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  }
  bool chance(int percent) { return between(1, 100) <= percent; }
};

// Each random cart goes through the till, and the till's discount and PPN terms are written onto
// the Sale. The sale must then recompute the till's total, and payments are added that may fall
// short of it.
Sale randomSale(Gen& g, int n) {
  TillInput in;
  Sale s;
  s.id = "s" + std::to_string(n);
  s.occurredAt = "2026-08-24T10:00:00.000Z";
  s.orderDate = s.pickedUpDate = "2026-08-24";
  int lines = static_cast<int>(g.between(1, 6));
  for (int i = 0; i < lines; ++i) {
    SaleLine l;
    l.id = "l" + std::to_string(i);
    l.itemId = "i" + std::to_string(g.between(1, 20));
    // 70% of lines use whole units 1–5; the rest use 0.001–9.999 units.
    l.qty = Qty::fromMilli(g.chance(70) ? g.between(1, 5) * 1000 : g.between(1, 9999));
    // Prices are multiples of 500, half of the time plus an odd tail of 1–999.
    l.price = g.between(1, 200) * 500 + g.between(0, 1) * g.between(1, 999);
    if (g.chance(30)) l.modifiers.push_back({"m", "o", g.between(0, 5000)});
    // The till line carries the same modifier delta, so till and sale price each line alike.
    in.lines.push_back({l.qty, l.price, lineModifierDelta(l)});
    s.items.push_back(l);
  }
  in.promoDiscount = g.chance(30) ? g.between(0, 20000) : 0;
  if (g.chance(40)) {
    in.manualPercent = g.chance(50);
    // Percents run 0.0–120.0 in tenths. Amounts run from −100 to 30 000, so negative and
    // over-subtotal discounts are exercised.
    in.manualValue = in.manualPercent ? g.between(0, 1200) / 10.0 : g.between(-100, 30000);
  }
  in.ppnEnabled = g.chance(60);
  in.ppnRate = g.chance(50) ? 11 : g.between(0, 15);
  in.ppnMode = g.chance(50) ? PpnMode::EKSKLUSIF : PpnMode::INKLUSIF;
  in.rounding = static_cast<RoundingMode>(g.between(0, 3));
  TillTotals t = tillTotals(in);
  s.discount = t.discount;
  // PPN terms are written only when the till produced a positive rate, matching how a sale with no
  // rate has no PPN.
  if (t.terms.rate > 0) {
    s.ppnRate = t.terms.rate;
    s.ppnMode = ppnModeName(t.terms.mode);
  }
  EXPECT_EQ(saleTotal(s), t.total) << "the written sale gives back the till's total";
  EXPECT_LE(t.total, ppnGross(t.baseBeforeRounding, t.terms)) << "rounding never adds";
  // Payments: one or more splits, possibly short of the total.
  int64_t remaining = t.total;
  int parts = static_cast<int>(g.between(0, 3));
  for (int i = 0; i < parts && remaining > 0; ++i) {
    TillPayment p = tillPayment({t.total, t.total - remaining, g.chance(50) ? "CASH" : "QRIS",
                                 static_cast<double>(g.between(0, remaining + 5000))});
    EXPECT_GE(p.change, 0);
    if (p.applied <= 0) continue;
    SalePayment sp;
    sp.id = "p" + std::to_string(i);
    sp.amount = p.applied;
    sp.occurredAt = "2026-08-2" + std::to_string(4 + i) + "T10:00:00.000Z";
    s.payments.push_back(sp);
    remaining -= p.applied;
  }
  return s;
}

void checkView(const Sale& s) {
  SaleView v = saleViewOf(s);
  EXPECT_EQ(v.subtotal, saleSubtotal(s));
  int64_t base = v.subtotal - v.discount;
  // PPN is added on top only for an exclusive mode with a positive rate and a non-negative base.
  // Otherwise the total is the base itself.
  if (v.terms.mode == PpnMode::EKSKLUSIF && v.terms.rate > 0 && base >= 0) {
    EXPECT_EQ(v.total, base + v.ppn);
  } else {
    EXPECT_EQ(v.total, base);
  }
  EXPECT_EQ(v.dpp + v.ppn, v.total);
  EXPECT_GE(v.ppn, 0);
  EXPECT_EQ(v.netTotal, v.total - v.returned);
  // Cancelling forces outstanding to 0; otherwise outstanding is the net total minus paid, and
  // goes negative when overpaid.
  EXPECT_EQ(v.outstanding, v.canceled ? 0 : v.netTotal - v.paid);
  EXPECT_EQ(v.outstanding, saleOutstanding(s));
  EXPECT_EQ(v.total, saleTotal(s));
  EXPECT_EQ(v.isOpen, saleIsOpen(s));
  // Per line, the view must agree with the standalone returnable and creditable functions.
  for (size_t i = 0; i < s.items.size(); ++i) {
    EXPECT_GE(v.lines[i].returnableQty.milli, 0);
    EXPECT_EQ(v.lines[i].returnableQty, returnableQtyOf(s, s.items[i]));
    EXPECT_EQ(v.lines[i].creditable, returnCreditableOf(s, s.items[i]));
  }
}

}  // namespace

TEST(SaleProperty, RandomCartsPaymentsAndReturnsStayConsistent) {
  // The fixed seed makes every run draw the same 3 000 sales, so a failure can be reproduced.
  Gen g{std::mt19937_64(20260824)};
  for (int n = 0; n < 3000; ++n) {
    Sale s = randomSale(g, n);
    checkView(s);
    // A few returns, each at its proposed credit, with as much refund as allowed.
    for (int r = 0; r < 3; ++r) {
      // Every sale has at least one line, so size() − 1 is never negative.
      const SaleLine& line = s.items[g.between(0, s.items.size() - 1)];
      Qty left = returnableQtyOf(s, line);
      if (left.milli <= 0) continue;
      Qty q = Qty::fromMilli(g.between(1, left.milli));
      // The proposal, or the full ceiling the rules still allow.
      int64_t credit =
          g.chance(50) ? returnLineDefaultAmount(s, line, q) : returnCreditableOf(s, line);
      EXPECT_LE(credit, returnCreditableOf(s, line));
      int64_t paidBefore = salePaidAmount(s);
      // The cap is checked before the return is added, against the money paid so far.
      int64_t cap = returnRefundCap(s, credit);
      EXPECT_GE(cap, 0);
      EXPECT_LE(cap, std::max<int64_t>(paidBefore, 0)) << "never more back than was paid";
      // The credit and the full cap are passed as the refund. checkSaleReturn throws UserError on
      // any breach, which fails the test.
      CheckedReturn ok =
          checkSaleReturn(s, ReturnRequest{"retur",
                                           {{line.id, q, "LAYAK", static_cast<double>(credit)}},
                                           static_cast<double>(cap)});
      SaleReturn ret;
      ret.id = "r" + std::to_string(r);
      ret.lines = ok.lines;
      ret.lines[0].id = ret.id + "-1";
      s.returns.push_back(ret);
      // The refund is recorded as a negative REFUND payment tied to the return, as a posted return
      // would add it.
      if (ok.refund > 0) {
        SalePayment refund;
        refund.id = "rf" + std::to_string(r);
        refund.kind = "REFUND";
        refund.amount = -ok.refund;
        refund.returnId = ret.id;
        s.payments.push_back(refund);
      }
      EXPECT_GE(salePaidAmount(s), 0);
      checkView(s);
    }
    // One sale in ten is also cancelled, and the view must still hold its rules.
    if (g.chance(10)) {
      s.canceledAt = "2026-08-30T10:00:00.000Z";
      checkView(s);
    }
  }
}
