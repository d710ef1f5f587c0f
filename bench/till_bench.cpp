// The till: quoting a 100-line cart with 20 active promotions, and saving a sale durably (the
// nota number, the sales row, its promo rows and the outbox record in one synchronous
// transaction), each beside the same work without promotions.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/domain/till_quote.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/clock.h"
#include "core/prefs/meta_store.h"

using namespace dravona;

namespace {

// LINES sets both the catalog size and the number of cart lines. Each cart line uses a different
// item.
constexpr int LINES = 100;
constexpr int PROMOS = 20;

const TillCatalog& catalog() {
  // Built once, on the first call. Because the local is static, its construction stays out of
  // every timed loop. Item i costs 1000 + 250 * i (item-4 costs 2000), is in brand i % 10 and
  // category i % 5, and has a shelf of 50 units.
  static const TillCatalog cat = [] {
    TillCatalog c;
    for (int i = 0; i < LINES; ++i) {
      TillItem t;
      t.item.id = "item-" + std::to_string(i);
      t.item.name = "Barang " + std::to_string(i);
      t.item.brandId = "brand-" + std::to_string(i % 10);
      t.categoryId = "cat-" + std::to_string(i % 5);
      ItemUnit u;
      u.id = "unit-" + std::to_string(i);
      u.itemId = t.item.id;
      u.name = "pcs";
      u.sellPrice = 1000 + 250 * i;
      t.units = {u};
      t.shelf = Qty::units(50);
      c.order.push_back(t.item.id);
      c.items.emplace(t.item.id, std::move(t));
    }
    return c;
  }();
  return cat;
}

// Rebuilt on every call. Promos 0–9 take 10% off item-0, item-3 … item-27. Promos 10–14 are
// bundles at 5000 for two items, one each for cat-0 to cat-4. Promos 15–19 take 1000 to 5000 off
// baskets of at least 10000.
std::vector<Promo> promos() {
  std::vector<Promo> out;
  for (int i = 0; i < PROMOS; ++i) {
    Promo p;
    p.id = "promo-" + std::to_string(i);
    p.name = "Promo " + std::to_string(i);
    p.startsAt = "2026-01-01T00:00:00.000Z";
    p.endsAt = "2027-12-31T00:00:00.000Z";
    PromoRule r;
    if (i < 10) {
      p.type = PromoType::ITEM_DISCOUNT;
      p.discountPercent = 10;
      r.itemIds = {"item-" + std::to_string(i * 3)};
    } else if (i < 15) {
      p.type = PromoType::BUNDLE;
      p.bundlePrice = 5000;
      r.minQty = 2;
      r.categoryId = "cat-" + std::to_string(i % 5);
    } else {
      p.type = PromoType::BASKET_DISCOUNT;
      p.discountAmount = 1000 * (i - 14);
      p.minTotal = 10000;
    }
    p.rules = {r};
    out.push_back(p);
  }
  return out;
}

TillCart cart(bool withPromos) {
  TillCart c = freshCart("CASH", "2026-12-21");
  for (int i = 0; i < LINES; ++i) {
    // Quantities cycle through 1, 2, 3 (1 + i % 3), so the cart holds 199 units in all.
    addToCart(c, catalog(), "item-" + std::to_string(i), "", {}, Qty::units(1 + i % 3));
  }
  // The baseline cart is identical except for the empty promoIds list.
  if (withPromos) {
    for (int i = 0; i < PROMOS; ++i) c.promoIds.push_back("promo-" + std::to_string(i));
  }
  c.entered = "10.000.000";
  return c;
}

TillEnv env(bool withPromos) {
  TillEnv e;
  e.who = {.authenticated = true, .owner = true};
  e.nowIso = "2026-12-16T03:00:00.000Z";
  e.today = "2026-12-16";
  e.kasir.rounding = "RATUS";
  // The baseline environment also has no promotion definitions, so both sides of the comparison
  // lack promos.
  if (withPromos) e.promos = promos();
  return e;
}

void quote(benchmark::State& state, bool withPromos) {
  // Cart and environment are built before the loop, so only quoting is timed.
  const TillCart c = cart(withPromos);
  const TillEnv e = env(withPromos);
  size_t applied = 0;
  for (auto _ : state) {
    TillFigures f = tillFigures(catalog(), c, e);
    // Keeps only the last iteration's count. It is reported once after the loop, so a run shows
    // how many promotions applied.
    applied = f.promos.applied.size();
    benchmark::DoNotOptimize(tillQuoteView(catalog(), c, e, f));
  }
  state.counters["applied"] = static_cast<double>(applied);
}

void BM_QuoteWith20Promos(benchmark::State& state) { quote(state, true); }
void BM_QuoteBaselineNoPromos(benchmark::State& state) { quote(state, false); }
BENCHMARK(BM_QuoteWith20Promos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuoteBaselineNoPromos)->Unit(benchmark::kMicrosecond);

void save(benchmark::State& state, bool withPromos) {
  // The pid and the p/n suffix keep the two benchmarks, and concurrent runs, from sharing a
  // database. Removing the directory first clears leftovers.
  auto dir = std::filesystem::temp_directory_path() /
             ("dravona-till-bench-" + std::to_string(::getpid()) + (withPromos ? "p" : "n"));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    auto db = ReplicaDB::open(dir / "replica.db", "dravona-replica-bench");
    // Tenant settings and the device credential are seeded once, before timing starts.
    db->put("tenantSettings", {{"tenantId", "bench"}, {"notaPrefix", "SR"}});
    setDeviceCredential(*db, {"dev-1", "secret", 2, "Kasir 1"});
    const TillCart c = cart(withPromos);
    const TillEnv e = env(withPromos);
    OutboxContext ctx{systemClock()};
    for (auto _ : state) {
      TillFigures f = tillFigures(catalog(), c, e);
      json draft = saleDraftOf(catalog(), c, e, f, {"", "", "kasir-1", 0});
      // Each iteration times figures, the draft, and both store calls inside one db->write
      // callback.
      db->write([&] {
        enqueueSale(ctx, *db, draft);
        clearKasirDraft(*db);
      });
    }
  }
  // Runs after the inner block has destroyed db, so the database is closed before its files are
  // deleted.
  std::filesystem::remove_all(dir);
}

void BM_SaveDurablyWith20Promos(benchmark::State& state) { save(state, true); }
void BM_SaveDurablyBaselineNoPromos(benchmark::State& state) { save(state, false); }
// A fixed 200 iterations bounds the run, since every iteration is a durable write.
BENCHMARK(BM_SaveDurablyWith20Promos)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_SaveDurablyBaselineNoPromos)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
