// The searchers over a real replica: what they index, when they rebuild, the barcode lookup and
// the customer search with its phone matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "core/search/replica_search.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using dravona::testing::row;

namespace {

class ReplicaSearchTest : public dravona::testing::OpenShopReplica {
 protected:
  void SetUp() override {
    OpenShopReplica::SetUp();
    // All seed rows go in one write, so each searcher built later in a test sees them together
    // from the start.
    db->write([&] {
      // The category reaches items only through brand b1, whose categoryId is c1. So a category
      // name can match an item that has no categoryId of its own.
      db->putMany("categories", {row("c1", {{"name", "Sembako"}})});
      db->putMany("brands", {row("b1", {{"name", "Cap Bunga"}, {"categoryId", "c1"}})});
      // Seeded items: i1 is branded and has a code, i2 is of kind BAHAN, and i3 is of kind JASA.
      // i4 carries deletedAt and i5 is plain. The tests below treat i4 as gone and i5 as a
      // composite.
      db->putMany("items",
                  {row("i1", {{"name", "Beras Pandan Wangi"}, {"brandId", "b1"}, {"code", "BRS5"}}),
                   row("i2", {{"name", "Gula Pasir"}, {"kind", "BAHAN"}, {"code", "GL1"}}),
                   row("i3", {{"name", "Ongkos Kirim"}, {"kind", "JASA"}}),
                   row("i4", {{"name", "Beras Merah"}, {"deletedAt", "2026-01-01T00:00:00.000Z"}}),
                   row("i5", {{"name", "Nasi Kotak"}})});
      // u1 and u2 give i1 two live units with pack sizes 1 and 5. u4 hangs on the deleted i4, and
      // u5 is a deleted unit of i1, so its barcode must never match.
      db->putMany(
          "itemUnits",
          {row("u1", {{"itemId", "i1"}, {"name", "kg"}, {"packSize", 1}, {"barcode", "AB1"}}),
           row("u2", {{"itemId", "i1"}, {"name", "karung"}, {"packSize", 5}, {"barcode", "AB5"}}),
           row("u3", {{"itemId", "i2"}, {"name", "kg"}, {"packSize", 1}, {"barcode", "GUL"}}),
           row("u4", {{"itemId", "i4"}, {"name", "kg"}, {"packSize", 1}, {"barcode", "MRH"}}),
           row("u5", {{"itemId", "i1"},
                      {"name", "lama"},
                      {"packSize", 10},
                      {"barcode", "OLD"},
                      {"deletedAt", "2026-01-01T00:00:00.000Z"}})});
      // This recipe line makes i5 a composite with i1 as its ingredient, which keeps i5 out of the
      // purchase picker.
      db->putMany("recipeLines", {row("r1", {{"itemId", "i5"}, {"ingredientId", "i1"}})});
      // k1's phone is stored with a country prefix and punctuation, yet a later test finds it by
      // "0812345". k2 matches "budi" only through its e-mail, and k3's phone is too short to
      // matter.
      db->putMany("customers",
                  {row("k1", {{"name", "Budi Santoso"}, {"phone", "+62 812-3456-7890"}}),
                   row("k2", {{"name", "Ani"}, {"email", "budi.ani@contoh.id"}}),
                   row("k3", {{"name", "Budiman"}, {"phone", "0857"}})});
    });
  }
};

// Keeps hits in their returned order, so comparing these vectors checks the ranking as well as the
// set.
std::vector<std::string> ids(const std::vector<CatalogHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.row->id);
  return out;
}

TEST_F(ReplicaSearchTest, IndexesLiveItemsWithBrandCategoryAndUnits) {
  ReplicaSearch s(db);
  // An empty query lists every live item in the order pinned here. The deleted i4 never appears.
  EXPECT_EQ(ids(s.searchCatalog("")), (std::vector<std::string>{"i1", "i2", "i5", "i3"}));
  // "sembako" is only the category name, found through brand b1.
  EXPECT_EQ(ids(s.searchCatalog("sembako")), (std::vector<std::string>{"i1"}));
  // A unit barcode is searchable in lower case.
  EXPECT_EQ(ids(s.searchCatalog("ab5")), (std::vector<std::string>{"i1"}));
  EXPECT_TRUE(s.searchCatalog("old").empty());    // a deleted unit's barcode
  EXPECT_TRUE(s.searchCatalog("merah").empty());  // a deleted item
  // Two words, a brand word and an item-name prefix, narrow the result to i1. Its two units are u1
  // and u2; the deleted u5 is not carried on the row.
  auto rows = s.containsCatalog("bunga ber");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->units.size(), 2u);
  // Blanks around the barcode are ignored here too, unlike at the scan box tested further down.
  EXPECT_EQ(s.exactBarcodeHit(" ab1 ")->id, "i1");  // list search ignores case
  EXPECT_EQ(s.exactBarcodeHit("zz"), nullptr);
}

