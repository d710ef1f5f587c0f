// PostgreSQL implementation of the server store (see pg_store.h and store.h).
#include "server/pg_store.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace dravona::server {

namespace {

// Keys of the transaction-scoped advisory locks the store takes.
constexpr int64_t WRITE_LOCK = 0x44524157'00000001;
// A key separate from WRITE_LOCK, so a schema upgrade and serialized writes take different locks;
// it is taken only inside upgradeSchema's transaction and released at its COMMIT or ROLLBACK.
constexpr int64_t SCHEMA_LOCK = 0x44524157'00000002;

// Text columns compare byte-wise whatever the database's locale is, as on SQLite: layers are
// taken in (occurredAt, layerId) order and that order must not depend on the server's setup.
#define TXT "TEXT COLLATE \"C\""

// Each entry upgrades the schema by one version; a database records the last one applied.
const char* const MIGRATIONS[] = {
    "CREATE TABLE settings (key " TXT " PRIMARY KEY, value " TXT
    " NOT NULL);"
    "CREATE TABLE users (id " TXT " PRIMARY KEY, email " TXT " NOT NULL UNIQUE, name " TXT
    " NOT NULL, passwordHash " TXT " NOT NULL, emailVerifiedAt " TXT " NOT NULL, createdAt " TXT
    " NOT NULL, lastTenantId " TXT " NOT NULL, tourSeenAt " TXT
    " NOT NULL, sessionsRevokedAtMs BIGINT NOT NULL);"
    "CREATE TABLE tenants (id " TXT " PRIMARY KEY, name " TXT " NOT NULL, frozen " TXT
    " NOT NULL, replicaEpoch BIGINT NOT NULL, nextSlot BIGINT NOT NULL, demo INTEGER NOT NULL,"
    " createdAt " TXT
    " NOT NULL, lastRev BIGINT NOT NULL DEFAULT 0);"
    "CREATE TABLE memberships (tenantId " TXT " NOT NULL, userId " TXT " NOT NULL, roleId " TXT
    " NOT NULL, active INTEGER NOT NULL, seq BIGSERIAL, PRIMARY KEY (tenantId, userId));"
    "CREATE INDEX membershipsByUser ON memberships (userId);"
    "CREATE TABLE roles (id " TXT " PRIMARY KEY, tenantId " TXT " NOT NULL, name " TXT
    " NOT NULL, policies " TXT
    " NOT NULL, seq BIGSERIAL);"
    "CREATE INDEX rolesByTenant ON roles (tenantId);"
    "CREATE TABLE devices (id " TXT " PRIMARY KEY, tenantId " TXT " NOT NULL, userId " TXT
    " NOT NULL, name " TXT " NOT NULL, secretHash " TXT
    " NOT NULL, slot BIGINT NOT NULL, createdAt " TXT " NOT NULL, lastSeenAt " TXT
    " NOT NULL, lastSyncedAt " TXT " NOT NULL, revokedAt " TXT
    " NOT NULL, pendingCount BIGINT NOT NULL, UNIQUE (tenantId, slot));"
    "CREATE TABLE mailTokens (tokenHash " TXT " PRIMARY KEY, kind " TXT " NOT NULL, userId " TXT
    " NOT NULL, email " TXT
    " NOT NULL, expiresAtMs BIGINT NOT NULL, used INTEGER NOT NULL);"
    "CREATE TABLE rows (tenantId " TXT " NOT NULL, tbl " TXT " NOT NULL, id " TXT
    " NOT NULL, rev BIGINT NOT NULL, k1 " TXT ", k2 " TXT ", data " TXT
    " NOT NULL, PRIMARY KEY (tenantId, tbl, id));"
    "CREATE INDEX rowsByRev ON rows (tenantId, tbl, rev);"
    "CREATE INDEX rowsByK1 ON rows (tenantId, tbl, k1) WHERE k1 IS NOT NULL;"
    "CREATE INDEX rowsByK2 ON rows (tenantId, tbl, k2) WHERE k2 IS NOT NULL;"
    "CREATE TABLE verdicts (tenantId " TXT " NOT NULL, recordId " TXT " NOT NULL, kind " TXT
    " NOT NULL, status " TXT " NOT NULL, reason " TXT " NOT NULL, message " TXT
    " NOT NULL, deviceId " TXT " NOT NULL, at " TXT
    " NOT NULL, PRIMARY KEY (tenantId, recordId));"
    "CREATE TABLE layers (tenantId " TXT " NOT NULL, layerId " TXT " NOT NULL, itemId " TXT
    " NOT NULL, remainingMilli BIGINT NOT NULL, unitCost BIGINT, rootId " TXT
    " NOT NULL, occurredAt " TXT
    " NOT NULL, PRIMARY KEY (tenantId, layerId));"
    "CREATE INDEX openLayersByItem ON layers (tenantId, itemId, occurredAt, layerId)"
    " WHERE remainingMilli > 0;"
    "CREATE TABLE telemetry (seq BIGSERIAL PRIMARY KEY, tenantId " TXT " NOT NULL, deviceId " TXT
    " NOT NULL, body " TXT " NOT NULL, at " TXT " NOT NULL);",
};
#undef TXT

using Param = std::optional<std::string>;
using Params = std::vector<Param>;

// Every parameter goes to PostgreSQL as text, so integers are sent as their decimal digits and the
// server converts them to the column's type.
Param num(int64_t v) { return std::to_string(v); }
// Flags live in INTEGER columns as "1" or "0"; the readers turn them back with `integer(...) !=
// 0`.
Param flag(bool v) { return v ? "1" : "0"; }

// Owns one PGresult and frees it with PQclear when the last owner goes away; the reads below
// address it by row and column index in the order of the SELECT's column list.
class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r, PQclear) {}
  int rows() const { return PQntuples(r_.get()); }
  bool isNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
  int64_t integer(int row, int col) const {
    // A NULL column reads as 0 rather than throwing, so callers that need to tell NULL from 0
    // (unitCost in layerFrom) check isNull first.
    return isNull(row, col) ? 0 : std::stoll(PQgetvalue(r_.get(), row, col));
  }
  std::string commandTag() const { return PQcmdStatus(r_.get()); }

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> r_;
};

