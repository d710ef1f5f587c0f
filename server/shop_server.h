// dravona-server: the reference shop server. It owns its store, its HTTP listener and its
// settings; main.cpp and the contract tests both start it through this class.
//
//   ServerOptions o;
//   o.dataDir = dir; o.port = 0;           // 0: any free port
//   ShopServer server(o);
//   int port = server.start();             // serving on 127.0.0.1:port in the background
//   ...
//   server.stop();
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/platform/clock.h"
#include "server/store.h"

namespace dravona::server {

struct ServerOptions {
  std::string dataDir;
  std::string host = "127.0.0.1";
  int port = 6005;  // 0 picks a free port
  bool demo = false;
  // Fault hooks under "/__test/" for the sync tests; refused unless the host is loopback.
  bool testHooks = false;
  std::string certFile;  // both set: HTTPS
  std::string keyFile;
  // The token signing key; empty means the key kept in the data directory (created with a
  // random value on first start, readable by the owner only).
  std::string signingKey;
  int passwordIterations = 210000;
  // The demo owner's password, set on every --demo start; empty: a new random one each time.
  std::string demoPassword;
  const Clock* clock = nullptr;  // nullptr: the system clock
  // Where shops are kept: empty for the SQLite file in the data directory, or a
  // postgres:// URL (see pg_store.h) with a pool of storePoolSize connections.
  std::string storeUrl;
  int storePoolSize = 8;
};

struct DemoAccount {
  std::string email;
  std::string password;
  std::string tenantId;
};

class ShopServer {
 public:
  // Opens the store (and seeds the demo shop when asked); throws std::runtime_error with a
  // message for the operator when the options cannot work.
  explicit ShopServer(ServerOptions options);
  ~ShopServer();

  // Binds and serves on a background thread; returns the bound port.
  int start();
  // Binds and serves on the calling thread until stop().
  void run();
  void stop();
  int port() const;

  Store& store();
  // The demo owner's sign-in, when --demo seeded (or found) the demo shop.
  std::optional<DemoAccount> demoAccount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravona::server
