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

json pickupEvent(const std::string& id, const std::string& saleId) {
  return {{"id", id},
          {"kind", "sale.pickup"},
          {"pickup", {{"saleId", saleId}, {"pickedUpDate", todayISO()}}}};
}

class PushPermission : public ::testing::Test {
 protected:
  ServerFixture s;
  Account owner = s.registerShop("Toko Izin");
  std::string roleId = s.call("POST", "/roles", owner.token, {{"name", "Uji"}}).body["id"];
  Account staff = s.addMember(owner, "staf@toko.id", roleId);

  void grant(const json& keys) {
    Reply r = s.call("PUT", "/roles/" + roleId + "/policies", owner.token, {{"policies", keys}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
  }
  // The row with this id in its table, as the owner pulls them.
  std::optional<json> stored(const char* table, const std::string& id) {
    for (const auto& r : s.pullAll(owner)["tables"].value(table, json::array())) {
      if (r["id"] == id) return r;
    }
    return std::nullopt;
  }
  // Whether what the event writes is on the server.
  bool applied(const json& event) {
    std::string kind = event["kind"], id = event["id"];
    if (kind == "sale.pickup") {
      auto sale = stored("sales", event["pickup"]["saleId"]);
      return sale && (*sale)["pickedUpDate"].is_string();
    }
    if (kind == "customer.create") return stored("customers", id).has_value();
    if (kind == "cash-entry.create") return stored("cashEntries", id).has_value();
    return stored("sales", id).has_value();
  }
};

struct Case {
  json event;
  json without;  // the role's keys when the event is refused
  json with;     // the role's keys when it applies
  const char* message;
};

TEST_F(PushPermission, AnEventTheRoleLacksIsRefusedAloneAndAppliesOnceTheRoleHasTheKey) {
  // An order of 9000 with 4000 paid, not handed over yet.
  std::string order = newId();
  json orderEvent = saleEvent(order);
  orderEvent["sale"]["pickedUpDate"] = nullptr;
  orderEvent["sale"]["payments"][0]["amount"] = 4000;
  ASSERT_EQ(s.push(owner, json::array({orderEvent})).body["results"][0]["status"], "accepted");
  const json till = {"sale:list:create"};
  const Case cases[] = {
      {customerEvent(newId()),
       {"member:list:read"},
       {"member:list:create"},
       "Peran Anda tidak punya izin \"Tambah Pelanggan\"."},
      {cashEvent(newId()),
       {"kas:list:read"},
       {"kas:list:create"},
       "Peran Anda tidak punya izin \"Catat Uang Masuk & Keluar\"."},
      {saleEvent(newId()),
       {"sale:list:read"},
       till,
       "Peran Anda tidak punya izin \"Buka Kasir & Simpan Penjualan\"."},
      {saleEvent(newId(), "backdate"),
       till,
       {"sale:list:create", "sale:list:create:backdate"},
       "Peran Anda tidak punya izin \"Pilih Tanggal Nota Mundur\"."},
      {saleEvent(newId(), "price"),
       till,
       {"sale:list:create", "sale:line:update:price"},
       "Peran Anda tidak punya izin \"Ubah Harga Barang di Kasir\"."},
      {pickupEvent(newId(), order),
       {"sale:pickup:create"},
       {"sale:pickup:create", "sale:list:update:fulfillment-unpaid"},
       "Peran Anda tidak punya izin \"Serahkan Barang Sebelum Lunas\"."},
  };
  for (const Case& c : cases) {
    std::string id = c.event["id"];
    // Beside it, an event the role may send: the batch still applies it.
    bool cash = c.event["kind"] == "cash-entry.create";
    json other = cash ? customerEvent(newId()) : cashEvent(newId());
    json keys = c.without;
    keys.push_back(cash ? "member:list:create" : "kas:list:create");
    grant(keys);
    Reply refused = s.push(staff, {c.event, other});
    ASSERT_EQ(refused.status, 200) << refused.body.dump();
    const json& results = refused.body["results"];
    EXPECT_EQ(
        results[0],
        (json{
            {"id", id}, {"status", "rejected"}, {"reason", "forbidden"}, {"message", c.message}}));
    EXPECT_EQ(results[1]["status"], "accepted") << id;
    EXPECT_FALSE(applied(c.event)) << c.message;
    EXPECT_TRUE(applied(other)) << c.message;

    grant(c.with);
    Reply again = s.push(staff, json::array({c.event}));
    EXPECT_EQ(again.body["results"][0]["status"], "accepted") << again.body.dump();
    EXPECT_TRUE(applied(c.event)) << c.message;
  }
}

TEST_F(PushPermission, TheOwnerAlwaysApplies) {
  std::string order = newId();
  json unpaidOrder = saleEvent(order);
  unpaidOrder["sale"]["pickedUpDate"] = nullptr;
  unpaidOrder["sale"]["payments"] = json::array();
  const json events = {customerEvent(newId()),      cashEvent(newId()),
                       saleEvent(newId()),          saleEvent(newId(), "backdate"),
                       saleEvent(newId(), "price"), unpaidOrder,
                       pickupEvent(newId(), order)};
  Reply r = s.push(owner, events);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  for (const auto& v : r.body["results"]) EXPECT_EQ(v["status"], "accepted") << v.dump();
  EXPECT_TRUE(applied(events.back()));
}

}  // namespace
