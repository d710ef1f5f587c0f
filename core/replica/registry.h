// The open-replica registry: which shop's replica is open, opening (single-flight), switching,
// closing, listing and deleting replica files, and the maintenance operations on a replica.
//
// One replica is served at a time. Files live in <data dir>/replica/, named after the database
// ("dravona-replica-<shop id>.sqlite", or "dravona-<namespace>.sqlite" for a look-only replica),
// the folder 0700 and every file 0600. Shop ids and namespaces are checked before any path is
// built.
//
//   ReplicaRegistry replicas(dataDir);
//   std::shared_ptr<ReplicaDB> db = replicas.openReplica(shopId);
//   replicas.switchTenant(otherShop);                 // closes the first, opens the other
//   auto pin = replicas.withReplica(shopId, [](ReplicaDB& db) { return db.metaGet("tenantId"); });
//   replicas.resetReplica(shopId, ResetOptions::forced());   // deletes the files
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/observer_list.h"
#include "core/replica/replica_db.h"

namespace dravona {

inline constexpr const char* REPLICA_DB_PREFIX = "dravona-replica-";
inline constexpr const char* REPLICA_CHANGED_EVENT = "dravona:replica-changed";

// A reset refused because the outbox still holds work.
class OutstandingWorkError : public ReplicaError {
 public:
  explicit OutstandingWorkError(int64_t outstanding);
  int64_t outstanding() const { return outstanding_; }

 private:
  int64_t outstanding_;
};

// The namespace option: absent (hasNamespace false) accepts an open replica of the shop
// whatever its namespace; present selects exactly that namespace (nullopt = the shop's own).
struct ReplicaOptions {
  bool hasNamespace = false;
  std::optional<std::string> ns;
  static ReplicaOptions withNamespace(std::optional<std::string> ns) {
    return {true, std::move(ns)};
  }
};

struct ResetOptions {
  std::optional<std::string> ns;
  bool force = false;
  static ResetOptions forced(std::optional<std::string> ns = std::nullopt) {
    return {std::move(ns), true};
  }
};

// Throws ReplicaError "invalid replica namespace \"<ns>\"" unless the namespace matches
// ^[A-Za-z0-9][A-Za-z0-9_-]{0,79}$ and does not begin with "replica" in any case.
void assertReplicaNamespace(std::string_view ns);
// Throws ReplicaError "invalid tenant id \"<id>\"" unless the shop id is 1 to 80 letters, digits,
// "-" or "_", the first a letter or digit (record ids have this form): nothing that can name
// another folder or file.
void assertTenantId(std::string_view tenantId);
// "dravona-replica-<shop>" or, with a namespace, "dravona-<namespace>" (both validated).
std::string replicaDatabaseName(std::string_view tenantId,
                                const std::optional<std::string>& ns = std::nullopt);

// Outbox rows whose state is not "synced".
int64_t countOutstanding(ReplicaDB& db);
// Empties the 31 pulled tables and forgets the pull position and form drafts, in one
// transaction; keeps the outbox, open bills, the credential, the nota counter and other meta.
void wipeReplicatedRows(ReplicaDB& db);
// Deletes the rows with those keys from one table; returns keys.size() (0 for an empty list,
// without touching the store).
int64_t retractRows(ReplicaDB& db, std::string_view table, const std::vector<std::string>& keys);
// Stores rows of a pull page: each replaces the row with its key, except a `sales` row that
// carries `deletedAt`, which is removed. Call inside the page's write().
void applyPulledRows(ReplicaDB& db, std::string_view table, const std::vector<json>& rows);

// A table of a replica, by name.
class ReplicaTable {
 public:
  ReplicaTable(ReplicaDB& db, const TableSchema& schema) : db_(db), schema_(schema) {}
  const TableSchema& schema() const { return schema_; }
  std::optional<json> get(std::string_view key) { return db_.get(schema_.name, key); }
  std::vector<json> all() { return db_.all(schema_.name); }
  void put(const json& row) { db_.put(schema_.name, row); }
  bool remove(std::string_view key) { return db_.remove(schema_.name, key); }

 private:
  ReplicaDB& db_;
  const TableSchema& schema_;
};
// Throws ReplicaError for a name that is not a row table of the replica.
ReplicaTable tableFor(ReplicaDB& db, std::string_view table);

class ReplicaRegistry {
 public:
  explicit ReplicaRegistry(std::filesystem::path dataDir);
  ~ReplicaRegistry();
  ReplicaRegistry(const ReplicaRegistry&) = delete;
  ReplicaRegistry& operator=(const ReplicaRegistry&) = delete;

  // The open replica of the shop (single-flight: concurrent callers share one opening).
  // Throws ReplicaError "openReplica: tenantId is required", the namespace or id refusal, or
  // "replica <name> is pinned to tenant <pin> — refusing to serve it" (nothing open after).
  std::shared_ptr<ReplicaDB> openReplica(const std::string& tenantId, ReplicaOptions options = {});
  std::shared_ptr<ReplicaDB> getOpenReplica() const;
  std::optional<std::string> openReplicaTenantId() const;
  std::optional<std::string> openReplicaNamespace() const;
  // Forgets the current replica, then closes it.
  void closeReplica();
  std::shared_ptr<ReplicaDB> switchTenant(const std::string& tenantId);
  // Runs fn on the shop's replica (the open one, else a temporary connection closed after);
  // any failure yields nothing.
  template <class F>
  auto withReplica(const std::string& tenantId, F&& fn)
      -> std::optional<std::invoke_result_t<F, ReplicaDB&>> {
    try {
      auto db = replicaForShop(tenantId);
      if (!db) return std::nullopt;
      return fn(*db);
    } catch (const std::exception& e) {
      logFailure("withReplica", e);
      return std::nullopt;
    }
  }
  bool hasReplicaFor(std::string_view tenantId) const;
  std::vector<std::string> listReplicaTenants() const;
  // Deletes the replica's files; throws OutstandingWorkError unless forced while the outbox
  // holds work (nothing deleted then).
  void resetReplica(const std::string& tenantId, const ResetOptions& options = {});

  // Called (on the thread that opened or closed) after the open replica changed.
  int observe(std::function<void()> observer);
  void unobserve(int id);
  // How many connections this registry has opened (for diagnostics and tests).
  int64_t connectionsOpened() const { return opened_; }

  std::filesystem::path replicaDir() const { return dataDir_ / "replica"; }
  std::filesystem::path fileFor(std::string_view databaseName) const;

 private:
  struct Opening;
  struct Current {
    std::string tenantId;
    std::optional<std::string> ns;
    std::shared_ptr<ReplicaDB> db;
  };
  std::shared_ptr<ReplicaDB> openFresh(const std::string& tenantId,
                                       const std::optional<std::string>& ns);
  std::shared_ptr<ReplicaDB> replicaForShop(const std::string& tenantId);
  void notify();
  static void logFailure(const char* what, const std::exception& e);

  std::filesystem::path dataDir_;
  mutable std::mutex mu_;
  std::optional<Current> current_;
  std::shared_ptr<Opening> opening_;
  ObserverList<> observers_;
  std::atomic<int64_t> opened_{0};
};

}  // namespace dravona
