// The cash drawer over HTTP: entries pushed by a till, changed and deleted until a count absorbs
// them (then 409), counts numbered by the server with the expectation frozen from its own
// figures, the recap, and the categories; every endpoint against the sender's keys.
#include <gtest/gtest.h>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "server_fixture.h"

using namespace dravona;
using namespace dravona::server;
using namespace dravona::server::testing;

namespace {

// Builds one till outbox event of kind cash-entry.create in which the event id and the entry id
// are the same string. categoryId is always null, so entries made here never carry a category, and
// the default note is non-blank.
json cashEvent(const std::string& id, const std::string& kind, int64_t amount,
               const std::string& at, const std::string& note = "Beli galon") {
  return {{"id", id},
          {"kind", "cash-entry.create"},
          {"entry",
           {{"id", id},
            {"kind", kind},
            {"amount", amount},
            {"note", note},
            {"categoryId", nullptr},
            {"occurredAt", at}}}};
}

// A full PATCH body for /cash-entries/{id} with a null category. The default note is non-blank, so
// a refusal in the tests comes from the kind or the amount unless a blank note is passed on
// purpose.
json entryPatch(const std::string& kind, int64_t amount, const std::string& note = "Parkir") {
  return {{"kind", kind}, {"amount", amount}, {"note", note}, {"categoryId", nullptr}};
}

// Each test gets a fresh ServerFixture and one registered shop. Members initialise in declaration
// order, so `s` exists before `owner` calls registerShop on it.
class Cash : public ::testing::Test {
 protected:
  ServerFixture s;
  Account owner = s.registerShop("Toko Kas");

  // Sends one entry through the till's push path rather than an endpoint and returns its id for
  // later PATCH or DELETE calls. EXPECT rather than ASSERT records a rejection but still hands
  // back the id.
  std::string entryAt(const std::string& kind, int64_t amount, const std::string& at) {
    std::string id = newId();
    Reply r = s.push(owner, json::array({cashEvent(id, kind, amount, at)}));
    EXPECT_EQ(r.body["results"][0]["status"], "accepted") << r.body.dump();
    return id;
  }
  // Scans the owner's full pull for one row. A missing table falls back to an empty array, and a
  // missing id gives json null, so callers test is_object() or compare a field.
  json pulled(const char* table, const std::string& id) {
    for (const json& row : s.pullAll(owner)["tables"].value(table, json::array())) {
      if (row["id"] == id) return row;
    }
    return nullptr;
  }
  // A cash sale stored as the push would leave it.
  void cashSale(int64_t amount, const std::string& at) {
    // Writes the sale straight into the store under the owner's tenant, bypassing push validation.
    // The sale has no items and one CASH payment of `amount`, and its nota is made from the first
    // six characters of the id.
    std::string id = newId();
    json sale = {{"id", id},
                 {"nota", "N-" + id.substr(0, 6)},
                 {"items", json::array()},
                 {"payments",
                  {{{"id", newId()},
                    {"kind", "PAYMENT"},
                    {"method", "CASH"},
                    {"amount", amount},
                    {"occurredAt", at}}}},
                 {"occurredAt", at}};
    s.server().store().write([&](StoreTx& tx) { tx.putRow(owner.tenantId, "sales", id, sale); });
  }
};

// Entries and sales dated here fall before any count a test makes, so the first count absorbs
// them. Entries dated 2999 stay after every count and remain editable.
const std::string EARLIER = "2026-01-05T02:00:00.000Z";

}  // namespace

