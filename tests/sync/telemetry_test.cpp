// Usage events of the till's sales and of drains against the reference server land in the
// device's telemetry queue: a sale taken and an order left, a drain with an accepted and a
// rejected record, and a record that becomes stuck.
#include <gtest/gtest.h>

#include "core/outbox/drain.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "core/prefs/telemetry.h"
#include "server_process.h"

namespace dravona {
namespace {

using testing::Device;
using testing::ServerProcess;

// The queued events without their generated id and time.
json eventsOf(const TelemetryQueue& queue) {
  json out = json::array();
  json pending = queue.pending();
  for (json e : pending["events"]) {
    e.erase("eventUid");
    e.erase("at");
    out.push_back(e);
  }
  return out;
}

TEST(Telemetry, SalesAndDrainsAgainstTheServerQueueTheirEvents) {
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  auto dir = testing::makeSyncTempDir();
  {
    ServerProcess server;
    Device till = Device::registerShop(server, dir / "till.sqlite");
    ASSERT_EQ(till.sync().status, AttemptReply::Status::Ok);  // the shop's settings arrive
    DeviceStore store(dir);
    TelemetryQueue queue(store, till.clock);
    TelemetrySink sink = [&queue](const std::string& name, const json& d) {
      queue.queueEvent(name, d);
    };
    OutboxContext octx{till.clock, {}, sink};

    enqueueSale(octx, *till.db, testing::serviceSale(15000));  // paid in cash, handed over
    json order = {
        {"items",
         {{{"itemId", nullptr}, {"name", "Jahit kemeja"}, {"qty", 1}, {"price", 40000}},
          {{"itemId", nullptr}, {"name", "Pasang kancing"}, {"qty", 2}, {"price", 500}}}}};
    enqueueSale(octx, *till.db, order);  // nothing paid yet, collected later
    enqueueSalePayment(octx, *till.db, "0190a5d0-0000-7000-8000-0000000000ff",
                       {{"amount", 1000}, {"method", "CASH"}});  // a nota the server never saw

    DrainContext dctx = drainContextOf(till.env(), till.tenantId);
    dctx.device.telemetry = sink;
    DrainResult first = drainOutbox(dctx, *till.db);
    EXPECT_EQ(first.pushed, 2);
    EXPECT_EQ(first.rejected, 1);

    // A customer that already failed four times fails once more and becomes stuck.
    json customer = enqueueCustomer(octx, *till.db, {{"name", "Bu Sari"}});
    till.db->write([&] {
      json r = *till.db->outboxGet(customer["seq"].get<int64_t>());
      r["attempts"] = 4;
      till.db->outboxPut(r);
    });
    server.hook("fail", {{"path", "/sync/push"}, {"nth", 1}, {"status", 400}});
    DrainResult second = drainOutbox(dctx, *till.db);
    EXPECT_EQ(second.stuck, 1);

    json expected = {
        {{"name", "sale.created"}, {"method", "CASH"}, {"lines", 1}, {"handover", "DIAMBIL"}},
        {{"name", "sale.created"}, {"method", "NONE"}, {"lines", 2}, {"handover", "PESANAN"}},
        {{"name", "sync.rejected"}, {"kind", "sale.payment.create"}, {"reason", "sale_not_found"}},
        {{"name", "outbox.drained"}, {"pushed", 2}, {"rejected", 1}, {"failed", 0}, {"batches", 1}},
        {{"name", "outbox.drained"}, {"pushed", 0}, {"rejected", 0}, {"failed", 1}, {"batches", 1}},
        {{"name", "sync.stuck"}, {"count", 1}},
    };
    EXPECT_EQ(eventsOf(queue), expected);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  setSyncLogSink(quiet);
}

TEST(Telemetry, AFailingQueueNeverFailsTheSaleItReportsOn) {
  auto dir = testing::makeSyncTempDir();
  {
    auto db = ReplicaDB::open(dir / "replica.sqlite", "dravona-replica-" + testing::SHOP);
    setTenantPin(*db, testing::SHOP);
    setDeviceCredential(*db, {"dev-2", "rahasia", 2, "Kasir 2"});
    db->put("tenantSettings", {{"tenantId", testing::SHOP}, {"notaPrefix", "SR"}});
    FakeClock clock{1'796'000'000'000};
    OutboxContext octx{
        clock, {}, [](const std::string&, const json&) { throw std::runtime_error("disk full"); }};
    EnqueuedSale s = enqueueSale(octx, *db, testing::serviceSale(5000));
    EXPECT_FALSE(s.nota.empty());
    EXPECT_EQ(countOutstanding(*db), 1);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace dravona
