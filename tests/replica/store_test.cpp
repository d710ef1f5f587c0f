// The replica file: schema, rows stored whole, indexes, transactions and change notices,
// maintenance (wipe, retract) and the version ladder.
#include <sqlite3.h>

#include "core/prefs/meta_store.h"
#include "core/replica/sqlite_statement.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using namespace dravona::testing;

namespace {

// OpenShopReplica opens shop A's replica fresh for each test. ids keeps the order the rows came
// back in, so comparisons check order as well as membership.
class Store : public OpenShopReplica {
 protected:
  std::vector<std::string> ids(const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const json& r : rows) out.push_back(r["id"].get<std::string>());
    return out;
  }
};

// Lists schema objects of one type by name, skipping those without SQL text (the indexes SQLite
// makes itself) and those named like SQLite's internal tables.
std::vector<std::string> sqliteNames(sqlite3* h, const char* type) {
  SqliteStatement st(h,
                     "SELECT name FROM sqlite_schema WHERE type = ?1 AND sql IS NOT NULL "
                     "AND name NOT LIKE 'sqlite_%' ORDER BY name");
  st.bind(1, std::string_view(type));
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

}  // namespace

// The 31 pulled tables are kept in a fixed order, from tenantSettings through stockOpnames, with
// sales right after stockMovements.
TEST(ReplicaSchema, PullTablesInOrderWithTheirKeys) {
  ASSERT_EQ(PULL_TABLES.size(), 31u);
  EXPECT_STREQ(PULL_TABLES.front().name, "tenantSettings");
  EXPECT_STREQ(PULL_TABLES.front().key, "tenantId");
  EXPECT_STREQ(PULL_TABLES[18].name, "stockMovements");
  EXPECT_STREQ(PULL_TABLES[19].name, "sales");
  EXPECT_STREQ(PULL_TABLES.back().name, "stockOpnames");
  // Each pulled table has a key column: tenantSettings uses tenantId, and the other table shown
  // uses id.
  EXPECT_EQ(PK_BY_TABLE.at("tenantSettings"), "tenantId");
  EXPECT_EQ(PK_BY_TABLE.at("customerCategories"), "id");
  EXPECT_TRUE(isPullTableKey("doviBriefings"));
  // Local tables, a prototype-like name and the empty string are not pulled-table keys.
  for (const char* local : {"outbox", "meta", "openBills", "__proto__", ""}) {
    EXPECT_FALSE(isPullTableKey(local)) << local;
  }
}

// The 34 tables are the 31 pulled ones plus outbox, meta and openBills. Each listed index must
// exist under its exact name.
TEST_F(Store, FileHoldsAll34TablesAndTheCurrentIndexes) {
  std::vector<std::string> tables = sqliteNames(db->handle(), "table");
  std::erase(tables, "sqlite_sequence");
  EXPECT_EQ(tables.size(), 34u);
  for (const PullTable& t : PULL_TABLES) {
    EXPECT_NE(std::find(tables.begin(), tables.end(), t.name), tables.end()) << t.name;
  }
  std::vector<std::string> indexes = sqliteNames(db->handle(), "index");
  for (const char* idx :
       {"stockMovements_itemId_occurredAt", "stockMovements_saleItemId", "stockMovements_layerId",
        "recipeLines_optionId", "outbox_state", "outbox_recordId", "itemUnits_barcode",
        "items_code", "sales_orderDate", "customerCategories_name", "openBills_updatedAt"}) {
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), idx), indexes.end()) << idx;
  }
  // The version-1 index that version 3 replaced is gone.
  EXPECT_EQ(std::find(indexes.begin(), indexes.end(), "stockMovements_saleId"), indexes.end());
  // SQLite's user_version holds the replica schema version once the version ladder has run.
  SqliteStatement v(db->handle(), "PRAGMA user_version");
  v.step();
  EXPECT_EQ(v.integer(0), REPLICA_SCHEMA_VERSION);
}

