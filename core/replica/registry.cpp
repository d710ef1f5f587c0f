// The open-replica registry and the maintenance operations on a replica.
#include "core/replica/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <system_error>

namespace dravona {

namespace {

// Used both to build file names and to recognize replica files when listing.
constexpr const char* FILE_SUFFIX = ".sqlite";

// Accepts 1 to 80 ASCII letters, digits, "_" or "-", starting with a letter or digit. "." and "/"
// are refused, so "../x" fails on its first character.
bool safeNameChars(std::string_view s) {
  if (s.empty() || s.size() > 80) return false;
  auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (!alnum(s.front())) return false;
  for (char c : s) {
    if (!alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// ASCII case-insensitive prefix test; "Replica2" gives true. Without this check, namespace
// "replica-x" would give "dravona-replica-x", the same database name as shop "x".
bool startsWithReplica(std::string_view s) {
  static constexpr std::string_view WORD = "replica";
  if (s.size() < WORD.size()) return false;
  for (size_t i = 0; i < WORD.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != WORD[i]) return false;
  }
  return true;
}

// Creation errors are ignored, but the folder must exist afterwards; it is then limited to its
// owner.
void ensurePrivateFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir)) {
    throw ReplicaError("cannot create replica folder " + dir.string());
  }
  ::chmod(dir.c_str(), 0700);
}

// Removes the database file and its -wal, -shm and -journal side files. Files that are missing are
// ignored through the error_code.
void removeFiles(const std::filesystem::path& base) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(base.string() + suffix, ec);
  }
}

}  // namespace

// For example, 3 gives "replica still holds 3 unsynced record(s)".
OutstandingWorkError::OutstandingWorkError(int64_t outstanding)
    : ReplicaError("replica still holds " + std::to_string(outstanding) + " unsynced record(s)"),
      outstanding_(outstanding) {}

void assertReplicaNamespace(std::string_view ns) {
  if (!safeNameChars(ns) || startsWithReplica(ns)) {
    throw ReplicaError("invalid replica namespace \"" + std::string(ns) + "\"");
  }
}

void assertTenantId(std::string_view tenantId) {
  if (!safeNameChars(tenantId)) {
    throw ReplicaError("invalid tenant id \"" + std::string(tenantId) + "\"");
  }
}

// With a namespace, the tenant id is not checked here. ("shop1", nullopt) gives
// "dravona-replica-shop1".
std::string replicaDatabaseName(std::string_view tenantId, const std::optional<std::string>& ns) {
  if (ns) {
    assertReplicaNamespace(*ns);
    return "dravona-" + *ns;
  }
  assertTenantId(tenantId);
  return REPLICA_DB_PREFIX + std::string(tenantId);
}

int64_t countOutstanding(ReplicaDB& db) { return db.outboxCountNotSynced(); }

void wipeReplicatedRows(ReplicaDB& db) {
  db.write(
      [&] {
        for (const PullTable& t : PULL_TABLES) db.clear(t.name);
        db.metaDelete("pullCursors");
        db.metaDelete("replicaEpoch");
        db.metaDeletePrefix("formDraft:");
      },
      Durability::Full);
}

// Returns how many keys were given, not how many rows existed.
int64_t retractRows(ReplicaDB& db, std::string_view table, const std::vector<std::string>& keys) {
  if (keys.empty()) return 0;
  db.removeMany(table, keys);
  return static_cast<int64_t>(keys.size());
}

// Tables other than sales are stored as given. A sales object with non-null deletedAt and a string
// id is removed; any other row is put. For example, [{id:"a"}, {id:"b", deletedAt:…}] puts a and
// removes b. Relaxed durability applies when already inside a transaction, Full otherwise.
void applyPulledRows(ReplicaDB& db, std::string_view table, const std::vector<json>& rows) {
  if (table != "sales") return db.putMany(table, rows);
  std::vector<json> keep;
  std::vector<std::string> gone;
  keep.reserve(rows.size());
  for (const json& row : rows) {
    auto d = row.is_object() ? row.find("deletedAt") : row.end();
    if (d != row.end() && !d->is_null() && row.contains("id") && row["id"].is_string()) {
      gone.push_back(row["id"].get<std::string>());
    } else {
      keep.push_back(row);
    }
  }
  db.write(
      [&] {
        db.putMany(table, keep);
        db.removeMany(table, gone);
      },
      db.inTransaction() ? Durability::Relaxed : Durability::Full);
}

