// Per-shop values in the replica's meta table: tolerant reads, credential, drafts, printers.
#include <functional>

#include "core/domain/dates.h"
#include "core/prefs/meta_store.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using namespace dravona::testing;

namespace {
// Tests run against the replica db that OpenShopReplica opens for a shop.
class Meta : public OpenShopReplica {};
}  // namespace

// Each case stores a raw string under a meta key, then checks that the matching reader reports
// absent, 0 or an empty object instead of throwing: zero days, a missing from, the date
// 2026-13-45, a non-numeric counter, an empty epoch, broken or non-object cursors, a draft without
// value or with a numeric savedAt, a non-numeric slot.
TEST_F(Meta, UnreadableValuesReadAsAbsent) {
  struct Case {
    const char* key;
    const char* stored;
    std::function<bool(ReplicaDB&)> absent;
  };
  const std::vector<Case> cases = {
      {"pullWindow", R"({"days":0,"from":"2026-01-01"})",
       [](ReplicaDB& d) { return !getPullWindow(d); }},
      {"pullWindow", R"({"days":30})", [](ReplicaDB& d) { return !getPullWindow(d); }},
      {"pullWindow", R"({"days":30,"from":"2026-13-45"})",
       [](ReplicaDB& d) { return !getPullWindow(d); }},
      {"salesBackfill", R"({"from":"kemarin"})", [](ReplicaDB& d) { return !getSalesBackfill(d); }},
      {"notaCounter", "12abc", [](ReplicaDB& d) { return getNotaCounter(d) == 0; }},
      {"replicaEpoch", "", [](ReplicaDB& d) { return !getReplicaEpoch(d); }},
      {"pullCursors", "{broken", [](ReplicaDB& d) { return getPullCursors(d) == json::object(); }},
      {"pullCursors", "[1,2]", [](ReplicaDB& d) { return getPullCursors(d) == json::object(); }},
      {"formDraft:item", R"({"savedAt":"x"})",
       [](ReplicaDB& d) { return !getFormDraft(d, "item"); }},
      {"formDraft:item", R"({"value":1,"savedAt":5})",
       [](ReplicaDB& d) { return !getFormDraft(d, "item"); }},
      {"deviceSlot", "dua", [](ReplicaDB& d) { return !getDeviceCredential(d); }},
      {"persistGranted", "yes", [](ReplicaDB& d) { return !getPersistGranted(d); }},
  };
  // A full credential comes first, so the deviceSlot case damages one key of it and the whole
  // credential must then read as absent.
  setDeviceCredential(*db, {"dev", "sec", 1, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
    db->metaSet(c.key, c.stored);
    EXPECT_TRUE(c.absent(*db));
  }
}

// Merges go key by key and the later value wins: items c1 becomes c3, and sales is added.
TEST_F(Meta, ValidValuesRoundTrip) {
  setPullWindow(*db, {30, "2026-07-01"});
  EXPECT_EQ(getPullWindow(*db)->days, 30);
  setSalesBackfill(*db, "all");
  EXPECT_EQ(getSalesBackfill(*db), "all");
  mergePullCursors(*db, {{"items", "c1"}});
  mergePullCursors(*db, {{"sales", "c2"}, {"items", "c3"}});
  EXPECT_EQ(getPullCursors(*db), (json{{"items", "c3"}, {"sales", "c2"}}));
  setFormDraft(*db, "item:new", {json{{"name", "Kopi"}}, "2026-08-24T10:00:00.000Z", nullptr});
  auto draft = getFormDraft(*db, "item:new");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->value["name"], "Kopi");
  EXPECT_TRUE(draft->base.is_null());
  db->metaSet("formDraft:x", R"({"value":2,"savedAt":"s"})");  // base absent reads as null
  EXPECT_TRUE(getFormDraft(*db, "x")->base.is_null());
  clearAllFormDrafts(*db);
  EXPECT_FALSE(getFormDraft(*db, "item:new"));

  FakeClock clock(1'787'000'000'000);
  // capturedAt is stamped from the clock when missing; a given one is kept as is.
  setPolicySnapshot(*db, json{{"role", "KASIR"}}, clock);
  EXPECT_EQ((*getPolicySnapshot(*db))["capturedAt"], isoOf(clock.nowMs()));
  setPolicySnapshot(*db, json{{"role", "OWNER"}, {"capturedAt", "kept"}}, clock);
  EXPECT_EQ((*getPolicySnapshot(*db))["capturedAt"], "kept");
}