// One connection with the statements it has prepared, by their SQL text.
class PgConnection {
 public:
  // If the connection fails the constructor throws, and the already-built c_ still runs PQfinish
  // on the failed handle.
  explicit PgConnection(const std::string& url) : c_(PQconnectdb(url.c_str()), PQfinish) {
    if (PQstatus(c_.get()) != CONNECTION_OK) {
      // The message names host and database, never the password.
      throw std::runtime_error("Tidak dapat terhubung ke PostgreSQL: " +
                               std::string(PQerrorMessage(c_.get())));
    }
    // Keeps NOTICE messages, such as the one CREATE TABLE IF NOT EXISTS gives for an existing
    // table, from being sent to the client.
    exec("SET client_min_messages = warning");
  }

  // Reports a connection that broke during an earlier query as well, which is how Lease decides to
  // replace it.
  bool healthy() const { return PQstatus(c_.get()) == CONNECTION_OK; }

  // Statements without parameters, several at once allowed.
  PgResult exec(const std::string& sql) { return check(PQexec(c_.get(), sql.c_str())); }

  // Errors are swallowed on purpose: it runs only on failure paths, where throwing again would
  // replace the exception being rethrown.
  void execQuietly(const std::string& sql) { PQclear(PQexec(c_.get(), sql.c_str())); }

  // Each distinct SQL text is prepared once per connection and reused, since prepared statements
  // belong to the connection they were made on.
  PgResult run(const std::string& sql, const Params& params) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      // Names grow with the map, which never shrinks, so they stay unique on this connection: the
      // third distinct statement becomes "q2".
      std::string name = "q" + std::to_string(prepared_.size());
      // No parameter types are given, so the server infers each $n from its use, e.g. a text "42"
      // compared with the BIGINT rev column.
      check(PQprepare(c_.get(), name.c_str(), sql.c_str(), 0, nullptr));
      it = prepared_.emplace(sql, std::move(name)).first;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    // An empty Param becomes a null pointer, which libpq sends as SQL NULL; this is how absent k1,
    // k2 and unitCost values are stored.
    for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
    // The trailing 0 asks for text results, which PgResult reads with PQgetvalue.
    return check(PQexecPrepared(c_.get(), it->second.c_str(), static_cast<int>(values.size()),
                                values.data(), nullptr, nullptr, 0));
  }

 private:
  // Wraps the result first so it is freed even when this throws. A null result (out of memory or a
  // lost connection) is reported from the connection's own error message.
  PgResult check(PGresult* raw) {
    PgResult r(raw);
    ExecStatusType st = PQresultStatus(raw);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const char* msg = raw ? PQresultErrorMessage(raw) : PQerrorMessage(c_.get());
      throw std::runtime_error(std::string("PostgreSQL: ") + msg);
    }
    return r;
  }

  // Closed with PQfinish when the connection object is destroyed.
  std::unique_ptr<PGconn, void (*)(PGconn*)> c_;
  // SQL text to the prepared statement name made for it on this connection.
  std::unordered_map<std::string, std::string> prepared_;
};

// Parses without throwing; unreadable text becomes a JSON null, which callers get instead of an
// exception.
json parseJson(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? json() : j;
}

