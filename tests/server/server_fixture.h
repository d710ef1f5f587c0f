// A real dravona-server on a loopback port for the contract tests, with a small HTTP client
// that speaks to it the way a device does. Its store is SQLite, or a database of its own in
// the throw-away PostgreSQL cluster when DRAVONA_TEST_STORE=postgres (see pg_cluster.h).
//
//   ServerFixture s;                         // fresh data dir, test hooks on
//   Account a = s.registerShop("Toko A");   // owner, shop, first device
//   auto r = s.call("GET", "/me", a.token);
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "server/shop_server.h"

namespace dravona::server::testing {

using nlohmann::json;

struct Reply {
  int status = 0;  // 0: no reply (connection dropped)
  json body;
};

struct Account {
  std::string email;
  std::string password;
  std::string token;
  std::string tenantId;
  json device = json::object();  // {deviceId, secret, slot, name}
};

class ServerFixture {
 public:
  // `clock`: the server's clock (nullptr: the system clock); the brakes and tokens read it.
  explicit ServerFixture(bool demo = false, bool testHooks = true, const Clock* clock = nullptr);
  ~ServerFixture();

  Reply call(const std::string& method, const std::string& path, const std::string& token = "",
             const json& body = nullptr, const std::string& deviceId = "");
  // Register a new owner with a new shop and a first device.
  Account registerShop(const std::string& tokoName, const std::string& deviceName = "Kasir 1");
  Account login(const std::string& email, const std::string& password, const json& device);
  // One pull page; `query` is appended as is (already URL-encoded).
  Reply pull(const Account& a, const std::string& query = "");
  // Pulls every page until drained; returns rows per table and the last cursors.
  json pullAll(const Account& a, json cursors = json::object(), int* pages = nullptr);
  Reply push(const Account& a, const json& events, int pending = 0);
  // A role of the owner's shop holding exactly `policies`; its id.
  std::string makeRole(const Account& owner, const std::string& name, const json& policies);
  // A staff member of the owner's shop with the role, signed in on a device of their own.
  Account addMember(const Account& owner, const std::string& email, const std::string& roleId);
  // A staff member whose own role holds exactly `policies`.
  Account staffWith(const Account& owner, const std::string& email, const json& policies);

  ShopServer& server() { return *server_; }
  const std::string& dataDir() const { return dir_; }
  // The PostgreSQL database of the fixture; empty on SQLite. A test that restarts the server
  // on the same data passes both.
  const std::string& storeUrl() const { return pgUrl_; }
  int port() const { return port_; }

 private:
  std::string dir_;
  std::string pgUrl_;  // the fixture's own database when the tests run on PostgreSQL
  std::unique_ptr<ShopServer> server_;
  int port_ = 0;
};

std::string urlEncode(const std::string& s);

}  // namespace dravona::server::testing
