// The scheduler's timing rules with a fake clock: single-flight cycles, back-off, parking and
// waking, the throttle, busy retries, round limits, reconnection and stopping.
#include "core/sync/scheduler.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/domain/dates.h"
#include "fake_timers.h"

namespace dravona {
namespace {

using testing::FakeTimers;

// Fixed starting time of the fake clock, in milliseconds.
constexpr int64_t T0 = 1'790'000'000'000;

// The default attempt result: one round and, unless asked otherwise, drained.
AttemptReply okReply(bool drained = true) {
  AttemptReply r;
  r.drained = drained;
  r.rounds = 1;
  return r;
}

// A retryable failure gets kind "network" and a non-retryable one gets "stalled". The class
// defaults to Other.
AttemptReply failReply(bool retryable, FailureClass cls = FailureClass::Other) {
  AttemptReply r;
  r.status = AttemptReply::Status::Failed;
  r.failure = {cls, retryable ? "network" : "stalled", "gagal", retryable};
  return r;
}

// The scheduler with a scripted host: each attempt takes the next scripted reply (or ok), or is
// held until release() when `hold` is set.
struct SchedulerFixture : ::testing::Test {
  FakeClock clock{T0};
  FakeTimers timers{clock};
  std::deque<AttemptReply> script;
  std::vector<AttemptRequest> attempts;
  std::vector<std::function<void(AttemptReply)>> held;
  bool hold = false;
  bool token = true;
  // An optional, so a test can empty it to stand for an outbox that could not be read.
  std::optional<bool> outboxWork = false;
  // The random draw handed to the scheduler. 0.5 yields the middle of the back-off spread.
  double draw = 0.5;
  std::unique_ptr<SyncScheduler> s;

  void SetUp() override {
    SchedulerHost host;
    host.hasToken = [this] { return token; };
    // With hold set, done is stored and the test chooses when and how the attempt ends. Otherwise
    // the attempt completes inside this call, so a cycle and whatever it schedules finish before
    // the triggering call returns.
    host.runAttempt = [this](const AttemptRequest& r, std::function<void(AttemptReply)> done) {
      attempts.push_back(r);
      if (hold) {
        held.push_back(std::move(done));
        return;
      }
      AttemptReply reply = okReply();
      if (!script.empty()) {
        reply = script.front();
        script.pop_front();
      }
      done(reply);
    };
    host.outboxHasWork = [this] { return outboxWork; };
    host.lastPullAt = [](const std::string&) { return std::optional<std::string>(); };
    s = std::make_unique<SyncScheduler>(host, timers, clock, [this] { return draw; });
  }
  // Completes the oldest held attempt first.
  void release(AttemptReply reply = okReply()) {
    auto done = held.front();
    held.erase(held.begin());
    done(reply);
  }
  // Dereferences nextRetryAt, so it may only be called while a retry is scheduled.
  int64_t nextRetryDelay() const { return instantOf(*s->status().nextRetryAt) - clock.nowMs(); }
};

TEST_F(SchedulerFixture, CallsDuringARunningFullCycleShareItsOutcome) {
  hold = true;
  s->startSync("shop-1");
  ASSERT_EQ(attempts.size(), 1u);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    // These calls join the held cycle: no new attempt starts, and each callback receives that
    // cycle's outcome once it is released.
    s->syncNow(CycleReason::Manual, [&](const CycleOutcome& o) { seen.push_back(o.status); });
  }
  EXPECT_EQ(attempts.size(), 1u);
  EXPECT_TRUE(s->status().syncing);
  release();
  EXPECT_EQ(attempts.size(), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"ok", "ok", "ok"}));
  EXPECT_FALSE(s->status().syncing);
}

// A sale rung up while a cycle runs may miss that cycle's drain: it gets one more full cycle
// right after a good run (never after a failed one, which keeps its back-off), and several
// such writes share that one cycle.
TEST_F(SchedulerFixture, WritesDuringARunningCycleGetOneMoreCycleAfterAGoodRun) {
  hold = true;
  s->startSync("shop-1");
  // Two writes during the held cycle lead to one extra full cycle after it, not two.
  s->notifyPushed();
  s->notifyPushed();
  EXPECT_EQ(attempts.size(), 1u);
  release();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[1].mode, CycleMode::Full);
  release();
  EXPECT_EQ(attempts.size(), 2u);

  s->syncNow(CycleReason::Manual);
  s->notifyPushed();
  // A write during a cycle that fails retryably gets no extra cycle: attempts stay at 3 and a
  // back-off retry is scheduled instead.
  release(failReply(true));
  EXPECT_EQ(attempts.size(), 3u);
  EXPECT_GT(nextRetryDelay(), 0);
}

