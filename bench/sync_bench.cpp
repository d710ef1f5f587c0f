// Sync engine benchmarks on a real replica file:
//  - a cold-start pull of a shop with 1 000 000 rows (a year of a busy shop), served in pages
//    of 5 000 rows by an in-process page source behind the HTTP transport, reporting rows per
//    second and the peak resident memory of the pull;
//  - a drain of 10 000 queued sales to a push endpoint that accepts everything, reporting
//    events per second.
// Run: ./build/bench/sync_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "core/api/client.h"
#include "core/domain/ids.h"
#include "core/outbox/drain.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "core/prefs/meta_store.h"
#include "core/replica/replica_db.h"
#include "core/sync/pull.h"

namespace dravona {
namespace {

// The shop id is used both as the tenant pin and in the replica's key name.
const std::string SHOP = "0190a5d0-0000-7000-8000-00000000000a";

using bench::peakRssKb;
using bench::resetPeakRss;

std::filesystem::path tempDir() { return bench::benchTempDir("syncbench"); }

// Serves a year of a busy shop: pages of `pageRows` rows spread over the big tables, with the
// shapes the server sends.
class ShopPages final : public HttpTransport {
 public:
  // served_ carries progress from one send call to the next, so each call returns the next page
  // regardless of the request.
  ShopPages(int64_t totalRows, int64_t pageRows) : total_(totalRows), page_(pageRows) {}

  HttpResponse send(const HttpRequest&) override {
    json tables = json::object();
    // With 1 000 000 rows and pages of 5 000, this gives 200 full pages; the last one sets hasMore
    // false.
    int64_t n = std::min(page_, total_ - served_);
    json movements = json::array(), sales = json::array(), items = json::array();
    for (int64_t i = 0; i < n; ++i) {
      int64_t k = served_ + i;
      // A fresh id for every row keeps rows from ever overwriting one another in the replica.
      std::string id = newId();
      // k mod 10 splits each page 3:1:6 across sales, items and stock movements: a 5000-row page
      // holds 1500 sales, 500 items and 3000 movements.
      switch (k % 10) {
        case 0:
        case 1:
        case 2:
          sales.push_back(saleRow(id, k));
          break;
        case 3:
          items.push_back({{"id", id},
                           {"kind", "BARANG"},
                           {"name", "Barang " + std::to_string(k)},
                           {"code", "B" + std::to_string(k)},
                           {"brandId", nullptr},
                           {"reorderPoint", 5},
                           {"updatedAt", "2026-01-01T00:00:00.000Z"},
                           {"deletedAt", nullptr}});
          break;
        default:
          movements.push_back({{"id", id},
                               {"itemId", "item-" + std::to_string(k % 5000)},
                               {"type", "PENJUALAN"},
                               {"delta", -1},
                               {"unitCost", 4200},
                               {"layerId", "layer-" + std::to_string(k % 9000)},
                               {"saleItemId", "line-" + std::to_string(k)},
                               {"occurredAt", "2026-03-04T05:06:07.000Z"}});
      }
    }
    served_ += n;
    // Every table gets the same cursor, "c" followed by the rows served so far; after the first
    // page it is "c5000".
    std::string cursor = "c" + std::to_string(served_);
    tables["sales"] = {{"rows", sales}, {"cursor", cursor}};
    tables["items"] = {{"rows", items}, {"cursor", cursor}};
    tables["stockMovements"] = {{"rows", movements}, {"cursor", cursor}};
    json body = {{"tables", tables},
                 {"hasMore", served_ < total_},
                 {"serverTime", "2026-12-01T00:00:00.000Z"},
                 {"costVisible", true}};
    HttpResponse r;
    r.replied = true;
    r.status = 200;
    r.body = body.dump();
    return r;
  }

