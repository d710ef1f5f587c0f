// Money rules on a cart-sized loop: qtyTimesIDR beside the plain integer product it wraps.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/domain/format.h"
#include "core/domain/money.h"

namespace {

std::vector<std::pair<dravona::Qty, int64_t>> lines() {
  std::vector<std::pair<dravona::Qty, int64_t>> v;
  for (int i = 0; i < 1000; ++i)
    v.emplace_back(dravona::Qty::fromMilli(1000 + i * 7), 1500 + i * 13);
  return v;
}

void BM_QtyTimesIDR(benchmark::State& state) {
  auto v = lines();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& [q, p] : v) sum += dravona::qtyTimesIDR(q, p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_QtyTimesIDR);

// Baseline: the same products truncated, with no rounding rule.
void BM_PlainProduct(benchmark::State& state) {
  auto v = lines();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& [q, p] : v) sum += q.milli * p / 1000;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_PlainProduct);

void BM_FormatIDR(benchmark::State& state) {
  int64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dravona::formatIDR(n += 12345));
}
BENCHMARK(BM_FormatIDR);

}  // namespace