// ReplicaTable keeps references, so db must outlive the returned table.
ReplicaTable tableFor(ReplicaDB& db, std::string_view table) {
  const TableSchema* t = rowTableSchema(table);
  if (!t) throw ReplicaError("unknown replica table " + std::string(table));
  return ReplicaTable(db, *t);
}

// --- registry ---

struct ReplicaRegistry::Opening {
  std::string tenantId;
  std::optional<std::string> ns;
  // Shared, so concurrent callers for the same shop all wait on one opening and get its replica or
  // its exception.
  std::shared_future<std::shared_ptr<ReplicaDB>> result;
};

ReplicaRegistry::ReplicaRegistry(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}

ReplicaRegistry::~ReplicaRegistry() {
  std::lock_guard lock(mu_);
  if (current_ && current_->db) current_->db->close();
}

std::filesystem::path ReplicaRegistry::fileFor(std::string_view databaseName) const {
  return replicaDir() / (std::string(databaseName) + FILE_SUFFIX);
}

void ReplicaRegistry::logFailure(const char* what, const std::exception& e) {
  std::fprintf(stderr, "[replica] %s: %s\n", what, e.what());
}

// The name is checked before a path is built. The first open pins the file to the shop in meta. A
// later open by another shop closes the file and throws, so a namespace file opened by shop A is
// refused to shop B.
std::shared_ptr<ReplicaDB> ReplicaRegistry::openFresh(const std::string& tenantId,
                                                      const std::optional<std::string>& ns) {
  const std::string name = replicaDatabaseName(tenantId, ns);
  ensurePrivateFolder(replicaDir());
  std::shared_ptr<ReplicaDB> db = ReplicaDB::open(fileFor(name), name);
  ++opened_;
  std::optional<std::string> pin = db->metaGet("tenantId");
  if (!pin) {
    db->metaSet("tenantId", tenantId);
  } else if (*pin != tenantId) {
    db->close();
    throw ReplicaError("replica " + name + " is pinned to tenant " + *pin +
                       " — refusing to serve it");
  }
  return db;
}

std::shared_ptr<ReplicaDB> ReplicaRegistry::openReplica(const std::string& tenantId,
                                                        ReplicaOptions options) {
  if (tenantId.empty()) throw ReplicaError("openReplica: tenantId is required");
  if (options.hasNamespace && options.ns) assertReplicaNamespace(*options.ns);
  assertTenantId(tenantId);
  // Without a namespace option, an open replica of the same shop matches whatever its namespace.
  auto matches = [&](const std::string& shop, const std::optional<std::string>& ns) {
    return shop == tenantId && (!options.hasNamespace || ns == options.ns);
  };

  std::promise<std::shared_ptr<ReplicaDB>> promise;
  std::shared_ptr<Opening> mine;
  std::shared_ptr<ReplicaDB> previous;
  {
    std::unique_lock lock(mu_);
    if (current_ && matches(current_->tenantId, current_->ns)) return current_->db;
    // Waits outside the lock; get() rethrows the opener's exception.
    if (opening_ && matches(opening_->tenantId, opening_->ns)) {
      auto pending = opening_->result;
      lock.unlock();
      return pending.get();
    }
    // Registers as the opening before closing the previous replica, so concurrent callers for this
    // shop join it instead of opening again.
    mine = std::make_shared<Opening>();
    mine->tenantId = tenantId;
    mine->ns = options.hasNamespace ? options.ns : std::nullopt;
    mine->result = promise.get_future().share();
    opening_ = mine;
    // The previous replica is forgotten under the lock and closed outside it, and observers hear
    // that nothing is open before the new opening.
    if (current_) {
      previous = current_->db;
      current_.reset();
    }
  }
  if (previous) {
    previous->close();
    notify();
  }
  try {
    std::shared_ptr<ReplicaDB> db = openFresh(tenantId, mine->ns);
    {
      std::lock_guard lock(mu_);
      // If another opening finished meanwhile, its replica is closed and replaced by this one.
      if (current_ && current_->db) current_->db->close();
      current_ = Current{tenantId, mine->ns, db};
      // Clears opening_ only if it is still ours; a later caller may have replaced it.
      if (opening_ == mine) opening_.reset();
    }
    promise.set_value(db);
    notify();
    return db;
  } catch (...) {
    {
      std::lock_guard lock(mu_);
      if (opening_ == mine) opening_.reset();
    }
    promise.set_exception(std::current_exception());
    throw;
  }
}

