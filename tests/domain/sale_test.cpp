// Sale arithmetic: the nota figures, PPN in both modes, rounding, payments, stages and returns.
#include <gtest/gtest.h>

#include <functional>

#include "core/domain/errors.h"
#include "core/domain/sale.h"

using namespace dravona;

namespace {

// The quantity is in thousandths. A modifier is added only for a non-zero surcharge.
SaleLine line(const std::string& id, int64_t qtyMilli, int64_t price, int64_t surcharge = 0) {
  SaleLine l;
  l.id = id;
  l.itemId = "item-" + id;
  l.qty = Qty::fromMilli(qtyMilli);
  l.price = price;
  if (surcharge) l.modifiers.push_back({"m-" + id, "opt", surcharge});
  return l;
}

SalePayment pay(int64_t amount, const std::string& at = "2026-08-24T10:00:00.000Z",
                const std::string& note = "") {
  SalePayment p;
  // The id joins the amount and the timestamp, so two payments of one amount at different times
  // stay distinct. The pay date is the first ten characters of the timestamp.
  p.id = "p" + std::to_string(amount) + at;
  p.kind = amount < 0 ? "REFUND" : "PAYMENT";
  p.amount = amount;
  p.method = "CASH";
  p.payDate = at.substr(0, 10);
  p.occurredAt = at;
  p.note = note;
  return p;
}

// Two lines of 30 000 (3 × 10 000 each), nota discount 3 000, handed over.
Sale twoLineSale(int64_t paid) {
  Sale s;
  s.id = "s1";
  s.occurredAt = "2026-08-24T10:00:00.000Z";
  s.orderDate = s.pickedUpDate = "2026-08-24";
  // 2 × 30 000 − 3 000 gives a total of 57 000. The pickup date marks the goods as handed over.
  s.items = {line("a", 3000, 10000), line("b", 3000, 10000)};
  s.discount = 3000;
  if (paid) s.payments.push_back(pay(paid));
  return s;
}

ReturnRequest returnOf(std::vector<ReturnLineRequest> lines, std::optional<double> refund = {}) {
  // The reason is fixed and non-empty, so only the lines and the refund vary.
  return ReturnRequest{"rusak di jalan", std::move(lines), refund};
}

}  // namespace

TEST(SaleLines, LineTotalRoundsHalfAwayFromZero) {
  // 1.5 × (10 001 + 2 000) = 18 001.5 -> 18 002
  EXPECT_EQ(lineTotal(line("a", 1500, 10001, 2000)), 18002);
  SaleLine l = line("a", 2000, 5000);
  l.discount = 1500;
  // The line discount is an amount for the whole line: 2 × 5 000 = 10 000 − 1 500 = 8 500.
  EXPECT_EQ(lineTotal(l), 8500);
  UnitsById units{{"dus", ItemUnit{"dus", "i", "Dus", 12, 0, "", ""}}};
  l.unitId = "dus";
  // A 12-pack unit turns 2 dus into 24 base units. An unknown unit id falls back to counting the
  // quantity as base units.
  EXPECT_EQ(saleItemBaseQty(l, units), Qty::units(24));
  l.unitId = "unknown";
  EXPECT_EQ(saleItemBaseQty(l, units), Qty::units(2));
}

