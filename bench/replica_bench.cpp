// The replica's costs beside their plain-SQLite baselines:
//  - applying 100 000 pulled rows (pages of 500, as the pull engine writes them, and all in one
//    transaction) next to a plain INSERT of the same JSON into a bare table in one transaction;
//  - re-running a read model (loadBrands: brands, categories and live items per brand) after a
//    one-row change with 50 000 items in the replica, next to the same write waking nobody.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>

#include "core/replica/read_models.h"
#include "core/replica/registry.h"
#include "core/replica/sqlite_statement.h"

using namespace dravona;

namespace {

constexpr int PULLED_ROWS = 100'000;
constexpr int PAGE_ROWS = 500;
constexpr int CATALOGUE_ITEMS = 50'000;

std::filesystem::path freshDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dravona-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data());
}

json itemRow(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "0190a5d0-0000-7000-8000-%012d", i);
  return {{"id", id},
          {"kind", "BARANG"},
          {"brandId", "brand-" + std::to_string(i % 500)},
          {"name", "Barang nomor " + std::to_string(i)},
          {"code", "KD" + std::to_string(i)},
          {"reorderPoint", 5},
          {"updatedAt", "2026-08-24T10:00:00.000Z"},
          {"deletedAt", nullptr},
          {"note", "keterangan barang yang agak panjang untuk ukuran baris nyata"}};
}

const std::vector<json>& pulledRows() {
  static const std::vector<json> rows = [] {
    std::vector<json> v;
    for (int i = 0; i < PULLED_ROWS; ++i) v.push_back(itemRow(i));
    return v;
  }();
  return rows;
}

void BM_ApplyPulledRows(benchmark::State& state) {
  const bool paged = state.range(0) == 1;
  const auto& rows = pulledRows();
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = freshDir();
    {
      ReplicaRegistry replicas(dir);
      auto db = replicas.openReplica("bench-shop");
      state.ResumeTiming();
      if (paged) {
        for (size_t at = 0; at < rows.size(); at += PAGE_ROWS) {
          std::vector<json> page(rows.begin() + at,
                                 rows.begin() + std::min(rows.size(), at + PAGE_ROWS));
          db->write([&] { applyPulledRows(*db, "items", page); }, Durability::Relaxed);
        }
      } else {
        db->write([&] { applyPulledRows(*db, "items", rows); }, Durability::Relaxed);
      }
      state.PauseTiming();
    }
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * PULLED_ROWS);
}
BENCHMARK(BM_ApplyPulledRows)->Arg(1)->Arg(0)->ArgName("pages")->Unit(benchmark::kMillisecond);

// Baseline: the same JSON texts into (id, doc) of a bare WAL table, one transaction.
void BM_PlainSqliteInsert(benchmark::State& state) {
  const auto& rows = pulledRows();
  std::vector<std::pair<std::string, std::string>> texts;
  for (const json& r : rows) texts.emplace_back(r["id"].get<std::string>(), r.dump());
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = freshDir();
    sqlite3* db = nullptr;
    sqlite3_open((dir / "plain.sqlite").c_str(), &db);
    sqliteExec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
               "CREATE TABLE items(id TEXT PRIMARY KEY NOT NULL, doc TEXT NOT NULL)");
    state.ResumeTiming();
    sqliteExec(db, "BEGIN");
    {
      SqliteStatement st(db, "INSERT OR REPLACE INTO items(id, doc) VALUES (?1, ?2)");
      for (const auto& [id, doc] : texts) {
        st.reset();
        st.bind(1, id).bind(2, doc).run();
      }
    }
    sqliteExec(db, "COMMIT");
    state.PauseTiming();
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * PULLED_ROWS);
}
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond);

// A replica with 50 000 items under 500 brands in 20 categories, and a hub whose posted
// re-runs the benchmark drains itself.
struct Catalogue {
  std::filesystem::path dir = freshDir();
  ReplicaRegistry replicas{dir};
  std::shared_ptr<ReplicaDB> db = replicas.openReplica("bench-shop");
  std::deque<std::function<void()>> posted;
  int64_t pushes = 0;
  ReadModelHub hub{replicas, [this](std::function<void()> f) { posted.push_back(std::move(f)); },
                   [this](const json&) { ++pushes; }};

  Catalogue() {
    std::vector<json> items, brands, categories;
    for (int i = 0; i < CATALOGUE_ITEMS; ++i) items.push_back(itemRow(i));
    for (int b = 0; b < 500; ++b) {
      brands.push_back({{"id", "brand-" + std::to_string(b)},
                        {"name", "Merek " + std::to_string(b)},
                        {"categoryId", "cat-" + std::to_string(b % 20)}});
    }
    for (int c = 0; c < 20; ++c) {
      categories.push_back(
          {{"id", "cat-" + std::to_string(c)}, {"name", "Kategori " + std::to_string(c)}});
    }
    db->write(
        [&] {
          db->putMany("items", items);
          db->putMany("brands", brands);
          db->putMany("categories", categories);
        },
        Durability::Relaxed);
  }
  ~Catalogue() {
    db.reset();
    replicas.closeReplica();
    std::filesystem::remove_all(dir);
  }
  void drain() {
    while (!posted.empty()) {
      auto f = std::move(posted.front());
      posted.pop_front();
      f();
    }
  }
};

void changeOneItem(Catalogue& c, int64_t n) {
  json item = itemRow(static_cast<int>(n % CATALOGUE_ITEMS));
  item["name"] = "Barang diubah " + std::to_string(n);
  c.db->write([&] { c.db->put("items", item); }, Durability::Relaxed);
}

// One item changes while `model` is subscribed. loadBrands reads items: it runs again and
// pushes its 500 brands. loadCategories reads another table: the baseline of the write alone.
void BM_OneRowChange(benchmark::State& state, const char* model) {
  Catalogue c;
  c.hub.subscribe(model, json::object());
  c.drain();
  int64_t n = 0;
  for (auto _ : state) {
    changeOneItem(c, n++);
    c.drain();
  }
  state.counters["reruns"] = static_cast<double>(c.hub.runs());
}
BENCHMARK_CAPTURE(BM_OneRowChange, ReadModelRerun, "loadBrands")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneRowChange, WakingNobody, "loadCategories")->Unit(benchmark::kMillisecond);

}  // namespace
