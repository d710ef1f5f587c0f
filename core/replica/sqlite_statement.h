// The one thin RAII layer over the sqlite3 C API, used by the replica, the device's key/value
// file and the shop server's store: a connection that keeps its prepared statements, and one
// statement with typed binds and columns.
//
//   SqliteConnection conn = SqliteConnection::open(path, {.busyTimeoutMs = 5000});
//   SqliteStatement st(conn, "SELECT doc FROM items WHERE id = ?");   // kept prepared
//   st.bind(id);                                  // the next parameter (or bind(1, id))
//   while (st.step()) rows.push_back(st.text(0));
// A statement made from a connection is borrowed from its cache and reset when it goes out of
// scope (so one SQL text is stepped by one statement object at a time); one made from a bare
// handle is prepared for that use only. Every failure throws
// SqliteError with SQLite's own message (a programmer or I/O fault, never a message for the
// user).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dravona {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class SqliteConnection {
 public:
  struct Options {
    int busyTimeoutMs = 10000;
    // The connection is used by one thread at a time (SQLite's own mutex is left out).
    bool singleThread = true;
    // The file is created 0600 (an existing one narrowed to it) before SQLite opens it, so it
    // never exists with wider rights; SQLite gives its -wal and -shm files the same rights.
    bool privateFile = false;
  };

  // Opens (creating if needed) the file in WAL mode with synchronous = NORMAL.
  static SqliteConnection open(const std::string& path, Options options);
  static SqliteConnection open(const std::string& path) { return open(path, Options{}); }
  SqliteConnection() = default;
  ~SqliteConnection();
  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;

  bool isOpen() const { return db_ != nullptr; }
  void close();
  sqlite3* raw() const { return db_; }
  // Runs one or more statements without results.
  void exec(const std::string& sql);
  // Runs sql and ignores a failure (a ROLLBACK after an error, a DETACH while unwinding).
  void execQuietly(const char* sql) noexcept;
  // Rows changed by the last statement.
  int64_t changes() const;
  int64_t lastInsertRowid() const;

 private:
  friend class SqliteStatement;
  // Far more than the fixed SQL texts of any user of a connection: SQL built with values in it
  // stops being kept once the cache is full, instead of growing it for the connection's life.
  static constexpr size_t STATEMENT_CACHE_MAX = 256;
  // The kept statement of `sql` (prepared on first use), or nullptr when the cache is full.
  sqlite3_stmt* cached(std::string_view sql);

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

class SqliteStatement {
 public:
  // Prepared now, finalized when done.
  SqliteStatement(sqlite3* db, std::string_view sql);
  SqliteStatement(const SqliteConnection& conn, std::string_view sql)
      : SqliteStatement(conn.raw(), sql) {}
  // Borrowed from the connection's cache, reset and unbound when done.
  SqliteStatement(SqliteConnection& conn, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  SqliteStatement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  SqliteStatement& bind(int index, int64_t value);
  SqliteStatement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  SqliteStatement& bind(int index, double value);
  SqliteStatement& bindNull(int index);
  SqliteStatement& bindOptional(int index, const std::optional<std::string>& text);
  SqliteStatement& bindOptional(int index, const std::optional<int64_t>& value);
  // Text that stays alive and unchanged until the statement is stepped and reset (no copy).
  SqliteStatement& bindUnowned(int index, std::string_view text);

  // The parameter after the last one bound (the first when none was).
  template <class T>
  SqliteStatement& bind(const T& value) {
    return bind(++next_, value);
  }
  SqliteStatement& bindNull() { return bindNull(++next_); }
  template <class T>
  SqliteStatement& bindOptional(const std::optional<T>& value) {
    return bindOptional(++next_, value);
  }

  // Advances to the next row; false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  // Back to before the first step, with every parameter unbound.
  void reset();

  bool isNull(int col) const;
  std::string text(int col) const;
  // The column's text, valid until the next step or reset.
  std::string_view textView(int col) const;
  int64_t integer(int col) const;
  sqlite3_stmt* raw() { return stmt_; }

 private:
  // Checks a bind's result code and makes `index` the last parameter bound.
  SqliteStatement& bound(int index, int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool borrowed_ = false;
  int next_ = 0;
};

// Runs one or more statements without results (schema, pragmas).
void sqliteExec(sqlite3* db, const std::string& sql);
// Throws SqliteError when rc is not SQLITE_OK.
void sqliteCheck(sqlite3* db, int rc, std::string_view what);
// An identifier between double quotes (names from our own schema, never from input).
std::string quoteIdent(std::string_view name);

}  // namespace dravona
