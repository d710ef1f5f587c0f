// The reports' backfill requests on a fake clock: one attempt per key, the pause after a
// failure with its wake-up, a success clearing the failure, and the change counter.
#include "core/sync/sales_backfill.h"

#include <gtest/gtest.h>

#include "core/platform/sync_log.h"
#include "core/sync/pull.h"
#include "fake_timers.h"

namespace dravona {
namespace {

using testing::FakeTimers;

const std::string SHOP = "toko-a";

// Requests whose attempts wait until the test ends them.
struct BackfillFixture : ::testing::Test {
  FakeClock clock{1'790'000'000'000};
  FakeTimers timers{clock};
  std::vector<std::string> started;  // "shop|from" per attempt
  std::vector<SalesBackfillRequests::Done> open;
  std::vector<std::string> bumpedShops;
  std::vector<std::string> log;
  SyncLogSink previous;
  SalesBackfillRequests requests{
      [this](const std::string& shop, const std::string& from, SalesBackfillRequests::Done done) {
        started.push_back(SalesBackfillRequests::keyOf(shop, from));
        open.push_back(std::move(done));
      },
      timers, clock};

  void SetUp() override {
    previous = setSyncLogSink([this](const std::string& l) { log.push_back(l); });
    requests.subscribe([this](const std::string& shop) { bumpedShops.push_back(shop); });
  }
  void TearDown() override { setSyncLogSink(previous); }

  void succeed(size_t attempt) { open.at(attempt)(nullptr); }
  void fail(size_t attempt) {
    open.at(attempt)(std::make_exception_ptr(std::runtime_error("Tidak dapat menghubungi server")));
  }
};

TEST_F(BackfillFixture, OneAttemptRunsPerKeyAndEveryStartAndEndMovesTheCounter) {
  requests.request(SHOP, "2025-01-01");
  requests.request(SHOP, "2025-01-01");  // already running: nothing
  requests.request(SHOP, "all");         // another start is another key
  requests.request("toko-b", "2025-01-01");
  EXPECT_EQ(started,
            (std::vector<std::string>{"toko-a|2025-01-01", "toko-a|all", "toko-b|2025-01-01"}));
  EXPECT_EQ(requests.counter(), 3);
  EXPECT_EQ(requests.stateOf(SHOP), (json{{"tenantId", SHOP},
                                          {"counter", 3},
                                          {"running", {"toko-a|2025-01-01", "toko-a|all"}},
                                          {"failed", json::array()}}));

  succeed(0);
  EXPECT_EQ(requests.counter(), 4);
  EXPECT_FALSE(requests.running("toko-a|2025-01-01"));
  requests.request(SHOP, "2025-01-01");  // done: a new request runs again
  EXPECT_EQ(started.size(), 4u);
  EXPECT_EQ(requests.counter(), 5);
  EXPECT_EQ(bumpedShops, (std::vector<std::string>{SHOP, SHOP, "toko-b", SHOP, SHOP}));
  EXPECT_TRUE(log.empty());
}

TEST_F(BackfillFixture, AFailurePausesTheKeyAndAWakeUpAsksAgainWhenThePauseEnds) {
  requests.request(SHOP, "all");
  fail(0);
  EXPECT_EQ(requests.counter(), 2);
  EXPECT_TRUE(requests.failed("toko-a|all"));
  EXPECT_EQ(requests.stateOf(SHOP)["failed"], json::array({"toko-a|all"}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("[laporan/window] backfill failed", 0), 0u) << log[0];

  timers.advance(10'000);
  requests.request(SHOP, "all");  // inside the pause: only a wake-up for its end
  timers.advance(5'000);
  requests.request(SHOP, "all");  // the wake-up is already set
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(requests.counter(), 2);
  EXPECT_EQ(timers.pending(), 1u);
  EXPECT_EQ(timers.nextDelay(), BACKFILL_RETRY_MS - 15'000);

  requests.request(SHOP, "2025-01-01");  // another key is not paused
  EXPECT_EQ(started.size(), 2u);

  timers.advance(BACKFILL_RETRY_MS - 15'000 - 1);
  EXPECT_EQ(started.size(), 2u);
  timers.advance(1);  // the pause is over: the wake-up asks again
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[2], "toko-a|all");
  EXPECT_FALSE(requests.failed("toko-a|all"));  // running now

  succeed(2);
  EXPECT_FALSE(requests.failed("toko-a|all"));
  requests.request(SHOP, "all");  // a success leaves no pause behind
  EXPECT_EQ(started.size(), 4u);
}

TEST_F(BackfillFixture, ARequestAfterThePauseRunsAtOnceWithoutAWakeUp) {
  requests.request(SHOP, "2025-03-01");
  fail(0);
  timers.advance(BACKFILL_RETRY_MS);
  requests.request(SHOP, "2025-03-01");
  EXPECT_EQ(started.size(), 2u);
  EXPECT_EQ(timers.pending(), 0u);
  fail(1);  // a second failure starts a new pause
  timers.advance(1'000);
  requests.request(SHOP, "2025-03-01");
  EXPECT_EQ(started.size(), 2u);
  EXPECT_EQ(timers.nextDelay(), BACKFILL_RETRY_MS - 1'000);
}

}  // namespace
}  // namespace dravona
