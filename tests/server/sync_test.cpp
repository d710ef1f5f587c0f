// The sync contract over HTTP: pull pages and cursors, push verdicts that are final, ids kept,
// direct writes visible to the next pull, windows and cost masking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "server/crypto.h"
#include "server/pull.h"
#include "server_fixture.h"

using namespace dravona;
using namespace dravona::server;
using namespace dravona::server::testing;

namespace {
// Builds a minimal customer.create event whose event id and customer id are the same value, so a
// pulled customer row can be matched to the push by id alone.
json customerEvent(const std::string& id, const std::string& name) {
  return {{"id", id},
          {"kind", "customer.create"},
          {"customer", {{"id", id}, {"name", name}, {"phone", "0812"}}}};
}

// Builds a cash-entry.create event sharing its id with the entry; occurredAt is the clock at build
// time, and callers pass an amount of 0 where they want the server to reject it as invalid_amount.
json cashEvent(const std::string& id, int64_t amount) {
  return {{"id", id},
          {"kind", "cash-entry.create"},
          {"entry",
           {{"id", id},
            {"kind", "KELUAR"},
            {"amount", amount},
            {"note", "Beli galon"},
            {"categoryId", nullptr},
            {"occurredAt", nowIso()}}}};
}

// Collects each row's "id" into a set, so comparisons ignore order and duplicates; a row without a
// string "id" makes get<std::string>() throw.
std::set<std::string> idsOf(const json& rows) {
  std::set<std::string> out;
  for (const auto& r : rows) out.insert(r["id"].get<std::string>());
  return out;
}

// Reads the whole file in binary mode so the bytes come back unchanged, as needed when the test
// signs tokens with the server's key file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

// A shop that has just registered has everything on one page: one tenantSettings row at replica
// epoch 1, one user, the 90-day window and visible costs.
TEST(ServerPull, NewShopPullsItsSettingsAndMembers) {
  ServerFixture s;
  Account a = s.registerShop("Toko Awal");
  Reply r = s.pull(a);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["hasMore"], false);
  EXPECT_TRUE(r.body["serverTime"].is_string());
  EXPECT_EQ(r.body["windowDays"], 90);
  EXPECT_EQ(r.body["costVisible"], true);
  EXPECT_TRUE(r.body["appGate"]["gate"].is_object());
  const json& settings = r.body["tables"]["tenantSettings"]["rows"];
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]["tenantId"], a.tenantId);
  EXPECT_EQ(settings[0]["replicaEpoch"], 1);
  EXPECT_EQ(settings[0]["notaPrefix"], "TOKO");
  EXPECT_EQ(r.body["tables"]["users"]["rows"].size(), 1u);
  // "%7B" decodes to a lone "{", JSON that never closes; a cursors parameter that does not parse
  // must be refused with 400, not read as empty.
  EXPECT_EQ(s.pull(a, "cursors=%7B").status, 400);
}

