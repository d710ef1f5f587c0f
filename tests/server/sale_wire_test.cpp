// One sale, one shape: a sale rung up on the till goes through the till's enqueue, the wire and
// the server's push, and the row the server stores is the till's replica row field for field.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/api/client.h"
#include "core/api/http.h"
#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "core/outbox/drain.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/clock.h"
#include "core/prefs/meta_store.h"
#include "core/replica/replica_db.h"
#include "server_fixture.h"

using namespace dravona;
using namespace dravona::server;
using namespace dravona::server::testing;

namespace {

// Returns the row's `data` as the server's store holds it, read inside one read transaction. It is
// nullopt when the store has no row for that shop, table and id, so the caller can assert that the
// row exists before comparing it.
std::optional<json> serverRow(ServerFixture& s, const std::string& shop, const char* table,
                              const std::string& id) {
  std::optional<json> out;
  s.server().store().read([&](StoreTx& tx) {
    if (auto r = tx.row(shop, table, id)) out = r->data;
  });
  return out;
}

// Returns the first row whose `field` equals `value`. A row without the field reads as "" and so
// never matches a non-empty value. It throws when nothing matches, so a missing demo row fails the
// test instead of indexing past the end. The reference points into `rows`, which must outlive it.
const json& rowNamed(const json& rows, const char* field, const std::string& value) {
  for (const auto& r : rows) {
    if (r.value(field, "") == value) return r;
  }
  throw std::runtime_error("no row with " + std::string(field) + " " + value);
}

// Runs one draft sale from the till's replica through `enqueueSale` and `drainOutbox` over real
// HTTP to the demo server. It then requires the server's stored row to equal the replica row
// exactly.
TEST(SaleWire, TheServersStoredSaleEqualsTheTillsReplicaRowFieldForField) {
  ServerFixture s(/*demo=*/true);
  // Signing in with a device object yields `a.device`, the credential that the replica is
  // registered with below.
  Account a = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Kasir"}});
  json shop = s.pullAll(a)["tables"];
  const json& unit = shop["itemUnits"][0];
  const json& jumbo = rowNamed(shop["modifierOptions"], "name", "Jumbo");
  // The signed-in user's id, used both as the cashier and as the payer on each payment.
  std::string userId = s.call("GET", "/me", a.token).body["userId"];

  // The till: a replica of the shop registered as this device, with the shop's settings.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sale-wire-" + newId());
  // The directory name includes a fresh id, so concurrent runs never share a replica file.
  std::filesystem::create_directories(dir);
  auto db = ReplicaDB::open(dir / "replica.sqlite", "dravona-replica-" + a.tenantId);
  // Pins the replica to the server's tenant and device, which is why the stored sale is later
  // expected to carry this login's deviceId.
  setTenantPin(*db, a.tenantId);
  setDeviceCredential(
      *db, {a.device["deviceId"], a.device["secret"], a.device["slot"], a.device["name"]});
  for (const auto& row : shop["tenantSettings"]) db->put("tenantSettings", row);

  SystemClock clock;
  // The order date is yesterday and the draft has `backdated` true, so the backdated path goes
  // through both sides.
  std::string yesterday = addDays(todayISO(clock), -1);
  // The figures are deliberately mixed in form: "1,5" uses a decimal comma, "500" and "10000" are
  // strings, and 5000.4 has a fraction. The checks after the comparison pin what each was read as:
  // 1.5, 500, 10000 and 5000.
  json draft = {{"items",
                 {{{"itemId", unit["itemId"]},
                   {"unitId", unit["id"]},
                   {"qty", "1,5"},
                   {"price", 3500},
                   {"discount", "500"},
                   {"memo", "pedas"},
                   {"priceOverride", true},
                   {"modifiers", {{{"optionId", jumbo["id"]}, {"priceDelta", 2000}}}}},
                  {{"name", "Ongkos kirim"}, {"qty", 1}, {"price", 5000.4}}}},
                {"payments",
                 {{{"method", "CASH"}, {"amount", "10000"}, {"userId", userId}},
                  {{"method", "QRIS"}, {"amount", 2500}, {"userId", userId}, {"note", "sisa"}}}},
                {"promos", {{{"promoId", newId()}, {"amount", 1000}}}},
                {"cashierId", userId},
                {"discount", 500},
                {"ppn", {{"rate", 11}, {"mode", "EKSKLUSIF"}}},
                {"orderDate", yesterday},
                {"occurredAt", yesterday + "T03:00:00.000Z"},
                {"backdated", true},
                {"promiseDate", todayISO(clock)},
                {"pickedUpDate", yesterday},
                {"memo", "antar sore"}};
  // The returned sale carries the id that the replica stored. The returned promos carry their own
  // row ids, which differ from the draft's promoId.
  EnqueuedSale sale = enqueueSale({clock}, *db, draft);
  std::string saleId = sale.sale["id"];

  auto tokens = std::make_shared<MemoryTokenStore>();
  tokens->set(a.token);
  ApiClient api(
      ApiConfig{"http://127.0.0.1:" + std::to_string(s.port()), "desktop-linux", "0.2.32"},
      std::make_shared<CurlTransport>(), tokens);
  // Exactly one event must be pushed. On failure the message shows the drain result and the
  // verdict message of the first queued outbox entry.
  DrainResult pushed = drainOutbox({.api = api, .clock = clock, .shopId = a.tenantId}, *db);
  ASSERT_EQ(pushed.pushed, 1) << pushed.toJson().dump() << " "
                              << outboxQueue(*db)[0].value("verdictMessage", json()).dump();

  // This is read after the drain, so the comparison uses the replica row as it stands once the
  // push has completed.
  json till = *db->get("sales", saleId);
  std::optional<json> stored = serverRow(s, a.tenantId, "sales", saleId);
  ASSERT_TRUE(stored);
  // Whole-row equality, so any field that one side adds, drops or reshapes fails the test. The
  // JSON diff shows which field.
  EXPECT_EQ(*stored, till) << json::diff(till, *stored).dump(1);
  // What the figures were read as, on both sides.
  EXPECT_EQ(till["items"][0]["qty"], 1.5);
  EXPECT_EQ(till["items"][0]["discount"], 500);
  EXPECT_EQ(till["items"][0]["priceOverride"], true);
  // 5000.4 is stored as 5000.
  EXPECT_EQ(till["items"][1]["price"], 5000);
  EXPECT_EQ(till["payments"][0]["amount"], 10000);
  EXPECT_EQ(till["backdated"], true);
  EXPECT_EQ(till["deviceId"], a.device["deviceId"]);

  // The id of the promo row that enqueueSale created, used to compare that row on both sides as
  // well.
  std::string promoId = sale.promos[0]["id"];
  EXPECT_EQ(serverRow(s, a.tenantId, "salePromos", promoId), *db->get("salePromos", promoId));

  // The database is closed before its directory is removed. The error_code overload keeps a failed
  // removal from throwing.
  db.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