// Before any count the summary reports neverCounted and a null lastCount. The expectation is cash
// sales minus KELUAR: 50000 − 10000 = 40000. Counting 38000 gives a selisih of 38000 − 40000 =
// −2000.
TEST_F(Cash, CountsAreNumberedAndFreezeTheServersExpectation) {
  Reply first = s.call("GET", "/cash-summary", owner.token);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_TRUE(first.body["neverCounted"].get<bool>());
  EXPECT_TRUE(first.body["lastCount"].is_null());

  cashSale(50000, EARLIER);
  entryAt("KELUAR", 10000, EARLIER);
  Reply summary = s.call("GET", "/cash-summary", owner.token);
  EXPECT_EQ(summary.body["expected"], 40000);
  EXPECT_EQ(summary.body["cashSalesSince"], 50000);
  EXPECT_EQ(summary.body["keluarSince"], 10000);

  // The note's surrounding spaces are there to show the server trims it (checked on the count's
  // note below).
  Reply counted = s.call("POST", "/cash-counts", owner.token,
                         {{"countedCash", 38000}, {"note", "  kembalian salah  "}});
  ASSERT_EQ(counted.status, 200) << counted.body.dump();
  EXPECT_EQ(counted.body["count"]["number"], 1);
  EXPECT_EQ(counted.body["count"]["expected"], 40000);
  EXPECT_EQ(counted.body["count"]["note"], "kembalian salah");
  EXPECT_EQ(counted.body["selisih"], -2000);
  // The count is also stored as a cashCounts row, so a till pulling data sees it.
  json row = pulled("cashCounts", counted.body["count"]["id"]);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["countedCash"], 38000);

  // The next expectation starts from what was counted.
  summary = s.call("GET", "/cash-summary", owner.token);
  // With nothing added since count 1, the expectation restarts from the counted 38000, not from
  // the earlier 40000.
  EXPECT_EQ(summary.body["expected"], 38000);
  EXPECT_EQ(summary.body["lastCount"]["number"], 1);
  EXPECT_FALSE(summary.body["neverCounted"].get<bool>());

  // A second count of 38000 against an expected 38000 gives selisih 0, and the server numbers it
  // 2.
  Reply second = s.call("POST", "/cash-counts", owner.token, {{"countedCash", 38000}});
  EXPECT_EQ(second.body["count"]["number"], 2);
  EXPECT_EQ(second.body["selisih"], 0);

  // A missing countedCash, a negative one and a non-number are each refused with 400.
  for (const json& bad : {json{{"note", "tanpa angka"}}, json{{"countedCash", -1}},
                          json{{"countedCash", "banyak"}}}) {
    EXPECT_EQ(s.call("POST", "/cash-counts", owner.token, bad).status, 400) << bad.dump();
  }
}

// `locked` is dated before the count, so the count absorbs it. `open` is dated 2999, so it stays
// after the count and can still change.
TEST_F(Cash, EntriesChangeUntilACountLocksThem) {
  std::string locked = entryAt("KELUAR", 2000, EARLIER);
  std::string open = entryAt("MASUK", 5000, "2999-01-01T00:00:00.000Z");
  ASSERT_EQ(s.call("POST", "/cash-counts", owner.token, {{"countedCash", 3000}}).status, 200);

  // Both PATCH and DELETE of an absorbed entry answer 409, and the pull shows the amount still at
  // 2000.
  EXPECT_EQ(s.call("PATCH", "/cash-entries/" + locked, owner.token, entryPatch("KELUAR", 1)).status,
            409);
  Reply del = s.call("DELETE", "/cash-entries/" + locked, owner.token);
  EXPECT_EQ(del.status, 409);
  EXPECT_EQ(del.body.value("error", ""),
            "Catatan sebelum hitungan terakhir terkunci \xE2\x80\x94 sudah terhitung dalam "
            "selisih hitungan itu.");
  EXPECT_EQ(pulled("cashEntries", locked)["amount"], 2000);

  // An open entry may change its kind, amount and note in one PATCH.
  Reply changed =
      s.call("PATCH", "/cash-entries/" + open, owner.token, entryPatch("KELUAR", 7000, "Es batu"));
  ASSERT_EQ(changed.status, 200) << changed.body.dump();
  json row = pulled("cashEntries", open);
  EXPECT_EQ(row["kind"], "KELUAR");
  EXPECT_EQ(row["amount"], 7000);
  EXPECT_EQ(row["note"], "Es batu");

  // A zero amount, a blank note and an unknown kind are each refused with 400. The pull afterwards
  // shows no part of a refused body was applied.
  for (const json& bad :
       {entryPatch("KELUAR", 0), entryPatch("KELUAR", 10, "  "), entryPatch("SETOR", 10)}) {
    EXPECT_EQ(s.call("PATCH", "/cash-entries/" + open, owner.token, bad).status, 400) << bad.dump();
  }
  EXPECT_EQ(pulled("cashEntries", open)["amount"], 7000);

  // Deletion is soft: the row stays with a deletedAt string. A second DELETE then answers 404, as
  // does a PATCH of an id never created.
  ASSERT_EQ(s.call("DELETE", "/cash-entries/" + open, owner.token).status, 200);
  EXPECT_TRUE(pulled("cashEntries", open)["deletedAt"].is_string());
  EXPECT_EQ(s.call("DELETE", "/cash-entries/" + open, owner.token).status, 404);
  EXPECT_EQ(s.call("PATCH", "/cash-entries/" + newId(), owner.token, entryPatch("MASUK", 1)).status,
            404);
}