TEST_F(SchedulerFixture, RestrictedPullsQueueBehindTheRunningCycle) {
  hold = true;
  s->startSync("shop-1");
  bool done = false;
  // The restricted pull waits for the running cycle. It then runs as its own Restricted attempt
  // with these tables, and its callback fires after that attempt.
  s->pullAfterWrite({"items", "itemUnits"}, [&](const CycleOutcome& o) {
    done = true;
    EXPECT_EQ(o.status, "ok");
  });
  EXPECT_EQ(attempts.size(), 1u);
  release();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[1].mode, CycleMode::Restricted);
  EXPECT_EQ(attempts[1].tables, (std::vector<std::string>{"items", "itemUnits"}));
  release();
  EXPECT_TRUE(done);
}

TEST(Backoff, GrowsFromFiveSecondsToFiveMinutesWithSpread) {
  struct Case {
    int64_t failures;
    int64_t step;
  };
  // The step starts at 5000, doubles per failure and caps at 300000 from the seventh failure. The
  // draw scales it by 0.8 at 0.0, by 1.0 at 0.5 and by just under 1.2 near 1. Example: 4 failures
  // give a step of 40000, and draw 0.0 gives 32000.
  for (Case c : {Case{1, 5000},
                 {2, 10000},
                 {3, 20000},
                 {4, 40000},
                 {5, 80000},
                 {6, 160000},
                 {7, 300000},
                 {30, 300000},
                 {200, 300000}}) {
    EXPECT_EQ(backoffFor(c.failures, true, 0.0), c.step * 8 / 10) << c.failures;
    EXPECT_EQ(backoffFor(c.failures, true, 0.5), c.step) << c.failures;
    EXPECT_LT(backoffFor(c.failures, true, 0.9999999), c.step * 12 / 10 + 1) << c.failures;
  }
  // A non-retryable failure waits the maximum whatever the draw.
  EXPECT_EQ(backoffFor(3, false, 0.0), BACKOFF_MAX_MS);
  // Busy retries double from 1000 (3 busy cycles give 4000) and cap at HEARTBEAT_MS.
  EXPECT_EQ(busyRetryFor(1), 1000);
  EXPECT_EQ(busyRetryFor(3), 4000);
  EXPECT_EQ(busyRetryFor(40), HEARTBEAT_MS);
}

TEST_F(SchedulerFixture, RetryableFailuresBackOffAndTheFourthWaitsAboutFortySeconds) {
  for (int i = 0; i < 4; ++i) script.push_back(failReply(true));
  // With draw 0.0 the first failure waits 5000 × 0.8 = 4000.
  draw = 0.0;
  s->startSync("shop-1");
  EXPECT_EQ(s->status().failures, 1);
  EXPECT_EQ(nextRetryDelay(), 4000);
  timers.advance(4000);
  EXPECT_EQ(s->status().failures, 2);
  timers.advance(nextRetryDelay());
  // Takes effect from the third failure's delay on. The fourth failure's step is 40000, so any
  // draw keeps its wait between 32000 and 48000.
  draw = 0.9999;
  timers.advance(nextRetryDelay());
  EXPECT_EQ(s->status().failures, 4);
  EXPECT_GE(nextRetryDelay(), 32000);
  EXPECT_LT(nextRetryDelay(), 48000);
  EXPECT_EQ(s->status().error["kind"], "network");
  EXPECT_EQ(s->status().error["retryable"], true);
  // The next success clears the failure count and the error.
  timers.advance(nextRetryDelay());
  EXPECT_EQ(s->status().failures, 0);
  EXPECT_TRUE(s->status().error.is_null());
  EXPECT_EQ(nextRetryDelay(), HEARTBEAT_MS);
}

