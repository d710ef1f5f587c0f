// End to end against the reference server running as its own process on loopback: two tills
// selling offline, then syncing; faults armed through the server's test hooks; a till process
// killed between enqueue and drain and between the server's acceptance and "synced". After
// recovery every sale is on the server exactly once.
#include <gtest/gtest.h>

#include <set>

#include "core/outbox/drain.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "core/replica/schema.h"
#include "core/sync/pull.h"
#include "server_process.h"

namespace dravona {
namespace {

using testing::Device;
using testing::ServerProcess;
using testing::serviceSale;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet = setSyncLogSink([](const std::string&) {});
    dir = testing::makeSyncTempDir();
  }
  void TearDown() override {
    setSyncLogSink(quiet);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Syncs until the outbox is empty (a few cycles at most).
  static void syncUntilSent(Device& d) {
    for (int i = 0; i < 10 && loadSyncSummary(*d.db).outstanding > 0; ++i) d.sync();
    d.sync();  // a last pull brings everyone's rows
    EXPECT_EQ(loadSyncSummary(*d.db).outstanding, 0);
  }
  // The server's sales, read by a fresh replica of the owner's first device.
  std::vector<json> serverSales(ServerProcess& server, Device& owner) {
    Device fresh;
    fresh.file = dir / ("fresh-" + std::to_string(++freshCount) + ".sqlite");
    fresh.tenantId = owner.tenantId;
    fresh.device = owner.device;
    fresh.tokens->set(*owner.tokens->get());
    fresh.api = testing::curlClient(server.base(), fresh.tokens);
    fresh.open();
    PullAllResult r = pullAll({*fresh.api, fresh.clock}, *fresh.db);
    EXPECT_TRUE(r.drained);
    return fresh.db->all("sales");
  }
  static std::set<std::string> notas(const std::vector<json>& sales) {
    std::set<std::string> out;
    for (const auto& s : sales) out.insert(s["nota"].get<std::string>());
    return out;
  }

  SyncLogSink quiet;
  std::filesystem::path dir;
  int freshCount = 0;
};

TEST_F(EndToEnd, TwoTillsSellTwoHundredEachOfflineAndTheServerHoldsEveryOneOnce) {
  ServerProcess server;
  Device a = Device::registerShop(server, dir / "a.sqlite");
  Device b = Device::login(server, dir / "b.sqlite", a, "Kasir 2");
  ASSERT_NE(a.device["slot"], b.device["slot"]);
  ASSERT_EQ(a.sync().status, AttemptReply::Status::Ok);  // settings with the nota prefix
  ASSERT_EQ(b.sync().status, AttemptReply::Status::Ok);

  server.stop();
  for (int i = 0; i < 200; ++i) {
    enqueueSale({a.clock}, *a.db, serviceSale(1000 + i));
    enqueueSale({b.clock}, *b.db, serviceSale(2000 + i));
  }
  AttemptReply offline = a.sync();
  EXPECT_EQ(offline.status, AttemptReply::Status::Failed);
  EXPECT_EQ(offline.failure.kind, "network");
  EXPECT_EQ(loadSyncSummary(*a.db).pending, 200);

  server.start();
  syncUntilSent(a);
  syncUntilSent(b);
  a.sync();  // a pulls b's sales that arrived after its last pull

  std::vector<json> sales = serverSales(server, a);
  EXPECT_EQ(sales.size(), 400u);
  EXPECT_EQ(notas(sales).size(), 400u);
  for (const PullTable& t : PULL_TABLES) {
    EXPECT_EQ(a.db->all(t.name), b.db->all(t.name)) << t.name;
  }
  EXPECT_EQ(a.db->count("sales"), 400);
}

TEST_F(EndToEnd, ACutConnectionAfterCommitAndA5xxMidDrainLoseAndDoubleNothing) {
  ServerProcess server;
  Device a = Device::registerShop(server, dir / "a.sqlite");
  ASSERT_EQ(a.sync().status, AttemptReply::Status::Ok);
  for (int i = 0; i < 120; ++i) enqueueSale({a.clock}, *a.db, serviceSale(1000 + i));

  // The server commits the first chunk, then the connection drops before the reply.
  server.hook("drop-after-commit", {{"path", "/sync/push"}, {"count", 1}});
  DrainContext ctx{*a.api, a.clock, a.tenantId};
  EXPECT_THROW(drainOutbox(ctx, *a.db), ApiError);
  EXPECT_EQ(loadSyncSummary(*a.db).pending, 120);  // back to pending, no attempt counted
  for (const auto& r : outboxQueue(*a.db)) EXPECT_EQ(r["attempts"], 0);

  // The second chunk of the next drain meets a 503.
  server.hook("fail", {{"path", "/sync/push"}, {"nth", 2}, {"status", 503}});
  try {
    drainOutbox(ctx, *a.db);
    ADD_FAILURE() << "the 503 did not stop the drain";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.kind, ApiErrorKind::Server);
  }
  EXPECT_EQ(loadSyncSummary(*a.db).outstanding, 70);

