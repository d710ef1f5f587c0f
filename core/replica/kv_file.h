// A small private key/value file (SQLite, 0600 in a 0700 folder), opened on first use: the
// storage under the device store, which holds what belongs to the device whatever shop is open.
//
//   KeyValueFile kv(dataDir / "device.sqlite");
//   kv.set("dravona.tema", "gelap");
//   std::optional<std::string> tema = kv.get("dravona.tema");
//   kv.remove("dravona.tema");
// Every call throws SqliteError when the file cannot be created, opened, read or written.
// Use one object from one thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dravona {

class SqliteConnection;

class KeyValueFile {
 public:
  explicit KeyValueFile(std::filesystem::path file);
  ~KeyValueFile();
  KeyValueFile(const KeyValueFile&) = delete;
  KeyValueFile& operator=(const KeyValueFile&) = delete;

  std::optional<std::string> get(std::string_view key);
  void set(std::string_view key, std::string_view value);
  void remove(std::string_view key);
  const std::filesystem::path& file() const { return file_; }

 private:
  SqliteConnection& connection();

  std::filesystem::path file_;
  std::unique_ptr<SqliteConnection> conn_;
};

}  // namespace dravona
