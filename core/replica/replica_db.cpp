// The replica file: connection set-up, transactions with change tracking, row, meta and outbox
// access.
#include "core/replica/replica_db.h"

#include <algorithm>
#include <cstdio>

#include "core/replica/sqlite_statement.h"

namespace dravona {

namespace {

// Used both as the connection's busy timeout and as busyHandler's own cut-off, so the two agree on
// 10 seconds.
constexpr int BUSY_TIMEOUT_MS = 10000;

// sqlite3_busy_handler replaces any busy timeout set at open, so this is the wait actually in
// force. Attempt 0 prints a message naming the replica, and each attempt sleeps 10 ms. Once
// attempt * 10 reaches 10000, at attempt 1000, it returns 0 and SQLite fails with a busy error.
int busyHandler(void* name, int attempt) {
  if (attempt == 0) {
    std::fprintf(stderr, "[replica] upgrade blocked by another tab — close it to continue (%s)\n",
                 static_cast<const char*>(name));
  }
  if (attempt * 10 >= BUSY_TIMEOUT_MS) return 0;
  sqlite3_sleep(10);
  return 1;
}

// The key must be a non-empty JSON string; a numeric, missing or empty key throws, so every stored
// row has a text key.
std::string keyOf(const json& row, const TableSchema& t) {
  if (!row.is_object()) throw ReplicaError("row of " + t.name + " is not an object");
  auto it = row.find(t.key);
  if (it == row.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    throw ReplicaError("row of " + t.name + " has no " + t.key);
  }
  return it->get<std::string>();
}

// Parses without exceptions and turns a discarded result into ReplicaError, so callers see one
// error type for a corrupt doc.
json parseDoc(const std::string& text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) throw ReplicaError("unreadable row in replica");
  return doc;
}

// Builds a row-value comparison over the leading index columns, as many as the bound has values.
// For example, two values on a three-field index give "(c1, c2) >= (?, ?)". A non-array or empty
// bound gives "", meaning no limit on that side.
std::string boundsClause(const IndexFields& index, const json& bound, const char* op) {
  if (!bound.is_array() || bound.empty()) return {};
  if (bound.size() > index.size()) throw ReplicaError("range bound longer than its index");
  std::string cols;
  std::string params;
  for (size_t i = 0; i < bound.size(); ++i) {
    cols += (i ? ", " : "") + indexColumn(index[i]);
    params += i ? ", ?" : "?";
  }
  return "(" + cols + ") " + op + " (" + params + ")";
}

// Binds a JSON scalar (text, integer, real, bool, null) to a statement parameter.
void bindJson(SqliteStatement& st, int index, const json& v) {
  // Booleans are tested before integers and stored as 1/0. An unsigned integer goes through the
  // int64 branch. Objects and arrays throw.
  if (v.is_string()) {
    st.bind(index, v.get_ref<const std::string&>());
  } else if (v.is_boolean()) {
    st.bind(index, int64_t{v.get<bool>() ? 1 : 0});
  } else if (v.is_number_integer()) {
    st.bind(index, v.get<int64_t>());
  } else if (v.is_number()) {
    st.bind(index, v.get<double>());
  } else if (v.is_null()) {
    st.bindNull(index);
  } else {
    throw ReplicaError("only scalar values can be compared with an index");
  }
}

}  // namespace