TEST_F(SchedulerFixture, ANonRetryableFailureWaitsFiveMinutes) {
  script.push_back(failReply(false));
  s->startSync("shop-1");
  // 300000 is the cap, reached at once by the non-retryable failure. The retry fires exactly when
  // it is due, not a millisecond earlier.
  EXPECT_EQ(nextRetryDelay(), 300000);
  EXPECT_EQ(s->status().error["kind"], "stalled");
  EXPECT_EQ(attempts.size(), 1u);
  timers.advance(299999);
  EXPECT_EQ(attempts.size(), 1u);
  timers.advance(1);
  EXPECT_EQ(attempts.size(), 2u);
}

TEST_F(SchedulerFixture, HeartbeatEveryMinuteWhileActiveThenParksWhenIdle) {
  s->startSync("shop-1");
  EXPECT_EQ(nextRetryDelay(), HEARTBEAT_MS);
  // One cycle at start plus one per heartbeat makes 5 attempts. The user still counts as active.
  timers.advance(4 * HEARTBEAT_MS);  // no activity since start: still inside five minutes
  EXPECT_EQ(attempts.size(), 5u);
  EXPECT_FALSE(s->status().idle);
  timers.advance(HEARTBEAT_MS);  // the cycle at five minutes finds the user idle
  EXPECT_EQ(attempts.size(), 6u);
  EXPECT_TRUE(s->status().idle);
  // Parked: no retry time and no pending timer, so nothing runs until activity or a wake-up.
  EXPECT_FALSE(s->status().nextRetryAt);
  EXPECT_EQ(timers.pending(), 0u);
  timers.advance(3LL * 24 * 3600 * 1000);  // three days parked: nothing runs
  EXPECT_EQ(attempts.size(), 6u);
  s->noteActivity();  // a key press wakes it at once
  EXPECT_EQ(attempts.size(), 7u);
  EXPECT_FALSE(s->status().idle);
  EXPECT_EQ(attempts.back().mode, CycleMode::Full);
}

TEST_F(SchedulerFixture, AnOutboxWithWorkKeepsTheHeartbeatWhileIdle) {
  outboxWork = true;
  s->startSync("shop-1");
  // Work in the outbox keeps the heartbeat for an hour: 61 attempts and never idle.
  timers.advance(60 * HEARTBEAT_MS);
  EXPECT_EQ(attempts.size(), 61u);
  EXPECT_FALSE(s->status().idle);
  outboxWork.reset();  // unreadable: stays awake too
  timers.advance(HEARTBEAT_MS);
  EXPECT_FALSE(s->status().idle);
  outboxWork = false;
  timers.advance(HEARTBEAT_MS);
  EXPECT_TRUE(s->status().idle);
}

TEST_F(SchedulerFixture, WakeUpsAreThrottledUnlessParked) {
  s->startSync("shop-1");
  // The first wake right after start runs. A second within 9999 ms is dropped, and at 10000 ms one
  // runs again.
  s->wake(CycleReason::Focus);
  EXPECT_EQ(attempts.size(), 2u);
  clock.advance(9999);
  s->wake(CycleReason::Visible);
  EXPECT_EQ(attempts.size(), 2u);
  clock.advance(1);
  s->wake(CycleReason::Visible);
  EXPECT_EQ(attempts.size(), 3u);
  // Parked: a wake-up runs whatever the throttle says.
  timers.advance(IDLE_AFTER_MS + HEARTBEAT_MS);
  ASSERT_TRUE(s->status().idle);
  // A parked wake-up runs at once. The immediate second wake-up is throttled, so attempts stay at
  // the count taken in between.
  s->wake(CycleReason::Focus);
  size_t before = attempts.size();
  EXPECT_FALSE(s->status().idle);
  s->wake(CycleReason::Focus);
  EXPECT_EQ(attempts.size(), before);
}

TEST_F(SchedulerFixture, APullStoppedAtItsRoundLimitIsFollowedAtOnce) {
  script.push_back(okReply(false));
  s->startSync("shop-1");
  // A pull that stopped undrained schedules the next cycle with delay 0 and does not set
  // lastSyncedAt. The drained follow-up sets it to T0, since the clock has not moved.
  EXPECT_EQ(nextRetryDelay(), 0);
  EXPECT_FALSE(s->status().lastSyncedAt);
  timers.advance(0);
  EXPECT_EQ(attempts.size(), 2u);
  EXPECT_EQ(s->status().lastSyncedAt, isoOf(T0));
}

