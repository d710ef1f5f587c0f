// Pushed events are checked against the sender's role: an event whose keys the role lacks is
// refused with its own verdict and nothing of it is stored, while the rest of the batch applies;
// once the role holds the key the same record goes through; the owner always applies.
#include <gtest/gtest.h>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "server_fixture.h"

using namespace dravona;
using namespace dravona::server::testing;

namespace {

json customerEvent(const std::string& id) {
  return {{"id", id}, {"kind", "customer.create"}, {"customer", {{"id", id}, {"name", "Bu Sari"}}}};
}

json cashEvent(const std::string& id) {
  return {{"id", id},
          {"kind", "cash-entry.create"},
          {"entry", {{"id", id}, {"kind", "MASUK"}, {"amount", 5000}, {"occurredAt", nowIso()}}}};
}

// A sale of one free-text line; `asks` adds "backdated" or a typed-over price.
json saleEvent(const std::string& id, const std::string& asks = "") {
  json line = {{"id", newId()}, {"itemId", nullptr}, {"name", "Jasa"}, {"qty", 1}, {"price", 9000}};
  if (asks == "price") line["priceOverride"] = true;
  json sale = {
      {"id", id},
      {"nota", "UJI-" + id.substr(id.size() - 8)},
      {"orderDate", todayISO()},
      {"occurredAt", nowIso()},
      {"pickedUpDate", todayISO()},
      {"items", {line}},
      {"payments", {{{"id", newId()}, {"kind", "PAYMENT"}, {"method", "CASH"}, {"amount", 9000}}}}};
  if (asks == "backdate") {
    sale["orderDate"] = addDays(todayISO(), -3);
    sale["backdated"] = true;
  }
  return {{"id", id}, {"kind", "sale.create"}, {"sale", sale}};
}

class PushPermission : public ::testing::Test {
 protected:
  ServerFixture s;
  Account owner = s.registerShop("Toko Izin");
  std::string roleId = s.call("POST", "/roles", owner.token, {{"name", "Uji"}}).body["id"];
  Account staff = [this] {
    s.call("POST", "/users", owner.token,
           {{"email", "staf@toko.id"}, {"password", "rahasia-123"}, {"roleId", roleId}});
    return s.login("staf@toko.id", "rahasia-123", {{"name", "HP staf"}});
  }();

  void grant(const json& keys) {
    Reply r = s.call("PUT", "/roles/" + roleId + "/policies", owner.token, {{"policies", keys}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
  }
  // Each id's row in its table, as the owner pulls them.
  bool stored(const char* table, const std::string& id) {
    for (const auto& r : s.pullAll(owner)["tables"].value(table, json::array())) {
      if (r["id"] == id) return true;
    }
    return false;
  }
};

struct Case {
  json event;
  const char* table;
  json without;  // the role's keys when the event is refused
  json with;     // the role's keys when it applies
  const char* message;
};

TEST_F(PushPermission, AnEventTheRoleLacksIsRefusedAloneAndAppliesOnceTheRoleHasTheKey) {
  const json till = {"sale:list:create"};
  const Case cases[] = {
      {customerEvent(newId()),
       "customers",
       {"member:list:read"},
       {"member:list:create"},
       "Peran Anda tidak punya izin \"Tambah Pelanggan\"."},
      {cashEvent(newId()),
       "cashEntries",
       {"kas:list:read"},
       {"kas:list:create"},
       "Peran Anda tidak punya izin \"Catat Uang Masuk & Keluar\"."},
      {saleEvent(newId()),
       "sales",
       {"sale:list:read"},
       till,
       "Peran Anda tidak punya izin \"Buka Kasir & Simpan Penjualan\"."},
      {saleEvent(newId(), "backdate"),
       "sales",
       till,
       {"sale:list:create", "sale:list:create:backdate"},
       "Peran Anda tidak punya izin \"Pilih Tanggal Nota Mundur\"."},
      {saleEvent(newId(), "price"),
       "sales",
       till,
       {"sale:list:create", "sale:line:update:price"},
       "Peran Anda tidak punya izin \"Ubah Harga Barang di Kasir\"."},
  };
  for (const Case& c : cases) {
    std::string id = c.event["id"];
    // Beside it, an event the role may send: the batch still applies it.
    bool cash = std::string(c.table) == "cashEntries";
    std::string other = newId();
    json keys = c.without;
    keys.push_back(cash ? "member:list:create" : "kas:list:create");
    grant(keys);
    Reply refused = s.push(staff, {c.event, cash ? customerEvent(other) : cashEvent(other)});
    ASSERT_EQ(refused.status, 200) << refused.body.dump();
    const json& results = refused.body["results"];
    EXPECT_EQ(
        results[0],
        (json{
            {"id", id}, {"status", "rejected"}, {"reason", "forbidden"}, {"message", c.message}}));
    EXPECT_EQ(results[1]["status"], "accepted") << id;
    EXPECT_FALSE(stored(c.table, id)) << c.message;
    EXPECT_TRUE(stored(cash ? "customers" : "cashEntries", other)) << c.message;

    grant(c.with);
    Reply applied = s.push(staff, json::array({c.event}));
    EXPECT_EQ(applied.body["results"][0]["status"], "accepted") << applied.body.dump();
    EXPECT_TRUE(stored(c.table, id)) << c.message;
  }
}

TEST_F(PushPermission, TheOwnerAlwaysApplies) {
  const json events = {customerEvent(newId()), cashEvent(newId()), saleEvent(newId()),
                       saleEvent(newId(), "backdate"), saleEvent(newId(), "price")};
  Reply r = s.push(owner, events);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  for (const auto& v : r.body["results"]) EXPECT_EQ(v["status"], "accepted") << v.dump();
}

}  // namespace