// A row is stored as its whole JSON, so unknown fields and explicit nulls come back equal.
TEST_F(Store, RowsAreStoredWholeAndReplacedByKey) {
  json item =
      row("i1", {{"name", "Kopi"}, {"futureField", {{"nested", {1, 2}}}}, {"code", nullptr}});
  db->put("items", item);
  EXPECT_EQ(db->get("items", "i1"), item);
  // A second put with the same key replaces the whole row: the name changes and no other field
  // survives.
  json newer = row("i1", {{"name", "Kopi Susu"}});
  db->put("items", newer);
  EXPECT_EQ(db->get("items", "i1"), newer);  // replaced whole, not merged
  // tenantSettings rows are found by their tenantId, not by an id field.
  db->put("tenantSettings", {{"tenantId", SHOP_A}, {"notaPrefix", "SR"}});
  EXPECT_EQ((*db->get("tenantSettings", SHOP_A))["notaPrefix"], "SR");
  // A row without its key, a row with an empty key, and a row for an unknown table are all
  // refused.
  EXPECT_THROW(db->put("items", json{{"name", "no key"}}), ReplicaError);
  EXPECT_THROW(db->put("items", row("")), ReplicaError);
  EXPECT_THROW(db->put("nope", row("x")), ReplicaError);
}

// byIndex matches one indexed field exactly; u1 and u3 share barcode 899100 and come back as u1
// then u3.
TEST_F(Store, IndexLookupsAndCompoundRanges) {
  db->putMany("itemUnits", {row("u1", {{"itemId", "i1"}, {"barcode", "899100"}}),
                            row("u2", {{"itemId", "i1"}, {"barcode", "899200"}}),
                            row("u3", {{"itemId", "i2"}, {"barcode", "899100"}})});
  EXPECT_EQ(ids(db->byIndex("itemUnits", "barcode", "899100")),
            (std::vector<std::string>{"u1", "u3"}));
  // A field with no index is refused rather than scanned.
  EXPECT_THROW(db->byIndex("itemUnits", "name", "x"), ReplicaError);

  db->putMany("stockMovements",
              {row("m1", {{"itemId", "A"}, {"occurredAt", "2026-08-02T00:00:00.000Z"}}),
               row("m2", {{"itemId", "A"}, {"occurredAt", "2026-08-01T00:00:00.000Z"}}),
               row("m3", {{"itemId", "B"}, {"occurredAt", "2026-07-01T00:00:00.000Z"}}),
               row("m4", {{"itemId", "A"}, {"occurredAt", "2026-08-03T00:00:00.000Z"}})});
  // With bounds {"A"} to {"A"}, only the first field is fixed, so every movement of item A comes
  // back ordered by occurredAt: m2 (08-01), m1 (08-02), m4 (08-03). m3 belongs to B.
  const IndexFields byItem = {"itemId", "occurredAt"};
  EXPECT_EQ(ids(db->range("stockMovements", byItem, {"A"}, {"A"})),
            (std::vector<std::string>{"m2", "m1", "m4"}));
  // The extra arguments true and 2 reverse the order and keep two rows: m4, then m1.
  EXPECT_EQ(ids(db->range("stockMovements", byItem, {"A"}, {"A"}, true, 2)),
            (std::vector<std::string>{"m4", "m1"}));
  // A lower bound on both fields starts inside A's rows. "2026-08-02T00:00:00.000Z" sorts after
  // "2026-08-02", so m1 is kept and m2 is dropped.
  EXPECT_EQ(ids(db->range("stockMovements", byItem, {"A", "2026-08-02"}, {"A"})),
            (std::vector<std::string>{"m1", "m4"}));
  // An empty upper bound leaves the range open above; m3, dated 07-01, falls below "2026-07-15".
  EXPECT_EQ(ids(db->range("stockMovements", {"occurredAt"}, {"2026-07-15"}, json::array())),
            (std::vector<std::string>{"m2", "m1", "m4"}));
  // The per-item range is served by the compound index.
  SqliteStatement plan(db->handle(),
                       "EXPLAIN QUERY PLAN SELECT doc FROM stockMovements WHERE (itemId) >= ('A') "
                       "AND (itemId) <= ('A') ORDER BY itemId, occurredAt");
  // Column 3 of an EXPLAIN QUERY PLAN row holds the step's description, which names the index
  // used.
  ASSERT_TRUE(plan.step());
  EXPECT_NE(plan.text(3).find("stockMovements_itemId_occurredAt"), std::string::npos)
      << plan.text(3);
}