TEST_F(SchedulerFixture, ReconnectingResetsFailuresBeforeTheCycle) {
  for (int i = 0; i < 3; ++i) script.push_back(failReply(true));
  s->startSync("shop-1");
  timers.advance(nextRetryDelay());
  timers.advance(nextRetryDelay());
  ASSERT_EQ(s->status().failures, 3);
  s->setOnline(false);
  EXPECT_FALSE(s->status().online);
  hold = true;
  // Coming back online clears the three failures before the reconnection cycle starts. This is
  // visible while that cycle is held.
  s->setOnline(true);
  EXPECT_TRUE(s->status().online);
  EXPECT_EQ(s->status().failures, 0);  // already 0 while the cycle runs
  EXPECT_TRUE(s->status().syncing);
  release();
  EXPECT_EQ(s->status().failures, 0);
}

// Offline, each sale rung up would start a cycle that reads the queue only to fail again: the
// writes wait for the back-off timer or the network coming back. Any other failure, or a write
// while a cycle runs, keeps the cycle per write.
TEST_F(SchedulerFixture, WritesWhileTheNetworkIsGoneWaitForTheBackOffOrTheNetwork) {
  AttemptReply serverDown = failReply(true);
  serverDown.failure.kind = "server";
  struct Case {
    const char* name;
    AttemptReply failure;
    bool platformOffline;
    size_t attemptsAfterThreeWrites;
  } cases[] = {
      {"no network: the writes wait", failReply(true), false, 1},
      {"the platform says offline: the writes wait", serverDown, true, 1},
      {"the server failed: each write starts a cycle", serverDown, false, 4},
  };
  for (const Case& c : cases) {
    // Rebuilds the scheduler for each case, so every case starts with no failures and no schedule.
    SetUp();
    attempts.clear();
    script = {c.failure, c.failure, c.failure, c.failure};
    // Per the cases: a "network" failure holds writes back, and so does any failure while the
    // platform reports offline. A server failure while online lets each of the three writes start
    // a cycle: 1 + 3 = 4 attempts.
    if (c.platformOffline) s->setOnline(false);
    s->startSync("shop-1");
    for (int i = 0; i < 3; ++i) s->notifyPushed();
    EXPECT_EQ(attempts.size(), c.attemptsAfterThreeWrites) << c.name;
  }

  // The back-off timer runs the next cycle, which sends what waited.
  SetUp();
  attempts.clear();
  script = {failReply(true), failReply(true)};
  s->startSync("shop-1");
  s->notifyPushed();
  ASSERT_EQ(attempts.size(), 1u);
  // The back-off timer runs the second attempt, which fails again, so the next write still waits.
  timers.advance(nextRetryDelay());
  EXPECT_EQ(attempts.size(), 2u);
  s->notifyPushed();
  EXPECT_EQ(attempts.size(), 2u);
  // The network coming back does not wait for the timer; once a cycle succeeded, writes start
  // cycles again.
  s->setOnline(true);
  EXPECT_EQ(attempts.size(), 3u);
  s->notifyPushed();
  EXPECT_EQ(attempts.size(), 4u);
}

