// A till offline for a long time, end to end through the bridge: the program signs a till up
// against the real dravona-server on loopback and pulls once, the server stops, and
// DRAVONA_BENCH_SALES sales (default 10 000) are rung up with the real command
// (outbox_enqueue_sale) while every sync attempt fails; then the server starts again on the same
// port, the program hears the network come back, and the queue drains.
//   start_sales_per_s   the first WINDOW sales
//   end_sales_per_s     the last WINDOW sales (the queue holds almost all of them by then)
//   drain_s             from the network coming back until the summary shows nothing waiting
// Run: ./build/bench/offline_queue_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "core/platform/sync_log.h"
#include "tests/sync/server_child.h"

namespace dravona {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int64_t WINDOW = 500;

double secondsSince(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

int64_t benchSales() {
  const char* v = std::getenv("DRAVONA_BENCH_SALES");
  return v ? std::atoll(v) : 10'000;
}

json saleDraft(int64_t k) {
  const int64_t price = 5000 + k % 100;
  return {{"items", {{{"itemId", nullptr}, {"name", "Jasa servis"}, {"qty", 1}, {"price", price}}}},
          {"payments", {{{"method", "CASH"}, {"amount", price}}}},
          {"pickedUpDate", "2026-12-01"}};
}

void BM_OfflineQueueThenDrain(benchmark::State& state) {
  // DRAVONA_BENCH_LOG=1 prints the sync log with the time since the start.
  const auto b0 = SteadyClock::now();
  const bool log = std::getenv("DRAVONA_BENCH_LOG") != nullptr;
  SyncLogSink quiet = setSyncLogSink([log, b0](const std::string& line) {
    if (log) std::fprintf(stderr, "%8.2f %s\n", secondsSince(b0), line.c_str());
  });
  const int64_t sales = benchSales();
  const auto dir = bench::benchTempDir("offlinebench");
  testing::ServerChild server(dir / "server");
  std::filesystem::create_directories(server.dir());
  server.start();
  double start = 0, end = 0, drain = 0;
  int64_t left = -1;
  for (auto _ : state) {
    bench::Program program(dir / "till", server.base());
    program.call("sign_up", {{"name", "Pemilik"},
                             {"email", "pemilik@offline.dravona.id"},
                             {"password", "rahasia-bench-123"},
                             {"tokoName", "Toko Sepi"},
                             {"phone", "0812"},
                             {"deviceName", "Kasir 1"}});
    program.call("sync_now");
    server.stop();

    auto t0 = SteadyClock::now();
    for (int64_t k = 0; k < sales; ++k) {
      if (k == WINDOW) start = WINDOW / secondsSince(t0);
      if (k == sales - WINDOW) t0 = SteadyClock::now();
      program.call("outbox_enqueue_sale", {{"sale", saleDraft(k)}});
    }
    end = WINDOW / secondsSince(t0);

    server.start();
    const auto d0 = SteadyClock::now();
    program.call("sync_event", {{"type", "online"}});
    while ((left = program.outstanding()) > 0 && secondsSince(d0) < 600) {
      if (log) std::fprintf(stderr, "%8.2f waiting: %lld\n", secondsSince(b0), (long long)left);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    drain = secondsSince(d0);
    state.SetIterationTime(drain);
  }
  server.stop();
  if (left != 0) state.SkipWithError("the queue did not drain");
  state.counters["sales"] = static_cast<double>(sales);
  state.counters["start_sales_per_s"] = start;
  state.counters["end_sales_per_s"] = end;
  state.counters["end_vs_start"] = end / start;
  state.counters["drain_s"] = drain;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  setSyncLogSink(quiet);
}
BENCHMARK(BM_OfflineQueueThenDrain)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace dravona
