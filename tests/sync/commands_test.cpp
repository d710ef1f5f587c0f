// The sync commands through the bridge, with the session signed up against the reference
// server: a sale rung up over the bridge reaches the server, the status and outbox events
// flow to the UI, and the queue answers in the user's words.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/bridge/context.h"
#include "core/replica/replica_service.h"
#include "core/sync/sales_backfill.h"
#include "core/sync/sync_log.h"
#include "server_process.h"

namespace dravona {
namespace {

TEST(SyncCommands, ASaleRungUpOverTheBridgeReachesTheServer) {
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  testing::ServerProcess server;
  ::setenv("DRAVONA_API_BASE", server.base().c_str(), 1);
  auto dir = testing::makeSyncTempDir();
  {
    CoreLoop loop;
    WorkerPool workers(2);
    Bridge bridge(loop);
    AppContext ctx{dir, "cli", loop, workers, bridge, systemClock()};
    registerAllCommands(ctx);
    std::mutex mu;
    std::vector<std::string> events;
    bridge.subscribe([&](const std::string& e, const json&) {
      std::lock_guard lock(mu);
      events.push_back(e);
    });

    BridgeResult up = bridge.invokeBlocking("sign_up", {{"name", "Pemilik"},
                                                        {"email", "kasir@contoh.id"},
                                                        {"password", "rahasia-123"},
                                                        {"tokoName", "Toko Maju"},
                                                        {"phone", "0812"},
                                                        {"deviceName", "Kasir 1"}});
    ASSERT_TRUE(up.ok) << up.error.dump();
    BridgeResult first = bridge.invokeBlocking("sync_now", json::object());
    ASSERT_TRUE(first.ok) << first.error.dump();
    EXPECT_EQ(first.value["status"], "ok") << first.value.dump();

    BridgeResult sale =
        bridge.invokeBlocking("outbox_enqueue_sale", {{"sale", testing::serviceSale(15000)}});
    ASSERT_TRUE(sale.ok) << sale.error.dump();
    EXPECT_NE(sale.value["nota"].get<std::string>().find("-00001"), std::string::npos);
    BridgeResult again = bridge.invokeBlocking("sync_now", json::object());
    EXPECT_EQ(again.value["status"], "ok");
    BridgeResult summary = bridge.invokeBlocking("sync_summary", json::object());
    ASSERT_TRUE(summary.ok) << summary.error.dump();
    if (summary.value["summary"]["outstanding"] != 0) {
      bridge.invokeBlocking("sync_now", json::object());
      summary = bridge.invokeBlocking("sync_summary", json::object());
    }
    EXPECT_EQ(summary.value["summary"]["outstanding"], 0);
    EXPECT_EQ(summary.value["counter"]["show"], false);

    BridgeResult status = bridge.invokeBlocking("sync_status", json::object());
    EXPECT_EQ(status.value["running"], true);
    EXPECT_TRUE(status.value["error"].is_null());
    EXPECT_TRUE(status.value["lastSyncedAt"].is_string());

    BridgeResult discard = bridge.invokeBlocking("sync_discard", {{"recordId", "tidak-ada"}});
    EXPECT_FALSE(discard.ok);
    EXPECT_EQ(discard.error["message"], "Tidak bisa menghapus dari antrean");
    BridgeResult bad =
        bridge.invokeBlocking("outbox_enqueue_customer", {{"customer", {{"name", " "}}}});
    EXPECT_EQ(bad.error["message"], "Nama pelanggan wajib diisi");
    BridgeResult queue = bridge.invokeBlocking("sync_queue", json::object());
    EXPECT_EQ(queue.value["title"], "Antrean sinkron");
    EXPECT_EQ(queue.value["canDiscard"], true);

    {
      std::lock_guard lock(mu);
      EXPECT_NE(std::find(events.begin(), events.end(), "sync_status"), events.end());
      EXPECT_NE(std::find(events.begin(), events.end(), "sync_outbox"), events.end());
    }
    bridge.invokeBlocking("sign_out", json::object());
    loop.stop();
  }
  ::unsetenv("DRAVONA_API_BASE");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  setSyncLogSink(quiet);
}

// Every event the bridge emits, with a wait for the first one that matches.
struct EventLog {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, json>> events;
  void add(const std::string& e, const json& p) {
    std::lock_guard lock(mu);
    events.emplace_back(e, p);
    cv.notify_all();
  }
  std::optional<json> waitFor(const std::string& name, std::function<bool(const json&)> match) {
    std::unique_lock lock(mu);
    std::optional<json> found;
    cv.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& [e, p] : events) {
        if (e == name && match(p)) found = p;
      }
      return found.has_value();
    });
    return found;
  }
};