// Gives NULL for the k1/k2 column when the table has no such key (empty field name), when the row
// is not an object, or when the field is absent or not a text; such rows cannot be found by
// rowsByKey or rowsByKey2.
std::optional<std::string> lookupValue(const json& row, const char* field) {
  if (!*field || !row.is_object()) return std::nullopt;
  auto it = row.find(field);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The top-level fields of a pull row: absent or null is nullopt, a text its value, any other
// value empty text. The `nulled` fields read as null in the text.
void fillRowText(StoredRowText& r, const std::vector<std::string>& fields,
                 const std::vector<std::string>& nulled) {
  // Nothing asked for: the stored text is passed through untouched and `fields` stays empty.
  if (fields.empty() && nulled.empty()) return;
  json j = parseJson(r.text);
  // A stored text that is not an object yields one nullopt per requested field and is returned
  // unchanged, without the nulled fields applied.
  if (!j.is_object()) {
    r.fields.assign(fields.size(), std::nullopt);
    return;
  }
  for (const std::string& f : fields) {
    auto it = j.find(f);
    if (it == j.end() || it->is_null()) {
      r.fields.emplace_back(std::nullopt);
    } else {
      // For {"name":"Kopi","qty":3} and fields [name, qty, note] this gives "Kopi", empty text and
      // nullopt.
      r.fields.emplace_back(it->is_string() ? it->get<std::string>() : std::string());
    }
  }
  if (nulled.empty()) return;
  // Nulled fields are set to null even when they were absent. The text is then re-serialized from
  // the parsed object, so its bytes can differ from the stored data in other fields too.
  for (const std::string& f : nulled) j[f] = nullptr;
  r.text = j.dump();
}

// The SELECT lists below each end in WHERE so a condition can be appended; the readers depend on
// this column order by index.
const char* USER_COLUMNS =
    "SELECT id, email, name, passwordHash, emailVerifiedAt, createdAt, lastTenantId, "
    "tourSeenAt, sessionsRevokedAtMs FROM users WHERE ";
const char* DEVICE_COLUMNS =
    "SELECT id, tenantId, userId, name, secretHash, slot, createdAt, lastSeenAt, lastSyncedAt, "
    "revokedAt, pendingCount FROM devices WHERE ";
const char* LAYER_COLUMNS =
    "SELECT layerId, itemId, remainingMilli, unitCost, rootId, occurredAt FROM layers WHERE ";

// The store's operations inside one open transaction on a leased connection it does not own;
// transact creates it after BEGIN and it is used only until COMMIT or ROLLBACK.
class PgTx final : public StoreTx {
 public:
  explicit PgTx(PgConnection& c) : c_(c) {}

  // Runs fn as one step that can fail on its own: an exception undoes only fn's statements and
  // leaves the outer transaction usable. Nested calls each push a savepoint named step, and
  // PostgreSQL resolves the name to the newest one.
  void atomically(const std::function<void()>& fn) override {
    c_.exec("SAVEPOINT step");
    try {
      fn();
    } catch (...) {
      // Releasing after the rollback drops the savepoint so the names do not pile up; execQuietly
      // keeps a failure here from hiding fn's exception.
      c_.execQuietly("ROLLBACK TO SAVEPOINT step; RELEASE SAVEPOINT step");
      throw;
    }
    c_.exec("RELEASE SAVEPOINT step");
  }

  std::optional<UserRec> userById(const std::string& id) override { return userWhere("id", id); }
  std::optional<UserRec> userByEmail(const std::string& email) override {
    return userWhere("email", email);
  }
  // An upsert that replaces every column except id.
  void putUser(const UserRec& u) override {
    c_.run(
        "INSERT INTO users (id, email, name, passwordHash, emailVerifiedAt, createdAt, "
        "lastTenantId, tourSeenAt, sessionsRevokedAtMs) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) "
        "ON CONFLICT (id) DO UPDATE SET email = excluded.email, name = excluded.name, "
        "passwordHash = excluded.passwordHash, emailVerifiedAt = excluded.emailVerifiedAt, "
        "createdAt = excluded.createdAt, lastTenantId = excluded.lastTenantId, "
        "tourSeenAt = excluded.tourSeenAt, sessionsRevokedAtMs = excluded.sessionsRevokedAtMs",
        {u.id, u.email, u.name, u.passwordHash, u.emailVerifiedAt, u.createdAt, u.lastTenantId,
         u.tourSeenAt, num(u.sessionsRevokedAtMs)});
  }

  // lastRev is not read here and putTenant does not write it, so saving a tenant never resets its
  // revision counter.
  std::optional<TenantRec> tenant(const std::string& id) override {
    PgResult r = c_.run(
        "SELECT id, name, frozen, replicaEpoch, nextSlot, demo, createdAt FROM tenants "
        "WHERE id = $1",
        {id});
    if (r.rows() == 0) return std::nullopt;
    TenantRec t;
    t.id = r.text(0, 0);
    t.name = r.text(0, 1);
    // frozen is kept as JSON text; text that does not parse reads back as null.
    t.frozen = parseJson(r.text(0, 2));
    t.replicaEpoch = r.integer(0, 3);
    t.nextSlot = r.integer(0, 4);
    t.demo = r.integer(0, 5) != 0;
    t.createdAt = r.text(0, 6);
    return t;
  }
  void putTenant(const TenantRec& t) override {
    c_.run(
        "INSERT INTO tenants (id, name, frozen, replicaEpoch, nextSlot, demo, createdAt) "
        "VALUES ($1,$2,$3,$4,$5,$6,$7) ON CONFLICT (id) DO UPDATE SET name = excluded.name, "
        "frozen = excluded.frozen, replicaEpoch = excluded.replicaEpoch, "
        "nextSlot = excluded.nextSlot, demo = excluded.demo",
        {t.id, t.name, t.frozen.dump(), num(t.replicaEpoch), num(t.nextSlot), flag(t.demo),
         t.createdAt});
  }

  // tenantId and userId form the primary key, so the list has at most one entry.
  std::optional<MembershipRec> membership(const std::string& tenantId,
                                          const std::string& userId) override {
    auto list = memberships("tenantId = $1 AND userId = $2", {tenantId, userId});
    if (list.empty()) return std::nullopt;
    return list.front();
  }
  std::vector<MembershipRec> membershipsOfUser(const std::string& userId) override {
    return memberships("userId = $1", {userId});
  }
  std::vector<MembershipRec> membershipsOfTenant(const std::string& tenantId) override {
    return memberships("tenantId = $1", {tenantId});
  }
  // A rewritten membership moves to the end of the listing order, as a replaced row does on
  // SQLite.
  void putMembership(const MembershipRec& m) override {
    // seq = DEFAULT draws a new sequence value, which is what moves the rewritten row to the end
    // of ORDER BY seq.
    c_.run(
        "INSERT INTO memberships (tenantId, userId, roleId, active) VALUES ($1,$2,$3,$4) "
        "ON CONFLICT (tenantId, userId) DO UPDATE SET roleId = excluded.roleId, "
        "active = excluded.active, seq = DEFAULT",
        {m.tenantId, m.userId, m.roleId, flag(m.active)});
  }

  std::optional<RoleRec> role(const std::string& id) override {
    auto list = roles("id = $1", id);
    if (list.empty()) return std::nullopt;
    return list.front();
  }
  std::vector<RoleRec> rolesOfTenant(const std::string& tenantId) override {
    return roles("tenantId = $1", tenantId);
  }
  // As with memberships, a rewritten role gets a new seq and moves to the end of rolesOfTenant's
  // order.
  void putRole(const RoleRec& r) override {
    c_.run(
        "INSERT INTO roles (id, tenantId, name, policies) VALUES ($1,$2,$3,$4) "
        "ON CONFLICT (id) DO UPDATE SET tenantId = excluded.tenantId, name = excluded.name, "
        "policies = excluded.policies, seq = DEFAULT",
        {r.id, r.tenantId, r.name, r.policies.dump()});
  }

  std::optional<DeviceRec> device(const std::string& id) override {
    auto list = devices("id = $1", id);
    if (list.empty()) return std::nullopt;
    return list.front();
  }
  std::vector<DeviceRec> devicesOfTenant(const std::string& tenantId) override {
    return devices("tenantId = $1", tenantId);
  }
  // On conflict tenantId, slot and createdAt keep their stored values, so a device never changes
  // shop or slot and UNIQUE (tenantId, slot) cannot be hit by an update.
  void putDevice(const DeviceRec& d) override {
    c_.run(
        "INSERT INTO devices (id, tenantId, userId, name, secretHash, slot, createdAt, "
        "lastSeenAt, lastSyncedAt, revokedAt, pendingCount) "
        "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11) "
        "ON CONFLICT (id) DO UPDATE SET userId = excluded.userId, name = excluded.name, "
        "secretHash = excluded.secretHash, lastSeenAt = excluded.lastSeenAt, "
        "lastSyncedAt = excluded.lastSyncedAt, revokedAt = excluded.revokedAt, "
        "pendingCount = excluded.pendingCount",
        {d.id, d.tenantId, d.userId, d.name, d.secretHash, num(d.slot), d.createdAt, d.lastSeenAt,
         d.lastSyncedAt, d.revokedAt, num(d.pendingCount)});
  }

  std::optional<MailTokenRec> mailToken(const std::string& tokenHash) override {
    PgResult r = c_.run(
        "SELECT tokenHash, kind, userId, email, expiresAtMs, used FROM mailTokens "
        "WHERE tokenHash = $1",
        {tokenHash});
    if (r.rows() == 0) return std::nullopt;
    return MailTokenRec{r.text(0, 0), r.text(0, 1),    r.text(0, 2),
                        r.text(0, 3), r.integer(0, 4), r.integer(0, 5) != 0};
  }
  void putMailToken(const MailTokenRec& t) override {
    // Without a column list the values follow the table's column order: tokenHash, kind, userId,
    // email, expiresAtMs, used.
    c_.run(
        "INSERT INTO mailTokens VALUES ($1,$2,$3,$4,$5,$6) ON CONFLICT (tokenHash) DO UPDATE "
        "SET kind = excluded.kind, userId = excluded.userId, email = excluded.email, "
        "expiresAtMs = excluded.expiresAtMs, used = excluded.used",
        {t.tokenHash, t.kind, t.userId, t.email, num(t.expiresAtMs), flag(t.used)});
  }

  // The shop's row stays locked until commit: see pg_store.h for why revisions need that.
  int64_t putRow(const std::string& tenantId, const std::string& table, const std::string& id,
                 const json& row) override {
    // Increments the shop's counter and locks its tenants row until the transaction ends, so
    // another putRow for the same shop waits; e.g. lastRev 41 becomes 42 and this row is stored
    // with rev 42.
    PgResult bump = c_.run(
        "UPDATE tenants SET lastRev = lastRev + 1 WHERE id = $1 RETURNING lastRev", {tenantId});
    // No tenants row means no RETURNING row; the throw makes transact roll back, so no revision is
    // spent.
    if (bump.rows() == 0) throw std::runtime_error("putRow: unknown shop " + tenantId);
    int64_t rev = bump.integer(0, 0);
    // The table decides which top-level fields of the row are copied into k1 and k2 for key
    // lookups.
    RowLookupFields f = rowLookupFields(table);
    c_.run(
        "INSERT INTO rows (tenantId, tbl, id, rev, k1, k2, data) VALUES ($1,$2,$3,$4,$5,$6,$7) "
        "ON CONFLICT (tenantId, tbl, id) DO UPDATE SET rev = excluded.rev, k1 = excluded.k1, "
        "k2 = excluded.k2, data = excluded.data",
        {tenantId, table, id, num(rev), lookupValue(row, f.key1), lookupValue(row, f.key2),
         row.dump()});
    return rev;
  }
  std::optional<StoredRow> row(const std::string& tenantId, const std::string& table,
                               const std::string& id) override {
    PgResult r = c_.run("SELECT rev, data FROM rows WHERE tenantId = $1 AND tbl = $2 AND id = $3",
                        {tenantId, table, id});
    if (r.rows() == 0) return std::nullopt;
    // Stored data that fails to parse is returned as a JSON null.
    return StoredRow{r.integer(0, 0), parseJson(r.text(0, 1))};
  }
  std::vector<StoredRowText> rowTextsSince(const std::string& tenantId, const std::string& table,
                                           int64_t afterRev, int64_t limit,
                                           const std::vector<std::string>& fields,
                                           const std::vector<std::string>& nulled) override {
    // Rows strictly after afterRev, oldest first: with afterRev 10 and limit 100 it returns up to
    // 100 rows from rev 11 on, and the last rev returned is the next afterRev.
    PgResult r = c_.run(
        "SELECT rev, data FROM rows WHERE tenantId = $1 AND tbl = $2 AND rev > $3 "
        "ORDER BY rev LIMIT $4",
        {tenantId, table, num(afterRev), num(limit)});
    std::vector<StoredRowText> out;
    out.reserve(r.rows());
    for (int i = 0; i < r.rows(); ++i) {
      StoredRowText row{r.integer(i, 0), r.text(i, 1), {}};
      fillRowText(row, fields, nulled);
      out.push_back(std::move(row));
    }
    return out;
  }
  std::vector<StoredRow> rowsByKey(const std::string& tenantId, const std::string& table,
                                   const std::string& key) override {
    // Rows whose k1 equals key, in revision order; rowsByKey2 does the same on k2.
    return collectRows(
        c_.run("SELECT rev, data FROM rows WHERE tenantId = $1 AND tbl = $2 AND k1 = $3 "
               "ORDER BY rev",
               {tenantId, table, key}));
  }
  std::vector<StoredRow> rowsByKey2(const std::string& tenantId, const std::string& table,
                                    const std::string& key) override {
    return collectRows(
        c_.run("SELECT rev, data FROM rows WHERE tenantId = $1 AND tbl = $2 AND k2 = $3 "
               "ORDER BY rev",
               {tenantId, table, key}));
  }
  int64_t lastRev(const std::string& tenantId) override {
    PgResult r = c_.run("SELECT lastRev FROM tenants WHERE id = $1", {tenantId});
    // An unknown shop reads as revision 0.
    return r.rows() ? r.integer(0, 0) : 0;
  }

  std::optional<VerdictRec> verdict(const std::string& tenantId,
                                    const std::string& recordId) override {
    PgResult r = c_.run(
        "SELECT recordId, kind, status, reason, message FROM verdicts "
        "WHERE tenantId = $1 AND recordId = $2",
        {tenantId, recordId});
    if (r.rows() == 0) return std::nullopt;
    return VerdictRec{r.text(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3), r.text(0, 4)};
  }
  void putVerdict(const std::string& tenantId, const std::string& deviceId, const VerdictRec& v,
                  const std::string& at) override {
    // A plain INSERT: a second verdict for a record is a programming error and fails loudly.
    c_.run("INSERT INTO verdicts VALUES ($1,$2,$3,$4,$5,$6,$7,$8)",
           {tenantId, v.recordId, v.kind, v.status, v.reason, v.message, deviceId, at});
  }

  std::vector<LayerRec> openLayers(const std::string& tenantId,
                                   const std::string& itemId) override {
    // The filter and order match the openLayersByItem partial index; layers with remainingMilli 0
    // are not returned.
    PgResult r = c_.run(std::string(LAYER_COLUMNS) +
                            "tenantId = $1 AND itemId = $2 AND remainingMilli > 0 "
                            "ORDER BY occurredAt, layerId",
                        {tenantId, itemId});
    std::vector<LayerRec> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(layerFrom(r, i));
    return out;
  }
  void putLayer(const std::string& tenantId, const LayerRec& l) override {
    c_.run(
        "INSERT INTO layers VALUES ($1,$2,$3,$4,$5,$6,$7) ON CONFLICT (tenantId, layerId) DO "
        "UPDATE SET itemId = excluded.itemId, remainingMilli = excluded.remainingMilli, "
        "unitCost = excluded.unitCost, rootId = excluded.rootId, occurredAt = excluded.occurredAt",
        {tenantId, l.layerId, l.itemId, num(l.remainingMilli),
         l.unitCost ? num(*l.unitCost) : std::nullopt, l.rootId, l.occurredAt});
  }
  std::optional<LayerRec> layer(const std::string& tenantId, const std::string& layerId) override {
    PgResult r =
        c_.run(std::string(LAYER_COLUMNS) + "tenantId = $1 AND layerId = $2", {tenantId, layerId});
    if (r.rows() == 0) return std::nullopt;
    return layerFrom(r, 0);
  }

  std::optional<std::string> setting(const std::string& key) override {
    PgResult r = c_.run("SELECT value FROM settings WHERE key = $1", {key});
    if (r.rows() == 0) return std::nullopt;
    return r.text(0, 0);
  }
  void putSetting(const std::string& key, const std::string& value) override {
    c_.run(
        "INSERT INTO settings VALUES ($1,$2) ON CONFLICT (key) DO UPDATE SET value = "
        "excluded.value",
        {key, value});
  }

  void addTelemetry(const std::string& tenantId, const std::string& deviceId, const json& body,
                    const std::string& at) override {
    c_.run("INSERT INTO telemetry (tenantId, deviceId, body, at) VALUES ($1,$2,$3,$4)",
           {tenantId, deviceId, body.dump(), at});
  }
  int64_t telemetryCount() override {
    // Counts the telemetry of all shops, not of one.
    PgResult r = c_.run("SELECT COUNT(*) FROM telemetry", {});
    return r.integer(0, 0);
  }

  void removeMembership(const std::string& tenantId, const std::string& userId) override {
    c_.run("DELETE FROM memberships WHERE tenantId = $1 AND userId = $2", {tenantId, userId});
  }
  void removeRole(const std::string& id) override {
    c_.run("DELETE FROM roles WHERE id = $1", {id});
  }

 private:
  // column comes only from userById ("id") and userByEmail ("email"); each gives its own SQL text
  // and so its own prepared statement.
  std::optional<UserRec> userWhere(const char* column, const std::string& value) {
    PgResult r = c_.run(std::string(USER_COLUMNS) + column + " = $1", {value});
    if (r.rows() == 0) return std::nullopt;
    UserRec u;
    u.id = r.text(0, 0);
    u.email = r.text(0, 1);
    u.name = r.text(0, 2);
    u.passwordHash = r.text(0, 3);
    u.emailVerifiedAt = r.text(0, 4);
    u.createdAt = r.text(0, 5);
    u.lastTenantId = r.text(0, 6);
    u.tourSeenAt = r.text(0, 7);
    u.sessionsRevokedAtMs = r.integer(0, 8);
    return u;
  }

  // ORDER BY seq lists memberships by when they were last written, since putMembership renews seq
  // on every rewrite.
  std::vector<MembershipRec> memberships(const char* where, const Params& args) {
    PgResult r =
        c_.run(std::string("SELECT tenantId, userId, roleId, active FROM memberships WHERE ") +
                   where + " ORDER BY seq",
               args);
    std::vector<MembershipRec> out;
    for (int i = 0; i < r.rows(); ++i) {
      out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.integer(i, 3) != 0});
    }
    return out;
  }

  std::vector<RoleRec> roles(const char* where, const std::string& arg) {
    PgResult r = c_.run(std::string("SELECT id, tenantId, name, policies FROM roles WHERE ") +
                            where + " ORDER BY seq",
                        {arg});
    std::vector<RoleRec> out;
    for (int i = 0; i < r.rows(); ++i) {
      out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), parseJson(r.text(i, 3))});
    }
    return out;
  }

  std::vector<DeviceRec> devices(const char* where, const std::string& arg) {
    // Devices are listed by slot, not by creation time.
    PgResult r = c_.run(std::string(DEVICE_COLUMNS) + where + " ORDER BY slot", {arg});
    std::vector<DeviceRec> out;
    for (int i = 0; i < r.rows(); ++i) {
      DeviceRec d;
      d.id = r.text(i, 0);
      d.tenantId = r.text(i, 1);
      d.userId = r.text(i, 2);
      d.name = r.text(i, 3);
      d.secretHash = r.text(i, 4);
      d.slot = r.integer(i, 5);
      d.createdAt = r.text(i, 6);
      d.lastSeenAt = r.text(i, 7);
      d.lastSyncedAt = r.text(i, 8);
      d.revokedAt = r.text(i, 9);
      d.pendingCount = r.integer(i, 10);
      out.push_back(std::move(d));
    }
    return out;
  }

  static std::vector<StoredRow> collectRows(const PgResult& r) {
    std::vector<StoredRow> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back({r.integer(i, 0), parseJson(r.text(i, 1))});
    return out;
  }

  static LayerRec layerFrom(const PgResult& r, int i) {
    LayerRec l;
    l.layerId = r.text(i, 0);
    l.itemId = r.text(i, 1);
    l.remainingMilli = r.integer(i, 2);
    if (!r.isNull(i, 3)) l.unitCost = r.integer(i, 3);
    l.rootId = r.text(i, 4);
    l.occurredAt = r.text(i, 5);
    return l;
  }

  PgConnection& c_;
};

