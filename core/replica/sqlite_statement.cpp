// The connection with its statement cache, and the statement wrapper.
#include "core/replica/sqlite_statement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace dravona {

// Implements the connection and statement wrappers: open prepares the file and the handle, cached
// hands out prepared statements keyed by their SQL text, and a SqliteStatement either borrows one
// of those or prepares its own. Every SQLite code other than OK goes through sqliteCheck, which
// throws SqliteError with the connection's message, or with the code's generic text when there is
// no handle. A borrowed statement is only reset and unbound in its destructor, while close
// finalizes the whole cache. Every borrowed statement must therefore be destroyed before its
// connection is closed or destroyed.
void sqliteCheck(sqlite3* db, int rc, std::string_view what) {
  if (rc == SQLITE_OK) return;
  std::string msg(what);
  msg += ": ";
  msg += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw SqliteError(msg, rc);
}

// --- connection ---

SqliteConnection SqliteConnection::open(const std::string& path, Options options) {
  if (options.privateFile) {
    // O_CREAT without O_EXCL also opens an existing file; the mode argument applies only on
    // creation, so fchmod narrows an existing file to 0600.
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) throw SqliteError("cannot create " + path, SQLITE_CANTOPEN);
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  SqliteConnection conn;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // Without SQLite's mutex, the caller must keep the connection on one thread at a time.
  if (options.singleThread) flags |= SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &conn.db_, flags, nullptr);
  // sqlite3_open_v2 may allocate a handle even when it fails, so the message is read first and
  // close then releases the handle before throwing.
  if (rc != SQLITE_OK) {
    std::string msg = conn.db_ ? sqlite3_errmsg(conn.db_) : sqlite3_errstr(rc);
    conn.close();
    throw SqliteError("cannot open " + path + ": " + msg, rc);
  }
  // A locked database is retried for up to this many milliseconds before a step fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(conn.db_, options.busyTimeoutMs);
  // If this throws, conn's destructor closes the handle that was just opened.
  conn.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
  return conn;
}

SqliteConnection::~SqliteConnection() { close(); }

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
  // A moved-from map is only in a valid, unspecified state; clearing it guarantees the source's
  // destructor finalizes nothing.
  other.cache_.clear();
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    // Releases this object's own statements and handle first, so they are not leaked when they are
    // overwritten.
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
  }
  return *this;
}

void SqliteConnection::close() {
  // Statements are finalized before the handle, so sqlite3_close_v2 can free the connection at
  // once instead of waiting for them.
  for (auto& [_, st] : cache_) sqlite3_finalize(st);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void SqliteConnection::exec(const std::string& sql) { sqliteExec(db_, sql); }

void SqliteConnection::execQuietly(const char* sql) noexcept {
  if (db_) sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

int64_t SqliteConnection::changes() const { return sqlite3_changes64(db_); }

int64_t SqliteConnection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

sqlite3_stmt* SqliteConnection::cached(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end()) return it->second;
  // With the cache full, nullptr tells the statement to prepare a one-off copy. For example, once
  // 256 texts are kept, a 257th text is prepared and finalized on each use.
  if (cache_.size() >= STATEMENT_CACHE_MAX) return nullptr;
  sqlite3_stmt* st = nullptr;
  sqliteCheck(db_,
              sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                 SQLITE_PREPARE_PERSISTENT, &st, nullptr),
              "prepare");
  // Reached only when prepare succeeded, because sqliteCheck throws before a failed statement can
  // be stored.
  cache_.emplace(std::string(sql), st);
  return st;
}

// --- statement ---

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  sqliteCheck(db, rc, "prepare");
}

SqliteStatement::SqliteStatement(SqliteConnection& conn, std::string_view sql)
    : db_(conn.raw()), stmt_(conn.cached(sql)), borrowed_(stmt_ != nullptr) {
  if (!borrowed_) {
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    sqliteCheck(db_, rc, "prepare");
  }
}

SqliteStatement::~SqliteStatement() {
  if (borrowed_) {
    // The statement is kept for the next user of the same SQL text, so it is reset rather than
    // finalized.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

SqliteStatement& SqliteStatement::bound(int index, int rc) {
  sqliteCheck(db_, rc, "bind");
  // Lets the positional bind(value) continue from here: bind(3, x) followed by bind(y) binds y to
  // parameter 4.
  next_ = index;
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text now, so the caller's buffer may go away straight
  // after.
  return bound(index, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                        SQLITE_TRANSIENT));
}

SqliteStatement& SqliteStatement::bindUnowned(int index, std::string_view text) {
  return bound(index, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                        SQLITE_STATIC));
}

SqliteStatement& SqliteStatement::bind(int index, int64_t value) {
  return bound(index, sqlite3_bind_int64(stmt_, index, value));
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
  return bound(index, sqlite3_bind_double(stmt_, index, value));
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  return bound(index, sqlite3_bind_null(stmt_, index));
}

SqliteStatement& SqliteStatement::bindOptional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindOptional(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bindNull(index);
}

bool SqliteStatement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as SQLITE_BUSY after the timeout or a constraint failure, throws here.
  sqliteCheck(db_, rc, "step");
  return false;
}

void SqliteStatement::run() {
  while (step()) {
  }
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  // Positional binds start again from parameter 1.
  next_ = 0;
}

bool SqliteStatement::isNull(int col) const {
  // Needed because textView gives an empty view for both NULL and '', which cannot be told apart
  // from the text alone.
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::string SqliteStatement::text(int col) const { return std::string(textView(col)); }

std::string_view SqliteStatement::textView(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  // The byte count is read after sqlite3_column_text, so it measures the text that call produced.
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

int64_t SqliteStatement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

void sqliteExec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The error text is allocated by SQLite; it is copied before sqlite3_free releases it.
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw SqliteError("exec: " + msg, rc);
  }
}

std::string quoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Each embedded quote is doubled: the name a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace dravona
