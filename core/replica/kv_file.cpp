// The key/value file: one table kv(key, value), created on first use.
#include "core/replica/kv_file.h"

#include <sys/stat.h>

#include <system_error>

#include "core/replica/sqlite_statement.h"

namespace dravona {

KeyValueFile::KeyValueFile(std::filesystem::path file) : file_(std::move(file)) {}

KeyValueFile::~KeyValueFile() = default;

// Opens lazily and caches. The first call creates the parent folder, limits it to its owner
// (0700), opens the file and creates the kv table; later calls return the cached connection. conn_
// is set only after the table exists, so if open or exec throws, conn_ stays empty and the next
// call tries again.
SqliteConnection& KeyValueFile::connection() {
  if (conn_) return *conn_;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  ::chmod(file_.parent_path().c_str(), 0700);
  SqliteConnection conn = SqliteConnection::open(
      file_.string(), {.busyTimeoutMs = 5000, .singleThread = false, .privateFile = true});
  conn.exec("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  conn_ = std::make_unique<SqliteConnection>(std::move(conn));
  return *conn_;
}

// key is the primary key, so at most one row matches; no row gives nullopt.
std::optional<std::string> KeyValueFile::get(std::string_view key) {
  SqliteStatement st(connection(), "SELECT value FROM kv WHERE key = ?1");
  st.bind(1, key);
  if (st.step()) return st.text(0);
  return std::nullopt;
}

// INSERT OR REPLACE on the primary key makes this an upsert: setting the same key again overwrites
// its value.
void KeyValueFile::set(std::string_view key, std::string_view value) {
  SqliteStatement st(connection(), "INSERT OR REPLACE INTO kv(key, value) VALUES (?1, ?2)");
  st.bind(1, key).bind(2, value).run();
}

// A key that has no row deletes nothing.
void KeyValueFile::remove(std::string_view key) {
  SqliteStatement st(connection(), "DELETE FROM kv WHERE key = ?1");
  st.bind(1, key).run();
}

}  // namespace dravona