 private:
  // Each sale row carries one line and one payment, and its line id is derived from k.
  static json saleRow(const std::string& id, int64_t k) {
    return {{"id", id},
            {"nota", "SR-1-" + std::to_string(k)},
            {"customerId", nullptr},
            {"cashierId", "user-1"},
            {"items",
             {{{"id", "line-" + std::to_string(k)},
               {"itemId", "item-" + std::to_string(k % 5000)},
               {"unitId", "unit-" + std::to_string(k % 5000)},
               {"qty", 2},
               {"price", 12500},
               {"discount", 0},
               {"memo", nullptr}}}},
            {"payments",
             {{{"id", "pay-" + std::to_string(k)},
               {"kind", "PAYMENT"},
               {"amount", 25000},
               {"method", "CASH"},
               {"payDate", "2026-03-04"},
               {"occurredAt", "2026-03-04T05:06:07.000Z"}}}},
            {"discount", 0},
            {"orderDate", "2026-03-04"},
            {"pickedUpDate", "2026-03-04"},
            {"occurredAt", "2026-03-04T05:06:07.000Z"},
            {"updatedAt", "2026-03-04T05:06:07.000Z"},
            {"deletedAt", nullptr}};
  }
  int64_t total_, page_, served_ = 0;
};

// Accepts every event of every push.
class AcceptAll final : public HttpTransport {
 public:
  HttpResponse send(const HttpRequest& req) override {
    // Reads the request body and answers accepted for every event id in it, in the order received.
    json body = json::parse(*req.body);
    json results = json::array();
    for (const auto& e : body["events"])
      results.push_back({{"id", e["id"]}, {"status", "accepted"}});
    HttpResponse r;
    r.replied = true;
    r.status = 200;
    r.body = json{{"results", results}}.dump();
    return r;
  }
};

// Builds an ApiClient whose token store already holds a token; the transport passed in decides
// every reply.
std::shared_ptr<ApiClient> clientWith(std::shared_ptr<HttpTransport> t) {
  auto tokens = std::make_shared<MemoryTokenStore>();
  tokens->set("token");
  return std::make_shared<ApiClient>(ApiConfig{"http://127.0.0.1:9", "desktop-linux", "0.2.32"}, t,
                                     tokens);
}

void BM_ColdStartPull(benchmark::State& state) {
  // A no-op log sink keeps sync logging out of the timed section.
  setSyncLogSink([](const std::string&) {});
  const int64_t rows = state.range(0);
  int64_t written = 0, peakKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = tempDir();
    auto db = ReplicaDB::open(dir / "replica.sqlite", "dravona-replica-" + SHOP);
    setTenantPin(*db, SHOP);
    auto api = clientWith(std::make_shared<ShopPages>(rows, 5000));
    // A fixed clock, so time-dependent values are the same on every run.
    FakeClock clock(1'796'000'000'000);
    // The peak is reset just before timing resumes, so peakRssKb reflects the pull and not the
    // setup.
    resetPeakRss();
    state.ResumeTiming();
    PullAllResult r = pullAll({*api, clock}, *db);
    state.PauseTiming();
    peakKb = peakRssKb();
    written += r.written;
    // A pull that returns without draining marks the run as an error rather than reporting its
    // rate.
    if (!r.drained) state.SkipWithError("pull did not drain");
    // The replica is closed before its directory is removed.
    db.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  // kIsRate divides the rows written by the timed seconds, so setup and cleanup do not count.
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
}
BENCHMARK(BM_ColdStartPull)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DrainQueuedSales(benchmark::State& state) {
  setSyncLogSink([](const std::string&) {});
  const int64_t sales = state.range(0);
  int64_t pushed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = tempDir();
    auto db = ReplicaDB::open(dir / "replica.sqlite", "dravona-replica-" + SHOP);
    setTenantPin(*db, SHOP);
    // The device credential and the nota prefix setting are written before any sale is queued.
    setDeviceCredential(*db, {"dev-1", "rahasia", 1, "Kasir 1"});
    db->put("tenantSettings", {{"tenantId", SHOP}, {"notaPrefix", "SR"}});
    FakeClock clock(1'796'000'000'000);
    OutboxContext octx{clock};
    json draft = {
        {"items", {{{"itemId", "item-1"}, {"unitId", "unit-1"}, {"qty", 1}, {"price", 5000}}}},
        {"payments", {{{"method", "CASH"}, {"amount", 5000}}}},
        {"pickedUpDate", "2026-12-01"}};
    // All sales are queued inside a single write, outside the timing; only the drain below is
    // measured.
    db->write([&] {
      for (int64_t i = 0; i < sales; ++i) enqueueSale(octx, *db, draft);
    });
    auto api = clientWith(std::make_shared<AcceptAll>());
    state.ResumeTiming();
    DrainResult r = drainOutbox({*api, clock, SHOP}, *db);
    state.PauseTiming();
    pushed += r.pushed;
    // Fewer pushed events than queued sales marks the run as an error.
    if (r.pushed != sales) state.SkipWithError("not every sale was accepted");
    db.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(pushed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrainQueuedSales)->Arg(10'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace dravona