TEST(ServerPull, PagesStayConsistentAndCursorsMoveForwardUnderConcurrentWrites) {
  ServerFixture s;
  Account a = s.registerShop("Toko Ramai");
  std::atomic<bool> done{false};
  std::vector<std::string> written;
  // 60 batches of 5 give 300 ids: odd k makes a customer and even k a cash entry, so each batch is
  // 2 customers and 3 cash entries. `written` is only read after join, so it needs no lock.
  std::thread writer([&] {
    for (int i = 0; i < 60; ++i) {
      json events = json::array();
      for (int k = 0; k < 5; ++k) {
        std::string id = newId();
        written.push_back(id);
        events.push_back(k % 2 ? customerEvent(id, "Pelanggan " + id) : cashEvent(id, 1000 + k));
      }
      s.push(a, events);
    }
    done = true;
  });
  json cursors = json::object();
  std::map<std::string, int64_t> lastRev;
  std::set<std::string> seen;
  bool drainedAfterWriter = false;
  // Rounds count only once the writer is done: on a busy machine the writer's pushes may take
  // longer than any fixed number of quick pulls.
  for (int roundsAfterWriter = 0; !drainedAfterWriter && roundsAfterWriter < 2000;) {
    // `done` is sampled before the pull: a pull that starts after the writer finished and still
    // says hasMore false proves nothing is left. Sampling after the pull could miss rows committed
    // while it ran.
    bool writerDone = done;
    if (writerDone) ++roundsAfterWriter;
    Reply r =
        s.pull(a, "limit=7&tables=customers,cashEntries&cursors=" + urlEncode(cursors.dump()));
    ASSERT_EQ(r.status, 200);
    for (auto& [table, page] : r.body["tables"].items()) {
      // Only tables with new rows appear in the reply (see the drained pull below), so each table
      // listed must move its revision strictly past the last one; lastRev starts at 0 for a table
      // not yet seen.
      int64_t rev = decodeCursor(page["cursor"], 1);
      EXPECT_GT(rev, lastRev[table]) << "cursor of " << table << " went back or stood still";
      lastRev[table] = rev;
      cursors[table] = page["cursor"];
      EXPECT_LE(page["rows"].size(), 7u);
      for (const auto& row : page["rows"]) {
        // set::insert returns false in .second when the id was already there, which is how a row
        // sent twice is caught.
        EXPECT_TRUE(seen.insert(row["id"].get<std::string>()).second) << "row sent twice";
      }
    }
    // Ends the loop only on a hasMore false from a pull that began after the writer finished; the
    // 2000-round cap, counted from then on, stops a server that never drains from hanging the
    // test.
    if (writerDone && !r.body["hasMore"].get<bool>()) drainedAfterWriter = true;
  }
  writer.join();
  ASSERT_TRUE(drainedAfterWriter);
  // Every id pushed must have arrived, and the duplicate check above makes it exactly once.
  EXPECT_EQ(seen, std::set<std::string>(written.begin(), written.end()));
  // Drained means drained: the same cursors bring nothing more.
  Reply after = s.pull(a, "tables=customers,cashEntries&cursors=" + urlEncode(cursors.dump()));
  EXPECT_TRUE(after.body["tables"].empty());
  EXPECT_EQ(after.body["hasMore"], false);
}

// 30 customers plus the new shop's settings and user rows; maxRows caps the whole reply, so the 10
// rows are summed across whichever tables they came from.
TEST(ServerPull, MaxRowsLimitsThePageAndHasMoreUntilEveryTableIsDrained) {
  ServerFixture s;
  Account a = s.registerShop("Toko Banyak");
  json events = json::array();
  for (int i = 0; i < 30; ++i) events.push_back(customerEvent(newId(), "P" + std::to_string(i)));
  ASSERT_EQ(s.push(a, events).status, 200);
  Reply first = s.pull(a, "maxRows=10");
  ASSERT_EQ(first.status, 200);
  size_t rows = 0;
  for (auto& [t, page] : first.body["tables"].items()) rows += page["rows"].size();
  EXPECT_EQ(rows, 10u);
  EXPECT_EQ(first.body["hasMore"], true);
  int pages = 0;
  // pullAll pages from empty cursors until done; the customers table must then hold all 30 rows.
  json all = s.pullAll(a, json::object(), &pages);
  EXPECT_EQ(all["tables"]["customers"].size(), 30u);
}

