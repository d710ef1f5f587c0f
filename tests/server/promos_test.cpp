// The back office's promotions over HTTP: create answers the id and the row reaches the pull;
// a change and a deletion (kept with deletedAt) follow; each write needs "promo:list:write", and
// a promo of another shop is not found.
#include <gtest/gtest.h>

#include "server_fixture.h"

using namespace dravona::server::testing;

namespace {

// A basket discount of `percent`, minimum total 50000, in a December window that ends after it
// starts. Tests change one field to make it invalid.
json basketPromo(const std::string& name, int percent) {
  return {{"name", name},
          {"type", "BASKET_DISCOUNT"},
          {"discountPercent", percent},
          {"minTotal", 50000},
          {"startsAt", "2026-12-01T00:00:00.000Z"},
          {"endsAt", "2026-12-31T16:59:59.000Z"},
          {"isActive", true}};
}

class Promos : public ::testing::Test {
 protected:
  ServerFixture s;
  // Declared after s, so the fixture exists when the shop is registered.
  Account owner = s.registerShop("Toko Ani");

  // Scans account a's pull for the promo row with this id. value() gives an empty array when the
  // pull has no promos table, and null is returned when no row matches.
  json pulledPromo(const Account& a, const std::string& id) {
    for (const json& row : s.pullAll(a)["tables"].value("promos", json::array())) {
      if (row["id"] == id) return row;
    }
    return nullptr;
  }
};

}  // namespace

TEST_F(Promos, CreateChangeAndDeleteReachThePull) {
  Reply made = s.call("POST", "/promos", owner.token, basketPromo("Diskon Akhir Tahun", 10));
  ASSERT_EQ(made.status, 200) << made.body.dump();
  // The id the server gave the new promo, used in every later call.
  std::string id = made.body["id"];
  json row = pulledPromo(owner, id);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["name"], "Diskon Akhir Tahun");
  EXPECT_TRUE(row["deletedAt"].is_null());

  ASSERT_EQ(
      s.call("PATCH", "/promos/" + id, owner.token, basketPromo("Diskon Akhir Tahun", 15)).status,
      200);
  EXPECT_EQ(pulledPromo(owner, id)["discountPercent"], 15);

  ASSERT_EQ(s.call("DELETE", "/promos/" + id, owner.token).status, 200);
  row = pulledPromo(owner, id);
  // After deletion the pull may leave the row out or keep it with a deletedAt string; both pass.
  EXPECT_TRUE(row.is_null() || row["deletedAt"].is_string()) << row.dump();
  // A deleted promo is gone for changes and a second deletion.
  EXPECT_EQ(s.call("PATCH", "/promos/" + id, owner.token, basketPromo("Lagi", 5)).status, 404);
  EXPECT_EQ(s.call("DELETE", "/promos/" + id, owner.token).status, 404);
}

TEST_F(Promos, RefusedBodiesStoreNothing) {
  struct Case {
    json body;
    std::string message;
  };
  json noName = basketPromo("", 10);
  json noType = basketPromo("A", 10);
  // No "type" key at all.
  noType.erase("type");
  json backwards = basketPromo("A", 10);
  // Ends on 1 November, before the 1 December start.
  backwards["endsAt"] = "2026-11-01T00:00:00.000Z";
  const Case cases[] = {
      {noType, "Jenis promo tidak dikenal."},
      {noName, "Nama promo wajib diisi"},
      {backwards, "Tanggal berakhir tidak boleh sebelum tanggal mulai"},
  };
  // Each body has a single fault and must get 400 with its exact message.
  for (const Case& c : cases) {
    Reply r = s.call("POST", "/promos", owner.token, c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.body.value("error", ""), c.message) << r.body.dump();
  }
  // No refused body left a promo in the pull.
  EXPECT_TRUE(s.pullAll(owner)["tables"].value("promos", json::array()).empty());
}

TEST_F(Promos, EveryWriteNeedsItsKeyAndStaysInItsShop) {
  std::string id =
      s.call("POST", "/promos", owner.token, basketPromo("Promo Pemilik", 10)).body["id"];
  // Holds the read key and a sale key, but not "promo:list:write".
  Account kasir =
      s.staffWith(owner, "kasir@toko.id", json::array({"sale:list:create", "promo:list:read"}));
  EXPECT_EQ(s.call("POST", "/promos", kasir.token, basketPromo("Promo Kasir", 50)).status, 403);
  EXPECT_EQ(s.call("PATCH", "/promos/" + id, kasir.token, basketPromo("Diubah", 90)).status, 403);
  EXPECT_EQ(s.call("DELETE", "/promos/" + id, kasir.token).status, 403);
  // The refused change left the percent at 10.
  EXPECT_EQ(pulledPromo(owner, id)["discountPercent"], 10);

  // The write key alone is enough to change a promo.
  Account staf = s.staffWith(owner, "promo@toko.id", json::array({"promo:list:write"}));
  EXPECT_EQ(s.call("PATCH", "/promos/" + id, staf.token, basketPromo("Diubah", 20)).status, 200);
  EXPECT_EQ(pulledPromo(owner, id)["discountPercent"], 20);

  // Another shop's owner holds every key, but not this shop's promos.
  Account other = s.registerShop("Toko Budi");
  // Another shop gets 404, not 403: the promo is looked up only within the caller's shop.
  EXPECT_EQ(s.call("PATCH", "/promos/" + id, other.token, basketPromo("Asing", 99)).status, 404);
  EXPECT_EQ(s.call("DELETE", "/promos/" + id, other.token).status, 404);
  EXPECT_EQ(pulledPromo(owner, id)["discountPercent"], 20);
}
