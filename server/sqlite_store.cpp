// SQLite implementation of the server store (see store.h for the contract).
#include "server/sqlite_store.h"

#include <mutex>
#include <stdexcept>

#include "core/replica/sqlite_statement.h"

namespace dravona::server {

// Names the JSON fields of a row whose string values are copied into the k1 and k2 columns, so
// lookups by them can use an index. For example, a sales row's nota goes to k1. An empty second
// name means the table has no second key. Tables not listed get default-constructed fields.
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

// Run on every open; IF NOT EXISTS makes repeat runs leave existing tables alone. Every synced
// record lives in the generic rows table keyed by (tenantId, tbl, id), with rev taken from the
// shop's tenants.lastRev counter. The k1/k2 indexes and openLayersByItem are partial, so they only
// hold rows that can match their queries.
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

// Maximum number of idle reader connections kept for reuse. More readers may be open at once, but
// any extra ones are closed when they are handed back.
constexpr int READERS = 4;

// A connection of the store: its prepared statements are kept for its life.
SqliteConnection openConnection(const std::string& path) {
  // Foreign key checks are off, so deleting a role or membership never cascades or fails because
  // other rows refer to it.
  SqliteConnection conn = SqliteConnection::open(path);
  conn.exec("PRAGMA foreign_keys = OFF");
  return conn;
}

// Parses without throwing. Invalid or empty text, such as an empty frozen column, becomes a null
// json instead of an exception.
json parseJson(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? json() : j;
}

// Returns only string values. An empty field name, a non-object row, a missing field or a
// non-string value such as {"nota": 17} all give nullopt, and the column is then stored as NULL,
// so that row cannot be found by this key.
std::optional<std::string> lookupValue(const json& row, const char* field) {
  if (!*field || !row.is_object()) return std::nullopt;
  auto it = row.find(field);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Runs the store's queries on a connection that read() or write() has already put inside a
// transaction. It borrows the connection and never commits on its own.
class SqliteTx final : public StoreTx {
 public:
  explicit SqliteTx(SqliteConnection& c) : c_(c) {}

  // Wraps fn in a savepoint inside the open transaction. If fn throws, only fn's changes are
  // undone and the exception is rethrown, while earlier work in the transaction stays. Nested
  // calls create nested savepoints of the same name, and SQLite rolls back to the most recent one.
  void atomically(const std::function<void()>& fn) override {
    c_.exec("SAVEPOINT step");
    try {
      fn();
    } catch (...) {
      c_.execQuietly("ROLLBACK TO step; RELEASE step");
      throw;
    }
    c_.exec("RELEASE step");
  }

  std::optional<UserRec> userById(const std::string& id) override { return userWhere("id", id); }
  std::optional<UserRec> userByEmail(const std::string& email) override {
    return userWhere("email", email);
  }
  // INSERT OR REPLACE swaps in the whole row by id. Under SQLite's REPLACE rule, a different user
  // row that holds the same email is deleted rather than the insert failing.
  void putUser(const UserRec& u) override {
    SqliteStatement(
        c_,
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

  // lastRev is not read here; lastRev() reads it.
  std::optional<TenantRec> tenant(const std::string& id) override {
    SqliteStatement s(
        c_,
        "SELECT id, name, frozen, replicaEpoch, nextSlot, demo, createdAt FROM tenants "
        "WHERE id = ?");
    s.bind(id);
    if (!s.step()) return std::nullopt;
    TenantRec t;
    t.id = s.text(0);
    t.name = s.text(1);
    t.frozen = parseJson(s.text(2));
    t.replicaEpoch = s.integer(3);
    t.nextSlot = s.integer(4);
    t.demo = s.integer(5) != 0;
    t.createdAt = s.text(6);
    return t;
  }
  // An upsert rather than REPLACE, so the shop's lastRev counter and createdAt survive an update.
  // REPLACE would delete the row and reset lastRev to its default of 0.
  void putTenant(const TenantRec& t) override {
    SqliteStatement(
        c_,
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

  // Returns the first match in rowid order; the primary key allows at most one match.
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
  // REPLACE deletes and re-inserts the row, which gives it a new rowid, so a changed membership
  // moves to the end of the rowid-ordered lists.
  void putMembership(const MembershipRec& m) override {
    SqliteStatement(c_,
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
    SqliteStatement(c_,
                    "INSERT OR REPLACE INTO roles (id, tenantId, name, policies) VALUES (?,?,?,?)")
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
  // The update leaves tenantId, slot and createdAt as first written. UNIQUE (tenantId, slot) makes
  // inserting a second device with a taken slot in the same shop fail.
  void putDevice(const DeviceRec& d) override {
    SqliteStatement(
        c_,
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
    SqliteStatement s(c_,
                      "SELECT tokenHash, kind, userId, email, expiresAtMs, used FROM mailTokens "
                      "WHERE tokenHash = ?");
    s.bind(tokenHash);
    if (!s.step()) return std::nullopt;
    // Column positions follow the SELECT list; the used column is non-zero for true.
    return MailTokenRec{s.text(0), s.text(1),    s.text(2),
                        s.text(3), s.integer(4), s.integer(5) != 0};
  }
  void putMailToken(const MailTokenRec& t) override {
    // The insert has no column list, so the bind order must match the column order of mailTokens
    // in SCHEMA.
    SqliteStatement(c_, "INSERT OR REPLACE INTO mailTokens VALUES (?,?,?,?,?,?)")
        .bind(t.tokenHash)
        .bind(t.kind)
        .bind(t.userId)
        .bind(t.email)
        .bind(t.expiresAtMs)
        .bind(static_cast<int64_t>(t.used))
        .run();
  }

  // Bumps the shop's counter and stores the row under the new value in the same transaction.
  // Revisions are shared by all tables of a shop: with lastRev at 41, the next write to any table
  // gets 42. Rewriting an existing id gives it a new rev, so rowTextsSince returns it again.
  int64_t putRow(const std::string& tenantId, const std::string& table, const std::string& id,
                 const json& row) override {
    SqliteStatement bump(c_,
                         "UPDATE tenants SET lastRev = lastRev + 1 WHERE id = ? RETURNING lastRev");
    bump.bind(tenantId);
    // An unknown shop yields no RETURNING row, so nothing was bumped and nothing is written.
    if (!bump.step()) throw std::runtime_error("putRow: unknown shop " + tenantId);
    int64_t rev = bump.integer(0);
    // The statement is finished with run() once its returned value has been read.
    bump.run();
    RowLookupFields f = rowLookupFields(table);
    auto k1 = lookupValue(row, f.key1);
    auto k2 = lookupValue(row, f.key2);
    SqliteStatement s(c_,
                      "INSERT OR REPLACE INTO rows (tenantId, tbl, id, rev, k1, k2, data) "
                      "VALUES (?,?,?,?,?,?,?)");
    s.bind(tenantId).bind(table).bind(id).bind(rev);
    // NULL keys keep the row out of the partial k1/k2 indexes.
    k1 ? s.bind(*k1) : s.bindNull();
    k2 ? s.bind(*k2) : s.bindNull();
    s.bind(row.dump()).run();
    return rev;
  }
  std::optional<StoredRow> row(const std::string& tenantId, const std::string& table,
                               const std::string& id) override {
    SqliteStatement s(c_, "SELECT rev, data FROM rows WHERE tenantId = ? AND tbl = ? AND id = ?");
    s.bind(tenantId).bind(table).bind(id);
    if (!s.step()) return std::nullopt;
    return StoredRow{s.integer(0), parseJson(s.text(1))};
  }
  // Pages through a table in rev order, limit rows at a time. The caller passes the last rev it
  // received as afterRev for the next page.
  std::vector<StoredRowText> rowTextsSince(const std::string& tenantId, const std::string& table,
                                           int64_t afterRev, int64_t limit,
                                           const std::vector<std::string>& fields,
                                           const std::vector<std::string>& nulled) override {
    // Field names come from the server's own code, never from a request.
    auto pathOf = [](const std::string& f) { return "'$." + f + "'"; };
    // Each field listed in nulled is set to JSON null in the returned text, while the stored data
    // stays unchanged.
    std::string text = "data";
    if (!nulled.empty()) {
      text = "json_set(data";
      for (const std::string& f : nulled) text += ", " + pathOf(f) + ", NULL";
      text += ")";
    }
    std::string sql = "SELECT rev, " + text;
    for (const std::string& f : fields) {
      const std::string path = pathOf(f);
      // Per requested field: a JSON string gives its text, while JSON null or a missing path gives
      // SQL NULL. Any other type gives an empty string. For example, {"name":"Kopi"} gives "Kopi",
      // {"name":5} gives "", and no name key gives nullopt.
      sql += ", CASE json_type(data, " + path + ") WHEN 'text' THEN json_extract(data, " + path +
             ") WHEN 'null' THEN NULL ELSE iif(json_type(data, " + path +
             ") IS NULL, NULL, '') END";
    }
    sql += " FROM rows WHERE tenantId = ? AND tbl = ? AND rev > ? ORDER BY rev LIMIT ?";
    SqliteStatement s(c_, sql);
    s.bind(tenantId).bind(table).bind(afterRev).bind(limit);
    std::vector<StoredRowText> out;
    while (s.step()) {
      StoredRowText r{s.integer(0), s.text(1), {}};
      for (size_t i = 0; i < fields.size(); ++i) {
        // Columns 0 and 1 hold rev and the row text, so field i is read from column i + 2.
        int col = static_cast<int>(i) + 2;
        r.fields.push_back(s.isNull(col) ? std::nullopt : std::optional(s.text(col)));
      }
      out.push_back(std::move(r));
    }
    return out;
  }
  // By key through the key's own index: left to itself the planner takes rowsByRev for the
  // ORDER BY and reads every row of the table (a push of a sale looks its nota up this way).
  std::vector<StoredRow> rowsByKey(const std::string& tenantId, const std::string& table,
                                   const std::string& key) override {
    // INDEXED BY makes SQLite reject the statement if rowsByK1 cannot be used, instead of silently
    // scanning. It also requires k1 to match exactly, so rows whose key was not a string are never
    // found here.
    SqliteStatement s(
        c_,
        "SELECT rev, data FROM rows INDEXED BY rowsByK1 WHERE tenantId = ? AND tbl = ? AND k1 = ? "
        "ORDER BY rev");
    s.bind(tenantId).bind(table).bind(key);
    return collectRows(s);
  }
  std::vector<StoredRow> rowsByKey2(const std::string& tenantId, const std::string& table,
                                    const std::string& key) override {
    // Same as rowsByKey, but on k2 and its partial index.
    SqliteStatement s(
        c_,
        "SELECT rev, data FROM rows INDEXED BY rowsByK2 WHERE tenantId = ? AND tbl = ? AND k2 = ? "
        "ORDER BY rev");
    s.bind(tenantId).bind(table).bind(key);
    return collectRows(s);
  }
  int64_t lastRev(const std::string& tenantId) override {
    SqliteStatement s(c_, "SELECT lastRev FROM tenants WHERE id = ?");
    s.bind(tenantId);
    // 0 both for an unknown shop and for a shop with no rows written yet.
    return s.step() ? s.integer(0) : 0;
  }

  std::optional<VerdictRec> verdict(const std::string& tenantId,
                                    const std::string& recordId) override {
    // deviceId and at are stored but not read back into the record.
    SqliteStatement s(c_,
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
    SqliteStatement(c_, "INSERT INTO verdicts VALUES (?,?,?,?,?,?,?,?)")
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

  // Only layers with a positive remainingMilli are returned, oldest occurredAt first, with layerId
  // breaking ties. This matches the column order of the openLayersByItem partial index.
  std::vector<LayerRec> openLayers(const std::string& tenantId,
                                   const std::string& itemId) override {
    SqliteStatement s(
        c_,
        "SELECT layerId, itemId, remainingMilli, unitCost, rootId, occurredAt FROM layers "
        "WHERE tenantId = ? AND itemId = ? AND remainingMilli > 0 "
        "ORDER BY occurredAt, layerId");
    s.bind(tenantId).bind(itemId);
    std::vector<LayerRec> out;
    while (s.step()) out.push_back(layerFrom(s));
    return out;
  }
  void putLayer(const std::string& tenantId, const LayerRec& l) override {
    // The insert has no column list, so the bind order must match the layers columns. bindOptional
    // writes NULL when the layer has no unitCost.
    SqliteStatement(c_, "INSERT OR REPLACE INTO layers VALUES (?,?,?,?,?,?,?)")
        .bind(tenantId)
        .bind(l.layerId)
        .bind(l.itemId)
        .bind(l.remainingMilli)
        .bindOptional(l.unitCost)
        .bind(l.rootId)
        .bind(l.occurredAt)
        .run();
  }
  // Unlike openLayers, this returns a layer even when its remainingMilli has reached zero.
  std::optional<LayerRec> layer(const std::string& tenantId, const std::string& layerId) override {
    SqliteStatement s(
        c_,
        "SELECT layerId, itemId, remainingMilli, unitCost, rootId, occurredAt FROM layers "
        "WHERE tenantId = ? AND layerId = ?");
    s.bind(tenantId).bind(layerId);
    if (!s.step()) return std::nullopt;
    return layerFrom(s);
  }

  std::optional<std::string> setting(const std::string& key) override {
    SqliteStatement s(c_, "SELECT value FROM settings WHERE key = ?");
    s.bind(key);
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }
  void putSetting(const std::string& key, const std::string& value) override {
    // The insert has no column list; the binds follow the (key, value) column order.
    SqliteStatement(c_, "INSERT OR REPLACE INTO settings VALUES (?,?)").bind(key).bind(value).run();
  }

  void addTelemetry(const std::string& tenantId, const std::string& deviceId, const json& body,
                    const std::string& at) override {
    // seq is AUTOINCREMENT, so telemetry rows keep their arrival order.
    SqliteStatement(c_, "INSERT INTO telemetry (tenantId, deviceId, body, at) VALUES (?,?,?,?)")
        .bind(tenantId)
        .bind(deviceId)
        .bind(body.dump())
        .bind(at)
        .run();
  }
  int64_t telemetryCount() override {
    SqliteStatement s(c_, "SELECT COUNT(*) FROM telemetry");
    return s.step() ? s.integer(0) : 0;
  }

  void removeMembership(const std::string& tenantId, const std::string& userId) override {
    SqliteStatement(c_, "DELETE FROM memberships WHERE tenantId = ? AND userId = ?")
        .bind(tenantId)
        .bind(userId)
        .run();
  }
  // With foreign keys off, memberships that still name this role are left as they are.
  void removeRole(const std::string& id) override {
    SqliteStatement(c_, "DELETE FROM roles WHERE id = ?").bind(id).run();
  }

 private:
  // column is spliced into the SQL text, and the callers pass only the literals "id" and "email".
  std::optional<UserRec> userWhere(const char* column, const std::string& value) {
    SqliteStatement s(
        c_, std::string("SELECT id, email, name, passwordHash, emailVerifiedAt, createdAt, "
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
    u.sessionsRevokedAtMs = s.integer(8);
    return u;
  }

  // Binds args in order to the ? marks in where. Rowid order is insertion order, except that a
  // replaced membership counts as newly inserted.
  std::vector<MembershipRec> memberships(const char* where, const std::vector<std::string>& args) {
    SqliteStatement s(
        c_, std::string("SELECT tenantId, userId, roleId, active FROM memberships WHERE ") + where +
                " ORDER BY rowid");
    for (const auto& a : args) s.bind(a);
    std::vector<MembershipRec> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.integer(3) != 0});
    return out;
  }

  // There is no ORDER BY here, so rolesOfTenant returns roles in whatever order SQLite reads them.
  std::vector<RoleRec> roles(const char* where, const std::string& arg) {
    SqliteStatement s(c_,
                      std::string("SELECT id, tenantId, name, policies FROM roles WHERE ") + where);
    s.bind(arg);
    std::vector<RoleRec> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), parseJson(s.text(3))});
    return out;
  }

  std::vector<DeviceRec> devices(const char* where, const std::string& arg) {
    SqliteStatement s(c_,
                      std::string("SELECT id, tenantId, userId, name, secretHash, slot, createdAt, "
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
      d.slot = s.integer(5);
      d.createdAt = s.text(6);
      d.lastSeenAt = s.text(7);
      d.lastSyncedAt = s.text(8);
      d.revokedAt = s.text(9);
      d.pendingCount = s.integer(10);
      out.push_back(std::move(d));
    }
    return out;
  }

  static std::vector<StoredRow> collectRows(SqliteStatement& s) {
    std::vector<StoredRow> out;
    while (s.step()) out.push_back({s.integer(0), parseJson(s.text(1))});
    return out;
  }

  // A NULL unitCost leaves the optional empty, as putLayer stored it.
  static LayerRec layerFrom(SqliteStatement& s) {
    LayerRec l;
    l.layerId = s.text(0);
    l.itemId = s.text(1);
    l.remainingMilli = s.integer(2);
    if (!s.isNull(3)) l.unitCost = s.integer(3);
    l.rootId = s.text(4);
    l.occurredAt = s.text(5);
    return l;
  }

  SqliteConnection& c_;
};

}  // namespace

// A single writer connection serialized by writeMu, and a pool of idle reader connections guarded
// by poolMu. Both open the same file path.
struct SqliteStore::Impl {
  std::string path;
  std::mutex writeMu;
  std::unique_ptr<SqliteConnection> writer;
  std::mutex poolMu;
  std::vector<std::unique_ptr<SqliteConnection>> idleReaders;
};

SqliteStore::SqliteStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteStore::~SqliteStore() = default;

std::unique_ptr<SqliteStore> SqliteStore::open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  // The writer connection is created first and also runs the schema, so tables exist before any
  // reader opens the file.
  impl->writer = std::make_unique<SqliteConnection>(openConnection(path));
  // What the server acknowledges (a push verdict, a new device) must survive a power cut.
  impl->writer->exec("PRAGMA synchronous=FULL");
  impl->writer->exec(SCHEMA);
  return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(impl)));
}

// Takes an idle reader or opens a new one, then runs fn inside one transaction on it. The
// connection is handed back whether fn succeeds or throws.
void SqliteStore::read(const std::function<void(StoreTx&)>& fn) {
  std::unique_ptr<SqliteConnection> conn;
  {
    std::lock_guard lock(impl_->poolMu);
    if (!impl_->idleReaders.empty()) {
      conn = std::move(impl_->idleReaders.back());
      impl_->idleReaders.pop_back();
    }
  }
  if (!conn) conn = std::make_unique<SqliteConnection>(openConnection(impl_->path));
  auto giveBack = [&] {
    std::lock_guard lock(impl_->poolMu);
    // When READERS connections are already idle, conn is not kept and is closed when it goes out
    // of scope at the end of read().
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
  // writeMu lets only one write run at a time within this process.
  std::lock_guard lock(impl_->writeMu);
  SqliteConnection& conn = *impl_->writer;
  // IMMEDIATE takes SQLite's write lock at BEGIN, so a lock conflict with another process fails
  // here rather than partway through fn.
  conn.exec("BEGIN IMMEDIATE");
  try {
    SqliteTx tx(conn);
    fn(tx);
    conn.exec("COMMIT");
  } catch (...) {
    // The rollback is quiet, so any error it raises does not replace the exception from fn that is
    // rethrown.
    conn.execQuietly("ROLLBACK");
    throw;
  }
}

}  // namespace dravona::server