TEST_F(SchedulerFixture, ABusyOutboxRetriesSoonWithDoublingSteps) {
  AttemptReply busy = okReply();
  // An ok reply flagged drainBusy schedules a busy retry instead of the heartbeat. The delays
  // double from 1000 and cap at 60000.
  busy.drainBusy = true;
  for (int i = 0; i < 8; ++i) script.push_back(busy);
  s->startSync("shop-1");
  std::vector<int64_t> delays;
  for (int i = 0; i < 8; ++i) {
    delays.push_back(nextRetryDelay());
    timers.advance(delays.back());
  }
  EXPECT_EQ(delays, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
  // The ninth attempt gets a plain okReply, which resets the busy count.
  EXPECT_EQ(nextRetryDelay(), HEARTBEAT_MS);  // a cycle without busy resets the count
}

TEST_F(SchedulerFixture, SkippedCyclesCountNoFailure) {
  struct Case {
    FailureClass cls;
    const char* reason;
  };
  for (Case c : {Case{FailureClass::TokenTenantMismatch, "tenant-mismatch"},
                 Case{FailureClass::Canceled, "canceled"}}) {
    // The cycle started by startSync takes this reply, and syncNow takes the second one. Both
    // classes end as skips with their reason: no failure count, no error, and the heartbeat
    // schedule.
    script.push_back(failReply(false, c.cls));
    std::string got;
    s->stopSync();
    s->startSync("shop-1");
    timers.advance(0);
    script.push_back(failReply(false, c.cls));
    s->syncNow(CycleReason::Manual, [&](const CycleOutcome& o) { got = o.reason; });
    EXPECT_EQ(got, c.reason);
    EXPECT_EQ(s->status().failures, 0);
    EXPECT_TRUE(s->status().error.is_null());
    EXPECT_EQ(nextRetryDelay(), HEARTBEAT_MS);
  }
}

TEST_F(SchedulerFixture, WithoutATokenTheCycleIsSkippedAndRetriedAfterAMinute) {
  token = false;
  std::string reason;
  s->startSync("shop-1");
  // Without a token no attempt is made. The cycle ends skipped as "anonymous" and retries after a
  // heartbeat.
  s->syncNow(CycleReason::Manual, [&](const CycleOutcome& o) { reason = o.reason; });
  EXPECT_EQ(reason, "anonymous");
  EXPECT_TRUE(attempts.empty());
  EXPECT_EQ(nextRetryDelay(), HEARTBEAT_MS);
}

TEST_F(SchedulerFixture, StoppingAbortsTheRunningCycleAndClearsTheSchedule) {
  hold = true;
  s->startSync("shop-1");
  std::string outcome;
  s->syncNow(CycleReason::Manual,
             [&](const CycleOutcome& o) { outcome = o.status + "/" + o.reason; });
  ASSERT_EQ(attempts.size(), 1u);
  // Stopping cancels the held attempt's signal and clears running, syncing and the tenant at once,
  // before that attempt answers.
  s->stopSync();
  EXPECT_TRUE(attempts[0].signal->canceled());
  EXPECT_FALSE(s->status().running);
  EXPECT_FALSE(s->status().syncing);
  EXPECT_FALSE(s->status().tenantId);
  // The late canceled reply still reaches the pending callback as skipped/canceled, but it
  // schedules nothing.
  release(failReply(false, FailureClass::Canceled));
  EXPECT_EQ(outcome, "skipped/canceled");
  EXPECT_EQ(timers.pending(), 0u);
  std::string after;
  s->syncNow(CycleReason::Manual, [&](const CycleOutcome& o) { after = o.reason; });
  EXPECT_EQ(after, "stopped");
  // After stopping, syncNow answers "stopped", and startSync refuses an empty tenant id.
  EXPECT_THROW(s->startSync(""), std::invalid_argument);
}

TEST_F(SchedulerFixture, ProgressIsPublishedAndObserversHearOnlyChanges) {
  hold = true;
  std::vector<json> seen;
  s->subscribe([&](const SyncStatus& st) { seen.push_back(st.toJson()); });
  s->startSync("shop-1");
  size_t afterStart = seen.size();
  attempts[0].onProgress({1, 500, true});
  // Identical progress reported twice is published once. Observers hear only changes.
  attempts[0].onProgress({1, 500, true});
  EXPECT_EQ(seen.size(), afterStart + 1);
  EXPECT_EQ(seen.back()["progress"], (json{{"rounds", 1}, {"rows", 500}, {"coldStart", true}}));
  release();
  // Progress is cleared once the cycle ends.
  EXPECT_TRUE(s->status().toJson()["progress"].is_null());
}

TEST_F(SchedulerFixture, ResyncFromZeroRefusedWhileRecordsWaitCountsNoFailure) {
  s->startSync("shop-1");
  AttemptReply refused;
  refused.status = AttemptReply::Status::Refused;
  refused.refusal = "replica still holds 2 unsynced record(s)";
  // A Refused reply to the FromZero cycle carries its refusal text as the outcome's error message
  // and counts no failure.
  script.push_back(refused);
  json error;
  s->resyncFromZero([&](const CycleOutcome& o) { error = o.error; });
  EXPECT_EQ(attempts.back().mode, CycleMode::FromZero);
  EXPECT_EQ(error["message"], "replica still holds 2 unsynced record(s)");
  EXPECT_EQ(s->status().failures, 0);
}

}  // namespace
}  // namespace dravona