TEST_F(Store, ByNameUsesOneCaseInsensitiveCollation) {
  db->putMany("categories", {row("c1", {{"name", "beras"}}), row("c2", {{"name", "Air"}}),
                             row("c3", {{"name", "Bumbu"}}), row("c4", {{"name", "air"}})});
  // ORDER BY name follows the column's case-insensitive collation. "Air" and "air" tie and fall
  // back to id, so c2 comes before c4.
  auto rows = db->queryDocs("SELECT doc FROM categories ORDER BY name, id");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"c2", "c4", "c1", "c3"}));
  // compareNames gives in code the same ordering the collation gives in SQL.
  EXPECT_LT(compareNames("air", "Beras"), 0);
  EXPECT_EQ(compareNames("AIR", "air"), 0);
  EXPECT_GT(compareNames("Bumbu", "beras"), 0);
}

// Everything inside a write that throws is undone together (the sale, the outbox record and the
// meta value), and observers hear nothing.
TEST_F(Store, TransactionIsAllOrNothingAndOnlyCommitsAreAnnounced) {
  std::vector<ReplicaDB::TableSet> seen;
  db->observe([&](const ReplicaDB::TableSet& t) { seen.push_back(t); });
  EXPECT_THROW(db->write([&] {
    db->put("sales", row("s1", {{"nota", "SR-1-00001"}}));
    db->outboxAppend({{"recordId", "s1"}, {"state", "pending"}});
    db->metaSet("notaCounter", "1");
    throw std::runtime_error("power cut");
  }),
               std::runtime_error);
  EXPECT_FALSE(db->get("sales", "s1"));
  EXPECT_EQ(db->count("outbox"), 0);
  EXPECT_EQ(db->metaGet("notaCounter"), std::nullopt);
  EXPECT_TRUE(seen.empty());

  db->write([&] {
    db->put("sales", row("s1"));
    db->outboxAppend({{"recordId", "s1"}, {"state", "pending"}});
  });
  // A committed write is announced once, with the set of tables it touched.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (ReplicaDB::TableSet{"outbox", "sales"}));
}

TEST_F(Store, RowNoticesNameTheKeysWrittenOrTheWholeTable) {
  std::vector<ReplicaDB::RowChanges> seen;
  db->observeRows([&](const ReplicaDB::RowChanges& c) { seen.push_back(c); });
  using Keys = std::set<std::string, std::less<>>;
  db->write([&] {
    // Two keys are listed for items. Removing rows that are not there (i9, and u1 in itemUnits)
    // names nothing, so itemUnits is missing from the notice.
    db->putMany("items", {row("i1"), row("i2")});
    db->remove("items", "i9");  // nothing there: not named
    db->remove("itemUnits", "u1");
    // Changes to meta are reported as whole-table.
    db->metaSet("k", "v");
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].at("items").whole);
  EXPECT_EQ(seen[0].at("items").keys, (Keys{"i1", "i2"}));
  EXPECT_FALSE(seen[0].count("itemUnits"));
  EXPECT_TRUE(seen[0].at("meta").whole);

  // A table cleared after a put is whole; a rolled-back write is not told.
  db->write([&] {
    // Clearing the table after the put turns its notice into a whole-table one with no keys
    // listed.
    db->put("items", row("i3"));
    db->clear("items");
  });
  EXPECT_THROW(db->write([&] {
    db->put("brands", row("b1"));
    throw std::runtime_error("cut");
  }),
               std::runtime_error);
  // The rolled-back brands write added no notice, so only two notices exist.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].at("items").whole);
  EXPECT_TRUE(seen[1].at("items").keys.empty());

  // Too many rows to list: the whole table.
  std::vector<json> many;
  // ROW_KEYS_LISTED + 1 rows is one more than the list holds, so brands is reported whole.
  for (size_t i = 0; i <= ReplicaDB::ROW_KEYS_LISTED; ++i)
    many.push_back(row("m" + std::to_string(i)));
  db->write([&] { db->putMany("brands", many); });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[2].at("brands").whole);
}