TEST(SalePpn, BothModesAndRatesOnTheWorkedBase) {
  struct Case {
    int64_t base;
    int64_t rate;
    const char* mode;
    int64_t total, ppn, dpp;
  } cases[] = {
      {100000, 11, "EKSKLUSIF", 111000, 11000, 100000},
      {100000, 11, "INKLUSIF", 100000, 9910, 90090},
      {100000, 12, "EKSKLUSIF", 112000, 12000, 100000},
      {100000, 12, "INKLUSIF", 100000, 10714, 89286},
      {100000, 11, "lain", 100000, 9910, 90090},    // unknown mode counts as inclusive
      {100000, 0, "EKSKLUSIF", 100000, 0, 100000},  // no rate: no PPN
      {-5000, 11, "EKSKLUSIF", -5000, 0, -5000},    // negative base: no PPN
      {50, 11, "EKSKLUSIF", 56, 6, 50},             // 55.5 rounds half up
      {1050, 10, "INKLUSIF", 1050, 95, 955},        // 954.54.. -> 955
  };
  // Inclusive at 11% takes 100 000 × 11 / 111 = 9 909.9, which gives 9 910 PPN and a DPP of 90
  // 090. At 12% the figure is 10 714.3, giving 10 714. In the last case, 1 050 × 10 / 110 = 95.45
  // gives 95 PPN and 955 DPP.
  for (const auto& c : cases) {
    Sale s;
    s.items = {line("a", 1000, c.base)};
    s.ppnRate = c.rate;
    s.ppnMode = c.mode;
    EXPECT_EQ(saleTotal(s), c.total) << c.base << " " << c.rate << c.mode;
    EXPECT_EQ(salePpn(s), c.ppn) << c.base << " " << c.rate << c.mode;
    EXPECT_EQ(saleDpp(s), c.dpp) << c.base << " " << c.rate << c.mode;
    SaleView v = saleViewOf(s);
    EXPECT_EQ(v.total, c.total);
    EXPECT_EQ(v.ppn, c.ppn);
    EXPECT_EQ(v.dpp, c.dpp);
  }
  // A default Sale has no PPN terms.
  EXPECT_EQ(salePpnTermsOf(Sale{}), PPN_NONE);
}

// Paid 50 000 of 57 000 leaves 7 000. The set pickup date makes the status DIAMBIL.
TEST(SaleStatus, OutstandingStatusAndCancellation) {
  Sale s = twoLineSale(50000);
  EXPECT_EQ(saleTotal(s), 57000);
  EXPECT_EQ(saleOutstanding(s), 7000);
  EXPECT_STREQ(saleStatus(s), "DIAMBIL");
  EXPECT_TRUE(saleIsOpen(s));  // handed over but not fully paid

  s.payments.push_back(pay(7000, "2026-08-25T09:00:00.000Z"));
  EXPECT_EQ(saleOutstanding(s), 0);
  EXPECT_FALSE(saleIsOpen(s));

  Sale order = twoLineSale(20000);
  order.pickedUpDate.clear();
  order.promiseDate = "2026-08-26";
  EXPECT_STREQ(saleStatus(order), "PESANAN");
  EXPECT_TRUE(saleIsOrder(order));
  // Overdue only once today is past the promise date: 27 Aug is, 26 Aug is not.
  EXPECT_TRUE(saleIsOverdue(order, "2026-08-27"));
  EXPECT_FALSE(saleIsOverdue(order, "2026-08-26"));

  // A cancelled nota with payments: outstanding 0, not open, paid still shows.
  order.canceledAt = "2026-08-25T10:00:00.000Z";
  EXPECT_EQ(saleOutstanding(order), 0);
  EXPECT_FALSE(saleIsOpen(order));
  EXPECT_FALSE(saleIsOverdue(order, "2026-08-27"));
  EXPECT_EQ(salePaidAmount(order), 20000);
  EXPECT_STREQ(saleWorkStatus(order), "BATAL");
  SaleView v = saleViewOf(order);
  EXPECT_EQ(v.paid, 20000);
  EXPECT_EQ(v.outstanding, 0);
  EXPECT_TRUE(v.canceled);
}

