// The till's writes check the signed-in user's permission in the core before anything is
// written: a staff member whose role lacks a write's key is refused and the replica and outbox
// stay as they were; with the key the same write goes through; the owner holds every key. Only
// the owner (by the session's owner flag) may discard from the sync queue.
#include <gtest/gtest.h>

#include "bridge/bridge_events.h"
#include "core/domain/ids.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "program.h"
#include "server_process.h"

namespace dravona {
namespace {

const char* REFUSED = "Peran Anda tidak punya izin untuk ini.";
const char* PASSWORD = "rahasia-123";

// A program with its own data folder, signed in to the shop as `email` and synced once.
struct SignedInProgram {
  std::filesystem::path dir = testing::makeSyncTempDir();
  testing::Program program;

  SignedInProgram(const std::string& base, const std::string& email) : program(dir, base) {
    BridgeResult in = call(
        "sign_in", {{"email", email}, {"password", PASSWORD}, {"deviceName", "Kasir " + email}});
    EXPECT_TRUE(in.ok) << in.error.dump();
    EXPECT_EQ(call("sync_now").value["status"], "ok");
  }
  ~SignedInProgram() {
    program.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  BridgeResult call(const std::string& command, const json& args = json::object()) {
    return program.call(command, args);
  }
  // What a write could change: the outbox's records and the rows the till writes. (A push or
  // pull in the background may change a record's state, never this.)
  json written() {
    auto db = program.app->services.replicas->getOpenReplica();
    if (!db) return nullptr;
    json ids = json::array();
    for (const auto& r : outboxQueue(*db)) ids.push_back(r["recordId"]);
    json sales = json::array();
    for (const auto& s : db->all("sales")) {
      sales.push_back({s["id"], s.value("payments", json::array()).size(),
                       s.value("returns", json::array()).size(), s.value("pickedUpDate", json())});
    }
    return {{"outbox", ids},
            {"sales", sales},
            {"cashEntries", db->count("cashEntries")},
            {"customers", db->count("customers")}};
  }
};

// The shop: its owner (over HTTP) and a staff role the test hands keys to.
struct Shop {
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  testing::ServerProcess server;
  std::filesystem::path dir = testing::makeSyncTempDir();
  testing::Device owner = testing::Device::registerShop(server, dir / "owner.db");
  std::string roleId;
  std::string staff = "staf" + std::to_string(::getpid()) + "@contoh.id";

