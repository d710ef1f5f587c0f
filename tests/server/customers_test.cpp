// The customer endpoints over HTTP: a create keeps the device's id and answers the stored
// customer when the same id comes again; a change touches only the fields sent; a deletion keeps
// the row with deletedAt; the lifetime figures count every nota of the shop; customer categories
// are created, renamed and removed. Each write needs its own key, and another shop's rows are
// not found.
#include <gtest/gtest.h>

#include "core/domain/ids.h"
#include "server_fixture.h"

using namespace dravona::server::testing;

namespace {

// Each test gets a fresh fixture and one shop. `s` is declared first so registerShop runs on a
// constructed fixture.
class Customers : public ::testing::Test {
 protected:
  ServerFixture s;
  Account owner = s.registerShop("Toko Ani");

  // Scans the given account's full pull for a row by id. It returns json null when the table or
  // the id is absent.
  json pulled(const Account& a, const char* table, const std::string& id) {
    for (const json& row : s.pullAll(a)["tables"].value(table, json::array())) {
      if (row["id"] == id) return row;
    }
    return nullptr;
  }
  // Posts a customer as the owner, expects 200, and returns the reply's id, or an empty string if
  // the reply has none.
  std::string create(const json& body) {
    Reply r = s.call("POST", "/customers", owner.token, body);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body.value("id", "");
  }
};

// A paid, handed-over nota of one free-text line on `day`, as a till pushes it.
json sale(const std::string& customerId, const std::string& day, int64_t price) {
  // The nota number uses the id from character 30 on, so ids from newId must be at least 30
  // characters long or substr throws. An empty customerId gives a null customerId: a nota with no
  // customer.
  std::string id = dravona::newId();
  return {
      {"id", id},
      {"kind", "sale.create"},
      {"sale",
       {{"id", id},
        {"nota", "T-1-" + id.substr(30)},
        {"customerId", customerId.empty() ? json() : json(customerId)},
        {"items",
         {{{"id", dravona::newId()},
           {"itemId", nullptr},
           {"name", "Jasa"},
           {"qty", 1},
           {"price", price}}}},
        {"payments",
         {{{"id", dravona::newId()}, {"kind", "PAYMENT"}, {"method", "CASH"}, {"amount", price}}}},
        {"orderDate", day},
        {"pickedUpDate", day},
        {"occurredAt", day + "T03:00:00.000Z"},
        {"backdated", true}}}};
}

}  // namespace

// The device's id is kept, the name is trimmed, and a new customer starts active with a null
// deletedAt.
TEST_F(Customers, ACreateKeepsItsIdAndTheSameIdAgainChangesNothing) {
  std::string id = dravona::newId();
  std::string made = create({{"id", id}, {"name", " Bu Sari "}, {"phone", "0812"}});
  EXPECT_EQ(made, id);
  json row = pulled(owner, "customers", id);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["name"], "Bu Sari");
  EXPECT_TRUE(row["active"].get<bool>());
  EXPECT_TRUE(row["deletedAt"].is_null());

  // The same create sent again (its reply was lost) answers what is stored.
  Reply again = s.call("POST", "/customers", owner.token, {{"id", id}, {"name", "Lain"}});
  // Resending the create with a different name still answers 200, but with the stored name;
  // nothing is overwritten.
  ASSERT_EQ(again.status, 200) << again.body.dump();
  EXPECT_EQ(again.body["name"], "Bu Sari");
  EXPECT_EQ(pulled(owner, "customers", id)["name"], "Bu Sari");

  // And so does the push of the same customer from the device's outbox.
  Reply push = s.push(
      owner,
      {{{"id", id}, {"kind", "customer.create"}, {"customer", {{"id", id}, {"name", "Lain"}}}}});
  // The push is accepted, yet the stored name stays "Bu Sari": a repeated create, by endpoint or
  // outbox, leaves the first version in place.
  ASSERT_EQ(push.status, 200) << push.body.dump();
  EXPECT_EQ(push.body["results"][0]["status"], "accepted") << push.body.dump();
  EXPECT_EQ(pulled(owner, "customers", id)["name"], "Bu Sari");
}

