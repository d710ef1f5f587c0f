// The store under concurrent writers and pull readers: a row whose revision was handed out
// early but committed late must still reach every cursor, exactly once. Runs on the store
// under test (SQLite, or PostgreSQL with DRAVONA_TEST_STORE=postgres); on PostgreSQL the
// store-wide write lock is off so writers of one shop really overlap.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "pg_cluster.h"
#include "server/pg_store.h"
#include "server/sqlite_store.h"

using namespace dravona::server;
using namespace dravona::server::testing;

namespace {

class StoreConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    if (storeUnderTest() == StoreKind::Postgres) {
      PG_CLUSTER_OR_SKIP(pg);
      url_ = pg->freshDatabase();
    } else {
      char tmpl[] = "/tmp/dravona-store-test-XXXXXX";
      dir_ = mkdtemp(tmpl);
    }
    store_ = open();
  }
  void TearDown() override {
    store_.reset();
    if (!url_.empty()) PgCluster::shared()->dropDatabase(url_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::unique_ptr<Store> open() {
    if (!url_.empty()) return PgStore::open({url_, 12, /*serialWrites=*/false});
    return SqliteStore::open(dir_ + "/server.db");
  }

  void addShop(const std::string& id) {
    store_->write([&](StoreTx& tx) {
      TenantRec t;
      t.id = id;
      t.name = "Toko " + id;
      t.createdAt = "2026-01-01T00:00:00Z";
      tx.putTenant(t);
    });
  }

  std::string url_;
  std::string dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreConcurrency, ReadersPagingDuringStaggeredCommitsSeeEveryRowExactlyOnce) {
  const std::vector<std::string> shops = {"s1", "s2"};
  for (const auto& s : shops) addShop(s);
  constexpr int WRITERS = 6, WRITES = 40, READERS = 4, PAGE = 7;

  // Writers take their revision first and commit after a random pause, so revisions are
  // handed out while older ones are still uncommitted.
  std::atomic<int> writersLeft{WRITERS};
  std::vector<std::thread> threads;
  for (int w = 0; w < WRITERS; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 rng(w);
      for (int i = 0; i < WRITES; ++i) {
        const std::string& shop = shops[(w + i) % shops.size()];
        std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
        store_->write([&](StoreTx& tx) {
          tx.putRow(shop, "sales", id, {{"id", id}, {"nota", id}});
          std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        });
      }
      --writersLeft;
    });
  }

  // Each reader pages every shop with its own cursor until the writers are done and a page
  // after that comes back empty.
  std::mutex mu;
  std::vector<std::map<std::string, std::multiset<std::string>>> seen(READERS);
  for (int r = 0; r < READERS; ++r) {
    threads.emplace_back([&, r] {
      std::map<std::string, int64_t> cursor;
      bool finalPass = false;
      while (true) {
        bool writersDone = writersLeft == 0;
        bool anyRows = false;
        for (const auto& shop : shops) {
          std::vector<StoredRowText> page;
          store_->read([&](StoreTx& tx) {
            page = tx.rowTextsSince(shop, "sales", cursor[shop], PAGE, {"nota"}, {});
          });
          for (const auto& row : page) {
            ASSERT_GT(row.rev, cursor[shop]);
            cursor[shop] = row.rev;
            std::lock_guard lock(mu);
            seen[r][shop].insert(row.fields.at(0).value_or("?"));
          }
          anyRows = anyRows || !page.empty();
        }
        if (finalPass && !anyRows) break;
        finalPass = writersDone;
      }
    });
  }
  for (auto& t : threads) t.join();

  std::map<std::string, std::multiset<std::string>> written;
  for (int w = 0; w < WRITERS; ++w) {
    for (int i = 0; i < WRITES; ++i) {
      written[shops[(w + i) % shops.size()]].insert("w" + std::to_string(w) + "-" +
                                                    std::to_string(i));
    }
  }
  for (int r = 0; r < READERS; ++r) {
    for (const auto& shop : shops) {
      EXPECT_EQ(seen[r][shop], written[shop]) << "reader " << r << ", shop " << shop;
    }
  }
  // Revisions of a shop stay dense: every one handed out was committed.
  for (const auto& shop : shops) {
    int64_t last = 0;
    store_->read([&](StoreTx& tx) { last = tx.lastRev(shop); });
    EXPECT_EQ(last, static_cast<int64_t>(written[shop].size())) << shop;
  }
}

TEST_F(StoreConcurrency, AWriteThatSwallowedAFailedStatementIsNotReportedAsDone) {
  addShop("s1");
  VerdictRec v{"r1", "sale.create", "accepted", "", ""};
  // The second verdict for a record fails; the caller catches it outside `atomically` and
  // carries on. The transaction must then either keep the first verdict or fail as a whole,
  // never claim success while storing nothing.
  bool reportedDone = false;
  try {
    store_->write([&](StoreTx& tx) {
      tx.putVerdict("s1", "d1", v, "2026-01-01T00:00:00Z");
      try {
        tx.putVerdict("s1", "d1", v, "2026-01-01T00:00:00Z");
      } catch (const std::exception&) {
      }
    });
    reportedDone = true;
  } catch (const std::exception&) {
  }
  std::optional<VerdictRec> stored;
  store_->read([&](StoreTx& tx) { stored = tx.verdict("s1", "r1"); });
  EXPECT_EQ(stored.has_value(), reportedDone);
}

TEST_F(StoreConcurrency, AStepThatFailsInsideAtomicallyLeavesTheRestOfTheWrite) {
  addShop("s1");
  VerdictRec v{"r1", "sale.create", "accepted", "", ""};
  store_->write([&](StoreTx& tx) {
    tx.putVerdict("s1", "d1", v, "2026-01-01T00:00:00Z");
    EXPECT_ANY_THROW(tx.atomically([&] {
      tx.putRow("s1", "sales", "x", {{"id", "x"}});
      tx.putVerdict("s1", "d1", v, "2026-01-01T00:00:00Z");
    }));
    tx.putRow("s1", "sales", "y", {{"id", "y"}});
  });
  store_->read([&](StoreTx& tx) {
    EXPECT_TRUE(tx.verdict("s1", "r1"));
    EXPECT_FALSE(tx.row("s1", "sales", "x"));
    ASSERT_TRUE(tx.row("s1", "sales", "y"));
  });
}

// Reopening keeps what was stored; a database written by a newer server is refused rather
// than half understood.
TEST_F(StoreConcurrency, ReopeningKeepsRowsAndANewerSchemaIsRefused) {
  addShop("s1");
  store_->write([&](StoreTx& tx) { tx.putRow("s1", "sales", "a", {{"id", "a"}}); });
  store_.reset();
  store_ = open();
  store_->read([&](StoreTx& tx) {
    EXPECT_TRUE(tx.row("s1", "sales", "a"));
    EXPECT_EQ(tx.lastRev("s1"), 1);
  });
  if (url_.empty()) return;  // SQLite keeps no schema version

  store_.reset();
  PGconn* c = PQconnectdb(url_.c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK);
  std::string bump =
      "UPDATE schemaVersion SET version = " + std::to_string(PgStore::schemaVersion() + 1);
  PQclear(PQexec(c, bump.c_str()));
  PQfinish(c);
  try {
    open();
    ADD_FAILURE() << "a newer schema was opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("versi server yang lebih baru"), std::string::npos)
        << e.what();
  }
}

}  // namespace
