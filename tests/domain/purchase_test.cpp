// Purchases and supplier debts: totals, returns and refunds, consignment debt, due classes,
// payment at posting and the summary cards.
#include <gtest/gtest.h>

#include "core/domain/purchase.h"

using namespace dravona;

namespace {

// Wraps Qty::fromDouble so quantities read as plain units; expected values are built the same way,
// so each comparison is Qty against Qty.
Qty u(double units) { return Qty::fromDouble(units); }

Purchase note25k() {
  Purchase p;
  p.id = "p1";
  p.number = 7;
  p.status = "SELESAI";
  p.postedAt = "2026-08-10T03:00:00.000Z";
  p.lines = {PurchaseLine{"a", "i", "", u(10), 1500}, PurchaseLine{"b", "j", "", u(3), 2000}};
  p.discount = 1000;
  p.shipping = 5000;
  return p;
}

// The id is built from the amount, so payments with different amounts get different ids. The sign
// picks the kind: a negative amount becomes a REFUND row. The default purchase id matches note25k.
PurchasePayment payment(int64_t amount, const std::string& purchaseId = "p1") {
  PurchasePayment p;
  p.id = "pay" + std::to_string(amount);
  p.purchaseId = purchaseId;
  p.kind = amount < 0 ? "REFUND" : "PAYMENT";
  p.amount = amount;
  return p;
}

// One returned line of purchase p1, naming the purchase line by its id.
PurchaseReturn returnOf(const std::string& line, double qty) {
  return PurchaseReturn{"r-" + line, "p1", "2026-08-12", "", "", "", {{"rl", line, u(qty)}}};
}

}  // namespace

TEST(Purchase, TotalsAndPercentDiscount) {
  Purchase p = note25k();
  EXPECT_EQ(purchaseLinesTotal(p), 21000);
  EXPECT_EQ(purchaseTotal(p), 25000);
  EXPECT_EQ(purchaseNumberLabel(p.number), "PB-0007");
  EXPECT_FALSE(purchaseHasUnpricedLine(p));
  // A line whose unit cost is nullopt counts as unpriced but adds nothing to the total.
  p.lines.push_back(PurchaseLine{"c", "k", "", u(1), std::nullopt});
  EXPECT_TRUE(purchaseHasUnpricedLine(p));
  EXPECT_EQ(purchaseTotal(p), 25000);  // an unpriced line counts 0

  struct Case {
    std::optional<double> percent;
    int64_t discount;
  } cases[] = {{150, 25000}, {12.5, 3125}, {0, 0}, {-5, 0}, {std::nullopt, 0}, {NAN, 0}};
  // Percent cases on 25 000: 150% is capped at the whole total, 12.5% gives 3 125, and zero,
  // negative, absent or NaN percents give no discount.
  for (const auto& c : cases) {
    EXPECT_EQ(purchaseDiscountFromPercent(25000, c.percent), c.discount)
        << (c.percent ? *c.percent : -1);
  }
}

// Returning 2.5 of line b at 2 000 is worth 5 000, so the note owes 25 000 − 5 000 = 20 000. After
// 10 000 is paid, 10 000 is still open. While debt remains, a 5 000 return credit cannot be
// refunded and lowers the debt by 5 000 instead.
TEST(Purchase, DebtReturnsAndRefundCap) {
  Purchase p = note25k();
  std::vector<PurchaseReturn> returns = {returnOf("b", 2.5)};  // 5 000
  std::vector<PurchasePayment> pays = {payment(10000)};
  EXPECT_EQ(purchaseReturned(p, returns), 5000);
  EXPECT_EQ(purchaseOwed(p, returns, {}), 20000);
  EXPECT_EQ(purchaseSisa(p, pays, returns, {}), 10000);
  EXPECT_EQ(purchaseReturnRefundCap(p, pays, {}, {}, 5000), 0);
  EXPECT_EQ(purchaseReturnDebtReduction(p, pays, {}, {}, 5000), 5000);

  // The payment is built with 10 001 and then set to 10 000, so its id differs from the first
  // payment's id while both pay 10 000.
  pays.push_back(payment(10000 + 1));
  pays.back().amount = 10000;  // paid in full: 20 000
  EXPECT_EQ(purchaseSisa(p, pays, returns, {}), 0);
  // With the 20 000 owed fully paid, a further 2 000 credit comes back whole as refund and no
  // longer reduces any debt.
  EXPECT_EQ(purchaseReturnRefundCap(p, pays, returns, {}, 2000), 2000);
  EXPECT_EQ(purchaseReturnDebtReduction(p, pays, returns, {}, 2000), 0);

  // A −2 000 REFUND row lowers paid from 20 000 to 18 000, and the same row is reported as 2 000
  // refunded.
  pays.push_back(payment(-2000));
  EXPECT_EQ(purchasePaid(p, pays), 18000);
  EXPECT_EQ(purchaseRefunded(p, pays), 2000);
  // Rows of another purchase are not this one's.
  pays.push_back(payment(99999, "other"));
  EXPECT_EQ(purchasePaid(p, pays), 18000);
}

