// The cash drawer's rules: the expected cash since the last count, the anchor, the locks, the
// ledger's balances under filters, the default category, the checks and the texts.
#include <gtest/gtest.h>

#include "core/domain/cash.h"
#include "core/domain/errors.h"

using namespace dravona;

namespace {

// Builds a live cash entry; the default note is not blank, so it passes the note check, and an
// empty category id means no category.
CashEntry entry(const std::string& id, const std::string& kind, int64_t amount,
                const std::string& at, const std::string& note = "catatan",
                const std::string& categoryId = "") {
  CashEntry e;
  e.id = id;
  e.kind = kind;
  e.amount = amount;
  e.note = note;
  e.categoryId = categoryId;
  e.occurredAt = at;
  return e;
}

// Builds a count whose id is "k" plus its number; countedCash is what was found and expected is
// the figure frozen at count time, so 38000 counted against 40000 gives a selisih of -2000.
CashCount count(int64_t number, int64_t counted, int64_t expected, const std::string& at) {
  CashCount c;
  c.id = "k" + std::to_string(number);
  c.number = number;
  c.countedCash = counted;
  c.expected = expected;
  c.occurredAt = at;
  return c;
}

// Builds a sale from (amount, instant) pairs that all use one method; a negative amount becomes a
// REFUND, and the sale's own time is its first payment's, or empty when there are none.
Sale cashSale(const std::string& id, std::vector<std::pair<int64_t, std::string>> payments,
              const std::string& method = "CASH") {
  Sale s;
  s.id = id;
  s.occurredAt = payments.empty() ? "" : payments.front().second;
  for (const auto& [amount, at] : payments) {
    SalePayment p;
    p.id = id + at + std::to_string(amount);
    p.kind = amount < 0 ? "REFUND" : "PAYMENT";
    p.amount = amount;
    p.method = method;
    p.occurredAt = at;
    s.payments.push_back(p);
  }
  return s;
}

// A negative amount is money a supplier gave back, which the drawer counts as cash coming in.
PurchasePayment supplierPayment(int64_t amount, const std::string& at,
                                const std::string& method = "CASH") {
  PurchasePayment p;
  p.id = "pp" + std::to_string(amount);
  p.amount = amount;
  p.method = method;
  p.occurredAt = at;
  return p;
}

CashCategory category(const std::string& id, const std::string& direction, const std::string& jenis,
                      const std::string& name) {
  return CashCategory{id, direction, jenis, name, "", ""};
}

// Four instants one hour apart in rising order, all written with milliseconds, so their text order
// and time order agree; tests that need the two to differ spell out their own instants.
const std::string T0 = "2026-12-01T08:00:00.000Z";
const std::string T1 = "2026-12-01T09:00:00.000Z";
const std::string T2 = "2026-12-01T10:00:00.000Z";
const std::string T3 = "2026-12-01T11:00:00.000Z";

}  // namespace