// The category name is trimmed on create. The refusals cover a jenis not allowed for KELUAR, an
// empty name, an unknown direction, and a PATCH that tries to change the direction.
TEST_F(Cash, CategoriesKeepTheirDirectionAndAnAllowedClass) {
  Reply made = s.call("POST", "/cash-categories", owner.token,
                      {{"direction", "KELUAR"}, {"jenis", "BEBAN"}, {"name", " Air Galon "}});
  ASSERT_EQ(made.status, 200) << made.body.dump();
  std::string id = made.body["id"];
  EXPECT_EQ(pulled("cashCategories", id)["name"], "Air Galon");

  struct Case {
    const char* method;
    std::string path;
    json body;
  };
  const Case refused[] = {
      {"POST",
       "/cash-categories",
       {{"direction", "KELUAR"}, {"jenis", "PENDAPATAN_LAIN"}, {"name", "X"}}},
      {"POST", "/cash-categories", {{"direction", "MASUK"}, {"jenis", "MODAL"}, {"name", ""}}},
      {"POST", "/cash-categories", {{"direction", "KE_BANK"}, {"jenis", "MODAL"}, {"name", "X"}}},
      {"PATCH",
       "/cash-categories/" + id,
       {{"direction", "MASUK"}, {"jenis", "MODAL"}, {"name", "X"}}},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(s.call(c.method, c.path, owner.token, c.body).status, 400) << c.body.dump();
  }

  // This body leaves out the direction, so jenis and name change while the direction stays KELUAR.
  ASSERT_EQ(s.call("PATCH", "/cash-categories/" + id, owner.token,
                   {{"jenis", "TRANSFER"}, {"name", "Setor ke Bank"}})
                .status,
            200);
  json row = pulled("cashCategories", id);
  EXPECT_EQ(row["jenis"], "TRANSFER");
  EXPECT_EQ(row["direction"], "KELUAR");

  // Category deletion is soft as well, and a second DELETE answers 404.
  ASSERT_EQ(s.call("DELETE", "/cash-categories/" + id, owner.token).status, 200);
  EXPECT_TRUE(pulled("cashCategories", id)["deletedAt"].is_string());
  EXPECT_EQ(s.call("DELETE", "/cash-categories/" + id, owner.token).status, 404);
}

