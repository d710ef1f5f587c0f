// Power cuts, not only kills: the replica and the server store run on a file layer that loses
// every unsynced write when the power is cut at a random operation. After each cut every
// database passes its integrity check and holds everything that was acknowledged.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "core/domain/nota_format.h"
#include "core/prefs/meta_store.h"
#include "core/replica/replica_db.h"
#include "power_cut_vfs.h"
#include "server/sqlite_store.h"

using namespace dravona;
using dravona::testing::PowerCut;
using nlohmann::json;

namespace {

constexpr int CUTS = 500;  // per store: 1 000 in all

std::filesystem::path tempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dravona-cut-XXXXXX").string();
  return ::mkdtemp(tmpl.data());
}

// PRAGMA integrity_check of a database file, opened on its own after the power is back.
std::string integrity(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string out = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return out;
}

// A sale, its outbox record and the nota counter in one durable transaction, as the till
// writes them; every few sales a drain marks the oldest pending record as sent.
void writeSale(ReplicaDB& db, const std::string& id) {
  db.write(
      [&] {
        NotaNumber n = nextNotaNumber(db, "SR", std::nullopt, "2026-08-24");
        db.put("sales",
               {{"id", id},
                {"nota", n.nota},
                {"orderDate", "2026-08-24"},
                {"items", json::array({{{"id", id + "-l1"}, {"qty", 1}, {"price", 5000}}})}});
        db.outboxAppend({{"recordId", id},
                         {"state", "pending"},
                         {"attempts", 0},
                         {"event", {{"kind", "sale.create"}}}});
      },
      Durability::Full);
}

void drainOne(ReplicaDB& db) {
  auto pending = db.outboxRecords(std::string("pending"));
  if (pending.empty()) return;
  json r = pending.front();
  r["state"] = "sent";
  db.write([&] { db.outboxPut(r); }, Durability::Full);
}

// The layer itself: a relaxed write (committed, never synced) is gone after a cut, a durable
// one stays. Without this the tests below could pass on a layer that loses nothing.
TEST(PowerCut, TheLayerLosesWhatWasNotSynced) {
  PowerCut::install();
  std::filesystem::path dir = tempDir();
  std::filesystem::path file = dir / "replica.sqlite";
  {
    auto db = ReplicaDB::open(file, "dravona-replica-cut");
    db->write([&] { db->put("items", {{"id", "durable"}}); }, Durability::Full);
    db->write([&] { db->put("items", {{"id", "relaxed"}}); }, Durability::Relaxed);
    EXPECT_TRUE(db->get("items", "relaxed"));  // visible before the cut
    PowerCut::armCut(1);
    EXPECT_ANY_THROW(db->write([&] { db->put("items", {{"id", "after"}}); }, Durability::Full));
  }
  PowerCut::restore();
  EXPECT_EQ(integrity(file), "ok");
  auto db = ReplicaDB::open(file, "dravona-replica-cut");
  EXPECT_TRUE(db->get("items", "durable"));
  EXPECT_FALSE(db->get("items", "relaxed"));
  EXPECT_FALSE(db->get("items", "after"));
  db.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(PowerCut, AcknowledgedSalesSurviveEveryCutAndTheReplicaStaysWhole) {
  PowerCut::install();
  std::filesystem::path dir = tempDir();
  std::filesystem::path file = dir / "replica.sqlite";
  {
    auto db = ReplicaDB::open(file, "dravona-replica-cut");
    setDeviceCredential(*db, {"dev-1", "rahasia", 2, "Kasir"});
  }
  std::mt19937 rng(20261216);
  std::set<std::string> acknowledged;
  int next = 0, cutsSeen = 0;
  for (int round = 0; round < CUTS; ++round) {
    {
      auto db = ReplicaDB::open(file, "dravona-replica-cut");
      PowerCut::armCut(1 + rng() % 60);
      try {
        for (;;) {
          std::string id = "sale-" + std::to_string(++next);
          writeSale(*db, id);
          acknowledged.insert(id);
          if (next % 3 == 0) drainOne(*db);
        }
      } catch (const std::exception& e) {
        EXPECT_TRUE(PowerCut::isCut()) << e.what();  // only the power cut ends the run
      }
      cutsSeen += PowerCut::isCut();
    }
    PowerCut::restore();
    ASSERT_EQ(integrity(file), "ok") << "after cut " << round;
    auto db = ReplicaDB::open(file, "dravona-replica-cut");
    std::set<std::string> notas;
    for (const auto& id : acknowledged) {
      auto sale = db->get("sales", id);
      ASSERT_TRUE(sale) << id << " lost at cut " << round;
      EXPECT_TRUE(notas.insert((*sale)["nota"].get<std::string>()).second) << "nota repeated";
      EXPECT_EQ(db->outboxRecords(std::nullopt, id).size(), 1u) << id;
    }
  }
  EXPECT_EQ(cutsSeen, CUTS);
  std::printf("[power-cut] replica: %d cuts, %zu acknowledged sales kept, %lld file operations\n",
              cutsSeen, acknowledged.size(), static_cast<long long>(PowerCut::operations()));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(PowerCut, AcknowledgedPushesSurviveEveryCutAndTheServerStoreStaysWhole) {
  PowerCut::install();
  std::filesystem::path dir = tempDir();
  std::filesystem::path file = dir / "dravona-server.db";
  const std::string shop = "toko-cut";
  {
    auto store = server::SqliteStore::open(file.string());
    server::TenantRec t;
    t.id = shop;
    t.name = "Toko Padam";
    store->write([&](server::StoreTx& tx) { tx.putTenant(t); });
  }
  std::mt19937 rng(20261217);
  std::set<std::string> acknowledged;
  int next = 0, cutsSeen = 0;
  for (int round = 0; round < CUTS; ++round) {
    {
      auto store = server::SqliteStore::open(file.string());
      PowerCut::armCut(1 + rng() % 60);
      try {
        for (;;) {
          std::string id = "rec-" + std::to_string(++next);
          // A push: the event's rows and its verdict in one transaction.
          store->write([&](server::StoreTx& tx) {
            tx.putRow(shop, "sales", id, {{"id", id}, {"total", 5000}});
            tx.putRow(shop, "stockMovements", id + "-m", {{"id", id + "-m"}, {"saleId", id}});
            tx.putVerdict(shop, "dev-1", {id, "sale.create", "accepted", "", ""},
                          "2026-12-16T00:00:00.000Z");
          });
          acknowledged.insert(id);
        }
      } catch (const std::exception& e) {
        EXPECT_TRUE(PowerCut::isCut()) << e.what();  // only the power cut ends the run
      }
      cutsSeen += PowerCut::isCut();
    }
    PowerCut::restore();
    ASSERT_EQ(integrity(file), "ok") << "after cut " << round;
    auto store = server::SqliteStore::open(file.string());
    store->read([&](server::StoreTx& tx) {
      for (const auto& id : acknowledged) {
        ASSERT_TRUE(tx.row(shop, "sales", id)) << id << " lost at cut " << round;
        ASSERT_TRUE(tx.row(shop, "stockMovements", id + "-m")) << id;
        auto v = tx.verdict(shop, id);
        ASSERT_TRUE(v) << id;
        EXPECT_EQ(v->status, "accepted");
      }
    });
  }
  EXPECT_EQ(cutsSeen, CUTS);
  std::printf("[power-cut] server store: %d cuts, %zu acknowledged pushes kept\n", cutsSeen,
              acknowledged.size());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
