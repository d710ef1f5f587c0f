// The server fixture of the contract tests (see server_fixture.h).
#include "server_fixture.h"

#include "pg_cluster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace dravona::server::testing {

namespace {
// Process-wide and atomic, so each `registerShop` call gets a distinct email even across fixtures
// and threads.
std::atomic<int> counter{0};
}

// Percent-encodes every byte except letters, digits and `- _ . ~`, writing each as %XX with
// uppercase hex. For example, '{' is 0x7B: 0x7B >> 4 = 7 and 0x7B & 15 = 11, giving "%7B".
// Iterating as unsigned char keeps bytes above 127 valid for isalnum and keeps the shifts
// non-negative.
std::string urlEncode(const std::string& s) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// mkdtemp replaces the XXXXXX in place, so the template must be a writable array. Port 0 lets the
// server bind any free port, and start() returns the port it got. On PostgreSQL each fixture gets
// a fresh database of its own, and the constructor throws if the shared cluster failed to start.
ServerFixture::ServerFixture(bool demo, bool testHooks, const Clock* clock) {
  char tmpl[] = "/tmp/dravona-server-test-XXXXXX";
  dir_ = mkdtemp(tmpl);
  ServerOptions o;
  o.dataDir = dir_;
  o.port = 0;
  o.demo = demo;
  o.testHooks = testHooks;
  o.passwordIterations = 1000;  // tests sign in often; production keeps the slow default
  o.demoPassword = "demo-sandi-uji";
  o.clock = clock;
  if (storeUnderTest() == StoreKind::Postgres) {
    PgCluster* pg = PgCluster::shared();
    if (!pg)
      throw std::runtime_error("PostgreSQL cluster did not start: " + PgCluster::startError());
    pgUrl_ = pg->freshDatabase();
    o.storeUrl = pgUrl_;
    o.storePoolSize = 4;
  }
  server_ = std::make_unique<ShopServer>(o);
  port_ = server_->start();
}