TEST_F(Customers, RefusedBodiesStoreNothing) {
  struct Case {
    json body;
    std::string message;
  };
  // Each body is refused with 422 and this exact message: an empty name, a five-digit identity
  // number, an email without a dot after the @, a future birthday, an unknown category, and a
  // malformed id.
  const Case cases[] = {
      {{{"name", ""}}, "Nama tidak boleh kosong"},
      {{{"name", "A"}, {"identityNumber", "12345"}},
       "No. identitas hanya boleh angka (6\xE2\x80\x93"
       "20 digit)"},
      {{{"name", "A"}, {"email", "a@toko"}}, "Format email tidak valid"},
      {{{"name", "A"}, {"birthday", "2999-01-01"}}, "Tanggal lahir tidak boleh melebihi hari ini"},
      {{{"name", "A"}, {"categoryId", dravona::newId()}}, "Kategori pelanggan tidak ditemukan."},
      {{{"name", "A"}, {"id", "bukan-id"}}, "ID pelanggan tidak valid."},
  };
  for (const Case& c : cases) {
    Reply r = s.call("POST", "/customers", owner.token, c.body);
    EXPECT_EQ(r.status, 422) << c.body.dump();
    EXPECT_EQ(r.body.value("error", ""), c.message) << r.body.dump();
  }
  // None of the refused bodies left a row behind.
  EXPECT_TRUE(s.pullAll(owner)["tables"].value("customers", json::array()).empty());
}

TEST_F(Customers, AChangeTouchesOnlyTheFieldsSentAndADeletionKeepsTheRow) {
  std::string id = create({{"name", "Ani"}, {"phone", "0812"}, {"memo", "langganan"}});
  // A PATCH sending only `active` leaves the name and memo as they were.
  ASSERT_EQ(s.call("PATCH", "/customers/" + id, owner.token, {{"active", false}}).status, 200);
  json row = pulled(owner, "customers", id);
  EXPECT_FALSE(row["active"].get<bool>());
  EXPECT_EQ(row["name"], "Ani");
  EXPECT_EQ(row["memo"], "langganan");

  ASSERT_EQ(
      s.call("PATCH", "/customers/" + id, owner.token, {{"phone", ""}, {"name", "Ani R"}}).status,
      200);
  row = pulled(owner, "customers", id);
  // An empty phone string is stored as null, and `active` keeps the false from the earlier PATCH.
  EXPECT_TRUE(row["phone"].is_null());
  EXPECT_EQ(row["name"], "Ani R");
  EXPECT_FALSE(row["active"].get<bool>());
  // A non-boolean `active` and a blank name are refused with 422.
  EXPECT_EQ(s.call("PATCH", "/customers/" + id, owner.token, {{"active", "ya"}}).status, 422);
  EXPECT_EQ(s.call("PATCH", "/customers/" + id, owner.token, {{"name", " "}}).status, 422);

  ASSERT_EQ(s.call("DELETE", "/customers/" + id, owner.token).status, 200);
  EXPECT_TRUE(pulled(owner, "customers", id)["deletedAt"].is_string());
  // After the soft delete, a PATCH and a second DELETE both answer 404.
  EXPECT_EQ(s.call("PATCH", "/customers/" + id, owner.token, {{"name", "Lagi"}}).status, 404);
  EXPECT_EQ(s.call("DELETE", "/customers/" + id, owner.token).status, 404);
}

TEST_F(Customers, LifetimeFiguresCountEveryNotaOfTheShop) {
  std::string id = create({{"name", "Ani"}});
  // Two notas go to the customer and one has no customer. The totals are 10000 + 25000 = 35000
  // over two notas, with first and last visits taken from the earliest and latest order dates.
  Reply pushed = s.push(owner, {sale(id, "2026-10-02", 10000), sale(id, "2026-12-01", 25000),
                                sale("", "2026-12-02", 5000)});
  ASSERT_EQ(pushed.status, 200) << pushed.body.dump();
  for (const json& r : pushed.body["results"]) ASSERT_EQ(r["status"], "accepted") << r.dump();
  Reply stats = s.call("GET", "/customers/stats", owner.token);
  ASSERT_EQ(stats.status, 200) << stats.body.dump();
  json one = stats.body["customers"][id];
  EXPECT_EQ(one["orderCount"], 2);
  EXPECT_EQ(one["totalSpend"], 35000);
  EXPECT_EQ(one["firstVisit"], "2026-10-02");
  EXPECT_EQ(one["lastVisit"], "2026-12-01");
  // Only one key is present: the nota without a customer adds no entry to the stats.
  EXPECT_EQ(stats.body["customers"].size(), 1u);
}

