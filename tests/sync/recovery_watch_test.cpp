// The recovery watch on a fake clock: which changes count, the settle time, a new baseline,
// and the outbox as read from a real replica.
#include "core/sync/recovery_watch.h"

#include <gtest/gtest.h>

#include "core/domain/dates.h"
#include "fake_timers.h"
#include "sync_fixture.h"

namespace dravona {
namespace {

using testing::FakeTimers;
using testing::ReplicaFixture;

// Fixed starting time of the fake clock, in milliseconds. MIN is one minute in the same unit.
constexpr int64_t T0 = 1'790'000'000'000;
constexpr int64_t MIN = 60'000;

// The outbox as a table of records: seq -> state and queue time.
struct Mark {
  std::string state;
  int64_t queuedAtMs = 0;
};
using Records = std::map<int64_t, Mark>;
// Builds a record queued waitedMs before T0, so each case states directly how long a record had
// waited.
Mark mark(const char* state, int64_t waitedMs) { return {state, T0 - waitedMs}; }

// What the watch reads of such an outbox.
OutboxMarks marks(const Records& records) {
  // Mirrors what readOutboxMarks reports: the highest seq in any state, plus queue times of synced
  // records only. Records in other states affect nothing but lastSeq.
  OutboxMarks m;
  for (const auto& [seq, r] : records) {
    m.lastSeq = std::max(m.lastSeq, seq);
    if (r.state == STATE_SYNCED) m.syncedQueuedAtMs[seq] = r.queuedAtMs;
  }
  return m;
}

struct WatchFixture : ::testing::Test {
  FakeClock clock{T0};
  FakeTimers timers{clock};
  std::vector<int64_t> reported;
  // Each count the watch reports after settling is appended here.
  RecoveryWatch watch{timers, clock, [this](int64_t n) { reported.push_back(n); }};
};

TEST_F(WatchFixture, OnlyRecordsTurningSyncedCountAndOnlyWhenOneHadWaitedAMinute) {
  struct Case {
    const char* name;
    Records before, after;
    int64_t reported;  // 0: nothing
  } cases[] = {
      {"one waited, one fresh: both counted",
       {{1, mark("pending", 2 * MIN)}, {2, mark("pending", 5'000)}},
       {{1, mark("synced", 2 * MIN)}, {2, mark("synced", 5'000)}},
       2},
      {"exactly a minute is long enough", {{1, mark("stuck", MIN)}}, {{1, mark("synced", MIN)}}, 1},
      {"all fresh: no toast",
       {{1, mark("pending", MIN - 1)}, {2, mark("syncing", 1'000)}},
       {{1, mark("synced", MIN - 1)}, {2, mark("synced", 1'000)}},
       0},
      {"already synced before: not a change",
       {{1, mark("synced", 10 * MIN)}},
       {{1, mark("synced", 10 * MIN)}},
       0},
      {"a record first seen synced was never seen waiting", {}, {{7, mark("synced", 10 * MIN)}}, 0},
      {"rejected and discarded records are no recovery",
       {{1, mark("pending", 10 * MIN)}, {2, mark("pending", 10 * MIN)}},
       {{1, mark("rejected", 10 * MIN)}},
       0},
      {"one record id queued twice counts twice",
       {{3, mark("pending", 3 * MIN)}, {4, mark("pending", 3 * MIN)}},
       {{3, mark("synced", 3 * MIN)}, {4, mark("synced", 3 * MIN)}},
       2},
  };
  for (const auto& c : cases) {
    reported.clear();
    // Drops the previous baseline, so the first observe of each case is taken as a baseline rather
    // than a change.
    watch.reset();
    watch.observe(marks(c.before));  // the baseline
    watch.observe(marks(c.after));
    // Advancing exactly the settle time is enough to fire a pending report.
    timers.advance(RECOVERY_SETTLE_MS);
    std::vector<int64_t> expected;
    if (c.reported) expected.push_back(c.reported);
    EXPECT_EQ(reported, expected) << c.name;
    // Puts the clock back at T0, where every case's marks are measured from.
    clock.set(T0);
  }
}

TEST_F(WatchFixture, CountsAddUpUntilTheChangesSettle) {
  watch.observe(marks({{1, mark("pending", 5 * MIN)}, {2, mark("pending", 5 * MIN)}}));
  // Record 1 turns synced and starts the settle wait with a count of 1.
  watch.observe(marks({{1, mark("synced", 5 * MIN)}, {2, mark("pending", 5 * MIN)}}));
  timers.advance(1'000);
  // Record 2 turns synced 1'000 ms later. This restarts the wait and raises the count to 2, so the
  // report comes at 1'000 + RECOVERY_SETTLE_MS, one report with 2.
  watch.observe(marks({{1, mark("synced", 5 * MIN)}, {2, mark("synced", 5 * MIN)}}));
  timers.advance(RECOVERY_SETTLE_MS - 1);
  EXPECT_TRUE(reported.empty());  // the second change restarted the wait
  EXPECT_EQ(watch.settling(), 2);
  timers.advance(1);
  EXPECT_EQ(reported, std::vector<int64_t>{2});

  // A later recovery is a new toast with its own count.
  watch.observe(marks(
      {{1, mark("synced", 5 * MIN)}, {2, mark("synced", 5 * MIN)}, {3, mark("pending", 5 * MIN)}}));
  // Record 3 was seen pending in the new baseline, so turning synced makes a fresh count of 1.
  // Records absent from this observation add nothing.
  watch.observe(marks({{3, mark("synced", 5 * MIN)}}));
  timers.advance(RECOVERY_SETTLE_MS);
  EXPECT_EQ(reported, (std::vector<int64_t>{2, 1}));
}

TEST_F(WatchFixture, ANewShopStartsFromANewBaselineAndDropsWhatWasSettling) {
  watch.observe(marks({{1, mark("pending", 5 * MIN)}}));
  watch.observe(marks({{1, mark("synced", 5 * MIN)}}));
  // Discards the count of 1 that was settling, so its timer reports nothing.
  watch.reset();
  timers.advance(RECOVERY_SETTLE_MS);
  // The first observation after a reset is a baseline even though it shows the record synced.
  watch.observe(marks({{1, mark("synced", 5 * MIN)}}));  // baseline of the other shop
  timers.advance(RECOVERY_SETTLE_MS);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(recoveredText(3), "3 transaksi tersinkron");
}

TEST_F(ReplicaFixture, TheWatchReadsTheLastSeqAndTheQueueTimeOfSyncedRecordsOnly) {
  enqueueSale(octx(), *db, saleDraft());
  // The first sale is queued 90'000 ms before the other two. Nothing is synced yet, so only
  // lastSeq (3) is filled.
  clock.advance(90'000);
  enqueueSale(octx(), *db, saleDraft());
  enqueueSale(octx(), *db, saleDraft());
  OutboxMarks waiting = readOutboxMarks(*db);
  EXPECT_EQ(waiting.lastSeq, 3);
  EXPECT_TRUE(waiting.syncedQueuedAtMs.empty());

  db->write(
      [&] {
        for (int64_t seq : {1, 2}) {
          json r = *db->outboxGet(seq);
          r["state"] = STATE_SYNCED;
          db->outboxPut(r);
        }
      },
      Durability::Full);
  // Passes the earlier marks as already known. Only times missing from them are read from the
  // replica.
  OutboxMarks synced = readOutboxMarks(*db, &waiting);
  ASSERT_EQ(synced.syncedQueuedAtMs.size(), 2u);
  EXPECT_EQ(synced.syncedQueuedAtMs[2] - synced.syncedQueuedAtMs[1], 90'000);
  // Seq 2 was queued at the current clock time, because the clock has not moved since the 90'000
  // ms step.
  EXPECT_EQ(synced.syncedQueuedAtMs[2], clock.nowMs());

  // A time already known is kept, not read again.
  OutboxMarks known = synced;
  known.syncedQueuedAtMs[1] = 42;
  // The planted 42 survives. This shows a queue time already known for a seq is taken as given
  // instead of being read again.
  EXPECT_EQ(readOutboxMarks(*db, &known).syncedQueuedAtMs[1], 42);
}

}  // namespace
}  // namespace dravona
