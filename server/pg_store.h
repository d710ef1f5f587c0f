// PostgreSQL backend of the server store, for a server holding many shops or a shop with many
// tills. A fixed pool of connections serves reads (each a repeatable-read snapshot) and writes.
//
//   PgStoreOptions o;
//   o.url = "postgres://dravona@127.0.0.1:5432/dravona";  // password from PGPASSWORD/.pgpass
//   o.poolSize = 8;
//   auto store = PgStore::open(o);
//   store->write([&](StoreTx& tx) { tx.putRow(shopId, "customers", id, row); });
//
// The schema is created on first open and upgraded in place when the server is newer than
// the database. Writes take a store-wide transaction lock, so they are serialised exactly as
// on SQLite, also between several server processes sharing one database.
//
// Revisions: each shop's next revision is handed out by an UPDATE of the shop's row in the
// writing transaction, and that row lock is held until commit. A second writer of the same
// shop waits for the first to commit before it gets its revision, so revisions become visible
// in the order they were handed out and a pull cursor never passes a revision that commits
// later. This holds without the store-wide lock too (see PgStoreOptions::serialWrites).
//
// open throws std::runtime_error when the database cannot be reached or upgraded.
#pragma once

#include <memory>
#include <string>

#include "server/store.h"

namespace dravona::server {

struct PgStoreOptions {
  std::string url;   // a libpq connection string or postgres:// URI
  int poolSize = 8;  // connections kept open; a request waits when all are busy
  // Writes take the store-wide lock. Only tests turn it off, to let writers of one shop
  // overlap and show that the revision order does not depend on it.
  bool serialWrites = true;
};

class PgStore final : public Store {
 public:
  static std::unique_ptr<PgStore> open(const PgStoreOptions& options);
  ~PgStore() override;

  void read(const std::function<void(StoreTx&)>& fn) override;
  void write(const std::function<void(StoreTx&)>& fn) override;

  // The schema version this server writes (and upgrades older databases to).
  static int schemaVersion();

 private:
  struct Impl;
  explicit PgStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether a --store value names a PostgreSQL database.
bool isPostgresUrl(const std::string& value);

}  // namespace dravona::server
