// Discarding the replica on sign-out: wiped only when nothing waits in the outbox, never
// behind the back of a sync cycle that still holds the shop's lock, and kept on any failure.
#include <gtest/gtest.h>

#include <thread>

#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "core/prefs/meta_store.h"
#include "core/sync/sync_cycle.h"
#include "sync_fixture.h"

namespace dravona {
namespace {

using testing::SHOP;

struct SignOutFixture : ::testing::Test {
  std::filesystem::path dir = testing::makeSyncTempDir();
  ReplicaRegistry replicas{dir};
  std::shared_ptr<ReplicaDB> db;
  FakeClock clock{1'796'000'000'000};
  NamedLocks locks;
  std::vector<std::string> log;
  SyncLogSink previous;

  void SetUp() override {
    previous = setSyncLogSink([this](const std::string& l) { log.push_back(l); });
    open(SHOP);
  }
  void TearDown() override {
    setSyncLogSink(previous);
    db.reset();
    replicas.closeReplica();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The shop's replica, registered, with pulled rows and a cursor.
  void open(const std::string& shop) {
    db = replicas.openReplica(shop);
    setDeviceCredential(*db, {"dev-2", "rahasia", 2, "Kasir 2"});
    db->put("tenantSettings", {{"tenantId", shop}, {"notaPrefix", "SR"}});
    db->write([&] { mergePullCursors(*db, {{"tenantSettings", "c-1"}}); });
  }
  // Queues one sale and leaves its record in `state`.
  void queueSale(const std::string& state) {
    json draft = {
        {"items", {{{"itemId", nullptr}, {"name", "Jasa"}, {"qty", 1}, {"price", 5000}}}}};
    EnqueuedSale s = enqueueSale({clock}, *db, draft);
    db->write([&] {
      json r = s.record;
      r["state"] = state;
      db->outboxPut(r);
    });
  }
  bool wiped() { return db->all("tenantSettings").empty() && getPullCursors(*db).empty(); }
};

TEST_F(SignOutFixture, WipesOnlyWhenNothingWaitsInTheOutbox) {
  struct Case {
    std::vector<std::string> queued;  // the states of the records queued before signing out
    bool discarded;
  } cases[] = {{{}, true},
               {{"synced"}, true},
               {{"pending"}, false},
               {{"syncing"}, false},
               {{"stuck"}, false},
               {{"rejected"}, false},
               {{"synced", "pending"}, false}};
  int n = 0;
  for (const auto& c : cases) {
    std::string shop = "toko-" + std::to_string(++n);
    open(shop);
    for (const auto& st : c.queued) queueSale(st);
    EXPECT_EQ(discardReplicaOnSignOut(replicas, shop, &locks), c.discarded) << n;
    EXPECT_EQ(wiped(), c.discarded) << n;
    // The credential, the nota counter and the outbox stay either way.
    EXPECT_TRUE(getDeviceCredential(*db)) << n;
    EXPECT_EQ(getNotaCounter(*db), static_cast<int64_t>(c.queued.size())) << n;
    EXPECT_EQ(db->outboxRecords().size(), c.queued.size()) << n;
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(SignOutFixture, WaitsForAStoppedCycleToLetGoOfTheShopsLock) {
  ASSERT_TRUE(locks.tryLock(syncLockName(SHOP)));  // a cycle still writing its last page
  std::thread cycle([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    db->put("items", {{"id", "item-late"}, {"name", "Datang terakhir"}});
    locks.unlock(syncLockName(SHOP));
  });
  EXPECT_TRUE(discardReplicaOnSignOut(replicas, SHOP, &locks));
  cycle.join();
  EXPECT_TRUE(db->all("items").empty());  // wiped after the cycle, not before it
  EXPECT_TRUE(wiped());
}

TEST_F(SignOutFixture, FailuresKeepTheReplicaAndSaySo) {
  ASSERT_TRUE(locks.tryLock(syncLockName(SHOP)));  // a cycle that never lets go
  EXPECT_FALSE(discardReplicaOnSignOut(replicas, SHOP, &locks, 60));
  locks.unlock(syncLockName(SHOP));
  EXPECT_FALSE(wiped());
  EXPECT_FALSE(discardReplicaOnSignOut(replicas, "../bukan-toko", &locks));
  ASSERT_EQ(log.size(), 2u);
  for (const auto& line : log) {
    EXPECT_EQ(line.rfind("[sync] could not discard the replica on sign-out", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace dravona