TEST(ServerPush, AcceptedRecordIsNeverAppliedTwiceEvenWhenTheReplyWasLost) {
  ServerFixture s(/*demo=*/true);
  Account a = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Kasir"}});
  json shop = s.pullAll(a)["tables"];
  std::string cash = newId();
  Reply first = s.push(a, {cashEvent(cash, 5000)});
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["results"][0]["status"], "accepted");
  // A second push of an id already accepted gets the stored verdict back, exactly {id, status}
  // with nothing else, and does not apply the event again.
  Reply again = s.push(a, {cashEvent(cash, 5000)});
  EXPECT_EQ(again.body["results"][0], (json{{"id", cash}, {"status", "accepted"}}));

  // The reply to this push is cut after the commit; the device pushes again.
  std::string customer = newId();
  // Test hook: the server drops its reply to the next /sync/push after committing, so the device
  // sees status 0 (no HTTP reply) though the write landed.
  ASSERT_EQ(s.call("POST", "/__test/drop-after-commit", "", {{"path", "/sync/push"}}).status, 200);
  Reply lost = s.push(a, {customerEvent(customer, "Dewi")});
  EXPECT_EQ(lost.status, 0);
  // The retry must be answered from the recorded verdict, not applied a second time; the counts
  // below check one row each.
  Reply retry = s.push(a, {customerEvent(customer, "Dewi")});
  ASSERT_EQ(retry.status, 200);
  EXPECT_EQ(retry.body["results"][0]["status"], "accepted");

  json after = s.pullAll(a)["tables"];
  int cashRows = 0, customerRows = 0;
  // Adding a bool counts matches: each row with the pushed id adds 1.
  for (const auto& r : after["cashEntries"]) cashRows += r["id"] == cash;
  for (const auto& r : after["customers"]) customerRows += r["id"] == customer;
  EXPECT_EQ(cashRows, 1);
  EXPECT_EQ(customerRows, 1);
}

