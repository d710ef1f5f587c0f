// SQLite implementation of the server store (see store.h for the contract).
#include "server/sqlite_store.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace dravona::server {

RowLookupFields rowLookupFields(const std::string& table) {
  if (table == "stockMovements") return {"itemId", "saleItemId"};
  if (table == "recipeLines") return {"itemId", "optionId"};
  if (table == "itemUnits") return {"itemId", ""};
  if (table == "salePromos") return {"saleId", ""};
  if (table == "modifierOptions") return {"groupId", ""};
  if (table == "itemModifierGroups") return {"itemId", ""};
  if (table == "sales") return {"nota", ""};
  return {};
}

namespace {

const char* SCHEMA = R"SQL(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  passwordHash TEXT NOT NULL, emailVerifiedAt TEXT NOT NULL, createdAt TEXT NOT NULL,
  lastTenantId TEXT NOT NULL, tourSeenAt TEXT NOT NULL, sessionsRevokedAtMs INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tenants (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, frozen TEXT NOT NULL, replicaEpoch INTEGER NOT NULL,
  nextSlot INTEGER NOT NULL, demo INTEGER NOT NULL, createdAt TEXT NOT NULL,
  lastRev INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS memberships (
  tenantId TEXT NOT NULL, userId TEXT NOT NULL, roleId TEXT NOT NULL, active INTEGER NOT NULL,
  PRIMARY KEY (tenantId, userId));
CREATE INDEX IF NOT EXISTS membershipsByUser ON memberships (userId);
CREATE TABLE IF NOT EXISTS roles (
  id TEXT PRIMARY KEY, tenantId TEXT NOT NULL, name TEXT NOT NULL, policies TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS rolesByTenant ON roles (tenantId);
CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY, tenantId TEXT NOT NULL, userId TEXT NOT NULL, name TEXT NOT NULL,
  secretHash TEXT NOT NULL, slot INTEGER NOT NULL, createdAt TEXT NOT NULL,
  lastSeenAt TEXT NOT NULL, lastSyncedAt TEXT NOT NULL, revokedAt TEXT NOT NULL,
  pendingCount INTEGER NOT NULL, UNIQUE (tenantId, slot));
CREATE TABLE IF NOT EXISTS mailTokens (
  tokenHash TEXT PRIMARY KEY, kind TEXT NOT NULL, userId TEXT NOT NULL, email TEXT NOT NULL,
  expiresAtMs INTEGER NOT NULL, used INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS rows (
  tenantId TEXT NOT NULL, tbl TEXT NOT NULL, id TEXT NOT NULL, rev INTEGER NOT NULL,
  k1 TEXT, k2 TEXT, data TEXT NOT NULL, PRIMARY KEY (tenantId, tbl, id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS rowsByRev ON rows (tenantId, tbl, rev);
CREATE INDEX IF NOT EXISTS rowsByK1 ON rows (tenantId, tbl, k1) WHERE k1 IS NOT NULL;
CREATE INDEX IF NOT EXISTS rowsByK2 ON rows (tenantId, tbl, k2) WHERE k2 IS NOT NULL;
CREATE TABLE IF NOT EXISTS verdicts (
  tenantId TEXT NOT NULL, recordId TEXT NOT NULL, kind TEXT NOT NULL, status TEXT NOT NULL,
  reason TEXT NOT NULL, message TEXT NOT NULL, deviceId TEXT NOT NULL, at TEXT NOT NULL,
  PRIMARY KEY (tenantId, recordId)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS layers (
  tenantId TEXT NOT NULL, layerId TEXT NOT NULL, itemId TEXT NOT NULL,
  remainingMilli INTEGER NOT NULL, unitCost INTEGER, rootId TEXT NOT NULL,
  occurredAt TEXT NOT NULL, PRIMARY KEY (tenantId, layerId)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS openLayersByItem ON layers (tenantId, itemId, occurredAt, layerId)
  WHERE remainingMilli > 0;
CREATE TABLE IF NOT EXISTS telemetry (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, tenantId TEXT NOT NULL, deviceId TEXT NOT NULL,
  body TEXT NOT NULL, at TEXT NOT NULL);
)SQL";

constexpr int READERS = 4;

// One connection with its prepared statements.
class Conn {
 public:
  explicit Conn(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;");
  }
  ~Conn() {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown";
      sqlite3_free(err);
      throw std::runtime_error(std::string("sqlite: ") + msg);
    }
  }

  sqlite3_stmt* prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
    }
    cache_.emplace(sql, st);
    return st;
  }

  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// A statement being bound and stepped; resets itself when done.
class Stmt {
 public:
  Stmt(Conn& c, const std::string& sql) : c_(c), st_(c.prepare(sql)) {}
  ~Stmt() { sqlite3_reset(st_); }

  Stmt& bind(const std::string& v) {
    sqlite3_bind_text(st_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(const char* v) { return bind(std::string(v)); }
  Stmt& bind(int64_t v) {
    sqlite3_bind_int64(st_, ++n_, v);
    return *this;
  }
  Stmt& bindNull() {
    sqlite3_bind_null(st_, ++n_);
    return *this;
  }
  Stmt& bindOpt(const std::optional<int64_t>& v) { return v ? bind(*v) : bindNull(); }
  Stmt& bindOptText(const std::string& v) { return v.empty() ? bindNull() : bind(v); }

  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(c_.db()));
  }
  void run() {
    while (step()) {
    }
  }

  std::string text(int i) const {
    const unsigned char* p = sqlite3_column_text(st_, i);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(st_, i)))
             : std::string();
  }
  int64_t i64(int i) const { return sqlite3_column_int64(st_, i); }
  bool isNull(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }

 private:
  Conn& c_;
  sqlite3_stmt* st_;
  int n_ = 0;
};

json parseJson(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? json() : j;
}

std::optional<std::string> lookupValue(const json& row, const char* field) {
  if (!*field || !row.is_object()) return std::nullopt;
  auto it = row.find(field);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

class SqliteTx final : public StoreTx {
 public:
  explicit SqliteTx(Conn& c) : c_(c) {}

  void atomically(const std::function<void()>& fn) override {
    c_.exec("SAVEPOINT step");
    try {
      fn();
    } catch (...) {
      sqlite3_exec(c_.db(), "ROLLBACK TO step; RELEASE step", nullptr, nullptr, nullptr);
      throw;
    }
    c_.exec("RELEASE step");
  }

  std::optional<UserRec> userById(const std::string& id) override { return userWhere("id", id); }
  std::optional<UserRec> userByEmail(const std::string& email) override {
    return userWhere("email", email);
  }
  void putUser(const UserRec& u) override {
    Stmt(c_,
         "INSERT OR REPLACE INTO users (id, email, name, passwordHash, emailVerifiedAt, "
         "createdAt, lastTenantId, tourSeenAt, sessionsRevokedAtMs) VALUES (?,?,?,?,?,?,?,?,?)")
        .bind(u.id)
        .bind(u.email)
        .bind(u.name)
        .bind(u.passwordHash)
        .bind(u.emailVerifiedAt)
        .bind(u.createdAt)
        .bind(u.lastTenantId)
        .bind(u.tourSeenAt)
        .bind(u.sessionsRevokedAtMs)
        .run();
  }

  std::optional<TenantRec> tenant(const std::string& id) override {
    Stmt s(c_,
           "SELECT id, name, frozen, replicaEpoch, nextSlot, demo, createdAt FROM tenants "
           "WHERE id = ?");
    s.bind(id);
    if (!s.step()) return std::nullopt;
    TenantRec t;
    t.id = s.text(0);
    t.name = s.text(1);
    t.frozen = parseJson(s.text(2));
    t.replicaEpoch = s.i64(3);
    t.nextSlot = s.i64(4);
    t.demo = s.i64(5) != 0;
    t.createdAt = s.text(6);
    return t;
  }
  void putTenant(const TenantRec& t) override {
    Stmt(c_,
         "INSERT INTO tenants (id, name, frozen, replicaEpoch, nextSlot, demo, createdAt) "
         "VALUES (?,?,?,?,?,?,?) ON CONFLICT (id) DO UPDATE SET name = excluded.name, "
         "frozen = excluded.frozen, replicaEpoch = excluded.replicaEpoch, "
         "nextSlot = excluded.nextSlot, demo = excluded.demo")
        .bind(t.id)
        .bind(t.name)
        .bind(t.frozen.dump())
        .bind(t.replicaEpoch)
        .bind(t.nextSlot)
        .bind(static_cast<int64_t>(t.demo))
        .bind(t.createdAt)
        .run();
  }

  std::optional<MembershipRec> membership(const std::string& tenantId,
                                          const std::string& userId) override {
    auto list = memberships("tenantId = ? AND userId = ?", {tenantId, userId});
    if (list.empty()) return std::nullopt;
    return list.front();
  }
  std::vector<MembershipRec> membershipsOfUser(const std::string& userId) override {
    return memberships("userId = ?", {userId});
  }
  std::vector<MembershipRec> membershipsOfTenant(const std::string& tenantId) override {
    return memberships("tenantId = ?", {tenantId});
  }
  void putMembership(const MembershipRec& m) override {
    Stmt(c_,
         "INSERT OR REPLACE INTO memberships (tenantId, userId, roleId, active) "
         "VALUES (?,?,?,?)")
        .bind(m.tenantId)
        .bind(m.userId)
        .bind(m.roleId)
        .bind(static_cast<int64_t>(m.active))
        .run();
  }

  std::optional<RoleRec> role(const std::string& id) override {
    auto list = roles("id = ?", id);
    if (list.empty()) return std::nullopt;
    return list.front();
  }
  std::vector<RoleRec> rolesOfTenant(const std::string& tenantId) override {
    return roles("tenantId = ?", tenantId);
  }
  void putRole(const RoleRec& r) override {
    Stmt(c_, "INSERT OR REPLACE INTO roles (id, tenantId, name, policies) VALUES (?,?,?,?)")
        .bind(r.id)
        .bind(r.tenantId)
        .bind(r.name)
        .bind(r.policies.dump())
        .run();
  }

  std::optional<DeviceRec> device(const std::string& id) override {
    auto list = devices("id = ?", id);
    if (list.empty()) return std::nullopt;
    return list.front();
  }
  std::vector<DeviceRec> devicesOfTenant(const std::string& tenantId) override {
    return devices("tenantId = ?", tenantId);
  }
  void putDevice(const DeviceRec& d) override {
    Stmt(c_,
         "INSERT INTO devices (id, tenantId, userId, name, secretHash, slot, createdAt, "
         "lastSeenAt, lastSyncedAt, revokedAt, pendingCount) VALUES (?,?,?,?,?,?,?,?,?,?,?) "
         "ON CONFLICT (id) DO UPDATE SET userId = excluded.userId, name = excluded.name, "
         "secretHash = excluded.secretHash, lastSeenAt = excluded.lastSeenAt, "
         "lastSyncedAt = excluded.lastSyncedAt, revokedAt = excluded.revokedAt, "
         "pendingCount = excluded.pendingCount")
        .bind(d.id)
        .bind(d.tenantId)
        .bind(d.userId)
        .bind(d.name)
        .bind(d.secretHash)
        .bind(d.slot)
        .bind(d.createdAt)
        .bind(d.lastSeenAt)
        .bind(d.lastSyncedAt)
        .bind(d.revokedAt)
        .bind(d.pendingCount)
        .run();
  }

  std::optional<MailTokenRec> mailToken(const std::string& tokenHash) override {
    Stmt s(c_,
           "SELECT tokenHash, kind, userId, email, expiresAtMs, used FROM mailTokens "
           "WHERE tokenHash = ?");
    s.bind(tokenHash);
    if (!s.step()) return std::nullopt;
    return MailTokenRec{s.text(0), s.text(1), s.text(2), s.text(3), s.i64(4), s.i64(5) != 0};
  }
  void putMailToken(const MailTokenRec& t) override {
    Stmt(c_, "INSERT OR REPLACE INTO mailTokens VALUES (?,?,?,?,?,?)")
        .bind(t.tokenHash)
        .bind(t.kind)
        .bind(t.userId)
        .bind(t.email)
        .bind(t.expiresAtMs)
        .bind(static_cast<int64_t>(t.used))
        .run();
  }

  int64_t putRow(const std::string& tenantId, const std::string& table, const std::string& id,
                 const json& row) override {
    Stmt bump(c_, "UPDATE tenants SET lastRev = lastRev + 1 WHERE id = ? RETURNING lastRev");
    bump.bind(tenantId);
    if (!bump.step()) throw std::runtime_error("putRow: unknown shop " + tenantId);
    int64_t rev = bump.i64(0);
    bump.run();
    RowLookupFields f = rowLookupFields(table);
    auto k1 = lookupValue(row, f.key1);
    auto k2 = lookupValue(row, f.key2);
    Stmt s(c_,
           "INSERT OR REPLACE INTO rows (tenantId, tbl, id, rev, k1, k2, data) "
           "VALUES (?,?,?,?,?,?,?)");
    s.bind(tenantId).bind(table).bind(id).bind(rev);
    k1 ? s.bind(*k1) : s.bindNull();
    k2 ? s.bind(*k2) : s.bindNull();
    s.bind(row.dump()).run();
    return rev;
  }
  std::optional<StoredRow> row(const std::string& tenantId, const std::string& table,
                               const std::string& id) override {
    Stmt s(c_, "SELECT rev, data FROM rows WHERE tenantId = ? AND tbl = ? AND id = ?");
    s.bind(tenantId).bind(table).bind(id);
    if (!s.step()) return std::nullopt;
    return StoredRow{s.i64(0), parseJson(s.text(1))};
  }
  std::vector<StoredRow> rowsSince(const std::string& tenantId, const std::string& table,
                                   int64_t afterRev, int64_t limit) override {
    Stmt s(c_,
           "SELECT rev, data FROM rows WHERE tenantId = ? AND tbl = ? AND rev > ? "
           "ORDER BY rev LIMIT ?");
    s.bind(tenantId).bind(table).bind(afterRev).bind(limit);
    return collectRows(s);
  }
  std::vector<StoredRow> rowsByKey(const std::string& tenantId, const std::string& table,
                                   const std::string& key) override {
    Stmt s(c_, "SELECT rev, data FROM rows WHERE tenantId = ? AND tbl = ? AND k1 = ? ORDER BY rev");
    s.bind(tenantId).bind(table).bind(key);
    return collectRows(s);
  }
  std::vector<StoredRow> rowsByKey2(const std::string& tenantId, const std::string& table,
                                    const std::string& key) override {
    Stmt s(c_, "SELECT rev, data FROM rows WHERE tenantId = ? AND tbl = ? AND k2 = ? ORDER BY rev");
    s.bind(tenantId).bind(table).bind(key);
    return collectRows(s);
  }
  int64_t lastRev(const std::string& tenantId) override {
    Stmt s(c_, "SELECT lastRev FROM tenants WHERE id = ?");
    s.bind(tenantId);
    return s.step() ? s.i64(0) : 0;
  }

  std::optional<VerdictRec> verdict(const std::string& tenantId,
                                    const std::string& recordId) override {
    Stmt s(c_,
           "SELECT recordId, kind, status, reason, message FROM verdicts "
           "WHERE tenantId = ? AND recordId = ?");
    s.bind(tenantId).bind(recordId);
    if (!s.step()) return std::nullopt;
    return VerdictRec{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)};
  }
  void putVerdict(const std::string& tenantId, const std::string& deviceId, const VerdictRec& v,
                  const std::string& at) override {
    // A plain INSERT: the key is permanent, a second verdict for a record is a programming
    // error and must fail loudly rather than overwrite the first.
    Stmt(c_, "INSERT INTO verdicts VALUES (?,?,?,?,?,?,?,?)")
        .bind(tenantId)
        .bind(v.recordId)
        .bind(v.kind)
        .bind(v.status)
        .bind(v.reason)
        .bind(v.message)
        .bind(deviceId)
        .bind(at)
        .run();
  }

  std::vector<LayerRec> openLayers(const std::string& tenantId,
                                   const std::string& itemId) override {
    Stmt s(c_,
           "SELECT layerId, itemId, remainingMilli, unitCost, rootId, occurredAt FROM layers "
           "WHERE tenantId = ? AND itemId = ? AND remainingMilli > 0 "
           "ORDER BY occurredAt, layerId");
    s.bind(tenantId).bind(itemId);
    std::vector<LayerRec> out;
    while (s.step()) out.push_back(layerFrom(s));
    return out;
  }
  void putLayer(const std::string& tenantId, const LayerRec& l) override {
    Stmt(c_, "INSERT OR REPLACE INTO layers VALUES (?,?,?,?,?,?,?)")
        .bind(tenantId)
        .bind(l.layerId)
        .bind(l.itemId)
        .bind(l.remainingMilli)
        .bindOpt(l.unitCost)
        .bind(l.rootId)
        .bind(l.occurredAt)
        .run();
  }
  std::optional<LayerRec> layer(const std::string& tenantId, const std::string& layerId) override {
    Stmt s(c_,
           "SELECT layerId, itemId, remainingMilli, unitCost, rootId, occurredAt FROM layers "
           "WHERE tenantId = ? AND layerId = ?");
    s.bind(tenantId).bind(layerId);
    if (!s.step()) return std::nullopt;
    return layerFrom(s);
  }

  std::optional<std::string> setting(const std::string& key) override {
    Stmt s(c_, "SELECT value FROM settings WHERE key = ?");
    s.bind(key);
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }
  void putSetting(const std::string& key, const std::string& value) override {
    Stmt(c_, "INSERT OR REPLACE INTO settings VALUES (?,?)").bind(key).bind(value).run();
  }

  void addTelemetry(const std::string& tenantId, const std::string& deviceId, const json& body,
                    const std::string& at) override {
    Stmt(c_, "INSERT INTO telemetry (tenantId, deviceId, body, at) VALUES (?,?,?,?)")
        .bind(tenantId)
        .bind(deviceId)
        .bind(body.dump())
        .bind(at)
        .run();
  }
  int64_t telemetryCount() override {
    Stmt s(c_, "SELECT COUNT(*) FROM telemetry");
    return s.step() ? s.i64(0) : 0;
  }

  void removeMembership(const std::string& tenantId, const std::string& userId) override {
    Stmt(c_, "DELETE FROM memberships WHERE tenantId = ? AND userId = ?")
        .bind(tenantId)
        .bind(userId)
        .run();
  }
  void removeRole(const std::string& id) override {
    Stmt(c_, "DELETE FROM roles WHERE id = ?").bind(id).run();
  }

 private:
  std::optional<UserRec> userWhere(const char* column, const std::string& value) {
    Stmt s(c_, std::string("SELECT id, email, name, passwordHash, emailVerifiedAt, createdAt, "
                           "lastTenantId, tourSeenAt, sessionsRevokedAtMs FROM users WHERE ") +
                   column + " = ?");
    s.bind(value);
    if (!s.step()) return std::nullopt;
    UserRec u;
    u.id = s.text(0);
    u.email = s.text(1);
    u.name = s.text(2);
    u.passwordHash = s.text(3);
    u.emailVerifiedAt = s.text(4);
    u.createdAt = s.text(5);
    u.lastTenantId = s.text(6);
    u.tourSeenAt = s.text(7);
    u.sessionsRevokedAtMs = s.i64(8);
    return u;
  }

  std::vector<MembershipRec> memberships(const char* where, const std::vector<std::string>& args) {
    Stmt s(c_, std::string("SELECT tenantId, userId, roleId, active FROM memberships WHERE ") +
                   where + " ORDER BY rowid");
    for (const auto& a : args) s.bind(a);
    std::vector<MembershipRec> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.i64(3) != 0});
    return out;
  }

