// Fresh tills signing in to a big shop, one after another, through the bridge as the sign-in
// screen does it: sign_in, then sync_now, which joins the first cycle. Each sign-in gets a new
// data folder and a new device. The demo shop of the real dravona-server on loopback is seeded
// with DRAVONA_BENCH_ROWS rows (default 100 000); DRAVONA_BENCH_SIGNINS sign-ins (default 6).
//   first_cycle_s   median time from the sign-in to the first cycle's outcome
//   empty_firsts    sign-ins whose first outcome wrote no row (each is printed with its outcome)
// Run: ./build/bench/fresh_sign_in_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "core/platform/sync_log.h"
#include "tests/sync/server_child.h"

namespace dravona {
namespace {

using SteadyClock = std::chrono::steady_clock;

const char* const PASSWORD = "rahasia-bench-123";

int64_t envOr(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoll(v) : fallback;
}

double secondsSince(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

void BM_FreshSignInsToABigShop(benchmark::State& state) {
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  const int64_t rows = envOr("DRAVONA_BENCH_ROWS", 100'000);
  const int64_t signIns = envOr("DRAVONA_BENCH_SIGNINS", 6);
  const auto dir = bench::benchTempDir("signinbench");
  testing::ServerChild server(dir / "server", {"--demo"});
  bench::startSeededDemoShop(server, PASSWORD, rows);

  std::vector<double> firsts;
  int64_t empty = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < signIns; ++i) {
      bench::Program program(dir / ("till-" + std::to_string(i)), server.base());
      const auto t0 = SteadyClock::now();
      program.call("sign_in", {{"email", server::DEMO_OWNER_EMAIL},
                               {"password", PASSWORD},
                               {"deviceName", "Kasir " + std::to_string(i + 1)}});
      json first = program.call("sync_now", {{"reason", "start"}});
      const double s = secondsSince(t0);
      firsts.push_back(s);
      if (first.value("written", 0) == 0) {
        ++empty;
        std::fprintf(stderr, "sign-in %lld: first outcome after %.2f s wrote nothing: %s\n",
                     static_cast<long long>(i + 1), s, first.dump().c_str());
        json next = program.call("sync_now");
        std::fprintf(stderr, "  the next cycle: %s\n", next.dump().c_str());
      }
    }
  }
  server.stop();
  std::sort(firsts.begin(), firsts.end());
  state.counters["signins"] = static_cast<double>(firsts.size());
  state.counters["empty_firsts"] = static_cast<double>(empty);
  state.counters["first_cycle_s"] = firsts.empty() ? 0 : firsts[firsts.size() / 2];
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  setSyncLogSink(quiet);
}
BENCHMARK(BM_FreshSignInsToABigShop)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace dravona