// The inner write's failure undoes only i2; the outer write catches it and still commits i1.
TEST_F(Store, NestedWriteRollsBackOnlyItsOwnPart) {
  db->write([&] {
    db->put("items", row("i1"));
    try {
      db->write([&] {
        db->put("items", row("i2"));
        throw std::runtime_error("inner");
      });
    } catch (const std::runtime_error&) {
    }
  });
  EXPECT_TRUE(db->get("items", "i1"));
  EXPECT_FALSE(db->get("items", "i2"));
  // Work that must be durable cannot ride in a relaxed (re-pullable) transaction.
  EXPECT_THROW(db->write(
                   [&] {
                     // Inside a Relaxed write, outboxAppend is refused with logic_error, and the
                     // refusal leaves the outbox empty.
                     db->outboxAppend({{"state", "pending"}});
                   },
                   Durability::Relaxed),
               std::logic_error);
  EXPECT_EQ(db->count("outbox"), 0);
}

// outboxAppend returns the record's seq, which increases with each append.
TEST_F(Store, OutboxKeepsOrderAndCountsThroughTheStateIndex) {
  int64_t s1 = db->outboxAppend({{"recordId", "a"}, {"state", "pending"}, {"attempts", 0}});
  int64_t s2 = db->outboxAppend({{"recordId", "b"}, {"state", "synced"}});
  int64_t s3 = db->outboxAppend({{"recordId", "a"}, {"state", "stuck"}});
  EXPECT_LT(s1, s2);
  EXPECT_LT(s2, s3);
  // Outstanding counts every record that is not synced: pending s1 and stuck s3 make 2.
  EXPECT_EQ(countOutstanding(*db), 2);
  json rec = *db->outboxGet(s1);
  // The stored record carries its seq, and outboxPut with that seq replaces it; marking s1 synced
  // drops the count to 1.
  EXPECT_EQ(rec["seq"], s1);
  rec["state"] = "synced";
  db->outboxPut(rec);
  EXPECT_EQ(countOutstanding(*db), 1);
  // Records filter by recordId or by state; both of recordId "a"'s records match, whatever their
  // state.
  EXPECT_EQ(db->outboxRecords(std::nullopt, "a").size(), 2u);
  EXPECT_EQ(db->outboxRecords("stuck").size(), 1u);
  db->outboxRemove(s3);
  // seq is never reused, even after the last record is removed.
  EXPECT_GT(db->outboxAppend({{"state", "pending"}}), s3);
}

// One wipe transaction empties every pulled table and the pull bookkeeping, while keeping what
// belongs to the device alone.
TEST_F(Store, WipeEmptiesPulledTablesAndKeepsTheDevicesOwnState) {
  // Each pulled table gets one row under its own key column.
  for (const PullTable& t : PULL_TABLES) db->put(t.name, {{t.key, "k1"}});
  db->put("openBills", row("b1", {{"updatedAt", "2026-08-01T00:00:00.000Z"}}));
  db->outboxAppend({{"recordId", "s1"}, {"state", "pending"}});
  setDeviceCredential(*db, {"dev-1", "secret", 3, "Kasir"});
  // writeRaw stores meta keys directly, so cursors, epoch and drafts exist for the wipe to act on.
  writeRaw(*db, {{"notaCounter", "41"},
                 {"pullCursors", R"({"items":"c9"})"},
                 {"replicaEpoch", "7"},
                 {"formDraft:item", R"({"value":1,"savedAt":"x"})"},
                 {"formDraft:customer", R"({"value":2,"savedAt":"y"})"},
                 {"kasirDraft", "{}"},
                 {"lastMeAt", "2026-08-01T00:00:00.000Z"}});
  std::vector<ReplicaDB::TableSet> seen;
  db->observe([&](const ReplicaDB::TableSet& t) { seen.push_back(t); });

  wipeReplicatedRows(*db);

  // The wipe keeps openBills, the outbox, notaCounter 41, the credential with slot 3, the shop
  // pin, kasirDraft and lastMeAt.
  for (const PullTable& t : PULL_TABLES) EXPECT_EQ(db->count(t.name), 0) << t.name;
  EXPECT_EQ(db->count("openBills"), 1);
  EXPECT_EQ(countOutstanding(*db), 1);
  EXPECT_EQ(getNotaCounter(*db), 41);
  ASSERT_TRUE(getDeviceCredential(*db));
  EXPECT_EQ(getDeviceCredential(*db)->slot, 3);
  EXPECT_EQ(getTenantPin(*db), SHOP_A);
  EXPECT_EQ(db->metaGet("kasirDraft"), "{}");
  EXPECT_EQ(db->metaGet("lastMeAt"), "2026-08-01T00:00:00.000Z");
  // The wipe resets the cursors to an empty object, removes the epoch and deletes every formDraft:
  // key.
  EXPECT_EQ(getPullCursors(*db), json::object());
  EXPECT_EQ(getReplicaEpoch(*db), std::nullopt);
  EXPECT_TRUE(db->metaWithPrefix("formDraft:").empty());
  // All of it arrives as a single change notice.
  ASSERT_EQ(seen.size(), 1u);  // one transaction
  EXPECT_TRUE(seen[0].count("items"));
}

