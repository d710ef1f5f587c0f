// Whether the device's own figures can stand for the drawer: only when the replica holds every
// sale since the anchor. An anchor older than the replica's sales window needs the server's
// recap, unless the reports' backfill already reached back that far.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/cash_drawer.h"
#include "core/domain/dates.h"
#include "core/prefs/meta_store.h"
#include "sync/sync_fixture.h"

namespace dravona {
namespace {

TEST(DrawerWindow, TheReplicaCoversTheAnchorOnlyWhenItsSalesReachBackToIt) {
  std::filesystem::path dir = testing::makeSyncTempDir();
  auto db = ReplicaDB::open(dir / "replica.sqlite", "dravona-replica-kas");
  // 2026-12-16 12:00 at UTC+7.
  FakeClock clock(instantOf("2026-12-16T05:00:00.000Z"));
  auto anchoredAt = [&](int daysAgo) {
    DrawerState d;
    CashCount c;
    c.number = 1;
    c.occurredAt = isoOf(clock.nowMs() - int64_t{daysAgo} * 86'400'000);
    d.anchor = c;
    d.anchorAt = c.occurredAt;
    d.neverCounted = false;
    return d;
  };
  struct Case {
    const char* name;
    std::optional<std::string> backfill;
    std::optional<int> anchorDaysAgo;  // none: never counted
    bool covers;
  };
  const Case cases[] = {
      {"a recent count", std::nullopt, 10, true},
      {"a count at the window's edge", std::nullopt, 90, true},
      {"a count older than the window", std::nullopt, 120, false},
      {"an old count the backfill reached", "2026-08-01", 120, true},
      {"an old count before the backfill's start", "2026-09-01", 120, false},
      {"never counted: every sale ever is needed", std::nullopt, std::nullopt, false},
      {"never counted, every sale fetched", "all", std::nullopt, true},
  };
  for (const Case& c : cases) {
    if (c.backfill) {
      db->write([&] { setSalesBackfill(*db, *c.backfill); });
    }
    DrawerState d = c.anchorDaysAgo ? anchoredAt(*c.anchorDaysAgo) : DrawerState{};
    EXPECT_EQ(replicaCoversAnchor(*db, d, clock), c.covers) << c.name;
    // The mark only moves earlier, so each case starts from a fresh replica.
    db.reset();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = ReplicaDB::open(dir / "replica.sqlite", "dravona-replica-kas");
  }
  db.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dravona