// Today is 20 Aug and half is paid. A due date of 19 Aug is late. Dates from today through 27 Aug
// (7 days ahead) are SEGERA, and 28 Aug is NANTI. An empty due date gives TANPA. Being due today
// is not yet overdue.
TEST(Purchase, HutangStatusAndDueClass) {
  Purchase p = note25k();
  std::vector<PurchasePayment> half = {payment(10000)};
  const std::string today = "2026-08-20";
  struct Case {
    std::string due;
    std::string status;
    std::optional<std::string> dueClass;
  } cases[] = {
      {"2026-08-19", "JATUH_TEMPO", "TELAT"},  {"2026-08-27", "BELUM_LUNAS", "SEGERA"},
      {"2026-08-28", "BELUM_LUNAS", "NANTI"},  {"", "BELUM_LUNAS", "TANPA"},
      {"2026-08-20", "BELUM_LUNAS", "SEGERA"},
  };
  for (const auto& c : cases) {
    p.dueDate = c.due;
    EXPECT_EQ(purchaseHutangStatus(p, half, {}, {}, today), c.status) << c.due;
    EXPECT_EQ(jatuhTempoOf(p, half, {}, {}, today), c.dueClass) << c.due;
  }
  // A fully paid note is LUNAS with no due class, even when its due date has passed.
  p.dueDate = "2026-08-01";
  std::vector<PurchasePayment> full = {payment(25000)};
  EXPECT_EQ(purchaseHutangStatus(p, full, {}, {}, today), "LUNAS");
  EXPECT_EQ(jatuhTempoOf(p, full, {}, {}, today), std::nullopt);
  EXPECT_EQ(hutangLabel("BELUM_LUNAS"), "Belum lunas");
  EXPECT_EQ(jatuhTempoLabel("SEGERA"), "7 hari lagi");
}

TEST(Purchase, ConsignmentOwesOnlyForGoodsGone) {
  Purchase p;
  p.id = "p1";
  p.status = "SELESAI";
  p.isConsignment = true;
  p.lines = {PurchaseLine{"pl", "teh", "dus", u(2), 120000}};
  // With these gone figures (24 and 6), the sold quantity of the 2-dus line comes to 0.5. At 120
  // 000 per dus, that is 60 000 owed.
  GoneByLine gone{{"pl", ConsignmentGone{u(24), u(6)}}};
  EXPECT_EQ(purchaseConsignedOwed(p, gone), 60000);
  EXPECT_EQ(consignedSoldQty(p.lines[0], gone["pl"]), u(0.5));
  // A consignment owes only for goods gone, so the return of 1 leaves the 60 000 unchanged.
  EXPECT_EQ(purchaseOwed(p, {returnOf("pl", 1)}, gone), 60000);  // returns never owed
  EXPECT_EQ(purchaseReturnDebtReduction(p, {}, {}, gone, 120000), 0);
  // Paid 70 000 for 60 000 gone: a return gives back the 10 000 overpaid.
  EXPECT_EQ(purchaseReturnRefundCap(p, {payment(70000)}, {}, gone, 120000), 10000);

  // With nothing gone, an unpaid consignment note is open for 0 and counts as LUNAS.
  GoneByLine nothing{{"pl", ConsignmentGone{u(24), u(0)}}};
  EXPECT_EQ(purchaseSisa(p, {}, {}, nothing), 0);
  EXPECT_EQ(purchaseHutangStatus(p, {}, {}, nothing, "2026-08-20"), "LUNAS");
  EXPECT_EQ(purchaseSisa(p, {}, {}, {}), 0);  // no entry for the line
}

TEST(Purchase, ReturnableQuantityOfALine) {
  PurchaseLine line{"pl", "teh", "dus", u(3), 60000};
  // 13 over the pack of 12 gives 1.083 in thousandths. Next, 36 / 12 = 3, less the 2.5 already
  // returned, leaves 0.5. A negative figure gives an empty Qty.
  EXPECT_EQ(purchaseLineReturnableQty(line, 12, u(13), {}), u(1.083));
  EXPECT_EQ(purchaseLineReturnableQty(line, 12, u(36), {returnOf("pl", 2.5)}), u(0.5));
  EXPECT_EQ(purchaseLineReturnableQty(line, 12, u(-4), {}), Qty{});
  EXPECT_EQ(purchaseLineReturnableQty(line, 0, u(2), {}), u(2));  // pack below 1 counts as 1
}