// The base is the anchor's counted cash, or 0 when never counted; cash sale payments are added,
// cash supplier payments subtracted, masuk added and keluar subtracted, taking only what lies
// strictly after the anchor, so the first case is 0 + 50000 − 10000 = 40000.
TEST(CashDrawer, ExpectedCashSinceTheAnchor) {
  struct Case {
    const char* name;
    DrawerInputs in;
    int64_t expected;
    int64_t sales, purchases, masuk, keluar;
  };
  CashEntry deleted = entry("x", CASH_MASUK, 99000, T2);
  deleted.deletedAt = T3;
  // In the third case the 50000 paid before the count drops out and only the later −5000 counts,
  // so 38000 − 5000 = 33000; in the last, the 300 out and 700 in at the anchor's instant drop out,
  // so 1000 + 500 = 1500.
  const Case cases[] = {
      {"never counted: a sale of 50 000 and 10 000 out",
       {{}, {entry("e1", CASH_KELUAR, 10000, T1)}, {cashSale("s1", {{50000, T0}})}, {}},
       40000,
       50000,
       0,
       0,
       10000},
      {"from the counted cash, not the frozen expectation",
       {{count(1, 38000, 40000, T1)}, {}, {cashSale("s1", {{50000, T0}})}, {}},
       38000,
       0,
       0,
       0,
       0},
      {"a cash refund after the count lowers it",
       {{count(1, 38000, 40000, T1)}, {}, {cashSale("s1", {{50000, T0}, {-5000, T2}})}, {}},
       33000,
       -5000,
       0,
       0,
       0},
      {"a supplier refund in cash raises it",
       {{count(1, 10000, 10000, T0)}, {}, {}, {supplierPayment(-4000, T1)}},
       14000,
       0,
       -4000,
       0,
       0},
      {"supplier payments in cash lower it, transfers do not",
       {{}, {}, {}, {supplierPayment(7000, T1), supplierPayment(9000, T1, "TRANSFER")}},
       -7000,
       0,
       7000,
       0,
       0},
      {"other methods and deleted entries are not drawer cash",
       {{},
        {deleted, entry("e1", CASH_MASUK, 2000, T2)},
        {cashSale("q", {{80000, T1}}, "QRIS")},
        {}},
       2000,
       0,
       0,
       2000,
       0},
      {"entries at the anchor instant are absorbed by the count",
       {{count(1, 1000, 0, T1)},
        {entry("at", CASH_KELUAR, 300, T1), entry("after", CASH_MASUK, 500, T2)},
        {cashSale("s", {{700, T1}})},
        {}},
       1500,
       0,
       0,
       500,
       0},
  };
  // Each case checks the four sums as well as the total, so two mistakes that cancel in the total
  // still fail.
  for (const Case& c : cases) {
    DrawerState d = deriveDrawer(c.in);
    EXPECT_EQ(d.expected, c.expected) << c.name;
    EXPECT_EQ(d.cashSalesSince, c.sales) << c.name;
    EXPECT_EQ(d.cashPurchasesSince, c.purchases) << c.name;
    EXPECT_EQ(d.masukSince, c.masuk) << c.name;
    EXPECT_EQ(d.keluarSince, c.keluar) << c.name;
  }
}

TEST(CashDrawer, InstantsAreComparedAsTimesNotText) {
  // "…:00Z" sorts after "…:00.500Z" as text, but is the earlier instant.
  std::vector<CashCount> counts = {count(1, 100, 0, "2026-12-01T10:00:00.500Z"),
                                   count(2, 200, 0, "2026-12-01T10:00:00Z")};
  EXPECT_EQ(pickAnchor(counts)->number, 1);

  CashCount anchor = count(3, 0, 0, "2026-12-01T10:00:00Z");
  // The same instant written two ways: at the anchor, so locked.
  EXPECT_TRUE(cashEntryLocked(entry("a", CASH_MASUK, 1, "2026-12-01T10:00:00.000Z"), anchor));
  EXPECT_FALSE(cashEntryLocked(entry("b", CASH_MASUK, 1, "2026-12-01T10:00:00.001Z"), anchor));
  // The anchor counted 0 and both the masuk of 5 and the sale of 7 fall at its instant, so the
  // expected cash stays 0 and the entry is listed among the entries at or before the anchor.
  DrawerState d = deriveDrawer({{anchor},
                                {entry("a", CASH_MASUK, 5, "2026-12-01T10:00:00.000Z")},
                                {cashSale("s", {{7, "2026-12-01T10:00:00.000Z"}})},
                                {}});
  EXPECT_EQ(d.expected, 0);
  EXPECT_EQ(d.entriesBefore.size(), 1u);

  // A ledger range from "…Z" starts at the same instant as "….000Z".
  CashLedger l = cashLedger({entry("a", CASH_MASUK, 5, "2026-12-01T10:00:00.000Z")}, {},
                            {.from = "2026-12-01T10:00:00Z"});
  // Opening sums only entries strictly before `from`; the entry sits at `from`, so opening is 0
  // and it is a row of the period.
  EXPECT_EQ(l.opening, 0);
  EXPECT_EQ(l.rows.size(), 1u);
}

TEST(CashDrawer, AnchorIsTheLatestCountAndTheHigherNumberOnATie) {
  EXPECT_FALSE(pickAnchor({}).has_value());
  // Time decides first, so count 7 at T2 beats count 9 at T1; the number only breaks a tie, as
  // with 4, 5 and 3 all at T2.
  EXPECT_EQ(pickAnchor({count(7, 0, 0, T2), count(9, 0, 0, T1)})->number, 7);
  EXPECT_EQ(pickAnchor({count(4, 0, 0, T2), count(5, 0, 0, T2), count(3, 0, 0, T2)})->number, 5);
}