// Key sets: tamu holds only a sale key, kasir may read, create and count, and admin may update,
// delete and manage categories. The entry is dated 2999 so the POST /cash-counts case does not
// lock it before its DELETE case. Both deletes come last because the PATCH cases need the rows to
// exist.
TEST_F(Cash, EveryEndpointNeedsItsKeyAndStaysInItsShop) {
  std::string entry = entryAt("MASUK", 5000, "2999-01-01T00:00:00.000Z");
  std::string cat = s.call("POST", "/cash-categories", owner.token,
                           {{"direction", "MASUK"}, {"jenis", "MODAL"}, {"name", "Modal"}})
                        .body["id"];
  Account tamu = s.staffWith(owner, "tamu@toko.id", json::array({"sale:list:create"}));
  Account kasir =
      s.staffWith(owner, "kasir@toko.id",
                  json::array({"kas:list:read", "kas:list:create", "kas:count:create"}));
  Account admin =
      s.staffWith(owner, "admin@toko.id",
                  json::array({"kas:list:update", "kas:list:delete", "kas:category:manage"}));
  json category = {{"direction", "MASUK"}, {"jenis", "MODAL"}, {"name", "Modal Baru"}};
  struct Case {
    const char* method;
    std::string path;
    json body;
    // Points at Accounts local to this test, which outlive the loop.
    const Account* allowed;
    const Account* refused;
  };
  // The recap goes with any key of the drawer: the count dialog and the screen both show it.
  const Case cases[] = {
      {"PATCH", "/cash-entries/" + entry, entryPatch("MASUK", 6000), &admin, &kasir},
      {"POST", "/cash-categories", category, &admin, &kasir},
      {"PATCH", "/cash-categories/" + cat, category, &admin, &kasir},
      {"GET", "/cash-summary", nullptr, &kasir, &tamu},
      {"POST", "/cash-counts", {{"countedCash", 0}}, &kasir, &admin},
      {"DELETE", "/cash-categories/" + cat, nullptr, &admin, &kasir},
      {"DELETE", "/cash-entries/" + entry, nullptr, &admin, &kasir},
  };
  for (const Case& c : cases) {
    // Every case is refused for tamu and for the refused account before the allowed account
    // succeeds. The refused calls must therefore change nothing the allowed call relies on.
    EXPECT_EQ(s.call(c.method, c.path, tamu.token, c.body).status, 403) << c.method << c.path;
    EXPECT_EQ(s.call(c.method, c.path, c.refused->token, c.body).status, 403) << c.method << c.path;
    EXPECT_EQ(s.call(c.method, c.path, c.allowed->token, c.body).status, 200) << c.method << c.path;
  }

  // Another shop's owner holds every key, but not this shop's rows.
  std::string other = entryAt("MASUK", 1000, "2999-01-01T00:00:00.000Z");
  // The stranger owns a different shop. Another shop's rows answer 404 rather than 403, and its
  // summary shows masukSince 0 because this shop's MASUK entries are not counted there.
  Account stranger = s.registerShop("Toko Lain");
  EXPECT_EQ(
      s.call("PATCH", "/cash-entries/" + other, stranger.token, entryPatch("MASUK", 9)).status,
      404);
  EXPECT_EQ(s.call("DELETE", "/cash-entries/" + other, stranger.token).status, 404);
  EXPECT_EQ(s.call("GET", "/cash-summary", stranger.token).body["masukSince"], 0);
}

// A till's entry dated before a count but pushed after it is accepted (the till's data is never
// dropped), is locked at once, and leaves the expectation after the count alone.
TEST_F(Cash, ALateEntryDatedBeforeTheCountIsKeptLockedAndOutsideTheExpectation) {
  entryAt("MASUK", 10000, EARLIER);
  ASSERT_EQ(s.call("POST", "/cash-counts", owner.token, {{"countedCash", 10000}}).status, 200);
  std::string late = entryAt("KELUAR", 3000, "2026-01-05T03:00:00.000Z");
  EXPECT_TRUE(pulled("cashEntries", late).is_object());
  EXPECT_EQ(s.call("GET", "/cash-summary", owner.token).body["expected"], 10000);
  EXPECT_EQ(s.call("DELETE", "/cash-entries/" + late, owner.token).status, 409);
}
