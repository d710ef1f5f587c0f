// The catalogue search over a replica of 50 000 items with 80 000 units, each beside a plain
// scan of the same rows:
//  - the scan box's barcode lookup (the replica's barcode index) next to a loop over every
//    unit of the loaded rows comparing barcodes;
//  - a typed query with a typo ("minyk gorng 2l") through the ranked searcher next to a plain
//    substring scan of the rows' normalised texts (what a filter without ranking costs);
//  - the searcher brought up to date after one item changed (a write, then the next search reads
//    that item again and re-indexes it alone).
// The two parts of a whole rebuild (a brand or category changed) are timed on their own as well:
// loading the rows, and indexing them.
// Targets: a barcode in well under 1 ms, a fuzzy query under 20 ms, a rebuild under 200 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "bench/bench_support.h"
#include "core/domain/json_fields.h"
#include "core/replica/registry.h"
#include "core/search/replica_search.h"

using namespace dravona;

namespace {

constexpr int ITEMS = 50'000;
constexpr int UNITS = 80'000;
constexpr int BRANDS = 400;
constexpr int CATEGORIES = 40;

const char* NOUNS[] = {"Beras", "Gula",   "Minyak", "Kopi",     "Teh",    "Susu",    "Sabun",
                       "Mie",   "Tepung", "Garam",  "Kecap",    "Saus",   "Biskuit", "Roti",
                       "Air",   "Sampo",  "Pasta",  "Deterjen", "Permen", "Cokelat"};
const char* KINDS[] = {"Pandan Wangi", "Pasir",  "Goreng",  "Bubuk",        "Celup", "Kental Manis",
                       "Mandi",        "Instan", "Terigu",  "Halus",        "Manis", "Sambal",
                       "Kelapa",       "Tawar",  "Mineral", "Anti Ketombe", "Gigi",  "Cair"};
const char* SIZES[] = {"250g", "500g", "1kg", "5kg", "600ml", "1L", "2L", "isi 10", "sachet"};

std::string id(const char* prefix, int i) { return prefix + std::to_string(i); }

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<ReplicaRegistry> replicas;
  std::shared_ptr<ReplicaDB> db;
  std::unique_ptr<ReplicaSearch> search;
  std::vector<CatalogRow> rows;
  std::vector<std::string> texts;

  Fixture() {
    dir = bench::benchTempDir("searchbench");
    replicas = std::make_unique<ReplicaRegistry>(dir);
    db = replicas->openReplica("0190a5d0-0000-7000-8000-00000000000a");
    std::vector<json> categories, brands, items, units;
    for (int c = 0; c < CATEGORIES; ++c) {
      categories.push_back(
          {{"id", id("c", c)}, {"name", std::string("Kategori ") + NOUNS[c % 20]}});
    }
    for (int b = 0; b < BRANDS; ++b) {
      brands.push_back({{"id", id("b", b)},
                        {"name", "Merek" + std::to_string(b)},
                        {"categoryId", id("c", b % CATEGORIES)}});
    }
    for (int i = 0; i < ITEMS; ++i) {
      std::string name = std::string(NOUNS[i % 20]) + " " + KINDS[(i / 20) % 18] + " " +
                         SIZES[(i / 360) % 9] + " " + std::to_string(i);
      items.push_back({{"id", id("i", i)},
                       {"kind", "BARANG"},
                       {"brandId", id("b", i % BRANDS)},
                       {"name", name},
                       {"code", id("KD", i)}});
    }
    for (int u = 0; u < UNITS; ++u) {
      int item = u % ITEMS;
      bool base = u < ITEMS;
      units.push_back({{"id", id("u", u)},
                       {"itemId", id("i", item)},
                       {"name", base ? "pcs" : "dus"},
                       {"packSize", base ? 1 : 12},
                       {"sellPrice", 1000 + item},
                       {"barcode", std::to_string(8990000000000LL + u)}});
    }
    db->write(
        [&] {
          db->putMany("categories", categories);
          db->putMany("brands", brands);
          db->putMany("items", items);
          db->putMany("itemUnits", units);
        },
        Durability::Relaxed);
    search = std::make_unique<ReplicaSearch>(db);
    rows = loadCatalogRows(*db);
    for (const auto& r : rows) {
      std::string all = r.name + " " + r.brandName + " " + r.categoryName;
      for (const auto& u : r.units) all += " " + u.barcode;
      texts.push_back(normalizeText(all));
    }
  }
  ~Fixture() {
    search.reset();
    db.reset();
    replicas.reset();
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// A unit near the end of the table, so the plain scan walks almost every row.
const std::string SCANNED = std::to_string(8990000000000LL + 79'321);

void BM_BarcodeLookup(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto hit = lookupBarcode(*f.db, SCANNED);
    if (!hit) state.SkipWithError("barcode not found");
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_BarcodeLookup)->Unit(benchmark::kMicrosecond);

void BM_BarcodeLinearScan(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const CatalogRow* found = nullptr;
    for (const auto& r : f.rows) {
      for (const auto& u : r.units) {
        if (u.barcode == SCANNED) found = &r;
      }
    }
    if (!found) state.SkipWithError("barcode not found");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BarcodeLinearScan)->Unit(benchmark::kMicrosecond);

void BM_FuzzyQuery(benchmark::State& state) {
  Fixture& f = fixture();
  f.search->searchCatalog("");  // built once, outside the timing
  size_t hits = 0;
  for (auto _ : state) {
    auto r = f.search->searchCatalog("minyk gorng 2l", 50);
    hits = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_FuzzyQuery)->Unit(benchmark::kMillisecond);

void BM_PlainSubstringScan(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::string> words = tokenize("minyak goreng 2l");
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const auto& t : f.texts) hits += containsEveryWord(t, words);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_PlainSubstringScan)->Unit(benchmark::kMillisecond);

void BM_RebuildAfterOneItemChange(benchmark::State& state) {
  Fixture& f = fixture();
  f.search->searchCatalog("");
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.db->put("items", {{"id", "i7"},
                        {"kind", "BARANG"},
                        {"brandId", "b7"},
                        {"name", "Kopi Bubuk " + std::to_string(++n)}});
    state.ResumeTiming();
    auto r = f.search->searchCatalog("kopi bubuk", 10);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RebuildAfterOneItemChange)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

void BM_LoadRowsOnly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(loadCatalogRows(*f.db));
}
BENCHMARK(BM_LoadRowsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_IndexOnly(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::vector<std::string>> fields;
  for (const auto& r : f.rows) fields.push_back({r.name, r.brandName, r.categoryName, r.code, ""});
  for (auto _ : state) benchmark::DoNotOptimize(Searcher(fields, CATALOG_FIELDS));
}
BENCHMARK(BM_IndexOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