TEST(CashDrawer, OneSecondBeforeTheCountIsLocked) {
  CashCount anchor = count(1, 0, 0, "2026-12-01T10:00:00.000Z");
  // An entry is locked when its instant is at or before the anchor's.
  EXPECT_TRUE(cashEntryLocked(entry("a", CASH_KELUAR, 1, "2026-12-01T09:59:59.000Z"), anchor));
  EXPECT_FALSE(cashEntryLocked(entry("b", CASH_KELUAR, 1, "2026-12-01T10:00:01.000Z"), anchor));
  // With no anchor nothing is locked.
  EXPECT_FALSE(cashEntryLocked(entry("c", CASH_KELUAR, 1, T0), std::nullopt));
}

// Another till's entry, made offline before a count and synced after it: the ledger lists it
// at its own time, locked, with every balance after it moved; the expected cash does not move,
// because the count (whose frozen expectation lacked it) already took the drawer as it was.
TEST(CashDrawer, LateEntryDatedBeforeTheCountIsLockedAndLeavesTheExpectationAlone) {
  // Before the late entry the expectation is the counted 48000 minus the 1000 taken out at T3 =
  // 47000.
  std::vector<CashCount> counts = {count(1, 48000, 50000, T2)};
  std::vector<CashEntry> before = {entry("a", CASH_MASUK, 50000, T0),
                                   entry("b", CASH_KELUAR, 1000, T3)};
  DrawerState was = deriveDrawer({counts, before, {}, {}});

  std::vector<CashEntry> after = before;
  after.push_back(entry("late", CASH_KELUAR, 2000, T1));  // arrives with the next pull
  // The late 2000 out at T1 lies before the count at T2, so the expected cash stays 47000, and it
  // joins the entries before the anchor, listed ahead of a's T0 as the newer one.
  DrawerState now = deriveDrawer({counts, after, {}, {}});
  EXPECT_EQ(now.expected, was.expected);
  EXPECT_EQ(now.expected, 47000);
  ASSERT_EQ(now.entriesBefore.size(), 2u);
  EXPECT_EQ(now.entriesBefore[0].id, "late");
  EXPECT_TRUE(cashEntryLocked(after.back(), now.anchor));
  EXPECT_EQ(cashCountSelisih(counts[0]), -2000);  // the frozen count stays as it was

  // The ledger ignores counts and runs over every entry, newest first: a gives 50000, late brings
  // it to 48000, b to 47000.
  CashLedger l = cashLedger(after, {}, {});
  ASSERT_EQ(l.rows.size(), 3u);
  EXPECT_EQ(l.rows[1].entry.id, "late");
  EXPECT_EQ(l.rows[1].balance, 48000);
  EXPECT_EQ(l.rows[0].balance, 47000);
}

TEST(CashLedger, OpeningTakesOnlyEntriesStrictlyBeforeFrom) {
  std::vector<CashEntry> entries = {
      entry("a", CASH_MASUK, 10000, T0), entry("b", CASH_KELUAR, 3000, T1),
      entry("c", CASH_MASUK, 500, T2), entry("d", CASH_KELUAR, 100, T3)};
  // Both ends of the period are taken in, as c at T2 shows, while d at T3 falls outside; closing
  // is 10000 + 500 − 3000 = 7500.
  CashLedger l = cashLedger(entries, {}, {.from = T1, .to = T2});
  EXPECT_EQ(l.opening, 10000);  // b sits exactly at `from`: counted once, in the period
  EXPECT_EQ(l.totalMasuk, 500);
  EXPECT_EQ(l.totalKeluar, 3000);
  EXPECT_EQ(l.closing, 7500);
  ASSERT_EQ(l.rows.size(), 2u);
  EXPECT_EQ(l.rows[0].entry.id, "c");  // newest first
  EXPECT_EQ(l.rows[0].balance, 7500);
  // A row's balance is the total after its entry, so b shows 10000 − 3000 = 7000.
  EXPECT_EQ(l.rows[1].balance, 7000);
}