// The server is stopped and destroyed first, so nothing of it still uses its database or data
// directory while they are dropped and deleted. Directory removal errors are swallowed.
ServerFixture::~ServerFixture() {
  server_->stop();
  server_.reset();
  if (!pgUrl_.empty()) PgCluster::shared()->dropDatabase(pgUrl_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

Reply ServerFixture::call(const std::string& method, const std::string& path,
                          const std::string& token, const json& body, const std::string& deviceId) {
  // A new client is made per call, with a 30-second read timeout. The version and platform headers
  // are those a device sends.
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(30, 0);
  httplib::Headers h = {{"X-App-Version", "0.2.32"}, {"X-App-Platform", "desktop-linux"}};
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  if (!deviceId.empty()) h.emplace("X-Device-Id", deviceId);
  // A null body is sent as empty text.
  std::string text = body.is_null() ? "" : body.dump();
  // Any method other than GET, PATCH, PUT or DELETE is sent as POST. GET and DELETE send no body,
  // so a body passed with them is dropped.
  httplib::Result r = method == "GET"      ? cli.Get(path, h)
                      : method == "PATCH"  ? cli.Patch(path, h, text, "application/json")
                      : method == "PUT"    ? cli.Put(path, h, text, "application/json")
                      : method == "DELETE" ? cli.Delete(path, h)
                                           : cli.Post(path, h, text, "application/json");
  Reply out;
  // No reply leaves status 0 and a null body.
  if (!r) return out;
  out.status = r->status;
  // Parsing does not throw. A body that is not JSON is kept as a plain string, so error pages
  // still show in failure messages.
  out.body = json::parse(r->body, nullptr, false);
  if (out.body.is_discarded()) out.body = r->body;
  return out;
}

// The email is numbered from the shared counter, so repeated registrations in one process never
// collide. Each call makes a new owner and shop.
Account ServerFixture::registerShop(const std::string& tokoName, const std::string& deviceName) {
  Account a;
  a.email = "pemilik" + std::to_string(++counter) + "@contoh.id";
  a.password = "rahasia-123";
  Reply r = call("POST", "/auth/register", "",
                 {{"name", "Pemilik"},
                  {"email", a.email},
                  {"password", a.password},
                  {"tokoName", tokoName},
                  {"phone", "0812"},
                  {"device", {{"name", deviceName}}}});
  // EXPECT rather than ASSERT: on failure the test is marked failed, but the account is still
  // returned, with empty token, tenant and device.
  EXPECT_EQ(r.status, 200) << r.body.dump();
  a.token = r.body.value("token", "");
  a.tenantId = r.body.value("tenantId", "");
  a.device = r.body.value("device", json());
  return a;
}

Account ServerFixture::login(const std::string& email, const std::string& password,
                             const json& device) {
  Reply r = call("POST", "/auth/login", "",
                 {{"email", email}, {"password", password}, {"device", device}});
  EXPECT_EQ(r.status, 200) << r.body.dump();
  Account a;
  a.email = email;
  a.password = password;
  a.token = r.body.value("token", "");
  a.tenantId = r.body.value("tenantId", "");
  a.device = r.body.value("device", json());
  return a;
}

// The device id travels as a header taken from the account's device, so a pull is attributed to
// that device.
Reply ServerFixture::pull(const Account& a, const std::string& query) {
  return call("GET", "/sync/pull" + (query.empty() ? "" : "?" + query), a.token, nullptr,
              a.device.value("deviceId", ""));
}

// Pulls page after page, up to 1000 pages, stopping on a non-200 reply or when `hasMore` is false.
// Each page appends its rows to that table and replaces that table's cursor. For example, pages
// with 1 and then 2 sales rows give 3 rows and the second cursor. Passing earlier cursors returns
// only later changes. A table that appears on no page is absent from the result, which the stock
// tests rely on.
json ServerFixture::pullAll(const Account& a, json cursors, int* pages) {
  json tables = json::object();
  for (int round = 0; round < 1000; ++round) {
    // The first pull, with no cursors, sends no query. Otherwise the cursors object is dumped to
    // JSON and then URL-encoded.
    std::string q = cursors.empty() ? "" : "cursors=" + urlEncode(cursors.dump());
    Reply r = pull(a, q);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    if (r.status != 200) break;
    if (pages) ++*pages;
    for (auto& [name, page] : r.body["tables"].items()) {
      for (auto& row : page["rows"]) tables[name].push_back(row);
      cursors[name] = page["cursor"];
    }
    if (!r.body.value("hasMore", false)) break;
  }
  return {{"tables", tables}, {"cursors", cursors}};
}

Reply ServerFixture::push(const Account& a, const json& events, int pending) {
  std::string deviceId = a.device.value("deviceId", "");
  // A single event written as {event} arrives here as the object itself.
  json list = events.is_array() ? events : json::array({events});
  // The device id goes both in the body and in the X-Device-Id header.
  return call("POST", "/sync/push", a.token,
              {{"deviceId", deviceId}, {"pending", pending}, {"events", list}}, deviceId);
}

// Creates the role and then replaces its policies. The id is returned even if the policy step
// failed, since both checks are EXPECT.
std::string ServerFixture::makeRole(const Account& owner, const std::string& name,
                                    const json& policies) {
  Reply r = call("POST", "/roles", owner.token, {{"name", name}});
  EXPECT_EQ(r.status, 200) << r.body.dump();
  std::string id = r.body.value("id", "");
  EXPECT_EQ(call("PUT", "/roles/" + id + "/policies", owner.token, {{"policies", policies}}).status,
            200);
  return id;
}

// Every member gets the same fixed password. Signing in with a device named after the email gives
// each member a device of their own.
Account ServerFixture::addMember(const Account& owner, const std::string& email,
                                 const std::string& roleId) {
  Reply r =
      call("POST", "/users", owner.token,
           {{"email", email}, {"name", "Staf"}, {"password", "rahasia-123"}, {"roleId", roleId}});
  EXPECT_EQ(r.status, 200) << r.body.dump();
  return login(email, "rahasia-123", {{"name", "HP " + email}});
}

Account ServerFixture::staffWith(const Account& owner, const std::string& email,
                                 const json& policies) {
  return addMember(owner, email, makeRole(owner, "Staf " + email.substr(0, 3), policies));
}

}  // namespace dravona::server::testing
