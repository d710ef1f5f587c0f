// A real replica file in a fresh temp folder, registered as slot 2 of a shop whose settings
// have arrived, a fake clock, and an API client whose transport a test scripts (for the push
// status table) or points at the reference server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/client.h"
#include "core/outbox/outbox_store.h"
#include "core/prefs/meta_store.h"
#include "core/replica/registry.h"

namespace dravona::testing {

inline std::filesystem::path makeSyncTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dravona-sync-XXXXXX").string();
  char* dir = ::mkdtemp(tmpl.data());
  if (!dir) throw std::runtime_error("mkdtemp failed");
  return dir;
}

inline const std::string SHOP = "0190a5d0-0000-7000-8000-00000000000a";
inline const std::string OTHER_SHOP = "0190a5d0-0000-7000-8000-00000000000b";

// An HTTP transport whose replies a test writes; records every request.
class ScriptedTransport final : public HttpTransport {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&, const nlohmann::json& body)>;
  Handler handler;
  std::vector<nlohmann::json> bodies;
  std::vector<std::string> urls;

  HttpResponse send(const HttpRequest& request) override {
    std::lock_guard lock(mu_);
    nlohmann::json body =
        request.body ? nlohmann::json::parse(*request.body, nullptr, false) : nlohmann::json();
    bodies.push_back(body);
    urls.push_back(request.url);
    return handler(request, body);
  }
  static HttpResponse reply(int status, const nlohmann::json& body) {
    HttpResponse r;
    r.replied = true;
    r.status = status;
    r.body = body.dump();
    return r;
  }
  static HttpResponse dropped() { return HttpResponse{}; }

 private:
  std::mutex mu_;
};

// Accepts every event of a push, except the record ids a test names.
inline nlohmann::json verdictsFor(const nlohmann::json& body,
                                  const std::function<std::string(const std::string&)>& status) {
  nlohmann::json results = nlohmann::json::array();
  for (const auto& e : body["events"]) {
    std::string id = e["id"];
    std::string s = status(id);
    if (s.empty()) continue;  // no result for this one
    nlohmann::json r = {{"id", id}, {"status", s}};
    if (s == "rejected") {
      r["reason"] = "ditolak";
      r["message"] = "Stok tidak cukup";
    }
    results.push_back(r);
  }
  return {{"results", results}};
}

class ReplicaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeSyncTempDir();
    db = ReplicaDB::open(dir / "replica.sqlite", "dravona-replica-" + SHOP);
    setTenantPin(*db, SHOP);
    setDeviceCredential(*db, {"dev-2", "rahasia", 2, "Kasir 2"});
    db->put("tenantSettings", {{"tenantId", SHOP}, {"notaPrefix", "SR"}});
    transport = std::make_shared<ScriptedTransport>();
    tokens = std::make_shared<MemoryTokenStore>();
    tokens->set("token-1");
    api = std::make_shared<ApiClient>(ApiConfig{"http://127.0.0.1:9", "desktop-linux", "0.2.32"},
                                      transport, tokens);
  }
  void TearDown() override {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  OutboxContext octx() {
    return {clock, [this] { return readOnly; }};
  }

  nlohmann::json saleDraft(int64_t price = 10000) {
    return {{"items", {{{"itemId", "item-1"}, {"unitId", "unit-1"}, {"qty", 2}, {"price", price}}}},
            {"payments", {{{"method", "CASH"}, {"amount", 2 * price}}}},
            {"cashierId", "user-1"},
            {"pickedUpDate", "2026-12-01"}};
  }

  std::filesystem::path dir;
  std::unique_ptr<ReplicaDB> db;
  FakeClock clock{1'796'000'000'000};  // 2026-12-01
  bool readOnly = false;
  std::shared_ptr<ScriptedTransport> transport;
  std::shared_ptr<MemoryTokenStore> tokens;
  std::shared_ptr<ApiClient> api;
};

}  // namespace dravona::testing