TEST_F(Meta, CredentialIsWrittenAndClearedTogether) {
  EXPECT_FALSE(getDeviceCredential(*db));
  int notices = 0;
  db->observe([&](const ReplicaDB::TableSet&) { ++notices; });
  setDeviceCredential(*db, {"dev-9", "s3cret", 7, "Kasir belakang"});
  // observe fires once per transaction, so the four keys give one notice; the slot is stored as
  // the text "7".
  EXPECT_EQ(notices, 1);  // one transaction for the four keys
  auto c = getDeviceCredential(*db);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->slot, 7);
  EXPECT_EQ(db->metaGet("deviceSlot"), "7");
  EXPECT_EQ(getDeviceId(*db), "dev-9");
  clearDeviceCredential(*db);
  EXPECT_FALSE(getDeviceCredential(*db));
  EXPECT_FALSE(getDeviceSlot(*db));
}

// A single object reads as one printer. In a list, only entries with a non-empty address count,
// the first per address: A, then C, dropping B, the nameless entry and the empty address.
TEST_F(Meta, PrinterListsReadRecordByRecord) {
  db->metaSet("printerBluetooth", R"({"address":"tcp:10.0.0.5:9100","name":"Dapur"})");
  ASSERT_EQ(getPrinterList(*db).size(), 1u);  // one object reads as a one-printer list
  db->metaSet("printerBluetooth",
              R"([{"address":"usb:1","name":"A"},{"address":"usb:1","name":"B"},{"name":"x"},
                  {"address":""},{"address":"spool:Q","name":"C"}])");
  auto list = getPrinterList(*db);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "A");  // the first of one address wins
  // A known address replaces its entry in place (A2 at index 0); a new one is appended (D at index
  // 2).
  setPrinterPrefs(*db, {{"address", "usb:1"}, {"name", "A2"}});
  setPrinterPrefs(*db, {{"address", "serial:/dev/ttyUSB0"}, {"name", "D"}});
  list = getPrinterList(*db);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "A2");
  EXPECT_EQ(list[2]["name"], "D");
  // An empty list removes the key instead of storing an empty array.
  setLabelPrinterList(*db, {});
  EXPECT_FALSE(db->metaGet("printerLabel"));
  setPrinterList(*db, {});
  EXPECT_FALSE(db->metaGet("printerBluetooth"));
}

TEST_F(Meta, RayakanMergesOverTheDefaultAndTombstonesKeepFifty) {
  EXPECT_TRUE(getRayakanPrefs(*db).animasi);
  EXPECT_FALSE(getRayakanPrefs(*db).suara);
  // Stored values merge over the defaults: suara becomes true, animasi keeps its default true.
  db->metaSet("rayakanPenjualan", R"({"suara":true})");
  EXPECT_TRUE(getRayakanPrefs(*db).animasi);
  EXPECT_TRUE(getRayakanPrefs(*db).suara);
  // 51 tombstones with ids 0 to 50; TOMBSTONE_LIMIT are kept newest first, so "0" is dropped and
  // "1" is last.
  for (int i = 0; i < 51; ++i) pushOutboxTombstone(*db, {{"recordId", std::to_string(i)}});
  auto t = listOutboxTombstones(*db);
  ASSERT_EQ(t.size(), TOMBSTONE_LIMIT);
  EXPECT_EQ(t.front()["recordId"], "50");  // newest first
  EXPECT_EQ(t.back()["recordId"], "1");    // the oldest was dropped
}