TEST(Purchase, PaymentAtPosting) {
  struct Case {
    const char* name;
    PembayaranInput in;
    Pembayaran out;
  } cases[] = {
      {"paid in full",
       {25000, std::nullopt, false, "2026-08-27", false},
       {false, 25000, 0, "", "Lunas saat nota disimpan"}},
      {"an amount below the total turns on Bayar nanti",
       {25000, 10000.4, false, "2026-08-27", false},
       {true, 10000, 15000, "2026-08-27", "DP"}},
      {"Bayar nanti with nothing paid",
       {25000, 0, true, "2026-09-03", false},
       {true, 0, 25000, "2026-09-03", ""}},
      {"more than the total pays the total",
       {25000, 30000, true, "2026-08-27", false},
       {true, 25000, 0, "", "Lunas saat nota disimpan"}},
      {"negative entry counts 0",
       {25000, -5, false, "2026-08-27", false},
       {true, 0, 25000, "2026-08-27", ""}},
      {"a figure past any amount pays the total",
       {25000, 5e77, false, "2026-08-27", false},
       {false, 25000, 0, "", "Lunas saat nota disimpan"}},
      {"a negative figure past any amount counts 0",
       {25000, -5e77, false, "2026-08-27", false},
       {true, 0, 25000, "2026-08-27", ""}},
      {"consignment: no payment, no due date",
       {25000, 25000, false, "2026-08-27", true},
       {false, 0, 25000, "", ""}},
  };
  for (const auto& c : cases) {
    Pembayaran got = resolvePembayaran(c.in);
    EXPECT_EQ(got.bayarNanti, c.out.bayarNanti) << c.name;
    EXPECT_EQ(got.paidNow, c.out.paidNow) << c.name;
    EXPECT_EQ(got.open, c.out.open) << c.name;
    EXPECT_EQ(got.dueDate, c.out.dueDate) << c.name;
    EXPECT_EQ(got.note, c.out.note) << c.name;
  }
  // The default due date is seven days on: 28 Aug becomes 4 Sep.
  EXPECT_EQ(defaultDueDate("2026-08-28"), "2026-09-04");
}

TEST(Purchase, SummaryCards) {
  // The 7 × 60 argument puts local time seven hours ahead of UTC, so 16:59Z on 31 July falls in
  // July locally.
  FakeClock clock(0, 7 * 60);
  Purchase a = note25k();  // posted this month, half paid, due in 3 days
  a.dueDate = "2026-08-23";
  Purchase b = note25k();  // posted last month (local time), overdue
  b.id = "p2";
  b.postedAt = "2026-07-31T16:59:00.000Z";  // 23:59 local on 31 July
  b.dueDate = "2026-08-01";
  Purchase c = note25k();  // a memo: never counted
  c.id = "p3";
  c.status = "BERJALAN";
  Purchase d = note25k();  // consignment this month
  d.id = "p4";
  d.isConsignment = true;
  // The single 10 000 payment belongs to p1 (a), leaving a with 15 000 open and b with 25 000
  // open. The BERJALAN memo c is skipped. Consignment d, with no goods gone, owes nothing and
  // counts only in monthConsignmentTotal. Only a falls in August, b is overdue, and a, due in 3
  // days, is the one due soon.
  PurchaseSummary s = purchaseSummary({a, b, c, d}, {payment(10000)}, {}, {}, "2026-08-20", clock);
  EXPECT_EQ(s.monthTotal, 25000);
  EXPECT_EQ(s.monthCount, 1);
  EXPECT_EQ(s.monthConsignmentTotal, 25000);
  EXPECT_EQ(s.hutangTotal, 15000 + 25000);
  EXPECT_EQ(s.hutangCount, 2);
  EXPECT_EQ(s.overdueCount, 1);
  EXPECT_EQ(s.dueSoonCount, 1);
  EXPECT_EQ(s.dueSoonTotal, 15000);
  json j = toJson(s);
  EXPECT_EQ(j["hutangNote"], "sisa 2 nota belum lunas");
  EXPECT_EQ(j["dueSoonNote"], "1 nota harus dibayar");
  // An empty summary shows the all-paid note.
  EXPECT_EQ(toJson(PurchaseSummary{})["hutangNote"], "semua nota lunas");
}