// retractRows returns how many keys it was passed, not how many rows existed: {"p1", "missing"}
// gives 2.
TEST_F(Store, RetractRowsCountsTheKeysPassed) {
  db->putMany("commissionPayouts", {row("p1"), row("p2")});
  int notices = 0;
  db->observe([&](const ReplicaDB::TableSet&) { ++notices; });
  // An empty key list returns 0 and sends no notice.
  EXPECT_EQ(retractRows(*db, "commissionPayouts", {}), 0);
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(retractRows(*db, "commissionPayouts", {"p1", "missing"}), 2);
  EXPECT_FALSE(db->get("commissionPayouts", "p1"));
  EXPECT_TRUE(db->get("commissionPayouts", "p2"));
  // Only pulled tables can be retracted from; meta is refused.
  EXPECT_THROW(retractRows(*db, "meta", {"tenantId"}), ReplicaError);
}

// For sales, a pulled row with a non-null deletedAt removes the local row, while a null deletedAt
// stores the row.
TEST_F(Store, PulledSaleWithDeletedAtIsRemovedOtherTablesKeepIt) {
  db->put("sales", row("s1", {{"nota", "SR-1-00001"}}));
  db->write(
      [&] {
        applyPulledRows(*db, "sales",
                        {row("s1", {{"deletedAt", "2026-08-01T00:00:00.000Z"}}),
                         row("s2", {{"deletedAt", nullptr}})});
        // items store the pulled row, deletedAt included.
        applyPulledRows(*db, "items", {row("i1", {{"deletedAt", "2026-08-01T00:00:00.000Z"}})});
      },
      Durability::Relaxed);
  EXPECT_FALSE(db->get("sales", "s1"));
  EXPECT_TRUE(db->get("sales", "s2"));
  EXPECT_TRUE(db->get("items", "i1"));
}

// tableFor binds a ReplicaTable to one replica table and exposes its schema. Names outside the
// replica's tables are refused, including text carrying SQL.
TEST_F(Store, TableForNamesOnlyReplicaTables) {
  ReplicaTable items = tableFor(*db, "items");
  items.put(row("i1"));
  EXPECT_TRUE(items.get("i1"));
  EXPECT_EQ(tableFor(*db, "tenantSettings").schema().key, "tenantId");
  EXPECT_THROW(tableFor(*db, "items; DROP TABLE items"), ReplicaError);
}

// --- the version ladder ---

class Upgrade : public TempDataDir {
 protected:
  // A replica file left at `version` by an older build, with its pin and stored cursors.
  std::filesystem::path oldFile(int version, const std::optional<std::string>& cursors) {
    // The registry only supplies the file path; the file itself is built here through a raw
    // handle.
    ReplicaRegistry r(dataDir);
    auto path = r.fileFor(replicaDatabaseName(SHOP_A));
    std::filesystem::create_directories(path.parent_path());
    sqlite3* h = nullptr;
    sqlite3_open(path.c_str(), &h);
    // Runs the ladder only up to `version`, leaving the file as that older build would.
    upgradeReplicaSchema(h, version);
    // The shop pin is the meta row tenantId; writing it lets the later open accept the file for
    // shop A.
    sqliteExec(h, "INSERT INTO meta(key, value) VALUES ('tenantId', '" + SHOP_A + "')");
    if (cursors) {
      // The cursors are bound as a parameter, so even non-JSON text is stored as given.
      SqliteStatement st(h, "INSERT INTO meta(key, value) VALUES ('pullCursors', ?1)");
      st.bind(1, *cursors).run();
    }
    sqlite3_close(h);
    return path;
  }
};

