// The sync commands through the bridge, with the session signed up against the reference
// server: a sale rung up over the bridge reaches the server, the status and outbox events
// flow to the UI, and the queue answers in the user's words.
#include <gtest/gtest.h>

#include <chrono>

#include "bridge/bridge_events.h"
#include "core/platform/sync_log.h"
#include "core/sync/sales_backfill.h"
#include "program.h"
#include "server_process.h"

namespace dravona {
namespace {

// A program with its own data folder, signed up to a new shop of the reference server and
// driven through its bridge; every event it emits is logged.
struct SignedUpProgram {
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  testing::ServerProcess server;
  std::filesystem::path dir = testing::makeSyncTempDir();
  testing::Program program;
  testing::BridgeEvents log;
  BridgeResult signedUp;

  SignedUpProgram(const Clock& clock, const std::string& email)
      : program(dir, server.base(), clock) {
    program.bridge->subscribe(log.recorder());
    signedUp = call("sign_up", {{"name", "Pemilik"},
                                {"email", email},
                                {"password", "rahasia-123"},
                                {"tokoName", "Toko Maju"},
                                {"phone", "0812"},
                                {"deviceName", "Kasir 1"}});
  }
  ~SignedUpProgram() {
    call("sign_out", json::object());
    program.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    setSyncLogSink(quiet);
  }
  BridgeResult call(const std::string& command, const json& args = json::object()) {
    return program.call(command, args);
  }
  bool emitted(const std::string& name) { return log.emitted(name); }
};

TEST(SyncCommands, ASaleRungUpOverTheBridgeReachesTheServer) {
  SignedUpProgram app(systemClock(), "kasir@contoh.id");
  ASSERT_TRUE(app.signedUp.ok) << app.signedUp.error.dump();
  BridgeResult first = app.call("sync_now");
  ASSERT_TRUE(first.ok) << first.error.dump();
  EXPECT_EQ(first.value["status"], "ok") << first.value.dump();

  BridgeResult sale = app.call("outbox_enqueue_sale", {{"sale", testing::serviceSale(15000)}});
  ASSERT_TRUE(sale.ok) << sale.error.dump();
  EXPECT_NE(sale.value["nota"].get<std::string>().find("-00001"), std::string::npos);
  BridgeResult again = app.call("sync_now");
  EXPECT_EQ(again.value["status"], "ok");
  BridgeResult summary = app.call("sync_summary");
  ASSERT_TRUE(summary.ok) << summary.error.dump();
  if (summary.value["summary"]["outstanding"] != 0) {
    app.call("sync_now");
    summary = app.call("sync_summary");
  }
  EXPECT_EQ(summary.value["summary"]["outstanding"], 0);
  EXPECT_EQ(summary.value["counter"]["show"], false);

  BridgeResult status = app.call("sync_status");
  EXPECT_EQ(status.value["running"], true);
  EXPECT_TRUE(status.value["error"].is_null());
  EXPECT_TRUE(status.value["lastSyncedAt"].is_string());

  BridgeResult discard = app.call("sync_discard", {{"recordId", "tidak-ada"}});
  EXPECT_FALSE(discard.ok);
  EXPECT_EQ(discard.error["message"], "Tidak bisa menghapus dari antrean");
  BridgeResult bad = app.call("outbox_enqueue_customer", {{"customer", {{"name", " "}}}});
  EXPECT_EQ(bad.error["message"], "Nama pelanggan wajib diisi");
  BridgeResult queue = app.call("sync_queue");
  EXPECT_EQ(queue.value["title"], "Antrean sinkron");
  EXPECT_EQ(queue.value["canDiscard"], true);

  EXPECT_TRUE(app.emitted("sync_status"));
  EXPECT_TRUE(app.emitted("sync_outbox"));
}

TEST(SyncCommands, AnOfflineSaleReachingTheServerLaterRaisesTheRecoveryEventAndItsUsageEvents) {
  FakeClock clock(systemClock().nowMs());
  SignedUpProgram app(clock, "pulih@contoh.id");
  ASSERT_TRUE(app.signedUp.ok) << app.signedUp.error.dump();
  std::string shop = app.signedUp.value["session"]["session"]["tenantId"];
  ASSERT_EQ(app.call("sync_now").value["status"], "ok");

  app.server.stop();  // the sale waits in the outbox while the server is gone
  BridgeResult sale = app.call("outbox_enqueue_sale", {{"sale", testing::serviceSale(15000)}});
  ASSERT_TRUE(sale.ok) << sale.error.dump();
  clock.advance(2 * 60'000);
  app.server.start();
  // (A cycle still failing against the stopped server may answer the first call.)
  for (int i = 0; i < 3; ++i) {
    if (app.call("sync_now").value["pushed"] == 1) break;
  }

  auto recovered = app.log.waitFor("sync_recovered", [](const json&) { return true; });
  ASSERT_TRUE(recovered);
  EXPECT_EQ(*recovered,
            (json{{"tenantId", shop}, {"count", 1}, {"text", "1 transaksi tersinkron"}}));

  std::vector<std::string> names;
  json pending = app.program.app->services.telemetry.pending();
  for (const json& e : pending["events"]) names.push_back(e["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "sale.created"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "outbox.drained"), names.end());

  // The reports' backfill request answers at once; the change events follow.
  BridgeResult bad = app.call("sales_backfill_request", {{"from", "kemarin"}});
  EXPECT_EQ(bad.error["message"], "Tanggal awal tidak valid.");
  BridgeResult asked = app.call("sales_backfill_request", {{"from", "all"}});
  ASSERT_TRUE(asked.ok) << asked.error.dump();
  EXPECT_EQ(asked.value["running"], json::array({shop + "|all"}));
  auto ended =
      app.log.waitFor(SALES_BACKFILL_EVENT, [](const json& p) { return p["running"].empty(); });
  ASSERT_TRUE(ended);
  BridgeResult state = app.call("sales_backfill_state");
  EXPECT_EQ(state.value, (json{{"tenantId", shop},
                               {"counter", 2},
                               {"running", json::array()},
                               {"failed", json::array()}}));
}

}  // namespace
}  // namespace dravona