TEST(ServerPush, RejectionsAreFinalAndMalformedBatchesAre422) {
  ServerFixture s;
  Account a = s.registerShop("Toko Tolak");
  std::string id = newId();
  json badSale = {{"id", id},
                  {"kind", "sale.create"},
                  {"sale",
                   {{"id", id},
                    {"nota", "TOKO-1-0001"},
                    {"orderDate", todayISO()},
                    {"occurredAt", nowIso()},
                    {"items",
                     {{{"id", newId()},
                       {"itemId", newId()},
                       {"unitId", newId()},
                       {"qty", 1},
                       {"price", 1000}}}}}}};
  // Three events rejected for three causes, with results in event order: the sale names a random
  // item (unknown_item), the cash entry is 0 (invalid_amount), and the kind is not one the server
  // knows (unknown_kind). A rejected event does not fail the push, which still answers 200.
  Reply r = s.push(a, {badSale, cashEvent(newId(), 0), {{"id", newId()}, {"kind", "sale.hapus"}}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["results"][0]["status"], "rejected");
  EXPECT_EQ(r.body["results"][0]["reason"], "unknown_item");
  EXPECT_EQ(r.body["results"][1]["reason"], "invalid_amount");
  EXPECT_EQ(r.body["results"][2]["reason"], "unknown_kind");
  // Pushing the same rejected sale again returns the identical verdict, reason included:
  // rejections are final.
  Reply again = s.push(a, {badSale});
  EXPECT_EQ(again.body["results"][0], r.body["results"][0]);

  // Malformed batches fail as a whole with 422: a body that is a JSON string, events that are not
  // an array, and an event without an id.
  struct Case {
    json body;
  } cases[] = {{"bukan objek"},
               {{{"deviceId", a.device["deviceId"]}, {"events", "x"}}},
               {{{"deviceId", a.device["deviceId"]}, {"events", {{{"kind", "customer.create"}}}}}}};
  for (const auto& c : cases) {
    Reply m = s.call("POST", "/sync/push", a.token, c.body, a.device["deviceId"]);
    EXPECT_EQ(m.status, 422) << c.body.dump();
  }
}

// Every malformed event gets its own final verdict with a reason; the good events of the same
// push are applied, and the push never answers 500 for what an event contains.
TEST(ServerPush, EachMalformedEventIsRejectedOnItsOwnAndTheRestIsApplied) {
  ServerFixture s(/*demo=*/true);
  Account a = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Kasir"}});
  json shop = s.pullAll(a)["tables"];
  // The first item unit of the demo shop supplies a valid item and unit, so the lines differ from
  // a good sale only in the field a case changes.
  std::string itemId = shop["itemUnits"][0]["itemId"], unitId = shop["itemUnits"][0]["id"];
  int n = 0;
  // Each call builds a valid sale with a fresh id and nota "DEMO-1-n", n counting up per call,
  // then lets `change` break exactly one field.
  auto sale = [&](const std::function<void(json & sale)>& change) {
    std::string id = newId();
    json sale = {{"id", id},
                 {"nota", "DEMO-1-" + std::to_string(++n)},
                 {"orderDate", todayISO()},
                 {"occurredAt", nowIso()},
                 {"items",
                  {{{"id", newId()},
                    {"itemId", itemId},
                    {"unitId", unitId},
                    {"qty", 1},
                    {"price", 10000},
                    {"priceOverride", false}}}},
                 {"payments",
                  {{{"id", newId()}, {"kind", "PAYMENT"}, {"method", "CASH"}, {"amount", 10000}}}},
                 {"ppnRate", 0},
                 {"backdated", false}};
    change(sale);
    return json{{"id", id}, {"kind", "sale.create"}, {"sale", sale}};
  };
  // Pushed first so its nota is already in use when the duplicate_nota case reuses it.
  json taken = sale([](json&) {});
  ASSERT_EQ(s.push(a, {taken}).body["results"][0]["status"], "accepted");

  struct Case {
    const char* what;
    json event;
    const char* reason;  // nullptr: accepted
  };
  // An amount given as numeric text is accepted, while booleans as text are invalid_payload. A PPN
  // rate of 2^62 and a price of UINT64_MAX are invalid_amount, not invalid_ppn. The last event's
  // id "p" is rejected as invalid_id before its amount decides anything.
  const Case cases[] = {
      {"a good sale", sale([](json&) {}), nullptr},
      {"an amount sent as text", sale([](json& s) { s["payments"][0]["amount"] = "10000"; }),
       nullptr},
      {"backdated as text", sale([](json& s) { s["backdated"] = "ya"; }), "invalid_payload"},
      {"priceOverride as text", sale([](json& s) { s["items"][0]["priceOverride"] = "true"; }),
       "invalid_payload"},
      {"a payment of -10 000", sale([](json& s) { s["payments"][0]["amount"] = -10000; }),
       "invalid_amount"},
      {"a PPN rate of -5", sale([](json& s) { s["ppnRate"] = -5; }), "invalid_ppn"},
      {"a PPN rate of 2^62", sale([](json& s) { s["ppnRate"] = int64_t{1} << 62; }),
       "invalid_amount"},
      {"a price beyond int64", sale([](json& s) { s["items"][0]["price"] = UINT64_MAX; }),
       "invalid_amount"},
      {"a quantity as a word", sale([](json& s) { s["items"][0]["qty"] = "dua"; }), "invalid_qty"},
      {"no quantity", sale([](json& s) { s["items"][0].erase("qty"); }), "invalid_qty"},
      {"no nota number", sale([](json& s) { s.erase("nota"); }), "invalid_payload"},
      {"lines that are not a list", sale([](json& s) { s["items"] = "x"; }), "invalid_payload"},
      {"a nota number of another sale", sale([&](json& s) { s["nota"] = taken["sale"]["nota"]; }),
       "duplicate_nota"},
      {"a kind that is not text", {{"id", newId()}, {"kind", 7}}, "unknown_kind"},
      {"a payment event of -10 000",
       {{"id", "p"}, {"kind", "sale.payment.create"}, {"payment", {{"amount", -10000}}}},
       "invalid_id"},
  };
  json events = json::array();
  for (const auto& c : cases) events.push_back(c.event);
  // No `pending` in the body: read as none left.
  Reply r = s.call("POST", "/sync/push", a.token,
                   {{"deviceId", a.device["deviceId"]}, {"events", events}}, a.device["deviceId"]);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  // One verdict per event, in the same order, each carrying its event's id; rejections must also
  // carry a non-empty message.
  ASSERT_EQ(r.body["results"].size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const json& v = r.body["results"][i];
    EXPECT_EQ(v["id"], cases[i].event["id"]);
    if (!cases[i].reason) {
      EXPECT_EQ(v["status"], "accepted") << v.dump();
      continue;
    }
    EXPECT_EQ(v["status"], "rejected");
    EXPECT_EQ(v["reason"], cases[i].reason) << v.dump();
    EXPECT_FALSE(v["message"].get<std::string>().empty());
  }
  // The payment of -10 000 to a sale that exists is refused as well.
  std::string payId = newId();
  // With a valid id and the existing sale as saleId, the negative amount itself is what gets
  // refused.
  json pay = {{"id", payId},
              {"kind", "sale.payment.create"},
              {"payment",
               {{"id", payId},
                {"saleId", taken["id"]},
                {"kind", "PAYMENT"},
                {"method", "CASH"},
                {"amount", -10000}}}};
  EXPECT_EQ(s.push(a, {pay}).body["results"][0]["reason"], "invalid_amount");

  // Only the first pushed sale and the two accepted cases are stored; no rejected event left a
  // sales row.
  std::set<std::string> stored = idsOf(s.pullAll(a)["tables"]["sales"]);
  EXPECT_EQ(stored,
            (std::set<std::string>{taken["id"], cases[0].event["id"], cases[1].event["id"]}));
}

TEST(ServerPush, RevokedOrForeignDeviceIsRefusedWith403) {
  ServerFixture s;
  Account a = s.registerShop("Toko Pintu");
  // A second login of the same account gives a second device, which the test hook then revokes.
  Account b = s.login(a.email, a.password, {{"name", "Kasir 2"}});
  ASSERT_EQ(
      s.call("POST", "/__test/revoke-device", "", {{"deviceId", b.device["deviceId"]}}).status,
      200);
  Reply revoked = s.push(b, {cashEvent(newId(), 1000)});
  EXPECT_EQ(revoked.status, 403);
  EXPECT_NE(revoked.body["error"].get<std::string>().find("dicabut"), std::string::npos);

  // A body naming another device than the token's own.
  Reply other =
      s.call("POST", "/sync/push", a.token,
             {{"deviceId", b.device["deviceId"]}, {"pending", 0}, {"events", json::array()}});
  EXPECT_EQ(other.status, 403);
  EXPECT_NE(other.body["error"].get<std::string>().find("perangkat"), std::string::npos);

  // The push records the device's pending count and sync time.
  ASSERT_EQ(s.push(a, {cashEvent(newId(), 1000)}, 7).status, 200);
  json devices = s.call("GET", "/devices", a.token).body["devices"];
  EXPECT_EQ(devices[0]["pendingCount"], 7);
  EXPECT_TRUE(devices[0]["lastSyncedAt"].is_string());
}

TEST(ServerPull, DeviceIdsComeBackAndDirectWritesShowInTheNextPull) {
  ServerFixture s;
  Account a = s.registerShop("Toko Id");
  json start = s.pullAll(a);
  std::string customer = newId(), cash = newId();
  ASSERT_EQ(s.push(a, {customerEvent(customer, "Rina"), cashEvent(cash, 2500)}).status, 200);
  // Changing the account's own name through PATCH /me is a direct write, not a pushed event, yet
  // the next pull from the old cursors carries the new users row.
  ASSERT_EQ(s.call("PATCH", "/me", a.token, {{"name", "Bu Rina"}}).status, 200);
  // From the cursors of the first full pull, only what changed since comes back: the two pushed
  // rows and the renamed user.
  json next = s.pullAll(a, start["cursors"]);
  EXPECT_EQ(idsOf(next["tables"]["customers"]), std::set<std::string>{customer});
  EXPECT_EQ(idsOf(next["tables"]["cashEntries"]), std::set<std::string>{cash});
  ASSERT_EQ(next["tables"]["users"].size(), 1u);
  EXPECT_EQ(next["tables"]["users"][0]["name"], "Bu Rina");
}

TEST(ServerPull, EpochBumpRestartsCursorsAndShowsTheNewEpoch) {
  ServerFixture s;
  Account a = s.registerShop("Toko Epoch");
  json first = s.pullAll(a);
  // Test hook raising the shop's replica epoch from 1 to 2.
  Reply bump = s.call("POST", "/__test/bump-epoch", "", {{"tenantId", a.tenantId}});
  ASSERT_EQ(bump.body["replicaEpoch"], 2);
  // Cursors from epoch 1 no longer hold: the pull starts over, so the unchanged user row is sent
  // again along with the new epoch.
  json again = s.pullAll(a, first["cursors"]);
  ASSERT_EQ(again["tables"]["tenantSettings"].size(), 1u);
  EXPECT_EQ(again["tables"]["tenantSettings"][0]["replicaEpoch"], 2);
  EXPECT_EQ(again["tables"]["users"].size(), 1u);  // everything again, from the beginning
}

TEST(ServerPull, SalesWindowKeepsOpenNotasAndBackfillReachesOlderOnes) {
  ServerFixture s(/*demo=*/true);
  Account a = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Kasir"}});
  json shop = s.pullAll(a)["tables"];
  std::string unitId, itemId;
  for (const auto& u : shop["itemUnits"]) {
    if (u["name"] == "kali") {
      unitId = u["id"];
      itemId = u["itemId"];
    }
  }
  ASSERT_FALSE(unitId.empty());
  // 200 days back is outside the 90-day window reported by a new shop's pull.
  std::string old = addDays(todayISO(), -200);
  auto sale = [&](const std::string& date, bool pickedUp) {
    std::string id = newId();
    return json{
        {"id", id},
        {"kind", "sale.create"},
        {"sale",
         {{"id", id},
          {"nota", "DEMO-1-" + id.substr(24)},
          {"orderDate", date},
          {"occurredAt", date + "T03:00:00.000Z"},
          {"pickedUpDate", pickedUp ? json(date) : json()},
          {"items",
           {{{"id", newId()},
             {"itemId", itemId},
             {"unitId", unitId},
             {"qty", 1},
             {"price", 10000}}}},
          {"payments",
           {{{"id", newId()}, {"kind", "PAYMENT"}, {"method", "CASH"}, {"amount", 10000}}}}}}};
  };
  // closedOld is old and picked up, openOld is old with a null pickedUpDate (still open), recent
  // is today.
  json closedOld = sale(old, true), openOld = sale(old, false), recent = sale(todayISO(), true);
  Reply r = s.push(a, {closedOld, openOld, recent});
  for (const auto& res : r.body["results"]) ASSERT_EQ(res["status"], "accepted") << res.dump();

  // A fresh device sees the window's sales and the open order, not the closed old nota.
  Account fresh = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Tablet"}});
  // A fresh device gets the window's sales plus open orders of any age; the closed old sale is
  // left out.
  std::set<std::string> pulled = idsOf(s.pullAll(fresh)["tables"]["sales"]);
  EXPECT_EQ(pulled, (std::set<std::string>{openOld["id"], recent["id"]}));

  // salesFrom one day before the old date widens the window for sales only; the reply echoes it,
  // and the sales table reports its own hasMore.
  Reply back = s.pull(fresh, "tables=sales&salesFrom=" + addDays(old, -1));
  ASSERT_EQ(back.status, 200);
  EXPECT_EQ(back.body["salesFrom"], addDays(old, -1));
  EXPECT_EQ(back.body["tables"]["sales"]["hasMore"], false);
  EXPECT_EQ(idsOf(back.body["tables"]["sales"]["rows"]).count(closedOld["id"]), 1u);
}

TEST(ServerPull, CostsAreMaskedWithoutCostPermissionAndResentWhenItChanges) {
  ServerFixture s(/*demo=*/true);
  Account owner = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Kasir"}});
  json shop = s.pullAll(owner)["tables"];
  std::string kasirId;
  for (const auto& u : shop["users"]) {
    if (u["name"] == "Kasir Demo") kasirId = u["id"];
  }
  ASSERT_FALSE(kasirId.empty());
  // The server's signing key read from its data directory lets the test sign a token for the
  // seeded cashier user with no device id.
  std::string key = readFile(s.dataDir() + "/signing.key");
  Account kasir;
  kasir.token = signToken(
      {{"tid", owner.tenantId}, {"uid", kasirId}, {"did", ""}, {"iat", 1}, {"exp", 4102444800}},
      key);
  // Without cost permission the ledger rows still come, with costVisible false and every unitCost
  // null.
  Reply masked = s.pull(kasir, "tables=stockMovements");
  ASSERT_EQ(masked.status, 200);
  EXPECT_EQ(masked.body["costVisible"], false);
  ASSERT_FALSE(masked.body["tables"]["stockMovements"]["rows"].empty());
  for (const auto& m : masked.body["tables"]["stockMovements"]["rows"])
    EXPECT_TRUE(m["unitCost"].is_null());

  // The owner's device that last saw masked costs gets the ledger again, with costs.
  json cursors = {{"stockMovements", masked.body["tables"]["stockMovements"]["cursor"]}};
  Reply resent =
      s.pull(owner, "tables=stockMovements&costSeen=0&cursors=" + urlEncode(cursors.dump()));
  EXPECT_EQ(resent.body["costVisible"], true);
  ASSERT_EQ(resent.body["tables"]["stockMovements"]["rows"].size(),
            masked.body["tables"]["stockMovements"]["rows"].size());
  for (const auto& m : resent.body["tables"]["stockMovements"]["rows"])
    EXPECT_TRUE(m["unitCost"].is_number());
  // With costSeen=1 and the cursor after the resend, nothing is due, so the tables object is
  // empty.
  Reply steady = s.pull(
      owner,
      "tables=stockMovements&costSeen=1&cursors=" +
          urlEncode(
              json{{"stockMovements", resent.body["tables"]["stockMovements"]["cursor"]}}.dump()));
  EXPECT_TRUE(steady.body["tables"].empty());
}

TEST(ServerDemo, NewDevicePullsTheWholeDemoShop) {
  ServerFixture s(/*demo=*/true);
  ASSERT_TRUE(s.server().demoAccount().has_value());
  EXPECT_EQ(s.server().demoAccount()->email, "pemilik@demo.dravona.id");
  Account a = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Kasir"}});
  json t = s.pullAll(a)["tables"];
  // Each table the seed fills must have at least one row on a full pull.
  for (const char* table :
       {"tenantSettings", "categories", "brands", "items", "itemUnits", "recipeLines",
        "modifierGroups", "modifierOptions", "itemModifierGroups", "users", "paymentAccounts",
        "cashCategories", "agentTiers", "customerCategories", "customers", "suppliers", "promos",
        "stockMovements"}) {
    EXPECT_FALSE(t[table].empty()) << table;
  }
  std::set<std::string> kinds, promoTypes;
  for (const auto& i : t["items"]) kinds.insert(i["kind"]);
  for (const auto& p : t["promos"]) promoTypes.insert(p["type"]);
  // The seed covers all three item kinds and both promo types, no more.
  EXPECT_EQ(kinds, (std::set<std::string>{"BARANG", "JASA", "BAHAN"}));
  EXPECT_EQ(promoTypes, (std::set<std::string>{"BASKET_DISCOUNT", "BUNDLE"}));
  EXPECT_EQ(t["tenantSettings"][0]["notaPrefix"], "DEMO");
  // Seeding happens once: a second start on the same data keeps one demo shop.
  ServerOptions o;
  o.dataDir = s.dataDir();
  o.storeUrl = s.storeUrl();
  o.port = 0;
  o.demo = true;
  o.demoPassword = "sandi-kedua";
  o.passwordIterations = 1000;
  // The first server is stopped before a second starts on the same data directory and store.
  s.server().stop();
  ShopServer second(o);
  // Same tenant id despite a different demo password: the second start found the seeded shop and
  // did not seed another.
  EXPECT_EQ(second.demoAccount()->tenantId, s.server().demoAccount()->tenantId);
}
