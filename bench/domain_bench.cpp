// Sale views of 100 000 notas and stock on hand of 20 000 items over 1 000 000 ledger rows,
// each timed beside a minimal baseline loop over the same fields; the counter `ratio` is
// (rule time) / (baseline time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "core/domain/sale.h"
#include "core/domain/stock.h"

using namespace dravona;

namespace {

constexpr int SALES = 100000;
constexpr int ITEMS = 20000;
constexpr int MOVEMENTS = 1000000;

// Formats `n` as a UUID-shaped string: the first groups take bit slices of `n` and the last group
// is `n` itself in twelve hex digits, so distinct ids under 2^48 give distinct strings; for
// example, n = 1 gives "01900000-0000-7001-8000-000000000001".
std::string uuidLike(uint64_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190%04x-%04x-7%03x-8%03x-%012llx",
                static_cast<unsigned>(n >> 32), static_cast<unsigned>((n >> 16) & 0xffff),
                static_cast<unsigned>(n & 0xfff), static_cast<unsigned>((n >> 12) & 0xfff),
                static_cast<unsigned long long>(n));
  return buf;
}

// Built once on first use, with a fixed seed, so every run and every benchmark in the process
// times the same 100 000 sales.
const std::vector<Sale>& sales() {
  static const std::vector<Sale> all = [] {
    std::mt19937_64 rng(42);
    auto between = [&](int64_t lo, int64_t hi) {
      return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    std::vector<Sale> out(SALES);
    uint64_t id = 1;
    for (auto& s : out) {
      s.id = uuidLike(id++);
      s.occurredAt = "2026-08-24T10:00:00.000Z";
      s.pickedUpDate = s.orderDate = "2026-08-24";
      int lines = static_cast<int>(between(1, 8));
      for (int i = 0; i < lines; ++i) {
        SaleLine l;
        l.id = uuidLike(id++);
        // Item ids come from uuidLike(1..ITEMS), drawn from the same counter space that the sale
        // and line ids start in.
        l.itemId = uuidLike(between(1, ITEMS));
        // Whole quantities of 1 to 5 units, and one line in four also gets 1 to 999 milli: 3000 +
        // 250 gives 3.250 units.
        l.qty = Qty::fromMilli(between(1, 5) * 1000 + (between(0, 3) == 0 ? between(1, 999) : 0));
        l.price = between(1, 100) * 500;
        if (between(0, 4) == 0) l.modifiers.push_back({uuidLike(id++), "opt", 2000});
        s.items.push_back(std::move(l));
      }
      // One sale in three gets a discount of 0 to 5000; half the sales get 11 % PPN, split evenly
      // between the two modes.
      s.discount = between(0, 2) == 0 ? between(0, 5000) : 0;
      if (between(0, 1)) {
        s.ppnRate = 11;
        s.ppnMode = between(0, 1) ? "EKSKLUSIF" : "INKLUSIF";
      }
      SalePayment p;
      p.id = uuidLike(id++);
      // The payment is drawn apart from the sale's total, so the outstanding figure can come out
      // positive or negative.
      p.amount = between(10000, 200000);
      p.occurredAt = s.occurredAt;
      s.payments.push_back(p);
      // One sale in ten returns one unit of its first line, for 5000.
      if (between(0, 9) == 0) {
        SaleReturn r;
        r.id = uuidLike(id++);
        r.lines.push_back({uuidLike(id++), s.items[0].id, Qty::units(1), "LAYAK", 5000});
        s.returns.push_back(std::move(r));
      }
    }
    return out;
  }();
  return all;
}

// Ledger ids start at 5 000 000 and item ids at 1 000 000, with a seed of its own, so these
// strings stay apart from the sale data's small ids.
const std::vector<StockMovement>& movements() {
  static const std::vector<StockMovement> all = [] {
    std::mt19937_64 rng(7);
    std::vector<StockMovement> out;
    out.reserve(MOVEMENTS);
    std::vector<std::string> items(ITEMS);
    for (int i = 0; i < ITEMS; ++i) items[i] = uuidLike(1000000 + i);
    std::vector<std::string> lastLayer(ITEMS);
    uint64_t id = 5000000;
    while (out.size() < MOVEMENTS) {
      int item = static_cast<int>(rng() % ITEMS);
      StockMovement m;
      m.id = uuidLike(id++);
      m.itemId = items[item];
      m.occurredAt = "2026-08-24T10:00:00.000Z";
      // An item's first movement is always a purchase, so every sale movement below has a layer to
      // name; after that, one movement in five opens a new layer.
      if (lastLayer[item].empty() || rng() % 5 == 0) {
        m.type = "PEMBELIAN";
        m.delta = Qty::units(static_cast<int64_t>(rng() % 50 + 10));
        m.unitCost = static_cast<int64_t>(rng() % 20000 + 500);
        lastLayer[item] = m.id;
      } else {
        m.type = "PENJUALAN";
        // Sales take 1 to 3000 milli from the item's most recent layer, at a fixed unit cost of
        // 1000.
        m.delta = Qty::fromMilli(-static_cast<int64_t>(rng() % 3000 + 1));
        m.unitCost = 1000;
        m.layerId = lastLayer[item];
        m.saleItemId = uuidLike(id++);
      }
      out.push_back(std::move(m));
    }
    return out;
  }();
  return all;
}

template <typename F>
double secondsOf(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Baseline: the same fields read in a plain loop, without any of the rules.
int64_t saleFieldsBaseline(const std::vector<Sale>& all) {
  int64_t sum = 0;
  for (const auto& s : all) {
    for (const auto& l : s.items) sum += l.qty.milli * l.price / 1000 - l.discount;
    sum -= s.discount;
    for (const auto& p : s.payments) sum -= p.amount;
    for (const auto& r : s.returns) {
      for (const auto& rl : r.lines) sum -= rl.amount;
    }
  }
  return sum;
}

// Times `rule` and `baseline` in every iteration; the reported time is the rule's.
template <typename Rule, typename Baseline>
void besideBaseline(benchmark::State& state, Rule rule, Baseline baseline) {
  // The rule and the baseline run back to back in each iteration, and only the rule's time goes to
  // SetIterationTime, which UseManualTime reports; a rule at 30 ms over a baseline at 10 ms gives
  // a ratio of 3.
  double ruleSeconds = 0, baseSeconds = 0;
  for (auto _ : state) {
    int64_t r = 0, b = 0;
    double t = secondsOf([&] { r = rule(); });
    baseSeconds += secondsOf([&] { b = baseline(); });
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(b);
    ruleSeconds += t;
    state.SetIterationTime(t);
  }
  // Averaged over the iterations, beside the rule time that the framework reports.
  state.counters["baseline_ms"] = baseSeconds * 1000 / state.iterations();
  state.counters["ratio"] = ruleSeconds / baseSeconds;
}

void BM_SaleViews100k(benchmark::State& state) {
  const auto& all = sales();
  besideBaseline(
      state,
      [&] {
        int64_t check = 0;
        // Summing `outstanding` ties the result to every view that is built.
        for (const auto& s : all) check += saleViewOf(s).outstanding;
        return check;
      },
      [&] { return saleFieldsBaseline(all); });
  state.counters["sales"] = SALES;
}
BENCHMARK(BM_SaleViews100k)->UseManualTime()->Unit(benchmark::kMillisecond);

// Baseline: the same fields (item id and delta) read in a plain loop, without grouping.
void BM_StockOnHand20kItems1M(benchmark::State& state) {
  const auto& all = movements();
  // Only the size of the result is returned; the trailing empty arguments are passed as they
  // stand.
  besideBaseline(
      state, [&] { return static_cast<int64_t>(stockOnDeviceAll(all, {}, {}, {}, {}, {}).size()); },
      [&] {
        int64_t sum = 0;
        // Adding the id's last byte makes the loop touch the item id string, as the grouping must.
        for (const auto& m : all)
          sum += m.delta.milli + static_cast<unsigned char>(m.itemId.back());
        return sum;
      });
  state.counters["movements"] = MOVEMENTS;
}
BENCHMARK(BM_StockOnHand20kItems1M)->UseManualTime()->Unit(benchmark::kMillisecond);

// Layer figures (average cost, value) of the same ledger; the baseline also reads costs and
// layer ids.
void BM_LayerFigures20kItems1M(benchmark::State& state) {
  const auto& all = movements();
  // The rule returns the number of entries from layerCostsOnDevice.
  besideBaseline(
      state, [&] { return static_cast<int64_t>(layerCostsOnDevice(all, {}).size()); },
      [&] {
        int64_t sum = 0;
        for (const auto& m : all) {
          sum += m.delta.milli + m.unitCost.value_or(0) +
                 static_cast<unsigned char>(m.itemId.back()) +
                 static_cast<unsigned char>(m.layerId.empty() ? 0 : m.layerId.back());
        }
        return sum;
      });
}
BENCHMARK(BM_LayerFigures20kItems1M)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
