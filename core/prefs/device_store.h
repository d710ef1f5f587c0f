// The device-wide key/value store: values that belong to the device whatever shop is open (the
// signed-in token, the theme, the chosen printers, flags, the telemetry queue), in one private
// SQLite file <data dir>/device.sqlite (0600). Window-scoped values (a look-only session) live
// only in memory for the running program.
//
//   DeviceStore device(dataDir);
//   device.set("dravona.tema", "gelap");
//   std::string tema = device.get("dravona.tema").value_or("terang");
//   DeviceTokenStore tokens(device);              // the API client's signed-in token store
//
// Reads and writes never fail the caller: a storage fault reads as absent, a failed write
// returns false and is logged "[prefs] ..." (never with the value).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/token.h"
#include "core/platform/observer_list.h"
#include "core/replica/kv_file.h"

namespace dravona {

inline constexpr const char* DEVICE_STORE_FILE = "device.sqlite";

class DeviceStore {
 public:
  explicit DeviceStore(std::filesystem::path dataDir);
  ~DeviceStore();
  DeviceStore(const DeviceStore&) = delete;
  DeviceStore& operator=(const DeviceStore&) = delete;

  std::optional<std::string> get(std::string_view key) const;
  bool set(std::string_view key, std::string_view value);
  bool remove(std::string_view key);

  // Values of this window only (gone when the program ends).
  std::optional<std::string> getWindow(std::string_view key) const;
  void setWindow(std::string_view key, std::string_view value);
  void removeWindow(std::string_view key);

  // Called after a device-wide key changed (set or removed), with its key.
  int observe(std::function<void(const std::string& key)> observer);
  void unobserve(int id);

  const std::filesystem::path& file() const { return kv_.file(); }

 private:
  void notify(std::string_view key);

  mutable std::recursive_mutex mu_;
  mutable KeyValueFile kv_;
  std::map<std::string, std::string, std::less<>> window_;
  ObserverList<const std::string&> observers_;
};

// The signed-in token ("dravona.token") kept in the device store, for the API client.
class DeviceTokenStore final : public TokenStore {
 public:
  explicit DeviceTokenStore(DeviceStore& store) : store_(store) {}
  std::optional<std::string> get() const override { return store_.get(TOKEN_KEY); }
  void set(const std::string& token) override { store_.set(TOKEN_KEY, token); }
  void clear() override { store_.remove(TOKEN_KEY); }

 private:
  DeviceStore& store_;
};

}  // namespace dravona