  DrainResult last = drainOutbox(ctx, *a.db);
  EXPECT_EQ(last.pushed, 70);
  EXPECT_EQ(last.remaining, 0);
  std::vector<json> sales = serverSales(server, a);
  EXPECT_EQ(sales.size(), 120u);
  EXPECT_EQ(notas(sales).size(), 120u);
}

// Runs `work` in a child process that kills itself at the point it names.
void inChild(const std::function<void()>& work) {
  pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to be killed";
  ASSERT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(EndToEnd, ATillKilledBetweenEnqueueAndDrainOrBeforeMarkingSyncedLosesNothing) {
  ServerProcess server;
  Device a = Device::registerShop(server, dir / "a.sqlite");
  ASSERT_EQ(a.sync().status, AttemptReply::Status::Ok);
  a.db.reset();

  // Killed right after ringing up 20 sales, before any drain.
  inChild([&] {
    Device till = a.sibling(server.base());
    till.open();
    for (int i = 0; i < 20; ++i) enqueueSale({till.clock}, *till.db, serviceSale(500 + i));
    ::raise(SIGKILL);
  });
  a.open();
  EXPECT_EQ(a.db->count("sales"), 20);
  EXPECT_EQ(loadSyncSummary(*a.db).pending, 20);
  EXPECT_EQ(getNotaCounter(*a.db), 20);
  a.db.reset();

  // Killed after the server accepted the push, before the records were marked synced.
  inChild([&] {
    Device till = a.sibling(server.base());
    till.open();
    DrainContext ctx{*till.api, till.clock, till.tenantId};
    ctx.faultPoint = [](const char* point) {
      if (std::string(point) == "pushed") ::raise(SIGKILL);
    };
    drainOutbox(ctx, *till.db);
  });
  a.open();
  EXPECT_EQ(loadSyncSummary(*a.db).syncing, 20);  // sent, never marked
  syncUntilSent(a);
  std::vector<json> sales = serverSales(server, a);
  EXPECT_EQ(sales.size(), 20u);
  EXPECT_EQ(notas(sales).size(), 20u);
  EXPECT_EQ(a.db->count("sales"), 20);
}

TEST_F(EndToEnd, ANewGenerationOnTheServerKeepsTheTillsUnsentSales) {
  ServerProcess server;
  Device a = Device::registerShop(server, dir / "a.sqlite");
  ASSERT_EQ(a.sync().status, AttemptReply::Status::Ok);
  EnqueuedSale sent = enqueueSale({a.clock}, *a.db, serviceSale(1000));
  ASSERT_EQ(a.sync().status, AttemptReply::Status::Ok);
  server.hook("bump-epoch", {{"tenantId", a.tenantId}});
  server.stop();
  EnqueuedSale unsent = enqueueSale({a.clock}, *a.db, serviceSale(2000));
  server.start();
  server.hook("fail", {{"path", "/sync/push"}, {"nth", 1}, {"status", 503}});
  // The push meets a 503; the pull finds the new generation, wipes, keeps the unsent sale on
  // screen and tries once more, which pushes it.
  AttemptReply r = a.sync();
  EXPECT_EQ(r.status, AttemptReply::Status::Ok) << r.failure.message;
  EXPECT_EQ(r.pushed, 1);
  EXPECT_TRUE(a.db->get("sales", sent.sale["id"].get<std::string>()));
  EXPECT_TRUE(a.db->get("sales", unsent.sale["id"].get<std::string>()));
  syncUntilSent(a);
  EXPECT_EQ(serverSales(server, a).size(), 2u);
}

}  // namespace
}  // namespace dravona
