// The searchers over a real replica: what they index, when they rebuild, the barcode lookup and
// the customer search with its phone matches.
#include <gtest/gtest.h>

#include "core/search/replica_search.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using dravona::testing::row;

namespace {

class ReplicaSearchTest : public dravona::testing::OpenShopReplica {
 protected:
  void SetUp() override {
    OpenShopReplica::SetUp();
    db->write([&] {
      db->putMany("categories", {row("c1", {{"name", "Sembako"}})});
      db->putMany("brands", {row("b1", {{"name", "Cap Bunga"}, {"categoryId", "c1"}})});
      db->putMany("items",
                  {row("i1", {{"name", "Beras Pandan Wangi"}, {"brandId", "b1"}, {"code", "BRS5"}}),
                   row("i2", {{"name", "Gula Pasir"}, {"kind", "BAHAN"}, {"code", "GL1"}}),
                   row("i3", {{"name", "Ongkos Kirim"}, {"kind", "JASA"}}),
                   row("i4", {{"name", "Beras Merah"}, {"deletedAt", "2026-01-01T00:00:00.000Z"}}),
                   row("i5", {{"name", "Nasi Kotak"}})});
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
      db->putMany("recipeLines", {row("r1", {{"itemId", "i5"}, {"ingredientId", "i1"}})});
      db->putMany("customers",
                  {row("k1", {{"name", "Budi Santoso"}, {"phone", "+62 812-3456-7890"}}),
                   row("k2", {{"name", "Ani"}, {"email", "budi.ani@contoh.id"}}),
                   row("k3", {{"name", "Budiman"}, {"phone", "0857"}})});
    });
  }
};

std::vector<std::string> ids(const std::vector<CatalogHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.row->id);
  return out;
}

TEST_F(ReplicaSearchTest, IndexesLiveItemsWithBrandCategoryAndUnits) {
  ReplicaSearch s(db);
  EXPECT_EQ(ids(s.searchCatalog("")), (std::vector<std::string>{"i1", "i2", "i5", "i3"}));
  EXPECT_EQ(ids(s.searchCatalog("sembako")), (std::vector<std::string>{"i1"}));
  EXPECT_EQ(ids(s.searchCatalog("ab5")), (std::vector<std::string>{"i1"}));
  EXPECT_TRUE(s.searchCatalog("old").empty());    // a deleted unit's barcode
  EXPECT_TRUE(s.searchCatalog("merah").empty());  // a deleted item
  auto rows = s.containsCatalog("bunga ber");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->units.size(), 2u);
  EXPECT_EQ(s.exactBarcodeHit(" ab1 ")->id, "i1");  // list search ignores case
  EXPECT_EQ(s.exactBarcodeHit("zz"), nullptr);
}

TEST_F(ReplicaSearchTest, RebuildsOnlyWhenItsTablesChange) {
  ReplicaSearch s(db);
  s.searchCatalog("beras");
  s.searchCatalog("beras pandan");
  s.searchCustomers("budi");
  EXPECT_EQ(s.catalogBuilds(), 1);
  db->write([&] { db->put("sales", row("s1", {{"nota", "X"}})); });
  s.searchCatalog("beras");
  s.searchCustomers("budi");
  EXPECT_EQ(s.catalogBuilds(), 1);
  EXPECT_EQ(s.customerBuilds(), 1);
  db->write([&] { db->put("items", row("i6", {{"name", "Beras Ketan"}})); });
  EXPECT_EQ(ids(s.searchCatalog("ketan")), (std::vector<std::string>{"i6"}));
  EXPECT_EQ(s.catalogBuilds(), 2);
  EXPECT_EQ(s.customerBuilds(), 1);
}

TEST_F(ReplicaSearchTest, PurchasePickerOffersStockedPlainItems) {
  ReplicaSearch s(db);
  // The service and the composite item are not bought.
  EXPECT_EQ(ids(s.purchasePick("")), (std::vector<std::string>{"i1", "i2"}));
  EXPECT_TRUE(s.purchasePick("kotak").empty());
  // An exact barcode is offered alone.
  EXPECT_EQ(ids(s.purchasePick("GUL")), (std::vector<std::string>{"i2"}));
}

TEST_F(ReplicaSearchTest, BarcodeLookupIsExact) {
  struct Case {
    const char* text;
    const char* item;  // "" for none
    const char* unit;
  };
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
    if (!*c.item) {
      EXPECT_FALSE(hit) << c.text;
      continue;
    }
    ASSERT_TRUE(hit) << c.text;
    EXPECT_EQ(hit->item["id"], c.item);
    EXPECT_EQ(hit->unit["id"], c.unit);
  }
}

TEST_F(ReplicaSearchTest, CustomersByPhoneFirstThenRanked) {
  ReplicaSearch s(db);
  auto names = [](const std::vector<CustomerHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.customerId);
    return out;
  };
  EXPECT_EQ(names(s.searchCustomers("0812345")), (std::vector<std::string>{"k1"}));
  EXPECT_TRUE(s.searchCustomers("0812345")[0].byPhone);
  EXPECT_TRUE(s.searchCustomers("62").empty());  // two digits do not search phones
  // "budi": both names, then the e-mail at its lower weight.
  EXPECT_EQ(names(s.searchCustomers("budi")), (std::vector<std::string>{"k1", "k3", "k2"}));
  EXPECT_EQ(s.searchCustomers("budi", 1).size(), 1u);
}

}  // namespace