TEST(CashLedger, FiltersHideRowsButNeverChangeBalances) {
  std::vector<CashCategory> cats = {category("galon", CASH_KELUAR, "BEBAN", "Air Galon"),
                                    category("bank", CASH_KELUAR, "TRANSFER", "Setor ke Bank"),
                                    category("modal", CASH_MASUK, "MODAL", "Setoran Modal")};
  std::vector<CashEntry> entries = {entry("a", CASH_MASUK, 100000, T0, "modal awal", "modal"),
                                    entry("b", CASH_KELUAR, 6000, T1, "beli dua", "galon"),
                                    entry("c", CASH_KELUAR, 50000, T2, "ke BCA", "bank"),
                                    entry("d", CASH_KELUAR, 2000, T3, "Parkir", "")};
  // a keeps the default user id and d is set empty, so the filter for entries without a user picks
  // both.
  entries[3].userId = "";
  entries[1].userId = entries[2].userId = "u1";
  // The unfiltered ledger is the reference; under every filter closing stays 100000 − 6000 − 50000
  // − 2000 = 42000.
  const CashLedger all = cashLedger(entries, cats, {});

  struct Case {
    const char* name;
    CashLedgerQuery q;
    std::vector<std::string> ids;
  };
  // Text matches the note in any case or the category's name; the amount range keeps 6000 and
  // 50000 and drops 2000 and 100000.
  const Case cases[] = {
      {"kind", {.kind = CASH_MASUK}, {"a"}},
      {"text over the note, any case", {.text = "PARKIR"}, {"d"}},
      {"text over the category name", {.text = "galon"}, {"b"}},
      {"class", {.jenis = {"TRANSFER"}}, {"c"}},
      {"category", {.categoryIds = {"galon", "modal"}}, {"b", "a"}},
      {"entries without a user", {.userIds = {""}}, {"d", "a"}},
      {"amount range", {.minAmount = 3000, .maxAmount = 60000}, {"c", "b"}},
      {"nothing matches", {.text = "tidak ada"}, {}},
  };
  for (const Case& c : cases) {
    CashLedger l = cashLedger(entries, cats, c.q);
    std::vector<std::string> ids;
    for (const auto& row : l.rows) {
      ids.push_back(row.entry.id);
      // A shown row must carry the balance it has in the whole ledger, not a sum over the rows
      // left by the filter.
      for (const auto& full : all.rows) {
        if (full.entry.id == row.entry.id) {
          EXPECT_EQ(row.balance, full.balance) << c.name;
        }
      }
    }
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(l.opening, all.opening) << c.name;
    EXPECT_EQ(l.closing, 42000) << c.name;
    EXPECT_EQ(l.totalMasuk, all.totalMasuk) << c.name;
    EXPECT_EQ(l.totalKeluar, all.totalKeluar) << c.name;
  }
}

TEST(CashCategories, ListOrderAndTheDefault) {
  std::vector<CashCategory> cats = {category("m1", CASH_MASUK, "MODAL", "Setoran"),
                                    category("k3", CASH_KELUAR, "TRANSFER", "Setor ke Bank"),
                                    category("k2", CASH_KELUAR, "BEBAN", "Listrik"),
                                    category("k1", CASH_KELUAR, "BEBAN", "Gaji"),
                                    category("k4", CASH_KELUAR, "MODAL", "Lain-Lain"),
                                    category("m2", CASH_MASUK, "PENDAPATAN_LAIN", "Bunga")};
  std::vector<std::string> order;
  for (const auto& c : sortCashCategories(cats)) order.push_back(c.id);
  // Every keluar category comes before every masuk one; this is not plain name order, since
  // "Lain-Lain" would then precede "Listrik".
  EXPECT_EQ(order, (std::vector<std::string>{"k1", "k2", "k4", "k3", "m2", "m1"}));

  struct Case {
    const char* direction;
    const char* preset;
    const char* expected;
  };
  // The default is the preset when it has this direction, else a "lain-lain" of this direction,
  // else the first of this direction in list order.
  const Case cases[] = {
      {CASH_KELUAR, "", "k4"},    // "lain-lain" in any case
      {CASH_KELUAR, "k3", "k3"},  // the preset wins
      {CASH_KELUAR, "m1", "k4"},  // a preset of the other direction is ignored
      {CASH_MASUK, "", "m2"},     // else the first in list order
  };
  for (const Case& c : cases) {
    auto chosen = defaultCashCategory(cats, c.direction, c.preset);
    ASSERT_TRUE(chosen) << c.direction << c.preset;
    EXPECT_EQ(chosen->id, c.expected) << c.direction << c.preset;
  }
  cats[4].deletedAt = T0;  // a deleted "lain-lain" is not offered
  // With k4 deleted the keluar default falls to k1, the first keluar category in list order.
  EXPECT_EQ(defaultCashCategory(cats, CASH_KELUAR)->id, "k1");
  EXPECT_FALSE(defaultCashCategory({}, CASH_MASUK));
}