// catalogBuilds and customerBuilds count full rebuilds. Repeated searches after the first build
// must not add to them.
TEST_F(ReplicaSearchTest, RebuildsOnlyWhenItsTablesChange) {
  ReplicaSearch s(db);
  s.searchCatalog("beras");
  s.searchCatalog("beras pandan");
  s.searchCustomers("budi");
  EXPECT_EQ(s.catalogBuilds(), 1);
  // A write to a table neither index reads leaves both builds untouched.
  db->write([&] { db->put("sales", row("s1", {{"nota", "X"}})); });
  s.searchCatalog("beras");
  s.searchCustomers("budi");
  EXPECT_EQ(s.catalogBuilds(), 1);
  EXPECT_EQ(s.customerBuilds(), 1);
  // An item written by key is read again alone; a brand change rebuilds the catalogue.
  db->write([&] { db->put("items", row("i6", {{"name", "Beras Ketan"}})); });
  // The new item is searchable at once, yet the build count stays 1, so it was merged into the
  // existing index.
  EXPECT_EQ(ids(s.searchCatalog("ketan")), (std::vector<std::string>{"i6"}));
  EXPECT_EQ(s.catalogBuilds(), 1);
  // Brand names are carried on every item of the brand, so renaming b1 rebuilds the whole
  // catalogue. The customer index is untouched.
  db->write([&] { db->put("brands", row("b1", {{"name", "Cap Mawar"}, {"categoryId", "c1"}})); });
  EXPECT_EQ(ids(s.searchCatalog("mawar")), (std::vector<std::string>{"i1"}));
  EXPECT_EQ(s.catalogBuilds(), 2);
  EXPECT_EQ(s.customerBuilds(), 1);
}

// Items and units changed, added, deleted, moved and revived by key, a few per write: the
// searcher kept up to date row by row answers exactly as one built afresh from the replica.
TEST_F(ReplicaSearchTest, RowByRowUpdatesAnswerAsAFreshBuild) {
  // kept is built once and then updated row by row. In each round a fresh searcher built from the
  // replica serves as the reference.
  ReplicaSearch kept(db);
  kept.searchCatalog("");
  // A fixed seed makes every run replay the same writes, so a failing round number can be
  // reproduced.
  std::mt19937 rng(11);
  const char* words[] = {"Beras",  "Gula", "Kopi",  "Susu", "Aren",
                         "Pandan", "1kg",  "600ml", "Kapal"};
  const char* kinds[] = {"BARANG", "BAHAN", "JASA"};
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  // Ids come from a small pool; id("n", 12) gives n0 to n11. Writes therefore keep hitting
  // existing keys, which changes, deletes and revives rows.
  auto id = [&](const char* prefix, int n) { return prefix + std::to_string(pick(n)); };
  const char* queries[] = {"",   "beras", "gla",      "kopi susu", "600", "kd1",
                           "ab", "brs",   "gula 1kg", "aren",      "pnd", "cap bunga"};
  for (int round = 0; round < 60; ++round) {
    db->write([&] {
      // Each write holds one to three operations.
      for (int w = 0; w < 1 + pick(3); ++w) {
        // From pick(5): cases 0 and 1 write an item (two chances in five), 2 writes a unit, 3
        // removes a unit, and 4 removes an item.
        switch (pick(5)) {
          case 0:  // an item written (new or changed, sometimes deleted)
          case 1: {
            json fields = {{"name", std::string(words[pick(9)]) + " " + words[pick(9)]},
                           {"kind", kinds[pick(3)]},
                           {"brandId", pick(2) ? "b1" : "bx"},
                           {"code", "KD" + std::to_string(pick(20))}};
            // About one item write in six is a soft delete rather than a removal.
            if (pick(6) == 0) fields["deletedAt"] = "2026-01-01T00:00:00.000Z";
            db->put("items", row(id("n", 12), fields));
            break;
          }
          case 2: {  // a unit written, possibly onto another item or deleted
            // Two units in three point at an "n" item that may not exist yet. The rest point at i0
            // to i5, which moves units between seeded and random items.
            json fields = {{"itemId", pick(3) ? id("n", 12) : id("i", 6)},
                           {"name", "pcs"},
                           {"packSize", 1 + pick(3) * 5},
                           {"barcode", "AB" + std::to_string(pick(30))}};
            if (pick(5) == 0) fields["deletedAt"] = "2026-01-01T00:00:00.000Z";
            db->put("itemUnits", row(id("v", 15), fields));
            break;
          }
          case 3:
            db->remove("itemUnits", id("v", 15));
            break;
          default:
            db->remove("items", id("n", 12));
        }
      }
    });
    ReplicaSearch fresh(db);
    for (const char* q : queries) {
      auto a = kept.searchCatalog(q);
      auto b = fresh.searchCatalog(q);
      ASSERT_EQ(ids(a), ids(b)) << "round " << round << " query " << q;
      // Equal order is not enough; the scores must match hit for hit.
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].score, b[i].score) << q;
      std::vector<std::string> pa, pb;
      for (const auto* r : kept.containsCatalog(q)) pa.push_back(r->id);
      for (const auto* r : fresh.containsCatalog(q)) pb.push_back(r->id);
      EXPECT_EQ(pa, pb) << q;
      // The purchase picker must also agree, since it applies its own filters to the same rows.
      EXPECT_EQ(ids(kept.purchasePick(q)), ids(fresh.purchasePick(q))) << q;
    }
    // Beyond ids, each row's units, with their barcodes, and every carried field must match the
    // fresh build.
    auto all = kept.searchCatalog("");
    auto again = fresh.searchCatalog("");
    ASSERT_EQ(all.size(), again.size());
    for (size_t i = 0; i < all.size(); ++i) {
      const CatalogRow& a = *all[i].row;
      const CatalogRow& b = *again[i].row;
      auto unitIds = [](const CatalogRow& r) {
        std::vector<std::string> out;
        for (const auto& u : r.units) out.push_back(u.id + "/" + u.barcode);
        return out;
      };
      EXPECT_EQ(unitIds(a), unitIds(b)) << a.id;
      EXPECT_EQ(std::tie(a.name, a.brandName, a.categoryName, a.code, a.sellable, a.stockTracked),
                std::tie(b.name, b.brandName, b.categoryName, b.code, b.sellable, b.stockTracked));
    }
  }
  // No brand or category is written in the loop, so all 60 rounds were absorbed without a single
  // rebuild.
  EXPECT_EQ(kept.catalogBuilds(), 1);
}

