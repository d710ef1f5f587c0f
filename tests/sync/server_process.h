// The reference server as its own process on a loopback port (built next to the tests), and
// a device of a shop: its own replica file, token and API client over libcurl, signed in
// through the server's own endpoints.
//
//   ServerProcess server;                      // fresh data folder, test hooks on
//   Device a = Device::registerShop(server, dir / "a");
//   Device b = Device::login(server, dir / "b", a.email);
//   server.stop(); ... server.start();          // same data, same port
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/api/client.h"
#include "core/prefs/meta_store.h"
#include "core/replica/replica_db.h"
#include "core/sync/sync_cycle.h"
#include "server_child.h"
#include "sync_fixture.h"

namespace dravona::testing {

inline std::shared_ptr<ApiClient> curlClient(const std::string& base,
                                             std::shared_ptr<TokenStore> tokens) {
  return std::make_shared<ApiClient>(ApiConfig{base, "desktop-linux", "0.2.32"},
                                     std::make_shared<CurlTransport>(), std::move(tokens));
}

class ServerProcess {
 public:
  ServerProcess() : dir_(makeSyncTempDir()), child_(dir_, {"--test-hooks"}) { start(); }
  ~ServerProcess() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string base() const { return child_.base(); }

  void start() {
    try {
      child_.start();
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }
  void stop() { child_.stop(); }
  // POST to a fault hook under "/__test/".
  void hook(const std::string& name, const json& body) {
    auto api = curlClient(base(), std::make_shared<MemoryTokenStore>());
    ApiResult r = api->result("/__test/" + name, {.method = "POST", .body = body, .token = ""});
    ASSERT_TRUE(r.ok) << name << ": " << (r.error ? r.error->what() : "");
  }

 private:
  std::filesystem::path dir_;
  ServerChild child_;
};

struct Device {
  std::filesystem::path file;
  std::string tenantId;
  std::string email;
  std::string password;
  json device;
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<ApiClient> api;
  std::unique_ptr<ReplicaDB> db;
  SystemClock clock;

  // The same till in another process: its fields and a fresh client, no open replica.
  Device sibling(const std::string& base) const {
    Device d;
    d.file = file;
    d.tenantId = tenantId;
    d.email = email;
    d.password = password;
    d.device = device;
    d.tokens->set(*tokens->get());
    d.api = curlClient(base, d.tokens);
    return d;
  }

  void open() {
    db = ReplicaDB::open(file, "dravona-replica-" + tenantId);
    setTenantPin(*db, tenantId);
    setDeviceCredential(*db,
                        {device["deviceId"], device["secret"], device["slot"], device["name"]});
  }
  void adopt(const std::string& base, const json& reply) {
    tenantId = reply["tenantId"];
    device = reply["device"];
    tokens->set(reply["token"]);
    api = curlClient(base, tokens);
    open();
  }
  CycleEnv env() {
    CycleEnv e{*api, clock};
    e.device.refreshToken = [this] {
      ApiResult r =
          api->result("/auth/refresh",
                      {.method = "POST",
                       .body = json{{"deviceId", device["deviceId"]}, {"secret", device["secret"]}},
                       .token = ""});
      if (r.ok) tokens->set(r.data["token"]);
      return r.ok;
    };
    return e;
  }
  AttemptReply sync() {
    AttemptRequest r;
    r.tenantId = tenantId;
    return runSyncAttempt(env(), *db, r);
  }

  static Device registerShop(ServerProcess& server, const std::filesystem::path& file) {
    Device d;
    d.file = file;
    d.email = "pemilik" + std::to_string(::getpid()) + "@contoh.id";
    d.password = "rahasia-123";
    auto api = curlClient(server.base(), d.tokens);
    ApiResult r = api->result("/auth/register", {.method = "POST",
                                                 .body = json{{"name", "Pemilik"},
                                                              {"email", d.email},
                                                              {"password", d.password},
                                                              {"tokoName", "Toko Maju"},
                                                              {"phone", "0812"},
                                                              {"device", {{"name", "Kasir 1"}}}},
                                                 .token = ""});
    EXPECT_TRUE(r.ok) << (r.error ? r.error->what() : "");
    d.adopt(server.base(), r.data);
    return d;
  }
  static Device login(ServerProcess& server, const std::filesystem::path& file, const Device& owner,
                      const std::string& name) {
    Device d;
    d.file = file;
    d.email = owner.email;
    d.password = owner.password;
    auto api = curlClient(server.base(), d.tokens);
    ApiResult r = api->result(
        "/auth/login",
        {.method = "POST",
         .body = json{{"email", d.email}, {"password", d.password}, {"device", {{"name", name}}}},
         .token = ""});
    EXPECT_TRUE(r.ok) << (r.error ? r.error->what() : "");
    d.adopt(server.base(), r.data);
    return d;
  }
};

// A sale with a free-text line, as a till rings up a service.
inline json serviceSale(int64_t price) {
  return {{"items", {{{"itemId", nullptr}, {"name", "Jasa servis"}, {"qty", 1}, {"price", price}}}},
          {"payments", {{{"method", "CASH"}, {"amount", price}}}},
          {"pickedUpDate", "2026-12-01"}};
}

}  // namespace dravona::testing
