/*
 * Tests the id generator, the UUID shape check and the date helpers. The generator runs on a fake
 * clock and a scripted random source, and the millisecond timestamp is read back from the first
 * twelve hex digits of each id. Those tests pin strict ordering within one millisecond, the move
 * to the next millisecond after 4096 ids from seed zero, and holding the timestamp when the clock
 * steps back. The date tests pin business dates under a local offset, instant parsing with a
 * missing sentinel, local display text and day arithmetic.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/domain/dates.h"
#include "core/domain/format.h"
#include "core/domain/ids.h"

using namespace dravona;

namespace {
// A random source that hands out a fixed byte first, then counts.
IdGenerator::RandomSource fixedSeed(uint8_t seed) {
  // The flag lives in a shared_ptr so that every copy of the returned function sees the same
  // state.
  auto first = std::make_shared<bool>(true);
  return [first, seed](uint8_t* buf, size_t n) {
    for (size_t i = 0; i < n; ++i)
      buf[i] = (*first && n == 1) ? seed : static_cast<uint8_t>(i * 31);
    if (n == 1) *first = false;
  };
}

// Joins the eight hex digits before the first dash with the four after it, giving the 48-bit
// millisecond value.
int64_t timestampOf(const std::string& id) {
  std::string hex = id.substr(0, 8) + id.substr(9, 4);
  return std::stoll(hex, nullptr, 16);
}
}  // namespace

TEST(NewId, TenThousandInOneMillisecondStrictlyIncrease) {
  FakeClock clock(1'760'000'000'000);
  IdGenerator gen(clock, fixedSeed(255));
  std::string prev;
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    std::string id = gen.next();
    ASSERT_TRUE(isUuid(id));
    ASSERT_LT(prev, id) << "at " << i;
    seen.insert(id);
    prev = id;
  }
  EXPECT_EQ(seen.size(), 10000u);
}

// Seed 0 starts the counter at 0, so 4096 ids fill the three hex digits after the version digit (0
// to 4095). The 4097th moves the timestamp to t + 1 although the clock still reads t.
TEST(NewId, The4097thIdAfterSeedZeroBorrowsTheNextMillisecond) {
  const int64_t t = 1'760'000'000'000;
  FakeClock clock(t);
  IdGenerator gen(clock, fixedSeed(0));
  std::string id;
  for (int i = 1; i <= 4096; ++i) {
    id = gen.next();
    ASSERT_EQ(timestampOf(id), t) << "id " << i;
  }
  id = gen.next();  // the 4097th
  EXPECT_EQ(timestampOf(id), t + 1);
  EXPECT_EQ(id.substr(14, 4), "7000");  // version 7, counter restarted at 0
}

TEST(NewId, LayoutAndBackwardClock) {
  FakeClock clock(1'760'000'000'500);
  IdGenerator gen(clock, fixedSeed(7));
  std::string a = gen.next();
  // The second id keeps the earlier timestamp of ...500, so ids stay ordered when the clock goes
  // back.
  clock.set(1'760'000'000'000);  // the clock steps back
  std::string b = gen.next();
  EXPECT_LT(a, b);
  EXPECT_EQ(timestampOf(b), 1'760'000'000'500);
  EXPECT_EQ(a[14], '7');
  // The variant digit must be 8, 9, a or b, and generated ids use lowercase hex only.
  EXPECT_TRUE(a[19] == '8' || a[19] == '9' || a[19] == 'a' || a[19] == 'b');
  for (char c : a) EXPECT_FALSE(c >= 'A' && c <= 'Z');
}

TEST(NewId, ProgramWideGeneratorIncreases) {
  std::string a = newId(), b = newId();
  EXPECT_LT(a, b);
  EXPECT_TRUE(isUuid(a));
}

// Uppercase hex is accepted; missing dashes, a non-hex character or a 37th character are all
// rejected.
TEST(IsUuid, Cases) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"01890a5d-ac96-774b-bcce-b302099a8057", true},
      {"01890A5D-AC96-774B-BCCE-B302099A8057", true},
      {"abc", false},
      {"01890a5dac96774bbcceb302099a8057", false},
      {"01890a5d-ac96-774b-bcce-b302099a805g", false},
      {"01890a5d-ac96-774b-bcce-b302099a80570", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUuid(c.text), c.ok) << c.text;
}

TEST(Dates, BusinessDateUsesLocalOffset) {
  // 2026-08-24T18:30:00Z is already the 25th in Jakarta (UTC+7).
  int64_t ms = instantOf("2026-08-24T18:30:00.000Z");
  // The second FakeClock argument is the local offset in minutes.
  FakeClock jakarta(ms, 7 * 60), utc(ms, 0);
  EXPECT_EQ(businessDate(ms, jakarta), "2026-08-25");
  EXPECT_EQ(todayISO(utc), "2026-08-24");
  EXPECT_EQ(nowIso(utc), "2026-08-24T18:30:00.000Z");
}

TEST(Dates, InstantOf) {
  struct Case {
    const char* text;
    int64_t ms;
  } cases[] = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"2026-08-24T15:42:00.000Z", 1787586120000},
      {"2026-08-24T22:42:00.000+07:00", 1787586120000},
      {"2026-08-24T15:42:00Z", 1787586120000},
      {"2026-08-24", 1787529600000},
      {"", INSTANT_MISSING},
      {"bukan tanggal", INSTANT_MISSING},
      {"2026-02-30T00:00:00Z", INSTANT_MISSING},
      {"2026-08-24T25:00:00Z", INSTANT_MISSING},
  };
  for (const auto& c : cases) EXPECT_EQ(instantOf(c.text), c.ms) << c.text;
  // Missing instants sort before every real one, even the epoch and earlier.
  EXPECT_LT(instantOf(""), instantOf("1900-01-01T00:00:00Z"));
  // Milliseconds survive a parse and format round trip.
  EXPECT_EQ(isoOf(instantOf("2026-08-24T15:42:00.123Z")), "2026-08-24T15:42:00.123Z");
}

TEST(Dates, LocalDateTimeText) {
  struct Case {
    const char* instant;
    int offsetMinutes;
    const char* text;
  } cases[] = {
      {"2026-12-16T08:20:00.000Z", 7 * 60, "16 Des 2026 15.20"},
      {"2026-08-31T18:05:59.999Z", 7 * 60, "1 Sep 2026 01.05"},  // the next day in Jakarta
      {"2026-01-01T02:00:00Z", -5 * 60, "31 Des 2025 21.00"},
      {"", 7 * 60, ""},
      {"bukan tanggal", 7 * 60, ""},
  };
  for (const auto& c : cases) {
    FakeClock clock(0, c.offsetMinutes);
    EXPECT_EQ(localDateTimeText(c.instant, clock), c.text) << c.instant;
  }
}

TEST(Dates, AddDays) {
  EXPECT_EQ(addDays("2024-02-28", 1), "2024-02-29");
  EXPECT_EQ(addDays("2026-01-01", -1), "2025-12-31");
  // Unreadable input gives an empty string instead of a date.
  EXPECT_EQ(addDays("x", 1), "");
}