TEST(CashChecks, EntriesAndCategoriesRefuseWhatCannotBeRight) {
  std::vector<CashCategory> cats = {category("bank", CASH_KELUAR, "TRANSFER", "Setor ke Bank")};
  struct Case {
    CashEntry e;
    const char* message;
  };
  const Case cases[] = {
      {entry("a", "LAIN", 1000, T0), "Jenis kas harus masuk atau keluar"},
      {entry("a", CASH_MASUK, 0, T0), "Jumlah harus lebih dari 0."},
      {entry("a", CASH_KELUAR, -5, T0), "Jumlah harus lebih dari 0."},
      {entry("a", CASH_MASUK, 1000, T0, "   "), "Untuk apa wajib diisi."},
      {entry("a", CASH_MASUK, 1000, T0, "x", "bank"), "Kategori ini untuk Kas Keluar."},
  };
  // A case passes only when a UserError carries exactly its sentence; returning normally records a
  // failure, and any other exception escapes and fails the test.
  for (const Case& c : cases) {
    try {
      checkCashEntry(c.e, cats);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_NO_THROW(checkCashEntry(entry("a", CASH_KELUAR, 1, T0, "setor", "bank"), cats));

  // The class must suit the direction: BEBAN cannot be masuk, PENDAPATAN_LAIN cannot be keluar,
  // and a name of blanks is refused.
  EXPECT_THROW(checkCashCategory(category("", CASH_MASUK, "BEBAN", "Beban")), UserError);
  EXPECT_THROW(checkCashCategory(category("", CASH_KELUAR, "PENDAPATAN_LAIN", "X")), UserError);
  EXPECT_THROW(checkCashCategory(category("", CASH_KELUAR, "BEBAN", " ")), UserError);
  EXPECT_NO_THROW(checkCashCategory(category("", CASH_MASUK, "PINJAMAN", "Pinjaman Bank")));
}

TEST(CashTexts, CountToastAndDifferenceLine) {
  struct Case {
    int64_t counted, expected;
    const char* toast;
    const char* line;
  };
  const Case cases[] = {
      {40000, 40000, "KAS-0007 tercatat \xE2\x80\x94 laci cocok dengan catatan.",
       "Cocok dengan catatan."},
      {38000, 40000, "KAS-0007 tercatat \xE2\x80\x94 selisih \xE2\x88\x92Rp 2.000.",
       "Selisih \xE2\x88\x92Rp 2.000 \xE2\x80\x94 laci kurang."},
      {41500, 40000, "KAS-0007 tercatat \xE2\x80\x94 selisih +Rp 1.500.",
       "Selisih +Rp 1.500 \xE2\x80\x94 laci lebih."},
  };
  for (const Case& c : cases) {
    // Selisih is counted minus expected: 38000 − 40000 = −2000 reads as short, 41500 − 40000 =
    // +1500 as over, zero as matching; count 7 shows padded to four digits.
    CashCount k = count(7, c.counted, c.expected, T0);
    EXPECT_EQ(cashCountToast(k), c.toast);
    EXPECT_EQ(cashSelisihText(cashCountSelisih(k)), c.line);
  }
  // A number wider than four digits is shown whole.
  EXPECT_EQ(formatKasNumber(12345), "KAS-12345");
  // The second argument, 7 * 60, matches a seven-hour offset in the text: 17:05 UTC shows as 00:05
  // on the following day.
  FakeClock clock(0, 7 * 60);
  EXPECT_EQ(cashDateTimeText("2026-12-16T17:05:00Z", clock), "17/12/2026 00:05");
}

TEST(CashRecap, ReadsTheServersFiguresAndRefusesAReplyWithoutThem) {
  DrawerState d = deriveDrawer({{count(3, 20000, 19000, T0)},
                                {entry("a", CASH_MASUK, 500, T1)},
                                {cashSale("s", {{1000, T2}})},
                                {supplierPayment(200, T3)}});
  json wire = drawerRecapJson(d);
  wire.erase("cashPurchasesSince");  // absent reads as 0
  DrawerState back = drawerFromRecap(wire);
  // The expectation, 20000 + 1000 − 200 + 500 = 21300, survives removing the purchases field, so
  // it is read from the reply and not rebuilt from the sums.
  EXPECT_EQ(back.expected, d.expected);
  EXPECT_EQ(back.anchor->number, 3);
  EXPECT_EQ(back.cashPurchasesSince, 0);
  EXPECT_FALSE(back.neverCounted);
  // A reply carrying only an error has none of the figures and is refused.
  EXPECT_THROW(drawerFromRecap(json{{"error", "x"}}), UserError);
}