// Climbing from 13 removes the customers and promos keys from a JSON object of cursors and keeps
// the rest. Arrays, null and unparsable text stay as they were.
TEST_F(Upgrade, Version14ForgetsTheCustomerAndPromoCursors) {
  struct Case {
    std::string stored;
    std::string after;
  };
  const std::vector<Case> cases = {
      {R"({"customers":"c1","promos":"p1","items":"i9"})", R"({"items":"i9"})"},
      {R"(["customers"])", R"(["customers"])"},
      {"null", "null"},
      {"not json", "not json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case builds a version-13 file, opens it so the ladder runs, checks it, then
    // force-resets so the next case starts from a new file.
    auto file = oldFile(13, c.stored);
    ReplicaRegistry r(dataDir);
    auto db = r.openReplica(SHOP_A);
    EXPECT_EQ(db->openedFromVersion(), 13);
    EXPECT_EQ(db->metaGet("pullCursors"), c.after);
    EXPECT_EQ(db->count("customerCategories"), 0);  // the new table exists
    r.resetReplica(SHOP_A, ResetOptions::forced());
  }
}

TEST_F(Upgrade, Version1FileClimbsTheWholeLadderKeepingRows) {
  auto file = oldFile(1, std::nullopt);
  {
    sqlite3* h = nullptr;
    sqlite3_open(file.c_str(), &h);
    // At version 1 the tenantSettings row sits under id 'x'; after the climb it must be found by
    // its tenantId.
    sqliteExec(h, "INSERT INTO tenantSettings(id, doc) VALUES ('x', '{\"tenantId\":\"" + SHOP_A +
                      "\",\"notaPrefix\":\"SR\"}')");
    sqliteExec(h,
               "INSERT INTO stockMovements(id, doc) VALUES ('m1', "
               "'{\"id\":\"m1\",\"itemId\":\"A\",\"saleItemId\":\"l1\"}')");
    sqlite3_close(h);
  }
  ReplicaRegistry r(dataDir);
  auto db = r.openReplica(SHOP_A);
  EXPECT_EQ(db->openedFromVersion(), 1);
  // Version 7 re-keyed tenantSettings by tenantId; version 3 indexed saleItemId.
  ASSERT_TRUE(db->get("tenantSettings", SHOP_A));
  EXPECT_EQ((*db->get("tenantSettings", SHOP_A))["notaPrefix"], "SR");
  EXPECT_EQ(db->byIndex("stockMovements", "saleItemId", "l1").size(), 1u);
  // purchaseReturns can be counted after the climb, and it holds no rows.
  EXPECT_EQ(db->count("purchaseReturns"), 0);
}

// Indexed fields were columns computed from the row's JSON; they are now written with the row.
// A file of the older version keeps its rows, and lookups through every kind of value still
// find them (text, number, true, nested value, absent).
TEST_F(Upgrade, Version15StoresIndexedFieldsAsPlainColumns) {
  // Rows are written into doc only, as the older layout stored them.
  auto file = oldFile(14, std::nullopt);
  {
    sqlite3* h = nullptr;
    sqlite3_open(file.c_str(), &h);
    sqliteExec(h,
               "INSERT INTO stockMovements(id, doc) VALUES "
               "('m1', '{\"id\":\"m1\",\"itemId\":\"A\",\"occurredAt\":\"2026-08-01\"}'),"
               "('m2', '{\"id\":\"m2\",\"itemId\":\"A\",\"occurredAt\":\"2026-07-01\"}')");
    sqliteExec(h,
               "INSERT INTO cashCounts(id, doc) VALUES ('k1', '{\"id\":\"k1\",\"number\":7}'),"
               "('k2', '{\"id\":\"k2\"}')");
    sqliteExec(h,
               "INSERT INTO categories(id, doc) VALUES ('c1', '{\"id\":\"c1\",\"name\":\"air\"}')");
    sqlite3_close(h);
  }
  ReplicaRegistry r(dataDir);
  auto db = r.openReplica(SHOP_A);
  EXPECT_EQ(db->openedFromVersion(), 14);
  // range puts the migrated m2 (07-01) ahead of m1, so the indexed columns were filled from each
  // row's JSON.
  EXPECT_EQ(db->range("stockMovements", {"itemId", "occurredAt"}, {"A"}, {"A"}).front()["id"],
            "m2");
  // The number 7 is found as an integer.
  EXPECT_EQ(db->byIndex("cashCounts", "number", 7).size(), 1u);
  EXPECT_EQ(db->byIndex("categories", "name", "AIR").size(), 1u);  // still case-insensitive
  // New rows bind their fields from the row; compare with what the JSON would give.
  db->putMany("stockMovements",
              {row("m3", {{"itemId", "A"}, {"occurredAt", "2026-09-01"}}),
               row("m4", {{"itemId", json{{"nested", true}}}, {"layerId", true}})});
  // m3 joins m1 and m2 under item A; m4's itemId is not A, so the range holds 3 rows.
  EXPECT_EQ(db->range("stockMovements", {"itemId", "occurredAt"}, {"A"}, {"A"}).size(), 3u);
  // true is looked up as 1 and the nested object by its JSON text, which is what json_extract
  // gives for those values.
  EXPECT_EQ(db->byIndex("stockMovements", "layerId", 1).size(), 1u);
  EXPECT_EQ(db->byIndex("stockMovements", "itemId", R"({"nested":true})").size(), 1u);
  SqliteStatement generated(db->handle(),
                            "SELECT count(*) FROM pragma_table_xinfo('stockMovements') "
                            "WHERE hidden <> 0");
  ASSERT_TRUE(generated.step());
  EXPECT_EQ(generated.integer(0), 0);
  // Every row, migrated or new, must hold the same column values json_extract gives. IS NOT treats
  // two NULLs as equal, so absent fields match.
  SqliteStatement same(db->handle(),
                       "SELECT count(*) FROM stockMovements WHERE itemId IS NOT "
                       "json_extract(doc, '$.itemId') OR layerId IS NOT json_extract(doc, "
                       "'$.layerId') OR occurredAt IS NOT json_extract(doc, '$.occurredAt')");
  ASSERT_TRUE(same.step());
  EXPECT_EQ(same.integer(0), 0);
}

// A first load drops the pulled tables' indexes; they come back at its end, or at the next
// open when the load was cut off.
TEST_F(Upgrade, BulkLoadRebuildsIndexesAtTheEndOrAtTheNextOpen) {
  ReplicaRegistry r(dataDir);
  // Counts the indexes on sales that have SQL text, that is, the ones the schema creates.
  auto countIndexes = [](ReplicaDB& db) {
    SqliteStatement st(db.handle(),
                       "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND sql IS NOT "
                       "NULL AND tbl_name = 'sales'");
    st.step();
    return st.integer(0);
  };
  {
    auto db = r.openReplica(SHOP_A);
    const int64_t full = countIndexes(*db);
    ASSERT_GT(full, 0);
    // Starting a bulk load drops the indexes, and endBulkLoad brings back the same number of them.
    db->beginBulkLoad();
    EXPECT_EQ(countIndexes(*db), 0);
    db->put("sales", row("s1", {{"nota", "SR-1"}}));
    db->endBulkLoad();
    EXPECT_EQ(countIndexes(*db), full);
    // The row put during the load is found through the rebuilt index.
    EXPECT_EQ(db->byIndex("sales", "nota", "SR-1").size(), 1u);
    // The block ends with a load still begun. Closing and reopening must rebuild the indexes and
    // find the row again.
    db->beginBulkLoad();  // and the program ends here
  }
  r.closeReplica();
  auto db = r.openReplica(SHOP_A);
  EXPECT_GT(countIndexes(*db), 0);
  EXPECT_EQ(db->byIndex("sales", "nota", "SR-1").size(), 1u);
}