// The connection is opened, then the busy handler is installed, foreign keys are turned off, the
// schema is upgraded and the indexes are recreated. Every SqliteError becomes a ReplicaError
// naming the replica. If a step throws, holder is destroyed and its destructor closes the
// connection.
std::unique_ptr<ReplicaDB> ReplicaDB::open(const std::filesystem::path& file, std::string name) {
  SqliteConnection conn;
  try {
    conn = SqliteConnection::open(file.string(),
                                  {.busyTimeoutMs = BUSY_TIMEOUT_MS, .privateFile = true});
  } catch (const SqliteError& e) {
    throw ReplicaError("cannot open replica " + name + ": " + e.what());
  }
  auto holder = std::unique_ptr<ReplicaDB>(new ReplicaDB(std::move(conn), file, std::move(name)));
  sqlite3* db = holder->db();
  // The handler keeps a pointer into name_, which lives as long as holder and is never reassigned
  // after construction.
  sqlite3_busy_handler(db, busyHandler, const_cast<char*>(holder->name_.c_str()));
  try {
    sqliteExec(db, "PRAGMA foreign_keys = OFF");
    // fromVersion_ keeps the schema version upgradeReplicaSchema returned, i.e. the version before
    // any upgrade it made.
    holder->fromVersion_ = upgradeReplicaSchema(db);
    // A bulk load cut off before its end left tables without their indexes.
    holder->ensureIndexes();
  } catch (const SqliteError& e) {
    throw ReplicaError("cannot open replica " + holder->name_ + ": " + e.what());
  }
  return holder;
}

ReplicaDB::ReplicaDB(SqliteConnection conn, std::filesystem::path path, std::string name)
    : conn_(std::make_unique<SqliteConnection>(std::move(conn))),
      path_(std::move(path)),
      name_(std::move(name)),
      fromVersion_(0) {}

ReplicaDB::~ReplicaDB() { close(); }

sqlite3* ReplicaDB::db() const { return conn_->raw(); }

bool ReplicaDB::isOpen() const {
  std::lock_guard lock(mu_);
  return db() != nullptr;
}

// Rolls back an open transaction, nested savepoints included, before closing. depth_ is reset so a
// later end() returns early.
void ReplicaDB::close() {
  std::lock_guard lock(mu_);
  if (!db()) return;
  // sqlite3_exec is used directly and its result ignored, so close() raises no SQLite error even
  // when called from the destructor.
  if (depth_ > 0) sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
  depth_ = 0;
  conn_->close();
}

void ReplicaDB::requireOpen() const {
  if (!db()) throw ReplicaError("replica " + name_ + " is closed");
}

sqlite3* ReplicaDB::handle() {
  requireOpen();
  return db();
}

// A nested begin becomes a savepoint named after the current depth: the second begin makes "w1"
// and depth 2. A Full write may not join a Relaxed outer transaction, because synchronous is only
// raised by the outermost begin and that commit would not be FULL. A Relaxed write joining a Full
// one is allowed.
void ReplicaDB::begin(Durability durability) {
  requireOpen();
  if (depth_ > 0) {
    if (durability == Durability::Full && durability_ == Durability::Relaxed) {
      throw std::logic_error("a durable write cannot join a relaxed transaction");
    }
    sqliteExec(db(), "SAVEPOINT w" + std::to_string(depth_));
    ++depth_;
    return;
  }
  // beginRead's BEGIN DEFERRED is still open at this point, so a BEGIN IMMEDIATE would fail.
  if (readDepth_ > 0) throw std::logic_error("a write cannot start inside a read snapshot");
  // The safety level can only change outside a transaction.
  if (durability == Durability::Full) sqliteExec(db(), "PRAGMA synchronous = FULL");
  try {
    sqliteExec(db(), "BEGIN IMMEDIATE");
  } catch (...) {
    // When BEGIN IMMEDIATE fails, for example on a busy timeout, synchronous is put back to NORMAL
    // so no FULL setting outlives the failed start.
    if (durability == Durability::Full) sqliteExec(db(), "PRAGMA synchronous = NORMAL");
    throw;
  }
  durability_ = durability;
  // Clearing here means end() reports only the changes made by this outermost transaction.
  dirty_.clear();
  dirtyRows_.clear();
  depth_ = 1;
}