std::shared_ptr<ReplicaDB> ReplicaRegistry::getOpenReplica() const {
  std::lock_guard lock(mu_);
  return current_ ? current_->db : nullptr;
}

std::optional<std::string> ReplicaRegistry::openReplicaTenantId() const {
  std::lock_guard lock(mu_);
  if (!current_) return std::nullopt;
  return current_->tenantId;
}

std::optional<std::string> ReplicaRegistry::openReplicaNamespace() const {
  std::lock_guard lock(mu_);
  if (!current_) return std::nullopt;
  return current_->ns;
}

// current_ is cleared before close, so getOpenReplica never hands out a replica that is closing.
void ReplicaRegistry::closeReplica() {
  std::shared_ptr<ReplicaDB> db;
  {
    std::lock_guard lock(mu_);
    if (!current_) return;
    db = current_->db;
    current_.reset();
  }
  if (db) db->close();
  notify();
}

std::shared_ptr<ReplicaDB> ReplicaRegistry::switchTenant(const std::string& tenantId) {
  return openReplica(tenantId, ReplicaOptions::withNamespace(std::nullopt));
}

// Returns the shop's open replica whatever its namespace. Otherwise it opens a connection that is
// not made current; this still counts in opened_ and pins the tenant.
std::shared_ptr<ReplicaDB> ReplicaRegistry::replicaForShop(const std::string& tenantId) {
  {
    std::lock_guard lock(mu_);
    if (current_ && current_->tenantId == tenantId) return current_->db;
  }
  // A shop without a replica yields nothing: reading must not create an empty file.
  if (!hasReplicaFor(tenantId)) return nullptr;
  return openFresh(tenantId, std::nullopt);
}

// An invalid tenant id makes replicaDatabaseName throw, which counts as no replica.
bool ReplicaRegistry::hasReplicaFor(std::string_view tenantId) const {
  try {
    std::error_code ec;
    return std::filesystem::exists(fileFor(replicaDatabaseName(tenantId)), ec);
  } catch (const ReplicaError&) {
    return false;
  }
}

// Only files named prefix + id + suffix count. Namespace files ("dravona-<ns>") cannot carry the
// prefix, because namespaces never start with "replica". A missing folder sets ec and lists
// nothing.
std::vector<std::string> ReplicaRegistry::listReplicaTenants() const {
  std::vector<std::string> out;
  std::error_code ec;
  const std::string prefix = REPLICA_DB_PREFIX;
  const std::string suffix = FILE_SUFFIX;
  for (const auto& entry : std::filesystem::directory_iterator(replicaDir(), ec)) {
    std::string file = entry.path().filename().string();
    // "<=" rejects an empty id between prefix and suffix.
    if (file.size() <= prefix.size() + suffix.size() || file.rfind(prefix, 0) != 0 ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string id = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (safeNameChars(id)) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The tenant id is always checked, even with a namespace. The open replica counts only when its
// namespace matches exactly. Unless forced, outstanding work is counted on the open connection or
// on a temporary one; a missing file counts as 0.
void ReplicaRegistry::resetReplica(const std::string& tenantId, const ResetOptions& options) {
  const std::string name = replicaDatabaseName(tenantId, options.ns);
  assertTenantId(tenantId);
  std::shared_ptr<ReplicaDB> open;
  {
    std::lock_guard lock(mu_);
    if (current_ && current_->tenantId == tenantId && current_->ns == options.ns) {
      open = current_->db;
    }
  }
  const std::filesystem::path file = fileFor(name);
  if (!options.force) {
    int64_t outstanding = 0;
    if (open) {
      outstanding = countOutstanding(*open);
    } else if (std::filesystem::exists(file)) {
      auto temp = ReplicaDB::open(file, name);
      outstanding = countOutstanding(*temp);
    }
    if (outstanding > 0) throw OutstandingWorkError(outstanding);
  }
  if (open) closeReplica();
  removeFiles(file);
}

int ReplicaRegistry::observe(std::function<void()> observer) {
  return observers_.add(std::move(observer));
}

void ReplicaRegistry::unobserve(int id) { observers_.remove(id); }

void ReplicaRegistry::notify() { observers_.notify(); }

}  // namespace dravona