  std::vector<RoleRec> roles(const char* where, const std::string& arg) {
    Stmt s(c_, std::string("SELECT id, tenantId, name, policies FROM roles WHERE ") + where);
    s.bind(arg);
    std::vector<RoleRec> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), parseJson(s.text(3))});
    return out;
  }

  std::vector<DeviceRec> devices(const char* where, const std::string& arg) {
    Stmt s(c_, std::string("SELECT id, tenantId, userId, name, secretHash, slot, createdAt, "
                           "lastSeenAt, lastSyncedAt, revokedAt, pendingCount FROM devices "
                           "WHERE ") +
                   where + " ORDER BY slot");
    s.bind(arg);
    std::vector<DeviceRec> out;
    while (s.step()) {
      DeviceRec d;
      d.id = s.text(0);
      d.tenantId = s.text(1);
      d.userId = s.text(2);
      d.name = s.text(3);
      d.secretHash = s.text(4);
      d.slot = s.i64(5);
      d.createdAt = s.text(6);
      d.lastSeenAt = s.text(7);
      d.lastSyncedAt = s.text(8);
      d.revokedAt = s.text(9);
      d.pendingCount = s.i64(10);
      out.push_back(std::move(d));
    }
    return out;
  }

  static std::vector<StoredRow> collectRows(Stmt& s) {
    std::vector<StoredRow> out;
    while (s.step()) out.push_back({s.i64(0), parseJson(s.text(1))});
    return out;
  }

  static LayerRec layerFrom(Stmt& s) {
    LayerRec l;
    l.layerId = s.text(0);
    l.itemId = s.text(1);
    l.remainingMilli = s.i64(2);
    if (!s.isNull(3)) l.unitCost = s.i64(3);
    l.rootId = s.text(4);
    l.occurredAt = s.text(5);
    return l;
  }

  Conn& c_;
};

}  // namespace