TEST(SaleReturns, LimitsAndDefaultAmount) {
  Sale s = twoLineSale(57000);
  const SaleLine& a = s.items[0];
  // The ceiling is the line's own 30 000. The proposal shares the nota discount: 30 000 × 57 000 /
  // 60 000 = 28 500 for all 3 units, and 9 500 for 1.
  EXPECT_EQ(returnCreditableOf(s, a), 30000);  // the nota discount does not lower it
  EXPECT_EQ(returnLineDefaultAmount(s, a, Qty::units(3)), 28500);
  EXPECT_EQ(returnLineDefaultAmount(s, a, Qty::units(1)), 9500);
  EXPECT_EQ(returnLineDefaultAmount(s, a, Qty{}), 0);

  s.returns.push_back(SaleReturn{
      "r1", "2026-08-25", "x", "", "", {{"rl1", "a", Qty::units(1), "LAYAK", 9500}}, "", ""});
  EXPECT_EQ(returnedQtyOf(s, "a"), Qty::units(1));
  EXPECT_EQ(returnableQtyOf(s, a), Qty::units(2));
  // After 1 unit returned at 9 500, the ceiling drops to 30 000 − 9 500 = 20 500. The net total
  // becomes 57 000 − 9 500 = 47 500, and the full payment now exceeds it by 9 500.
  EXPECT_EQ(returnCreditableOf(s, a), 20500);
  EXPECT_EQ(saleNetTotal(s), 47500);
  EXPECT_EQ(saleOutstanding(s), -9500);  // overpaid until refunded

  // Exclusive PPN: the proposal and the ceiling are gross of PPN.
  Sale p = twoLineSale(0);
  p.ppnRate = 11;
  p.ppnMode = "EKSKLUSIF";
  // With exclusive 11%, 30 000 × 1.11 = 33 300, and the proposal 28 500 × 1.11 = 31 635.
  EXPECT_EQ(returnCreditableOf(p, p.items[0]), 33300);
  EXPECT_EQ(returnLineDefaultAmount(p, p.items[0], Qty::units(3)), 31635);
}

TEST(SaleReturns, RefundCap) {
  struct Case {
    const char* name;
    int64_t total;  // one line, no discount
    int64_t paid;
    int64_t credit;
    int64_t cap;
  } cases[] = {
      {"half paid: the return reduces the debt", 100000, 50000, 20000, 0},
      {"fully paid", 100000, 100000, 20000, 20000},
      {"partly beyond the debt", 100000, 90000, 20000, 10000},
      {"nothing paid", 100000, 0, 20000, 0},
  };
  // Each case fits paid less the total left after the credit, floored at 0. For example, 90 000 −
  // (100 000 − 20 000) = 10 000.
  for (const auto& c : cases) {
    Sale s;
    s.items = {line("a", 1000, c.total)};
    s.pickedUpDate = "2026-08-24";
    if (c.paid) s.payments.push_back(pay(c.paid));
    EXPECT_EQ(returnRefundCap(s, c.credit), c.cap) << c.name;
  }
}

// Two lines of 30 000 with a nota discount of 3 000 paid 57 000: crediting both lines at
// their full 60 000 must not let more than the 57 000 paid go back.
TEST(SaleReturns, RefundCapNeverExceedsMoneyPaid) {
  Sale s = twoLineSale(57000);
  // The formula would give 60 000, but the cap stops at the 57 000 actually paid.
  EXPECT_EQ(returnRefundCap(s, 60000), 57000);
  auto req =
      returnOf({{"a", Qty::units(3), "LAYAK", 30000}, {"b", Qty::units(3), "LAYAK", 30000}}, 60000);
  EXPECT_THROW(checkSaleReturn(s, req), UserError);
  req.refund = 57000;
  EXPECT_EQ(checkSaleReturn(s, req).refund, 57000);

  // Earlier refunds count against it too.
  s.payments.push_back(pay(-10000, "2026-08-25T09:00:00.000Z"));
  // After 10 000 is refunded, only 47 000 paid remains to give back.
  EXPECT_EQ(returnRefundCap(s, 60000), 47000);
}