TEST(SyncCommands, AnOfflineSaleReachingTheServerLaterRaisesTheRecoveryEventAndItsUsageEvents) {
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  testing::ServerProcess server;
  ::setenv("DRAVONA_API_BASE", server.base().c_str(), 1);
  auto dir = testing::makeSyncTempDir();
  {
    CoreLoop loop;
    WorkerPool workers(2);
    Bridge bridge(loop);
    FakeClock clock(systemClock().nowMs());
    AppContext ctx{dir, "cli", loop, workers, bridge, clock};
    registerAllCommands(ctx);
    EventLog log;
    bridge.subscribe([&](const std::string& e, const json& p) { log.add(e, p); });

    BridgeResult up = bridge.invokeBlocking("sign_up", {{"name", "Pemilik"},
                                                        {"email", "pulih@contoh.id"},
                                                        {"password", "rahasia-123"},
                                                        {"tokoName", "Toko Pulih"},
                                                        {"phone", "0812"},
                                                        {"deviceName", "Kasir 1"}});
    ASSERT_TRUE(up.ok) << up.error.dump();
    std::string shop = up.value["session"]["session"]["tenantId"];
    ASSERT_EQ(bridge.invokeBlocking("sync_now", json::object()).value["status"], "ok");

    server.stop();  // the sale waits in the outbox while the server is gone
    BridgeResult sale =
        bridge.invokeBlocking("outbox_enqueue_sale", {{"sale", testing::serviceSale(15000)}});
    ASSERT_TRUE(sale.ok) << sale.error.dump();
    clock.advance(2 * 60'000);
    server.start();
    // (A cycle still failing against the stopped server may answer the first call.)
    for (int i = 0; i < 3; ++i) {
      if (bridge.invokeBlocking("sync_now", json::object()).value["pushed"] == 1) break;
    }

    auto recovered = log.waitFor("sync_recovered", [](const json&) { return true; });
    ASSERT_TRUE(recovered);
    EXPECT_EQ(*recovered,
              (json{{"tenantId", shop}, {"count", 1}, {"text", "1 transaksi tersinkron"}}));

    std::vector<std::string> names;
    json pending = replicaService(ctx).telemetry.pending();
    for (const json& e : pending["events"]) names.push_back(e["name"]);
    EXPECT_NE(std::find(names.begin(), names.end(), "sale.created"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "outbox.drained"), names.end());

    // The reports' backfill request answers at once; the change events follow.
    BridgeResult bad = bridge.invokeBlocking("sales_backfill_request", {{"from", "kemarin"}});
    EXPECT_EQ(bad.error["message"], "Tanggal awal tidak valid.");
    BridgeResult asked = bridge.invokeBlocking("sales_backfill_request", {{"from", "all"}});
    ASSERT_TRUE(asked.ok) << asked.error.dump();
    EXPECT_EQ(asked.value["running"], json::array({shop + "|all"}));
    auto ended =
        log.waitFor(SALES_BACKFILL_EVENT, [](const json& p) { return p["running"].empty(); });
    ASSERT_TRUE(ended);
    BridgeResult state = bridge.invokeBlocking("sales_backfill_state", json::object());
    EXPECT_EQ(state.value, (json{{"tenantId", shop},
                                 {"counter", 2},
                                 {"running", json::array()},
                                 {"failed", json::array()}}));

    bridge.invokeBlocking("sign_out", json::object());
    loop.stop();
  }
  ::unsetenv("DRAVONA_API_BASE");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  setSyncLogSink(quiet);
}

}  // namespace
}  // namespace dravona