TEST_F(Customers, CategoriesAreCreatedRenamedAndRemoved) {
  Reply made = s.call("POST", "/customer-categories", owner.token, {{"name", " Reseller "}});
  ASSERT_EQ(made.status, 200) << made.body.dump();
  std::string id = made.body["id"];
  EXPECT_EQ(pulled(owner, "customerCategories", id)["name"], "Reseller");
  // A 41-character name is refused with 422.
  EXPECT_EQ(
      s.call("POST", "/customer-categories", owner.token, {{"name", std::string(41, 'x')}}).status,
      422);
  ASSERT_EQ(s.call("PATCH", "/customer-categories/" + id, owner.token, {{"name", "Grosir"}}).status,
            200);
  EXPECT_EQ(pulled(owner, "customerCategories", id)["name"], "Grosir");
  // A customer may now belong to it.
  create({{"name", "Budi"}, {"categoryId", id}});
  // Once the category is deleted, a new customer naming it is refused with 422, just like an
  // unknown category.
  ASSERT_EQ(s.call("DELETE", "/customer-categories/" + id, owner.token).status, 200);
  EXPECT_TRUE(pulled(owner, "customerCategories", id)["deletedAt"].is_string());
  EXPECT_EQ(s.call("POST", "/customers", owner.token, {{"name", "C"}, {"categoryId", id}}).status,
            422);
}

TEST_F(Customers, EveryEndpointNeedsItsKeyAndStaysInItsShop) {
  std::string id = create({{"name", "Ani"}});
  std::string cat =
      s.call("POST", "/customer-categories", owner.token, {{"name", "Umum"}}).body["id"];
  // kasir holds only a sale key, so every customer endpoint, including the stats read, answers
  // 403.
  Account kasir = s.staffWith(owner, "kasir@toko.id", json::array({"sale:list:create"}));
  struct Case {
    const char* method;
    std::string path;
    json body;
  };
  const Case writes[] = {
      {"POST", "/customers", {{"name", "Kasir"}}},
      {"PATCH", "/customers/" + id, {{"active", false}}},
      {"DELETE", "/customers/" + id, nullptr},
      {"GET", "/customers/stats", nullptr},
      {"POST", "/customer-categories", {{"name", "Kasir"}}},
      {"PATCH", "/customer-categories/" + cat, {{"name", "Kasir"}}},
      {"DELETE", "/customer-categories/" + cat, nullptr},
  };
  for (const Case& w : writes) {
    EXPECT_EQ(s.call(w.method, w.path, kasir.token, w.body).status, 403) << w.method << w.path;
  }
  // The refused PATCH left the customer active.
  EXPECT_TRUE(pulled(owner, "customers", id)["active"].get<bool>());

  // Each key opens its own endpoint only.
  Account staf = s.staffWith(owner, "staf@toko.id", json::array({"member:list:update"}));
  // member:list:update opens PATCH only; DELETE and POST still answer 403.
  EXPECT_EQ(s.call("PATCH", "/customers/" + id, staf.token, {{"memo", "ok"}}).status, 200);
  EXPECT_EQ(s.call("DELETE", "/customers/" + id, staf.token).status, 403);
  EXPECT_EQ(s.call("POST", "/customers", staf.token, {{"name", "B"}}).status, 403);

  // Another shop's owner holds every key, but not this shop's rows.
  Account other = s.registerShop("Toko Budi");
  // Another shop's token finds none of these rows: writes answer 404, its stats omit the customer,
  // and the stored name is unchanged.
  EXPECT_EQ(s.call("PATCH", "/customers/" + id, other.token, {{"name", "Asing"}}).status, 404);
  EXPECT_EQ(s.call("DELETE", "/customers/" + id, other.token).status, 404);
  EXPECT_EQ(s.call("DELETE", "/customer-categories/" + cat, other.token).status, 404);
  EXPECT_FALSE(s.call("GET", "/customers/stats", other.token).body["customers"].contains(id));
  EXPECT_EQ(pulled(owner, "customers", id)["name"], "Ani");
}