// Brings the database's schema up to the last migration, one upgrade at a time, under a lock
// so two servers starting together do not both apply it.
void upgradeSchema(PgConnection& c) {
  // The number of migrations is also the schema version a fully upgraded database records.
  constexpr int latest = static_cast<int>(std::size(MIGRATIONS));
  c.exec("BEGIN");
  try {
    // The lock lasts until COMMIT or ROLLBACK; a second server waits here and then reads the
    // version the first one saved, so it applies nothing twice.
    c.run("SELECT pg_advisory_xact_lock($1)", {num(SCHEMA_LOCK)});
    c.exec("CREATE TABLE IF NOT EXISTS schemaVersion (version INTEGER NOT NULL)");
    PgResult v = c.run("SELECT version FROM schemaVersion", {});
    // A fresh database has no version row: it counts as version 0, gets that row, and then every
    // migration runs.
    int have = v.rows() ? static_cast<int>(v.integer(0, 0)) : 0;
    if (v.rows() == 0) c.exec("INSERT INTO schemaVersion VALUES (0)");
    // A database upgraded past what this server knows is refused rather than used.
    if (have > latest) {
      throw std::runtime_error(
          "Basis data PostgreSQL dibuat oleh versi server yang lebih baru (skema " +
          std::to_string(have) + ").");
    }
    // From have to latest, e.g. have 0 and latest 1 runs only MIGRATIONS[0]; exec lets each entry
    // hold several statements.
    for (int i = have; i < latest; ++i) c.exec(MIGRATIONS[i]);
    c.run("UPDATE schemaVersion SET version = $1", {num(latest)});
    PgResult done = c.exec("COMMIT");
    // A transaction an error left aborted answers COMMIT with the tag ROLLBACK, so the tag is
    // checked rather than trusting the missing exception.
    if (done.commandTag() != "COMMIT") throw std::runtime_error("PostgreSQL: schema not saved");
  } catch (...) {
    c.execQuietly("ROLLBACK");
    throw;
  }
}

}  // namespace