TEST_F(ReplicaSearchTest, PurchasePickerOffersStockedPlainItems) {
  ReplicaSearch s(db);
  // The service and the composite item are not bought.
  EXPECT_EQ(ids(s.purchasePick("")), (std::vector<std::string>{"i1", "i2"}));
  // "kotak" matches only i5, which the picker excludes, so nothing is left.
  EXPECT_TRUE(s.purchasePick("kotak").empty());
  // An exact barcode is offered alone.
  EXPECT_EQ(ids(s.purchasePick("GUL")), (std::vector<std::string>{"i2"}));
}

// lookupBarcode works on the replica directly rather than through a ReplicaSearch. Unlike the list
// search, it is case-sensitive.
TEST_F(ReplicaSearchTest, BarcodeLookupIsExact) {
  struct Case {
    const char* text;
    const char* item;  // "" for none
    const char* unit;
  };
  // Each case gives the scanned text and the expected item and unit ids. An empty item string
  // means no hit.
  for (const Case& c : std::vector<Case>{
           {"AB5 ", "i1", "u2"},  // trailing blank trimmed
           {"ab5", "", ""},       // letter case matters at the scan box
           {"BRS5", "i1", "u1"},  // the item's code gives its base unit
           {"GUL", "", ""},       // an ingredient is not sold
           {"GL1", "", ""},
           {"MRH", "", ""},  // a deleted item
           {"OLD", "", ""},  // a deleted unit
           {"  ", "", ""},
       }) {
    auto hit = lookupBarcode(*db, c.text);
    // An empty item id marks a case where the scan must find nothing.
    if (!*c.item) {
      EXPECT_FALSE(hit) << c.text;
      continue;
    }
    ASSERT_TRUE(hit) << c.text;
    EXPECT_EQ(hit->item["id"], c.item);
    EXPECT_EQ(hit->unit["id"], c.unit);
  }
}

// The second argument of searchCustomers caps the number of hits.
TEST_F(ReplicaSearchTest, CustomersByPhoneFirstThenRanked) {
  ReplicaSearch s(db);
  auto names = [](const std::vector<CustomerHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.customerId);
    return out;
  };
  // The digits "0812345" find k1 even though its phone is stored as "+62 812-3456-7890". The hit
  // is flagged byPhone.
  EXPECT_EQ(names(s.searchCustomers("0812345")), (std::vector<std::string>{"k1"}));
  EXPECT_TRUE(s.searchCustomers("0812345")[0].byPhone);
  // Two digits alone find nothing: no phone match, and no name or e-mail contains "62".
  EXPECT_TRUE(s.searchCustomers("62").empty());  // two digits do not search phones
  // "budi": both names, then the e-mail at its lower weight.
  EXPECT_EQ(names(s.searchCustomers("budi")), (std::vector<std::string>{"k1", "k3", "k2"}));
  EXPECT_EQ(s.searchCustomers("budi", 1).size(), 1u);
}

}  // namespace
