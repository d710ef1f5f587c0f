// A thin RAII layer over the sqlite3 C API for the replica and the device store: one prepared
// statement with typed binds and columns, and exec for statements without rows.
//
//   SqliteStatement st(db, "SELECT doc FROM items WHERE id = ?1");
//   st.bind(1, id);
//   while (st.step()) rows.push_back(st.text(0));
// Every failure throws SqliteError with SQLite's own message (a programmer or I/O fault, never
// a message for the user).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dravona {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bind(int index, int64_t value);
  SqliteStatement& bindNull(int index);
  SqliteStatement& bindOptional(int index, const std::optional<std::string>& text);

  // Advances to the next row; false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  bool isNull(int col) const;
  std::string text(int col) const;
  int64_t integer(int col) const;
  sqlite3_stmt* raw() { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs one or more statements without results (schema, pragmas).
void sqliteExec(sqlite3* db, const std::string& sql);
// Throws SqliteError when rc is not SQLITE_OK.
void sqliteCheck(sqlite3* db, int rc, std::string_view what);
// An identifier between double quotes (names from our own schema, never from input).
std::string quoteIdent(std::string_view name);

}  // namespace dravona
