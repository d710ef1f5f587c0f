// The program as the window runs it, for the benchmarks that drive it end to end: its own data
// folder, the API base it is pointed at, and its bridge; and the server's demo shop, seeded.
//
//   bench::Program program(dir / "till", server.base());
//   json summary = program.call("sync_summary");   // std::runtime_error on an error value
//   std::string shop = startSeededDemoShop(server, "rahasia", 100'000);
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/api/client.h"
#include "core/api/http.h"
#include "core/api/token.h"
#include "core/domain/dates.h"
#include "server/demo_seed.h"
#include "server/sqlite_store.h"
#include "tests/sync/program.h"
#include "tests/sync/server_child.h"

namespace dravona::bench {

// As testing::Program, signed out before it is torn down; an error value throws.
struct Program {
  testing::Program program;

  Program(const std::filesystem::path& dir, const std::string& base) : program(dir, base) {}
  ~Program() { program.call("sign_out"); }
  json call(const std::string& command, const json& args = json::object()) {
    BridgeResult r = program.call(command, args);
    if (!r.ok) throw std::runtime_error(command + ": " + r.error.dump());
    return r.value;
  }
  int64_t outstanding() { return call("sync_summary")["summary"]["outstanding"]; }
};

// Starts `child` (made with {"--demo"}) with its demo shop seeded with `rows` busy rows
// (seedBusyRows) and returns the shop's id; the demo owner's password is `password`.
inline std::string startSeededDemoShop(testing::ServerChild& child, const std::string& password,
                                       int64_t rows) {
  ::setenv("DRAVONA_DEMO_PASSWORD", password.c_str(), 1);
  std::filesystem::create_directories(child.dir());
  child.start();
  ApiClient api({child.base(), "desktop-linux"}, std::make_shared<CurlTransport>(),
                std::make_shared<MemoryTokenStore>());
  ApiResult r = api.result("/auth/login", {.method = "POST",
                                           .body = json{{"email", server::DEMO_OWNER_EMAIL},
                                                        {"password", password},
                                                        {"device", {{"name", "Kasir 0"}}}},
                                           .token = ""});
  if (!r.ok) throw std::runtime_error("the demo owner could not sign in");
  const std::string shop = r.data["tenantId"];
  child.stop();
  {
    auto store = server::SqliteStore::open((child.dir() / "dravona-server.db").string());
    server::seedBusyRows(*store, shop, rows, nowIso(SystemClock()).substr(0, 10));
  }
  child.start();
  return shop;
}

}  // namespace dravona::bench
