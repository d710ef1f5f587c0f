// The telemetry flush schedule on fake timers: the 30 s cadence, 2 s after an error, twenty
// events at once, forced flushes past the back-off, nothing while stopped, offline or signed
// out, and one flush at a time.
#include <deque>

#include "core/prefs/telemetry_flusher.h"
#include "prefs/telemetry_server.h"
#include "replica/replica_fixture.h"
#include "sync/fake_timers.h"

using namespace dravona;
using namespace dravona::testing;

namespace {

// Fixture wiring one TelemetryFlusher to a queue on a fresh device store, an ApiClient whose
// transport is the in-memory TelemetryServer, and fake timers on the shared FakeClock. Because
// `post` runs its function inline and `runAsync` does too unless holdWorkers is set, every flush
// and its post finish inside the timers->advance or queue call that triggered it.
class Flusher : public TempDataDir {
 protected:
  void SetUp() override {
    TempDataDir::SetUp();
    device = std::make_unique<DeviceStore>(dataDir / "data");
    queue = std::make_unique<TelemetryQueue>(*device, clock);
    // The flusher starts signed in with this token; the blocking cases clear or replace it, and
    // the loop sets it back.
    tokens->set("a.b.c");
    auto api =
        std::make_shared<ApiClient>(ApiConfig{.baseUrl = "http://127.0.0.1:6005"}, server, tokens);
    flusher = std::make_shared<TelemetryFlusher>(TelemetryFlusherDeps{
        .queue = *queue,
        .api = api,
        .clock = clock,
        .timers = timers,
        .post = [](std::function<void()> fn) { fn(); },
        .runAsync =
            [this](std::function<void()> job) {
              // With holdWorkers set, flush jobs are parked in `held` in arrival order, so a test
              // can count how many were started and run them one at a time.
              if (holdWorkers) {
                held.push_back(std::move(job));
              } else {
                job();
              }
            },
    });
    // Subscribing to the queue is what lets queueError and queueEvent trigger flushes by
    // themselves, without a timer firing.
    flusher->listenToQueue();
    flusher->start();
  }
  void queueEvents(int n) {
    for (int i = 0; i < n; ++i) queue->queueEvent("sale.created");
  }
  // Counts every request body the fake server received, refused ones included, since it records
  // the body before picking a status.
  size_t posts() const { return server->bodies.size(); }

  FakeClock clock{1'787'000'000'000};
  std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>(clock);
  std::shared_ptr<TelemetryServer> server = std::make_shared<TelemetryServer>();
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  std::unique_ptr<DeviceStore> device;
  std::unique_ptr<TelemetryQueue> queue;
  std::shared_ptr<TelemetryFlusher> flusher;
  bool holdWorkers = false;
  std::deque<std::function<void()>> held;
};

}  // namespace

TEST_F(Flusher, FlushesEveryThirtySecondsWhileStarted) {
  queueEvents(1);
  // One millisecond short of the cadence nothing posts; the next millisecond fires the first
  // periodic flush, which empties the queue.
  timers->advance(TELEMETRY_FLUSH_EVERY_MS - 1);
  EXPECT_EQ(posts(), 0u);
  timers->advance(1);
  ASSERT_EQ(posts(), 1u);
  EXPECT_EQ(server->bodies[0]["events"].size(), 1u);
  EXPECT_TRUE(queue->pending()["events"].empty());

  queueEvents(2);
  timers->advance(TELEMETRY_FLUSH_EVERY_MS);
  EXPECT_EQ(posts(), 2u);
  timers->advance(3 * TELEMETRY_FLUSH_EVERY_MS);  // an empty queue posts nothing
  EXPECT_EQ(posts(), 2u);

  // After stop no timer is left pending and events only accumulate; start re-arms the cadence, so
  // one period later the waiting event posts.
  flusher->stop();
  queueEvents(1);
  timers->advance(3 * TELEMETRY_FLUSH_EVERY_MS);
  EXPECT_EQ(posts(), 2u);
  EXPECT_EQ(timers->pending(), 0u);
  flusher->start();
  timers->advance(TELEMETRY_FLUSH_EVERY_MS);
  EXPECT_EQ(posts(), 3u);
}

TEST_F(Flusher, AnErrorFlushesTwoSecondsLaterAndALaterErrorDoesNotPostponeIt) {
  queue->queueError("gagal mencetak");
  // The second error arrives 1000 ms into the error window. The next advance stops 1 ms before the
  // first error's deadline, and one more ms posts both errors in one body, so the second error did
  // not restart the delay.
  timers->advance(1000);
  queue->queueError("gagal lagi");
  timers->advance(TELEMETRY_ERROR_FLUSH_MS - 1000 - 1);
  EXPECT_EQ(posts(), 0u);
  timers->advance(1);
  ASSERT_EQ(posts(), 1u);
  EXPECT_EQ(server->bodies[0]["errors"].size(), 2u);
}

