// The device-wide key/value file and the in-memory window scope.
#include "core/prefs/device_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <vector>

#include "core/replica/sqlite_statement.h"

namespace dravona {

DeviceStore::DeviceStore(std::filesystem::path dataDir) : file_(dataDir / DEVICE_STORE_FILE) {}

DeviceStore::~DeviceStore() {
  if (db_) sqlite3_close_v2(db_);
}

sqlite3* DeviceStore::connection() const {
  if (db_) return db_;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  ::chmod(file_.parent_path().c_str(), 0700);
  int fd = ::open(file_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) throw SqliteError("cannot create " + file_.string(), SQLITE_CANTOPEN);
  ::fchmod(fd, 0600);
  ::close(fd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    throw SqliteError("cannot open " + file_.string(), rc);
  }
  try {
    sqlite3_busy_timeout(db, 5000);
    sqliteExec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
               "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  db_ = db;
  return db_;
}

std::optional<std::string> DeviceStore::get(std::string_view key) const {
  std::lock_guard lock(mu_);
  try {
    SqliteStatement st(connection(), "SELECT value FROM kv WHERE key = ?1");
    st.bind(1, key);
    if (st.step()) return st.text(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[prefs] read failed: %s\n", e.what());
  }
  return std::nullopt;
}

bool DeviceStore::set(std::string_view key, std::string_view value) {
  {
    std::lock_guard lock(mu_);
    try {
      SqliteStatement st(connection(), "INSERT OR REPLACE INTO kv(key, value) VALUES (?1, ?2)");
      st.bind(1, key).bind(2, value).run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[prefs] write failed: %s\n", e.what());
      return false;
    }
  }
  notify(key);
  return true;
}

bool DeviceStore::remove(std::string_view key) {
  {
    std::lock_guard lock(mu_);
    try {
      SqliteStatement st(connection(), "DELETE FROM kv WHERE key = ?1");
      st.bind(1, key).run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[prefs] write failed: %s\n", e.what());
      return false;
    }
  }
  notify(key);
  return true;
}

std::optional<std::string> DeviceStore::getWindow(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = window_.find(key);
  if (it == window_.end()) return std::nullopt;
  return it->second;
}

void DeviceStore::setWindow(std::string_view key, std::string_view value) {
  std::lock_guard lock(mu_);
  window_.insert_or_assign(std::string(key), std::string(value));
}

void DeviceStore::removeWindow(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = window_.find(key);
  if (it != window_.end()) window_.erase(it);
}

int DeviceStore::observe(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mu_);
  int id = nextObserver_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void DeviceStore::unobserve(int id) {
  std::lock_guard lock(mu_);
  observers_.erase(id);
}

void DeviceStore::notify(std::string_view key) {
  std::vector<std::function<void(const std::string&)>> targets;
  {
    std::lock_guard lock(mu_);
    for (const auto& [_, o] : observers_) targets.push_back(o);
  }
  const std::string k(key);
  for (const auto& o : targets) o(k);
}

}  // namespace dravona
