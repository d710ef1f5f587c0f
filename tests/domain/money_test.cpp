/*
 * Checks the money and quantity helpers in two ways: against a shared table of input and
 * expected-output rows, and against properties that must hold for any input. The properties are
 * exact sign symmetry, no drift over many additions, no overflow on large products, and `Qty`
 * parsing and printing. `vectors()` reads the table from disk anew for each test that needs it, so
 * a missing or malformed file makes `json::parse` throw and fails that test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/domain/format.h"
#include "core/domain/money.h"

using namespace dravona;
using nlohmann::json;

namespace {
// Builds the path from the test data directory macro set at build time. Each table key holds an
// array of rows, and each row is an array of inputs followed by the expected result.
json vectors() {
  std::ifstream in(std::string(DRAVONA_TEST_DATA) + "/value_vectors.json");
  return json::parse(in);
}
}  // namespace

// The same table drives the UI's formatters (ui/src/lib/format.test.ts).
TEST(ValueVectors, FormattersMatchSharedTable) {
  json v = vectors();
  // Rows are [input, expected]. Streaming the whole row `c` into the failure message shows exactly
  // which row broke.
  for (const auto& c : v["formatIDR"]) EXPECT_EQ(formatIDR(c[0].get<int64_t>()), c[1]) << c;
  for (const auto& c : v["formatIDRKurung"]) {
    EXPECT_EQ(formatIDRKurung(c[0].get<int64_t>()), c[1]) << c;
  }
  for (const auto& c : v["formatQty"]) EXPECT_EQ(formatQty(c[0].get<double>()), c[1]) << c;
  for (const auto& c : v["formatBytes"]) EXPECT_EQ(formatBytes(c[0].get<int64_t>()), c[1]) << c;
}

TEST(ValueVectors, ArithmeticMatchesSharedTable) {
  json v = vectors();
  // Rows here are [quantity, price, expected] and, in the next table, [quantity, price, third
  // argument, expected]. The quantity is read as a double, so these rows exercise the double
  // overloads rather than `Qty`.
  for (const auto& c : v["qtyTimesIDR"]) {
    EXPECT_EQ(qtyTimesIDR(c[0].get<double>(), c[1].get<int64_t>()), c[2].get<int64_t>()) << c;
  }
  for (const auto& c : v["qtyTimesIDRPer"]) {
    EXPECT_EQ(qtyTimesIDRPer(c[0].get<double>(), c[1].get<int64_t>(), c[2].get<int64_t>()),
              c[3].get<int64_t>())
        << c;
  }
  for (const auto& c : v["roundHalfUp"]) {
    EXPECT_EQ(roundHalfUp(c[0].get<double>()), c[1].get<int64_t>()) << c;
  }
  for (const auto& c : v["qtyRound"])
    EXPECT_EQ(qtyRound(c[0].get<double>()), c[1].get<double>()) << c;
}

TEST(Money, NegativeQuantityIsExactNegationOfPositive) {
  // The quantities 500 and 1500 sit exactly on a half of a unit. If rounding leaned one way for
  // positives and the other for negatives, those cases would break the negation check.
  for (int64_t milli : {1, 499, 500, 501, 1500, 333333}) {
    for (int64_t p : {1, 3, 7, 999, 12345}) {
      EXPECT_EQ(qtyTimesIDR(Qty::fromMilli(-milli), p), -qtyTimesIDR(Qty::fromMilli(milli), p));
      EXPECT_EQ(qtyTimesIDRPer(Qty::fromMilli(-milli), p, 3),
                -qtyTimesIDRPer(Qty::fromMilli(milli), p, 3));
    }
  }
}

TEST(Money, ManySmallQuantitiesNeverShowAFourthDecimal) {
  // `sum` is re-rounded after every step, so it models a total kept at three decimals. 10 000
  // additions of 0.1 give 1 000 units, which is 1 000 000 thousandths, on both the double path and
  // the exact `Qty` path.
  double sum = 0;
  Qty exact;
  for (int i = 0; i < 10000; ++i) {
    sum = qtyRound(sum + 0.1);
    exact += Qty::fromDouble(0.1);
  }
  EXPECT_EQ(qtyMilli(sum), 1000000);
  EXPECT_EQ(exact.milli, 1000000);
}

TEST(Money, LargeProductsDoNotOverflow) {
  // A billion units at a billion rupiah: the intermediate exceeds 64 bits of thousandths.
  EXPECT_EQ(qtyTimesIDR(Qty::units(1'000'000), 1'000'000'000), 1'000'000'000'000'000LL);
}

TEST(Qty, ParseAndPrint) {
  struct Case {
    const char* text;
    std::optional<int64_t> milli;
  } cases[] = {{"1.5", 1500},  {"1,5", 1500}, {"-2", -2000}, {"0.001", 1},  {"12.125", 12125},
               {"1.2345", {}}, {"", {}},      {"abc", {}},   {"1.2.3", {}}, {"-", {}}};
  // A text is accepted only with a dot or comma separator and at most three decimals. Empty text,
  // a lone sign, letters and a second separator are refused, which the case is expected to show as
  // an empty optional.
  for (const auto& c : cases) {
    auto q = Qty::parse(c.text);
    EXPECT_EQ(q.has_value(), c.milli.has_value()) << c.text;
    if (q && c.milli) {
      EXPECT_EQ(q->milli, *c.milli) << c.text;
    }
  }
  // Printing drops trailing zeros, so 2000 thousandths prints as "2" and 1500 as "1.5"; a negative
  // below one unit keeps its leading "-0.".
  EXPECT_EQ(Qty::fromMilli(1500).toString(), "1.5");
  EXPECT_EQ(Qty::fromMilli(-125).toString(), "-0.125");
  EXPECT_EQ(Qty::fromMilli(2000).toString(), "2");
}