TEST_F(Flusher, TwentyWaitingEventsFlushAtOnce) {
  // One event under TELEMETRY_EVENTS_SOON posts nothing; the event that reaches the threshold
  // flushes inside queueEvent without any time passing.
  queueEvents(TELEMETRY_EVENTS_SOON - 1);
  EXPECT_EQ(posts(), 0u);
  queueEvents(1);
  ASSERT_EQ(posts(), 1u);
  EXPECT_EQ(server->bodies[0]["events"].size(), TELEMETRY_EVENTS_SOON);
}

TEST_F(Flusher, ComingOnlineOrAHiddenWindowForcesAFlushPastTheBackOff) {
  // Two refusals are queued: the first answers the error flush and the second the forced flush on
  // coming online, and that second refusal doubles the back-off.
  server->answer(503);
  server->answer(503);
  queue->queueError("gagal");
  timers->advance(TELEMETRY_ERROR_FLUSH_MS);
  ASSERT_EQ(posts(), 1u);  // refused: backing off 30 s
  flusher->setOnline(false);
  queueEvents(TELEMETRY_EVENTS_SOON);
  EXPECT_EQ(posts(), 1u);  // offline: nothing
  flusher->setOnline(true);
  ASSERT_EQ(posts(), 2u);  // back online: at once, back-off or not
  EXPECT_EQ(server->bodies[1]["events"].size(), TELEMETRY_EVENTS_SOON);
  EXPECT_EQ(queue->backoffMs(), 2 * TELEMETRY_BACKOFF_MS);

  queue->queueError("gagal");
  timers->advance(TELEMETRY_ERROR_FLUSH_MS);
  EXPECT_EQ(posts(), 2u);  // the back-off holds an ordinary flush
  // A hidden page forces a flush despite the back-off; the reply queue is empty by now, so the
  // server answers 200 and the errors are cleared.
  flusher->pageHidden();
  EXPECT_EQ(posts(), 3u);
  EXPECT_TRUE(queue->pending()["errors"].empty());
}

TEST_F(Flusher, NothingPostsWhileStoppedOfflineSignedOutOrLookingOnly) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"stopped", [&] { flusher->stop(); }},
      {"offline", [&] { flusher->setOnline(false); }},
      {"no token", [&] { tokens->clear(); }},
      // a look-only token: {"ro": true} as its middle part
      {"look-only", [&] { tokens->set("x.eyJybyI6dHJ1ZX0.y"); }},
  };
  for (const Case& c : cases) {
    // Each case applies one blocker and then tries every trigger: an error, a threshold's worth of
    // events, a hidden page and two full periods.
    c.arrange();
    queue->queueError("gagal");
    queueEvents(TELEMETRY_EVENTS_SOON);
    flusher->pageHidden();
    timers->advance(2 * TELEMETRY_FLUSH_EVERY_MS);
    EXPECT_EQ(posts(), 0u) << c.name;
    // Back to signed in and online for the next case.
    flusher->start();
    flusher->setOnline(true);
    tokens->set("a.b.c");
    timers->advance(TELEMETRY_FLUSH_EVERY_MS);
    server->bodies.clear();
  }
}

TEST_F(Flusher, RunsOneFlushAtATimeAndFollowsWithOne) {
  holdWorkers = true;
  server->answer(503);
  // Reaching the event threshold starts one flush job, which stays parked in held.
  queueEvents(TELEMETRY_EVENTS_SOON);
  ASSERT_EQ(held.size(), 1u);
  queue->queueError("gagal");
  flusher->pageHidden();
  timers->advance(TELEMETRY_FLUSH_EVERY_MS);
  EXPECT_EQ(held.size(), 1u);  // asked three times while one runs

  auto run = [&] {
    auto job = std::move(held.front());
    held.pop_front();
    job();
  };
  // The first parked job posts and receives the queued 503.
  run();                       // refused: backing off
  ASSERT_EQ(held.size(), 1u);  // one follow-up for all the asks, forced by the hidden window
  // The follow-up gets the default 200 because the reply queue is empty, so two bodies were posted
  // in all and the error is gone from the queue.
  run();
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(posts(), 2u);
  EXPECT_TRUE(queue->pending()["errors"].empty());
}
