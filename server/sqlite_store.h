// SQLite backend of the server store: one database file in the data directory, WAL mode,
// one serialised writer and a small pool of readers.
//
//   auto store = SqliteStore::open(dataDir + "/dravona-server.db");
//   store->read([&](StoreTx& tx) { auto u = tx.userByEmail("a@b.id"); });
#pragma once

#include <memory>
#include <string>

#include "server/store.h"

namespace dravona::server {

class SqliteStore final : public Store {
 public:
  // Opens (creating when absent) the database and its schema; throws std::runtime_error.
  static std::unique_ptr<SqliteStore> open(const std::string& path);
  ~SqliteStore() override;

  void read(const std::function<void(StoreTx&)>& fn) override;
  void write(const std::function<void(StoreTx&)>& fn) override;

 private:
  struct Impl;
  explicit SqliteStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravona::server
