// The open-replica registry: opening, pinning, switching, naming, listing and resetting.
#include <sys/stat.h>

#include <thread>

#include "replica/replica_fixture.h"

using namespace dravona;
using namespace dravona::testing;

namespace {

// The registry is destroyed before TearDown removes the directory it serves.
class Registry : public TempDataDir {
 protected:
  void SetUp() override {
    TempDataDir::SetUp();
    replicas = std::make_unique<ReplicaRegistry>(dataDir);
  }
  void TearDown() override {
    replicas.reset();
    TempDataDir::TearDown();
  }
  std::unique_ptr<ReplicaRegistry> replicas;
};

// Returns only the permission bits of a path's mode.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

// Two threads open the same shop at once. Both must receive one shared replica object, a later
// open reuses it as well, and only one connection is ever made.
TEST_F(Registry, ConcurrentOpensShareOneConnection) {
  std::shared_ptr<ReplicaDB> a, b;
  std::thread t1([&] { a = replicas->openReplica(SHOP_A); });
  std::thread t2([&] { b = replicas->openReplica(SHOP_A); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(replicas->connectionsOpened(), 1);
  EXPECT_EQ(replicas->openReplica(SHOP_A), a);
  EXPECT_EQ(replicas->connectionsOpened(), 1);
}

TEST_F(Registry, OpeningAnotherShopClosesTheFirst) {
  // Only one replica is open at a time: opening B closes A's object, and switching back yields a
  // new open object rather than reviving A's closed one.
  auto a = replicas->openReplica(SHOP_A);
  auto b = replicas->openReplica(SHOP_B);
  EXPECT_FALSE(a->isOpen());
  EXPECT_TRUE(b->isOpen());
  EXPECT_EQ(replicas->openReplicaTenantId(), SHOP_B);
  auto again = replicas->switchTenant(SHOP_A);
  EXPECT_NE(again, a);
  EXPECT_TRUE(again->isOpen());
  EXPECT_FALSE(b->isOpen());
}

TEST_F(Registry, PinnedReplicaRefusesAnotherShopAndLeavesNothingOpen) {
  replicas->openReplica(SHOP_A);
  replicas->closeReplica();
  // A file of shop B whose pin names shop A (copied over, as a mixed-up restore would).
  std::filesystem::copy_file(replicas->fileFor(replicaDatabaseName(SHOP_A)),
                             replicas->fileFor(replicaDatabaseName(SHOP_B)));
  // A was open when B was refused, and the refusal closes A too: afterwards nothing is open and no
  // tenant is reported.
  replicas->openReplica(SHOP_A);
  try {
    replicas->openReplica(SHOP_B);
    FAIL() << "opened a replica pinned to another shop";
  } catch (const ReplicaError& e) {
    // The file is named by its replica name, "dravona-replica-" followed by the shop id.
    EXPECT_EQ(std::string(e.what()), "replica dravona-replica-" + SHOP_B + " is pinned to tenant " +
                                         SHOP_A + " \xE2\x80\x94 refusing to serve it");
  }
  EXPECT_EQ(replicas->getOpenReplica(), nullptr);
  EXPECT_EQ(replicas->openReplicaTenantId(), std::nullopt);
}

// Every bad shop id or namespace must be refused with this exact message and must leave no replica
// for that id. A case's options carry a namespace only when the case gives one.
TEST_F(Registry, BadNamespacesAndShopIdsAreRefusedBeforeAnyPath) {
  struct Case {
    std::string tenantId;
    std::optional<std::string> ns;
    std::string message;
  };
  // The refused namespaces include upper case, "/", "..", the empty string, a leading hyphen and
  // 81 characters; "imp-abc" is accepted further down. Shop ids containing a dot, slash or
  // backslash are refused.
  const std::vector<Case> cases = {
      {"", std::nullopt, "openReplica: tenantId is required"},
      {SHOP_A, "Replica-1", "invalid replica namespace \"Replica-1\""},
      {SHOP_A, "REPLICAx", "invalid replica namespace \"REPLICAx\""},
      {SHOP_A, "../evil", "invalid replica namespace \"../evil\""},
      {SHOP_A, "a/b", "invalid replica namespace \"a/b\""},
      {SHOP_A, "", "invalid replica namespace \"\""},
      {SHOP_A, "-lead", "invalid replica namespace \"-lead\""},
      {SHOP_A, std::string(81, 'a'), "invalid replica namespace \"" + std::string(81, 'a') + "\""},
      {"..", std::nullopt, "invalid tenant id \"..\""},
      {"../../etc/x", std::nullopt, "invalid tenant id \"../../etc/x\""},
      {"a/b", std::nullopt, "invalid tenant id \"a/b\""},
      {"a\\b", std::nullopt, "invalid tenant id \"a\\b\""},
      {"shop.1", std::nullopt, "invalid tenant id \"shop.1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tenantId + " / " + c.ns.value_or("(none)"));
    auto opts = c.ns ? ReplicaOptions::withNamespace(c.ns) : ReplicaOptions{};
    try {
      replicas->openReplica(c.tenantId, opts);
      ADD_FAILURE() << "accepted";
    } catch (const ReplicaError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(replicas->hasReplicaFor(c.tenantId));
  }
  // Even a forced reset checks the id first.
  EXPECT_THROW(replicas->resetReplica("../x", ResetOptions::forced()), ReplicaError);
  // Nothing was created anywhere near the data directory.
  EXPECT_FALSE(std::filesystem::exists(replicas->replicaDir()));
  EXPECT_FALSE(std::filesystem::exists(dataDir.parent_path() / "x.sqlite"));
}

TEST_F(Registry, NamespacedReplicaIsNamedApartAndNotListed) {
  // A namespaced replica is named from its namespace alone, without the shop id.
  auto look = replicas->openReplica(SHOP_A, ReplicaOptions::withNamespace("imp-abc"));
  EXPECT_EQ(look->name(), "dravona-imp-abc");
  // Without a namespace option, the open look-only replica of that shop is accepted.
  EXPECT_EQ(replicas->openReplica(SHOP_A), look);
  replicas->closeReplica();
  auto own = replicas->switchTenant(SHOP_B);
  EXPECT_EQ(own->name(), "dravona-replica-" + SHOP_B);
  // Listing and hasReplicaFor see only the shop's own replica files, so A's namespaced file does
  // not count.
  EXPECT_EQ(replicas->listReplicaTenants(), std::vector<std::string>{SHOP_B});
  EXPECT_TRUE(replicas->hasReplicaFor(SHOP_B));
  EXPECT_FALSE(replicas->hasReplicaFor(SHOP_A));
}

TEST_F(Registry, FilesArePrivate) {
  // After a write, the replica directory must be 0700, and both the file and its -wal companion
  // must be 0600.
  auto db = replicas->openReplica(SHOP_A);
  db->put("categories", row("c1", {{"name", "Minuman"}}));
  EXPECT_EQ(modeOf(replicas->replicaDir()), 0700u);
  const auto file = replicas->fileFor(db->name());
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.string() + "-wal"), 0600u);
}

TEST_F(Registry, ResetRefusesWhileTheOutboxHoldsWorkUnlessForced) {
  auto db = replicas->openReplica(SHOP_A);
  // Only the pending record is outstanding; the synced one is not, hence a count of 1.
  db->outboxAppend({{"recordId", "s1"}, {"state", "pending"}});
  db->outboxAppend({{"recordId", "s0"}, {"state", "synced"}});
  try {
    replicas->resetReplica(SHOP_A);
    FAIL() << "reset with unsent work";
  } catch (const OutstandingWorkError& e) {
    EXPECT_EQ(e.outstanding(), 1);
    EXPECT_STREQ(e.what(), "replica still holds 1 unsynced record(s)");
  }
  // A refused reset leaves the open replica open.
  EXPECT_TRUE(db->isOpen());
  replicas->closeReplica();
  // Counted on a temporary connection when the replica is not the open one.
  EXPECT_THROW(replicas->resetReplica(SHOP_A), OutstandingWorkError);
  // The refused reset also kept the file on disk.
  EXPECT_TRUE(replicas->hasReplicaFor(SHOP_A));

  replicas->openReplica(SHOP_A);
  // A forced reset ignores outstanding work, closes the open replica and leaves replicaDir empty.
  replicas->resetReplica(SHOP_A, ResetOptions::forced());
  EXPECT_EQ(replicas->getOpenReplica(), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(replicas->replicaDir()));
}

TEST_F(Registry, ResetWithoutWorkDeletesAndReopenIsEmpty) {
  auto db = replicas->openReplica(SHOP_A);
  db->put("items", row("i1", {{"name", "Kopi"}}));
  db->outboxAppend({{"recordId", "s0"}, {"state", "synced"}});
  // With only synced outbox records the reset succeeds, and reopening creates a fresh, empty file.
  replicas->resetReplica(SHOP_A);
  EXPECT_FALSE(replicas->hasReplicaFor(SHOP_A));
  auto fresh = replicas->openReplica(SHOP_A);
  EXPECT_EQ(fresh->count("items"), 0);
}

TEST_F(Registry, WithReplicaUsesTheOpenOneOrATemporaryConnection) {
  auto a = replicas->openReplica(SHOP_A);
  a->metaSet("deviceName", "Kasir depan");
  replicas->switchTenant(SHOP_B);
  // A is read through a temporary connection while B stays open; the action's return value comes
  // back wrapped in an optional.
  auto name = replicas->withReplica(SHOP_A, [](ReplicaDB& db) { return db.metaGet("deviceName"); });
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "Kasir depan");
  EXPECT_EQ(replicas->openReplicaTenantId(), SHOP_B);  // the open one is untouched
  // A failing action, an unknown shop and a bad id all yield nothing.
  auto failed = replicas->withReplica(SHOP_B, [](ReplicaDB& db) -> int {
    // Reading an unknown table throws inside the action, and withReplica turns that into nullopt.
    db.get("noSuchTable", "x");
    return 1;
  });
  EXPECT_FALSE(failed.has_value());
  EXPECT_FALSE(replicas->withReplica("0190-none", [](ReplicaDB&) { return 1; }).has_value());
  EXPECT_FALSE(replicas->withReplica("../x", [](ReplicaDB&) { return 1; }).has_value());
  EXPECT_FALSE(replicas->hasReplicaFor("0190-none"));  // reading did not create a file
}

TEST_F(Registry, ObserversHearOpenSwitchAndClose) {
  // The observer fires once per open or close. A repeated open adds nothing, and a switch counts
  // as a close plus an open, taking calls from 1 to 3.
  int calls = 0;
  replicas->observe([&] { ++calls; });
  replicas->openReplica(SHOP_A);
  EXPECT_EQ(calls, 1);
  replicas->openReplica(SHOP_A);  // already open: no change
  EXPECT_EQ(calls, 1);
  replicas->switchTenant(SHOP_B);  // closes A, opens B
  EXPECT_EQ(calls, 3);
  replicas->closeReplica();
  EXPECT_EQ(calls, 4);
}