// Does nothing when no transaction is open or the replica is closed. For a nested level, depth 2
// drops to 1 and savepoint "w1" is rolled back to if needed and then released. The outer
// transaction stays open.
void ReplicaDB::end(bool commit) {
  if (depth_ == 0 || !db()) return;
  if (depth_ > 1) {
    --depth_;
    const std::string sp = "w" + std::to_string(depth_);
    if (!commit) sqliteExec(db(), "ROLLBACK TO " + sp);
    sqliteExec(db(), "RELEASE " + sp);
    return;
  }
  // The change sets are moved into locals before COMMIT. An observer that begins a new
  // transaction, which clears dirty_, cannot alter what is being reported.
  depth_ = 0;
  TableSet changed;
  std::swap(changed, dirty_);
  RowChanges rows;
  std::swap(rows, dirtyRows_);
  bool committed = false;
  if (commit) {
    int rc = sqlite3_exec(db(), "COMMIT", nullptr, nullptr, nullptr);
    committed = rc == SQLITE_OK;
    // On a failed COMMIT the transaction is rolled back, synchronous is restored, and ReplicaError
    // is thrown before any observer runs.
    if (!committed) {
      std::string msg = sqlite3_errmsg(db());
      sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
      if (durability_ == Durability::Full)
        sqlite3_exec(db(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
      throw ReplicaError("commit failed: " + msg);
    }
  } else {
    sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (durability_ == Durability::Full) {
    sqlite3_exec(db(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  }
  // Observers hear only of committed transactions that noted a change; a rollback reports nothing.
  if (!committed || changed.empty()) return;
  observers_.notify(changed);
  if (rowObservers_.empty()) return;
  for (const std::string& t : changed) {
    if (!rows.count(t)) rows[t].whole = true;  // meta, outbox: never listed by row
  }
  rowObservers_.notify(rows);
}

// Keys are collected per table until there are more than ROW_KEYS_LISTED; then the table switches
// to whole-table, which bounds the list's size. Once whole, further keys are ignored.
void ReplicaDB::noteRow(const std::string& table, std::string_view key) {
  dirty_.insert(table);
  TableChange& c = dirtyRows_[table];
  if (c.whole) return;
  c.keys.emplace(key);
  if (c.keys.size() > ROW_KEYS_LISTED) noteWholeTable(table);
}

void ReplicaDB::noteWholeTable(const std::string& table) {
  dirty_.insert(table);
  TableChange& c = dirtyRows_[table];
  c.whole = true;
  c.keys.clear();
}

// Reads nest by counter: only the first one opens BEGIN DEFERRED. Inside a write, reads run in the
// write transaction and are not counted.
void ReplicaDB::beginRead() {
  requireOpen();
  if (depth_ > 0 || readDepth_++ > 0) return;
  sqliteExec(db(), "BEGIN DEFERRED");
}

void ReplicaDB::endRead() {
  // Mirrors beginRead: it ignores calls inside a write or without an open read, and commits only
  // when the last read level ends.
  if (depth_ > 0 || readDepth_ == 0) return;
  if (--readDepth_ == 0 && db()) sqlite3_exec(db(), "COMMIT", nullptr, nullptr, nullptr);
}

const TableSchema& ReplicaDB::rowTable(std::string_view table) const {
  const TableSchema* t = rowTableSchema(table);
  if (!t) throw ReplicaError("unknown replica table " + std::string(table));
  return *t;
}

void ReplicaDB::markChanged(std::string_view table) {
  std::lock_guard lock(mu_);
  // This is for changes made outside the row helpers; it needs an open write and reports the table
  // as a whole.
  if (depth_ == 0) throw std::logic_error("markChanged outside a write transaction");
  noteWholeTable(std::string(table));
}

// --- rows ---

std::optional<json> ReplicaDB::get(std::string_view table, std::string_view key) {
  std::lock_guard lock(mu_);
  requireOpen();
  // rowTable throws for a name that is not a row table, such as meta or outbox.
  const TableSchema& t = rowTable(table);
  SqliteStatement st(
      db(), "SELECT doc FROM " + quoteIdent(t.name) + " WHERE " + quoteIdent(t.key) + " = ?1");
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  return parseDoc(st.text(0));
}

std::vector<json> ReplicaDB::all(std::string_view table) {
  const TableSchema& t = rowTable(table);
  // Rows come back in key order.
  return queryDocs("SELECT doc FROM " + quoteIdent(t.name) + " ORDER BY " + quoteIdent(t.key));
}

int64_t ReplicaDB::count(std::string_view table) {
  std::lock_guard lock(mu_);
  requireOpen();
  // Outbox and meta may be counted by name as well as row tables; any other name throws from
  // rowTable.
  std::string name =
      table == OUTBOX_TABLE || table == META_TABLE ? std::string(table) : rowTable(table).name;
  SqliteStatement st(db(), "SELECT count(*) FROM " + quoteIdent(name));
  st.step();
  return st.integer(0);
}

std::vector<json> ReplicaDB::byIndex(std::string_view table, std::string_view field,
                                     const json& value) {
  const TableSchema& t = rowTable(table);
  bool indexed = false;
  // Only an index whose first field is field qualifies, so the equality test can use that index's
  // leading column.
  for (const IndexFields& idx : t.indexes) indexed = indexed || idx.front() == field;
  if (!indexed) throw ReplicaError(t.name + " has no index on " + std::string(field));
  return queryDocs("SELECT doc FROM " + quoteIdent(t.name) + " WHERE " + indexColumn(field) +
                       " = ?1 ORDER BY " + quoteIdent(t.key),
                   {value});
}

std::vector<json> ReplicaDB::range(std::string_view table, const IndexFields& index,
                                   const json& lower, const json& upper, bool reverse,
                                   int64_t limit) {
  const TableSchema& t = rowTable(table);
  bool known = false;
  // The index must equal a declared one field for field; a prefix or a reordering throws.
  for (const IndexFields& idx : t.indexes) known = known || idx == index;
  if (!known) throw ReplicaError(t.name + " has no such index");
  std::string where;
  std::vector<json> binds;
  // Both bounds are inclusive. Lower values are bound before upper ones, which matches their order
  // in the WHERE text.
  if (std::string c = boundsClause(index, lower, ">="); !c.empty()) {
    where = c;
    for (const json& v : lower) binds.push_back(v);
  }
  if (std::string c = boundsClause(index, upper, "<="); !c.empty()) {
    where += (where.empty() ? "" : " AND ") + c;
    for (const json& v : upper) binds.push_back(v);
  }
  std::string order;
  // Every index field and then the key decide the order, so ties are broken the same way each
  // time. With reverse, every column is descending. A negative limit means no limit in SQLite.
  for (const std::string& f : index) order += indexColumn(f) + (reverse ? " DESC, " : ", ");
  order += quoteIdent(t.key) + (reverse ? " DESC" : "");
  return queryDocs("SELECT doc FROM " + quoteIdent(t.name) +
                       (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + order + " LIMIT " +
                       std::to_string(limit),
                   binds);
}

namespace {

// "INSERT OR REPLACE INTO t(key, doc, <columns>) VALUES (?1, ?2, ...)" for a row table.
std::string putSql(const TableSchema& t) {
  // With two indexed columns this gives "?1, ?2, ?3, ?4": key is ?1, doc is ?2, and the columns
  // follow from ?3 in t.columns order, which bindColumns also walks.
  std::string params = "?1, ?2";
  for (size_t n = 3; n < t.columns.size() + 3; ++n) params += ", ?" + std::to_string(n);
  return "INSERT OR REPLACE INTO " + quoteIdent(t.name) + "(" + storedColumns(t) + ") VALUES (" +
         params + ")";
}

// Binds the row's indexed fields as SQLite's json_extract would read them: scalars as
// themselves (true/false as 1/0), objects and arrays as their JSON text, absent as NULL.
void bindColumns(SqliteStatement& st, const TableSchema& t, const json& row) {
  // n starts at 2 and is raised before each bind, so the first column lands on ?3, right after key
  // and doc.
  int n = 2;
  for (const std::string& c : t.columns) {
    auto it = row.find(c);
    ++n;
    if (it == row.end()) {
      st.bindNull(n);
    } else if (it->is_structured()) {
      st.bind(n, it->dump());
    } else {
      bindJson(st, n, *it);
    }
  }
}

}  // namespace

void ReplicaDB::putRows(const TableSchema& t, std::span<const json> rows) {
  autoWrite([&] {
    requireOpen();
    // One prepared insert for the whole batch.
    SqliteStatement st(*conn_, putSql(t));
    // INSERT OR REPLACE means a row whose key is already stored, or that repeats within this
    // batch, overwrites the earlier one.
    for (const json& row : rows) {
      const std::string doc = row.dump();
      // keyOf throws before anything is bound or run for this row.
      const std::string key = keyOf(row, t);
      st.bind(1, key).bindUnowned(2, doc);
      bindColumns(st, t, row);
      st.run();
      st.reset();
      noteRow(t.name, key);
    }
  });
}

void ReplicaDB::put(std::string_view table, const json& row) {
  // A single row is passed on as a one-element span over the caller's json.
  putRows(rowTable(table), {&row, 1});
}

void ReplicaDB::putMany(std::string_view table, const std::vector<json>& rows) {
  const TableSchema& t = rowTable(table);
  // An empty list writes nothing, but rowTable still rejects an unknown table name.
  if (!rows.empty()) putRows(t, rows);
}

bool ReplicaDB::remove(std::string_view table, std::string_view key) {
  return removeMany(table, {std::string(key)}) > 0;
}

int64_t ReplicaDB::removeMany(std::string_view table, const std::vector<std::string>& keys) {
  const TableSchema& t = rowTable(table);
  int64_t removed = 0;
  // Checked after rowTable, so an unknown table throws even for an empty list.
  if (keys.empty()) return 0;
  autoWrite([&] {
    SqliteStatement st(
        db(), "DELETE FROM " + quoteIdent(t.name) + " WHERE " + quoteIdent(t.key) + " = ?1");
    for (const std::string& k : keys) {
      st.reset();
      st.bind(1, k).run();
      // Only keys that actually deleted a row are counted and noted; a key repeated in the list
      // counts once, since its second delete finds nothing.
      int n = sqlite3_changes(db());
      removed += n;
      if (n > 0) noteRow(t.name, k);
    }
  });
  return removed;
}

void ReplicaDB::clear(std::string_view table) {
  const TableSchema& t = rowTable(table);
  autoWrite([&] {
    sqliteExec(db(), "DELETE FROM " + quoteIdent(t.name));
    // The table is reported whole even if it was already empty.
    noteWholeTable(t.name);
  });
}

// --- meta ---

std::optional<std::string> ReplicaDB::metaGet(std::string_view key) {
  std::lock_guard lock(mu_);
  requireOpen();
  SqliteStatement st(db(), "SELECT value FROM meta WHERE key = ?1");
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void ReplicaDB::metaSet(std::string_view key, std::string_view value) {
  autoWrite([&] {
    SqliteStatement st(db(), "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)");
    st.bind(1, key).bind(2, value).run();
    // Meta is marked dirty without row keys, so end() reports it as a whole-table change.
    dirty_.insert(META_TABLE);
  });
}

void ReplicaDB::metaDelete(std::string_view key) {
  autoWrite([&] {
    SqliteStatement st(db(), "DELETE FROM meta WHERE key = ?1");
    st.bind(1, key).run();
    // Meta is only reported changed when a row was really deleted.
    if (sqlite3_changes(db()) > 0) dirty_.insert(META_TABLE);
  });
}

namespace {
// The first key that no longer begins with prefix (for a range scan on the key index).
std::string prefixEnd(std::string_view prefix) {
  // Trailing 0xff bytes are dropped and the last remaining byte is raised by one, so "ab" gives
  // "ac". An empty prefix, or one made only of 0xff bytes, gives "", which means no upper bound.
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xff) end.pop_back();
  if (!end.empty()) end.back() = static_cast<char>(end.back() + 1);
  return end;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> ReplicaDB::metaWithPrefix(
    std::string_view prefix) {
  std::lock_guard lock(mu_);
  requireOpen();
  std::string end = prefixEnd(prefix);
  // With an empty end the scan runs from prefix to the last key.
  SqliteStatement st(db(), end.empty() ? "SELECT key, value FROM meta WHERE key >= ?1 ORDER BY key"
                                       : "SELECT key, value FROM meta WHERE key >= ?1 AND key < ?2 "
                                         "ORDER BY key");
  st.bind(1, prefix);
  if (!end.empty()) st.bind(2, end);
  std::vector<std::pair<std::string, std::string>> out;
  while (st.step()) out.emplace_back(st.text(0), st.text(1));
  return out;
}

int64_t ReplicaDB::metaDeletePrefix(std::string_view prefix) {
  int64_t removed = 0;
  autoWrite([&] {
    std::string end = prefixEnd(prefix);
    // Uses the same key range as metaWithPrefix, so it deletes exactly the keys that call would
    // list.
    SqliteStatement st(db(), end.empty() ? "DELETE FROM meta WHERE key >= ?1"
                                         : "DELETE FROM meta WHERE key >= ?1 AND key < ?2");
    st.bind(1, prefix);
    if (!end.empty()) st.bind(2, end);
    st.run();
    removed = sqlite3_changes(db());
    if (removed > 0) dirty_.insert(META_TABLE);
  });
  return removed;
}

// --- outbox ---

namespace {
// Outside a transaction this passes. Inside one, only a Full transaction may write the outbox; a
// Relaxed one throws before anything is written.
void requireDurable(int depth, Durability d) {
  if (depth > 0 && d == Durability::Relaxed) {
    throw std::logic_error("outbox writes need a durable transaction");
  }
}
// seq is kept as the table's own column, not in doc; reads put it back with json_set. The record
// is copied, so the caller's json keeps its seq.
json withoutSeq(const json& record) {
  if (!record.is_object()) throw ReplicaError("outbox record is not an object");
  json doc = record;
  doc.erase("seq");
  return doc;
}
}  // namespace

int64_t ReplicaDB::outboxAppend(const json& record) {
  int64_t seq = 0;
  json doc = withoutSeq(record);
  requireDurable(depth_, durability_);
  autoWrite([&] {
    SqliteStatement st(db(), "INSERT INTO outbox(doc) VALUES (?1)");
    st.bind(1, doc.dump()).run();
    // The new seq is the rowid SQLite assigned, so any seq on the incoming record is ignored.
    seq = sqlite3_last_insert_rowid(db());
    dirty_.insert(OUTBOX_TABLE);
  });
  return seq;
}

std::optional<json> ReplicaDB::outboxGet(int64_t seq) {
  auto rows =
      queryDocs("SELECT json_set(doc, '$.seq', seq) FROM outbox WHERE seq = ?1", {json(seq)});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

void ReplicaDB::outboxPut(const json& record) {
  // The seq must be present and an integer; INSERT OR REPLACE then overwrites the record with that
  // seq or creates it.
  if (!record.is_object() || !record.contains("seq") || !record["seq"].is_number_integer()) {
    throw ReplicaError("outbox record without seq");
  }
  int64_t seq = record["seq"].get<int64_t>();
  json doc = withoutSeq(record);
  requireDurable(depth_, durability_);
  autoWrite([&] {
    SqliteStatement st(db(), "INSERT OR REPLACE INTO outbox(seq, doc) VALUES (?1, ?2)");
    st.bind(1, seq).bind(2, doc.dump()).run();
    dirty_.insert(OUTBOX_TABLE);
  });
}

bool ReplicaDB::outboxRemove(int64_t seq) {
  bool removed = false;
  autoWrite([&] {
    SqliteStatement st(db(), "DELETE FROM outbox WHERE seq = ?1");
    st.bind(1, seq).run();
    removed = sqlite3_changes(db()) > 0;
    if (removed) dirty_.insert(OUTBOX_TABLE);
  });
  return removed;
}

std::vector<json> ReplicaDB::outboxRecords(const std::optional<std::string>& state,
                                           const std::optional<std::string>& recordId) {
  // Filters use the outbox's state and recordId columns; results always come back in seq order.
  std::string sql = "SELECT json_set(doc, '$.seq', seq) FROM outbox";
  std::vector<json> binds;
  if (state) {
    sql += " WHERE state = ?";
    binds.push_back(*state);
  }
  if (recordId) {
    sql += binds.empty() ? " WHERE recordId = ?" : " AND recordId = ?";
    binds.push_back(*recordId);
  }
  return queryDocs(sql + " ORDER BY seq", binds);
}

int64_t ReplicaDB::outboxCountNotSynced() {
  std::lock_guard lock(mu_);
  requireOpen();
  // Two range scans of the state index, either side of "synced" (NULL states count too).
  SqliteStatement st(db(),
                     "SELECT (SELECT count(*) FROM outbox WHERE state < 'synced') + "
                     "(SELECT count(*) FROM outbox WHERE state > 'synced') + "
                     "(SELECT count(*) FROM outbox WHERE state IS NULL)");
  st.step();
  return st.integer(0);
}

// GROUP BY state keeps apart distinct non-text values, such as NULL and an integer, though all of
// them map to "". The loop merges such groups by summing their counts and keeping the smallest
// seq. Each mark's queuedAt is then read from the record with that oldest seq.
std::vector<ReplicaDB::OutboxMark> ReplicaDB::outboxStateCounts() {
  std::lock_guard lock(mu_);
  requireOpen();
  // One pass over the state index (it holds the seq); a state that is not text groups as "".
  SqliteStatement st(*conn_,
                     "SELECT CASE typeof(state) WHEN 'text' THEN state END, count(*), min(seq) "
                     "FROM outbox GROUP BY state");
  std::vector<OutboxMark> out;
  while (st.step()) {
    OutboxMark m{st.integer(2), st.text(0), "", st.integer(1)};
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const OutboxMark& o) { return o.state == m.state; });
    if (same == out.end()) {
      out.push_back(m);
    } else {
      same->count += m.count;
      same->seq = std::min(same->seq, m.seq);
    }
  }
  for (OutboxMark& m : out) m.queuedAt = outboxQueuedAt(m.seq);
  return out;
}

std::vector<int64_t> ReplicaDB::outboxSeqsIn(std::string_view state) {
  std::lock_guard lock(mu_);
  requireOpen();
  SqliteStatement st(*conn_, "SELECT seq FROM outbox WHERE state = ?1 ORDER BY seq");
  st.bind(1, std::string(state));
  std::vector<int64_t> out;
  while (st.step()) out.push_back(st.integer(0));
  return out;
}

// Returns "" when no record has that seq or its queuedAt is not text.
std::string ReplicaDB::outboxQueuedAt(int64_t seq) {
  std::lock_guard lock(mu_);
  requireOpen();
  SqliteStatement st(*conn_,
                     "SELECT CASE json_type(doc, '$.queuedAt') WHEN 'text' THEN "
                     "json_extract(doc, '$.queuedAt') END FROM outbox WHERE seq = ?1");
  st.bind(1, seq);
  return st.step() ? st.text(0) : std::string();
}

int64_t ReplicaDB::outboxLastSeq() {
  std::lock_guard lock(mu_);
  requireOpen();
  // coalesce makes an empty outbox report 0.
  SqliteStatement st(*conn_, "SELECT coalesce(max(seq), 0) FROM outbox");
  st.step();
  return st.integer(0);
}

// --- whole-replica operations ---

namespace {
constexpr const char* BULK_CACHE_PRAGMA = "PRAGMA cache_size = -131072";   // 128 MiB
constexpr const char* DEFAULT_CACHE_PRAGMA = "PRAGMA cache_size = -2000";  // SQLite's default
}  // namespace

// Drops the indexes of pulled tables so a bulk insert need not maintain them, and raises the page
// cache; endBulkLoad recreates the indexes and restores the cache. Automatic indexes have no sql,
// so only declared ones are dropped. The names are collected and the statement finalized before
// the drop transaction begins.
void ReplicaDB::beginBulkLoad() {
  std::lock_guard lock(mu_);
  requireOpen();
  if (depth_ > 0) throw std::logic_error("a bulk load cannot start inside a write");
  sqliteExec(db(), BULK_CACHE_PRAGMA);
  std::vector<std::string> indexes;
  {
    SqliteStatement st(db(),
                       "SELECT s.name, s.tbl_name FROM sqlite_schema s WHERE s.type = 'index' "
                       "AND s.sql IS NOT NULL");
    while (st.step()) {
      const TableSchema* t = rowTableSchema(st.textView(1));
      if (t && t->pulled) indexes.push_back(st.text(0));
    }
  }
  sqliteExec(db(), "BEGIN IMMEDIATE");
  try {
    for (const std::string& name : indexes) sqliteExec(db(), "DROP INDEX " + quoteIdent(name));
    sqliteExec(db(), "COMMIT");
  } catch (...) {
    conn_->execQuietly("ROLLBACK");
    throw;
  }
}

void ReplicaDB::endBulkLoad() {
  std::lock_guard lock(mu_);
  requireOpen();
  ensureIndexes();
  sqliteExec(db(), DEFAULT_CACHE_PRAGMA);
}

// Runs every row table's index statements in one transaction, so one failure rolls all of them
// back.
void ReplicaDB::ensureIndexes() {
  sqliteExec(db(), "BEGIN IMMEDIATE");
  try {
    for (const TableSchema& t : rowTables()) {
      for (const std::string& sql : createIndexStatements(t)) sqliteExec(db(), sql);
    }
    sqliteExec(db(), "COMMIT");
  } catch (...) {
    conn_->execQuietly("ROLLBACK");
    throw;
  }
}

// ATTACH cannot run inside a transaction, so the copy is attached under the lock before the write
// starts. A single Full write then replaces each pulled table's rows from the copy, copies the
// listed meta keys, and runs alsoInside. The copy is detached on both the success and the error
// path.
void ReplicaDB::replacePulledTablesFrom(const std::filesystem::path& copy,
                                        const std::vector<std::string>& metaKeys,
                                        const std::function<void()>& alsoInside) {
  {
    std::lock_guard lock(mu_);
    requireOpen();
    if (depth_ > 0) throw std::logic_error("a replica copy cannot be attached inside a write");
    SqliteStatement attach(db(), "ATTACH DATABASE ?1 AS fresh");
    attach.bind(1, copy.string()).run();
  }
  try {
    write(
        [&] {
          for (const TableSchema& t : rowTables()) {
            if (!t.pulled) continue;
            const std::string name = quoteIdent(t.name), cols = storedColumns(t);
            sqliteExec(db(), "DELETE FROM main." + name);
            sqliteExec(db(), "INSERT INTO main." + name + "(" + cols + ") SELECT " + cols +
                                 " FROM fresh." + name);
            noteWholeTable(t.name);
          }
          for (const std::string& k : metaKeys) {
            std::optional<std::string> value;
            {
              SqliteStatement read(db(), "SELECT value FROM fresh.meta WHERE key = ?1");
              read.bind(1, k);
              if (read.step()) value = read.text(0);
            }
            // A key absent from the copy is deleted here, so afterwards the listed keys match the
            // copy exactly.
            value ? metaSet(k, *value) : metaDelete(k);
          }
          alsoInside();
        },
        Durability::Full);
  } catch (...) {
    conn_->execQuietly("DETACH DATABASE fresh");
    throw;
  }
  conn_->execQuietly("DETACH DATABASE fresh");
}

// binds fill ?1, ?2 and so on in order. The first column of every result row is parsed as a JSON
// doc.
std::vector<json> ReplicaDB::queryDocs(const std::string& sql, const std::vector<json>& binds) {
  std::lock_guard lock(mu_);
  requireOpen();
  SqliteStatement st(db(), sql);
  for (size_t i = 0; i < binds.size(); ++i) bindJson(st, static_cast<int>(i + 1), binds[i]);
  std::vector<json> out;
  while (st.step()) out.push_back(parseDoc(st.text(0)));
  return out;
}

// The returned id is what unobserve takes; these observers receive only the set of changed table
// names.
int ReplicaDB::observe(ChangeObserver observer) { return observers_.add(std::move(observer)); }

int ReplicaDB::observeRows(RowChangeObserver observer) {
  return rowObservers_.add(std::move(observer));
}

void ReplicaDB::unobserveRows(int id) { rowObservers_.remove(id); }

void ReplicaDB::unobserve(int id) { observers_.remove(id); }

}  // namespace dravona