  Shop() {
    roleId = owner.api->call("/roles", {.method = "POST", .body = json{{"name", "Uji"}}})["id"];
    owner.api->call(
        "/users",
        {.method = "POST",
         .body =
             json{{"email", staff}, {"name", "Staf"}, {"password", PASSWORD}, {"roleId", roleId}}});
  }
  ~Shop() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    setSyncLogSink(quiet);
  }
  void grant(SignedInProgram& p, const std::vector<std::string>& keys) {
    owner.api->call("/roles/" + roleId + "/policies",
                    {.method = "PUT", .body = json{{"policies", keys}}});
    BridgeResult r = p.call("session_refresh");
    ASSERT_TRUE(r.ok) << r.error.dump();
  }
};

struct Case {
  const char* command;
  json args;
  std::vector<std::string> without;  // held when the write is refused
  std::vector<std::string> with;     // held when it goes through
};

// In order: an order, its payment in full, its pickup, a return on it, then a cash entry, a
// customer, sales that ask for more than ringing up, and the pickup of an order not paid in full.
std::vector<Case> writes(const std::string& saleId, const std::string& lineId) {
  json order = testing::serviceSale(20000);
  order["id"] = saleId;
  order["items"][0]["id"] = lineId;
  order["pickedUpDate"] = nullptr;
  order["payments"][0]["amount"] = 5000;
  json backdated = testing::serviceSale(1000);
  backdated["orderDate"] = "2026-11-01";
  backdated["backdated"] = true;
  json typedOver = testing::serviceSale(1000);
  typedOver["items"][0]["priceOverride"] = true;
  json unpaid = order;
  unpaid["id"] = newId();
  unpaid["items"][0]["id"] = newId();
  const std::vector<std::string> till = {"sale:list:create"};
  return {
      {"outbox_enqueue_sale", {{"sale", order}}, {"sale:list:read"}, till},
      {"outbox_enqueue_payment",
       {{"saleId", saleId}, {"payment", {{"amount", 15000}, {"method", "CASH"}}}},
       till,
       {"sale:payment:create"}},
      {"outbox_enqueue_pickup", {{"saleId", saleId}}, till, {"sale:pickup:create"}},
      {"outbox_enqueue_return",
       {{"saleId", saleId},
        {"retur",
         {{"reason", "rusak"},
          {"lines", {{{"saleItemId", lineId}, {"qty", 1}, {"kondisi", "RUSAK"}, {"amount", 0}}}}}}},
       till,
       {"sale:return:create"}},
      {"outbox_enqueue_cash_entry",
       {{"entry", {{"kind", "MASUK"}, {"amount", 5000}, {"note", "Modal"}}}},
       {"kas:list:read"},
       {"kas:list:create"}},
      {"outbox_enqueue_customer",
       {{"customer", {{"name", "Bu Sari"}}}},
       {"member:list:read"},
       {"member:list:create"}},
      {"outbox_enqueue_sale",
       {{"sale", backdated}},
       till,
       {"sale:list:create", "sale:list:create:backdate"}},
      {"outbox_enqueue_sale",
       {{"sale", typedOver}},
       till,
       {"sale:list:create", "sale:line:update:price"}},
      {"outbox_enqueue_sale", {{"sale", unpaid}}, {"sale:list:read"}, till},
      {"outbox_enqueue_pickup",
       {{"saleId", unpaid["id"]}},
       {"sale:pickup:create"},
       {"sale:pickup:create", "sale:list:update:fulfillment-unpaid"}},
  };
}

TEST(WritePermission, EachTillWriteNeedsItsKeyAndARefusalWritesNothing) {
  Shop shop;
  std::string saleId = newId(), lineId = newId();
  {
    SignedInProgram staff(shop.server.base(), shop.staff);
    for (const Case& c : writes(saleId, lineId)) {
      std::string name = std::string(c.command) + " " + c.args.dump().substr(0, 60);
      shop.grant(staff, c.without);
      json before = staff.written();
      BridgeResult refused = staff.call(c.command, c.args);
      EXPECT_FALSE(refused.ok) << name;
      EXPECT_EQ(refused.error["message"], REFUSED) << name;
      EXPECT_EQ(refused.error["code"], "forbidden") << name;
      EXPECT_EQ(staff.written(), before) << name;

      shop.grant(staff, c.with);
      BridgeResult passed = staff.call(c.command, c.args);
      EXPECT_TRUE(passed.ok) << name << ": " << passed.error.dump();
      EXPECT_NE(staff.written(), before) << name;
    }

    // Discarding from the queue is the owner's alone, whatever keys the role holds.
    shop.grant(staff, {"sale:list:create", "sale:list:read", "admin:role:list"});
    EXPECT_EQ(staff.call("sync_queue").value["canDiscard"], false);
    std::string recordId = staff.written()["outbox"].back();
    BridgeResult discard = staff.call("sync_discard", {{"recordId", recordId}});
    EXPECT_EQ(discard.error["message"],
              "hanya pemilik toko yang bisa menghapus catatan dari antrean");
    EXPECT_EQ(staff.written()["outbox"].back(), recordId);
  }
  {
    // The owner passes every write, the ones asking for more as well.
    SignedInProgram owner(shop.server.base(), shop.owner.email);
    for (const Case& c : writes(newId(), newId())) {
      BridgeResult passed = owner.call(c.command, c.args);
      EXPECT_TRUE(passed.ok) << c.command << ": " << passed.error.dump();
    }
    EXPECT_EQ(owner.call("sync_queue").value["canDiscard"], true);
  }
}

}  // namespace
}  // namespace dravona