bool isPostgresUrl(const std::string& value) {
  // Prefix checks only: both URI schemes libpq accepts are let through, and the rest of the text
  // is left for the connection to judge.
  return value.rfind("postgres://", 0) == 0 || value.rfind("postgresql://", 0) == 0;
}

// A fixed pool of connections, all opened by open; a transaction takes one from idle and gives it
// back when done, so idle plus leased connections always equal poolSize.
struct PgStore::Impl {
  PgStoreOptions options;
  std::mutex mu;
  std::condition_variable freed;
  std::vector<std::unique_ptr<PgConnection>> idle;

  // A connection for one transaction: waits while all are busy; a connection that broke is
  // replaced by a new one on return.
  class Lease {
   public:
    // Blocks while every connection is leased; the predicate makes spurious wake-ups wait again.
    explicit Lease(Impl& pool) : pool_(pool) {
      std::unique_lock lock(pool_.mu);
      pool_.freed.wait(lock, [&] { return !pool_.idle.empty(); });
      // Takes the most recently returned connection.
      conn_ = std::move(pool_.idle.back());
      pool_.idle.pop_back();
    }
    ~Lease() {
      // A connection that broke is reopened before it goes back. If reopening fails, the broken
      // one is returned anyway so the pool keeps its size and waiters are not left blocked
      // forever.
      if (!conn_->healthy()) {
        try {
          conn_ = std::make_unique<PgConnection>(pool_.options.url);
        } catch (...) {
          // Still down: keep the broken one; the next transaction reports the failure.
        }
      }
      std::lock_guard lock(pool_.mu);
      pool_.idle.push_back(std::move(conn_));
      // One returned connection wakes one waiting Lease.
      pool_.freed.notify_one();
    }
    PgConnection& operator*() { return *conn_; }