TEST(SaleReturns, CheckRefusesWithExactMessages) {
  Sale s = twoLineSale(57000);
  s.items[1].qty = Qty::fromMilli(1500);
  // The second line is 1.5 × 10 000 = 15 000, so the total is 45 000 − 3 000 = 42 000, paid in
  // full.
  s.payments[0].amount = 42000;  // the total with the smaller second line
  struct Case {
    const char* message;
    std::function<void(Sale&, ReturnRequest&)> edit;
  } cases[] = {
      {"Alasan retur wajib diisi (maks 200 karakter)",
       [](Sale&, ReturnRequest& r) { r.reason = "   "; }},
      {"Alasan retur wajib diisi (maks 200 karakter)",
       [](Sale&, ReturnRequest& r) { r.reason = std::string(201, 'x'); }},
      {"Retur tanpa baris barang", [](Sale&, ReturnRequest& r) { r.lines.clear(); }},
      {"Nota sudah dibatalkan",
       [](Sale& s, ReturnRequest&) { s.canceledAt = "2026-08-24T11:00:00Z"; }},
      {"Barang nota ini belum diserahkan", [](Sale& s, ReturnRequest&) { s.pickedUpDate.clear(); }},
      {"Baris retur tidak ada di nota ini",
       [](Sale&, ReturnRequest& r) { r.lines[0].saleItemId = "zzz"; }},
      {"Jumlah retur harus lebih dari 0", [](Sale&, ReturnRequest& r) { r.lines[0].qty = Qty{}; }},
      // Two request lines for one sale line add up past 1.5.
      {"Jumlah retur melebihi yang terjual",
       [](Sale&, ReturnRequest& r) {
         r.lines = {{"b", Qty::fromMilli(1000), "LAYAK", 1},
                    {"b", Qty::fromMilli(501), "LAYAK", 1}};
       }},
      {"Kredit retur melebihi nilai barisnya",
       [](Sale&, ReturnRequest& r) { r.lines[0].amount = 30000.5; }},
      {"Pengembalian uang melebihi kelebihan bayar setelah retur",
       [](Sale&, ReturnRequest& r) { r.refund = 10001; }},
  };
  for (const auto& c : cases) {
    // Each case edits fresh copies, so no edit leaks into the next case.
    Sale sale = s;
    // The base request returns 1 unit of a at 10 000 and refunds 10 000, which just fits. Each
    // edit breaks exactly one rule, and the message must match exactly.
    ReturnRequest req = returnOf({{"a", Qty::units(1), "LAYAK", 10000}}, 10000);
    c.edit(sale, req);
    try {
      checkSaleReturn(sale, req);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // 200 characters of a multi-byte script still fit.
  std::string reason;
  // Each é takes two bytes in UTF-8, so the reason is 400 bytes. It is accepted, which shows the
  // 200 limit counts characters.
  for (int i = 0; i < 200; ++i) reason += "é";
  // A negative credit of −5 is floored at 0 rather than refused, and no refund is requested.
  ReturnRequest ok = returnOf({{"b", Qty::fromMilli(1500), "RUSAK", -5}});
  ok.reason = "  " + reason + " ";
  CheckedReturn r = checkSaleReturn(s, ok);
  EXPECT_EQ(r.lines[0].amount, 0);  // floored at 0
  EXPECT_EQ(r.lines[0].kondisi, "RUSAK");
  // The reason comes back with the surrounding spaces trimmed.
  EXPECT_EQ(r.reason, reason);
}

TEST(SaleTill, RoundingDiscount) {
  struct Case {
    int64_t base;
    int64_t rate;
    PpnMode mode;
    RoundingMode rounding;
    int64_t discount, total;
  } cases[] = {
      {12400, 11, PpnMode::INKLUSIF, RoundingMode::RIBU, 400, 12000},
      {12600, 11, PpnMode::INKLUSIF, RoundingMode::RIBU, 0, 12600},  // never rounded up
      {10000, 11, PpnMode::EKSKLUSIF, RoundingMode::RIBU, 91, 10999},
      {12449, 0, PpnMode::INKLUSIF, RoundingMode::RATUS, 49, 12400},
      {12450, 0, PpnMode::INKLUSIF, RoundingMode::RATUS, 0, 12450},  // a half stays
      {12450, 0, PpnMode::INKLUSIF, RoundingMode::LIMA_RATUS, 0, 12450},
      {12249, 0, PpnMode::INKLUSIF, RoundingMode::LIMA_RATUS, 249, 12000},
      {12345, 0, PpnMode::INKLUSIF, RoundingMode::NONE, 0, 12345},
      {0, 11, PpnMode::EKSKLUSIF, RoundingMode::RIBU, 0, 0},
  };
  // RIBU, RATUS and LIMA_RATUS round down only when the remainder is below half of the step: 12
  // 400 drops 400, while 12 600 and a half of 12 450 stay. With exclusive PPN the rounding is a
  // discount on the base. Taking 91 off 10 000 leaves 9 909, whose PPN of 1 090 makes 10 999.
  for (const auto& c : cases) {
    TillInput in;
    in.lines = {{Qty::units(1), c.base, 0}};
    in.ppnEnabled = c.rate > 0;
    in.ppnRate = c.rate;
    in.ppnMode = c.mode;
    in.rounding = c.rounding;
    TillTotals t = tillTotals(in);
    EXPECT_EQ(t.rounding, c.discount) << c.base;
    EXPECT_EQ(t.total, c.total) << c.base;
    // The written sale gives back the till's total.
    Sale s;
    s.items = {line("a", 1000, c.base)};
    s.discount = t.discount;
    s.ppnRate = t.terms.rate;
    s.ppnMode = ppnModeName(t.terms.mode);
    EXPECT_EQ(saleTotal(s), t.total) << c.base;
  }
}

// The promo is capped at the subtotal of 25 000. A percent applies to what is left after the
// promo: 12.5% of 20 000 is 2 500, and 150% is capped at 20 000.
TEST(SaleTill, DiscountsAreBoundedAndPercentIsExact) {
  TillInput in;
  in.lines = {{Qty::units(2), 12500, 0}};  // S = 25 000
  in.promoDiscount = 30000;
  EXPECT_EQ(tillTotals(in).promo, 25000);
  in.promoDiscount = 5000;
  in.manualPercent = true;
  in.manualValue = 12.5;  // of 20 000
  EXPECT_EQ(tillTotals(in).manual, 2500);
  in.manualValue = 150;
  EXPECT_EQ(tillTotals(in).manual, 20000);
  in.manualPercent = false;
  in.manualValue = -10;
  // A negative manual amount gives 0, and with mayDiscount off, no manual discount applies at all.
  EXPECT_EQ(tillTotals(in).manual, 0);
  in.manualValue = 1000;
  in.mayDiscount = false;
  EXPECT_EQ(tillTotals(in).manual, 0);
  in.mayDiscount = true;
  TillTotals t = tillTotals(in);
  // Promo 5 000 plus manual 1 000 gives a discount of 6 000, so 25 000 − 6 000 = 19 000.
  EXPECT_EQ(t.discount, 6000);
  EXPECT_EQ(t.total, 19000);
}

TEST(SaleTill, PaymentsAndChange) {
  // The arguments are the total, the amount already paid, the method and the tendered figure.
  // Tendering 50 000 on 37 500 applies 37 500 and gives 12 500 change.
  TillPayment p = tillPayment({37500, 0, "CASH", 50000});
  EXPECT_EQ(p.applied, 37500);
  EXPECT_EQ(p.change, 12500);
  EXPECT_FALSE(p.underpaid);

  p = tillPayment({37500, 0, "CASH", std::nullopt});  // cash must be counted
  EXPECT_EQ(p.applied, 0);
  EXPECT_TRUE(p.underpaid);
  p = tillPayment({37500, 10000, "QRIS", std::nullopt});  // others default to the rest
  EXPECT_EQ(p.applied, 27500);
  EXPECT_EQ(p.change, 0);
  // A tendered 5 000.4 rounds to 5 000, which leaves room for another split.
  p = tillPayment({37500, 10000, "TRANSFER", 5000.4});
  EXPECT_EQ(p.applied, 5000);
  EXPECT_TRUE(p.canSplit);
  EXPECT_TRUE(tillPayment({37500, 40000, "CASH", 0}).splitsExceedTotal);

  // 30% of 37 501 is 11 250.3, and it rounds up.
  EXPECT_EQ(minimumDownPayment(37501, 30), 11251);  // ceil(11 250.3)
  EXPECT_EQ(minimumDownPayment(37500, 0), 0);
}

TEST(SalePayments, StagesAndPayOrder) {
  Sale s = twoLineSale(0);
  // Two payments on different days count as paid in stages, numbered in pay order.
  s.payments = {pay(57000, "2026-08-24T10:00:01.000Z"), pay(1000, "2026-08-27T10:00:00.000Z")};
  EXPECT_TRUE(paidInStages(s));
  EXPECT_EQ(paymentStageOf(s, s.payments[0]), "Pembayaran 1");
  EXPECT_EQ(paymentStageOf(s, s.payments[1]), "Pembayaran 2");

  Sale order = twoLineSale(0);
  order.payments = {pay(10000, "2026-08-24T10:00:00.000Z", "DP"),
                    pay(5000, "2026-08-24T10:00:00.000Z"),  // same instant: same stage
                    pay(42000, "2026-08-28T08:00:00.000Z"), pay(-500, "2026-08-29T08:00:00.000Z")};
  // The two payments at the same instant form one stage. That stage takes the DP note as its
  // label, so the later payment becomes Pembayaran 1. A refund has no stage.
  EXPECT_EQ(paymentStagesOf(order.payments).size(), 2u);
  EXPECT_EQ(paymentStageOf(order, order.payments[1]), "DP");
  EXPECT_EQ(paymentStageOf(order, order.payments[2]), "Pembayaran 1");
  EXPECT_EQ(paymentStageOf(order, order.payments[3]), std::nullopt);  // a refund
  SalePayment transfer = order.payments[2];
  transfer.method = "TRANSFER";
  transfer.accountId = "bca";
  EXPECT_EQ(paymentLabel(order, transfer, "BCA 123"), "Transfer · BCA 123 (Pembayaran 1)");

  Sale single = twoLineSale(57000);
  EXPECT_FALSE(paidInStages(single));
  // A single payment is labelled by its method alone, with no stage.
  EXPECT_EQ(paymentLabel(single, single.payments[0], ""), "Tunai");

  // The payment made with the nota comes first even when a later one has an earlier day.
  Sale mixed = twoLineSale(0);
  mixed.occurredAt = "2026-08-24T10:00:00.000Z";
  SalePayment backdated = pay(1000, "2026-08-25T10:00:00.000Z");
  backdated.payDate = "2026-08-01";
  // A payment 4 seconds after the nota counts as paid with it and goes first, despite the other
  // payment's earlier pay day. At 6 seconds it falls outside that window.
  mixed.payments = {backdated, pay(2000, "2026-08-24T10:00:04.000Z")};
  auto ordered = paymentsInPayOrder(mixed, mixed.payments);
  EXPECT_EQ(ordered[0].amount, 2000);
  // Outside the window nothing counts as paid with the nota: pay day decides.
  mixed.payments[1].occurredAt = "2026-08-24T10:00:06.000Z";
  EXPECT_EQ(paymentsInPayOrder(mixed, mixed.payments)[0].amount, 1000);
}

TEST(SaleCustomers, FoldStats) {
  Sale a = twoLineSale(50000);
  a.customerId = "c1";
  a.orderDate = "2026-08-20";
  Sale b = twoLineSale(0);
  b.customerId = "c1";
  b.orderDate = "2026-08-22";
  b.canceledAt = "2026-08-22T10:00:00.000Z";
  Sale walkIn = twoLineSale(0);
  // Cancelled sale b and the walk-in without a customer id are left out. Customer c1 keeps a's
  // count, its 57 000, its 20 Aug visit and its 7 000 still open.
  auto stats = foldCustomerStats({a, b, walkIn});
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats["c1"].orderCount, 1);
  EXPECT_EQ(stats["c1"].totalSpend, 57000);
  EXPECT_EQ(stats["c1"].lastVisit, "2026-08-20");
  EXPECT_EQ(stats["c1"].outstanding, 7000);
}