struct SqliteStore::Impl {
  std::string path;
  std::mutex writeMu;
  std::unique_ptr<Conn> writer;
  std::mutex poolMu;
  std::vector<std::unique_ptr<Conn>> idleReaders;
};

SqliteStore::SqliteStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteStore::~SqliteStore() = default;

std::unique_ptr<SqliteStore> SqliteStore::open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->writer = std::make_unique<Conn>(path);
  // What the server acknowledges (a push verdict, a new device) must survive a power cut.
  impl->writer->exec("PRAGMA synchronous=FULL");
  impl->writer->exec(SCHEMA);
  return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(impl)));
}

void SqliteStore::read(const std::function<void(StoreTx&)>& fn) {
  std::unique_ptr<Conn> conn;
  {
    std::lock_guard lock(impl_->poolMu);
    if (!impl_->idleReaders.empty()) {
      conn = std::move(impl_->idleReaders.back());
      impl_->idleReaders.pop_back();
    }
  }
  if (!conn) conn = std::make_unique<Conn>(impl_->path);
  auto giveBack = [&] {
    std::lock_guard lock(impl_->poolMu);
    if (impl_->idleReaders.size() < READERS) impl_->idleReaders.push_back(std::move(conn));
  };
  conn->exec("BEGIN");
  try {
    SqliteTx tx(*conn);
    fn(tx);
    conn->exec("COMMIT");
  } catch (...) {
    conn->exec("ROLLBACK");
    giveBack();
    throw;
  }
  giveBack();
}

void SqliteStore::write(const std::function<void(StoreTx&)>& fn) {
  std::lock_guard lock(impl_->writeMu);
  Conn& conn = *impl_->writer;
  conn.exec("BEGIN IMMEDIATE");
  try {
    SqliteTx tx(conn);
    fn(tx);
    conn.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(conn.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace dravona::server