   private:
    Impl& pool_;
    std::unique_ptr<PgConnection> conn_;
  };

  // Runs fn in one transaction opened with the begin text; serial writes also take WRITE_LOCK, so
  // they run one at a time across every server on this database.
  void transact(const char* begin, bool serial, const std::function<void(StoreTx&)>& fn) {
    Lease conn(*this);
    (*conn).exec(begin);
    try {
      // A transaction-scoped lock, released by the COMMIT or ROLLBACK below, with no explicit
      // unlock.
      if (serial) (*conn).run("SELECT pg_advisory_xact_lock($1)", {num(WRITE_LOCK)});
      PgTx tx(*conn);
      fn(tx);
      // A transaction a failed statement left aborted "commits" as a rollback: that must not
      // pass for success.
      PgResult done = (*conn).exec("COMMIT");
      if (done.commandTag() != "COMMIT") {
        throw std::runtime_error("PostgreSQL: transaction rolled back at commit");
      }
    } catch (...) {
      (*conn).execQuietly("ROLLBACK");
      // The rollback runs before the rethrow, and the Lease then returns the connection idle and
      // outside any transaction.
      throw;
    }
  }
};

PgStore::PgStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PgStore::~PgStore() = default;

// The count of migrations, the same number upgradeSchema writes into schemaVersion.
int PgStore::schemaVersion() { return static_cast<int>(std::size(MIGRATIONS)); }

std::unique_ptr<PgStore> PgStore::open(const PgStoreOptions& options) {
  // A zero or negative size would leave Lease waiting forever for a connection.
  if (options.poolSize < 1) throw std::runtime_error("Ukuran kolam koneksi minimal 1.");
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  // Every connection is opened up front, so an unreachable database fails here, at start, instead
  // of on the first request.
  for (int i = 0; i < options.poolSize; ++i) {
    impl->idle.push_back(std::make_unique<PgConnection>(options.url));
  }
  // The upgrade runs before the store is returned, so no transaction ever sees an old schema.
  upgradeSchema(*impl->idle.front());
  return std::unique_ptr<PgStore>(new PgStore(std::move(impl)));
}

void PgStore::read(const std::function<void(StoreTx&)>& fn) {
  // Every query in fn sees one snapshot of the database, and PostgreSQL rejects any write; reads
  // never take WRITE_LOCK.
  impl_->transact("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", false, fn);
}

void PgStore::write(const std::function<void(StoreTx&)>& fn) {
  // Uses the server's default isolation level; WRITE_LOCK is taken only when serialWrites is set.
  impl_->transact("BEGIN", impl_->options.serialWrites, fn);
}

}  // namespace dravona::server
