// The device-wide key/value file and the in-memory window scope.
#include "core/prefs/device_store.h"

#include <cstdio>

namespace dravona {

DeviceStore::DeviceStore(std::filesystem::path dataDir) : kv_(dataDir / DEVICE_STORE_FILE) {}

DeviceStore::~DeviceStore() = default;

// Holds mu_ during the read because kv_ is shared with writers. Any exception from kv_ is logged
// with its message only, never the key's value, and the key then reads as absent.
std::optional<std::string> DeviceStore::get(std::string_view key) const {
  std::lock_guard lock(mu_);
  try {
    return kv_.get(key);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[prefs] read failed: %s\n", e.what());
  }
  return std::nullopt;
}

// The lock is released before notify, so observers run outside this block. Observers hear only
// about writes that succeeded; a failed write returns false and notifies no one.
bool DeviceStore::set(std::string_view key, std::string_view value) {
  {
    std::lock_guard lock(mu_);
    try {
      kv_.set(key, value);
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
      kv_.remove(key);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[prefs] write failed: %s\n", e.what());
      return false;
    }
  }
  notify(key);
  return true;
}

// Window values live only in window_ in memory: they never reach kv_ and never notify observers.
// The map's std::less<> comparator lets find take the string_view without building a string.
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

// Observers are registered on observers_ without taking mu_; notify passes them the changed key as
// a std::string.
int DeviceStore::observe(std::function<void(const std::string&)> observer) {
  return observers_.add(std::move(observer));
}

void DeviceStore::unobserve(int id) { observers_.remove(id); }

void DeviceStore::notify(std::string_view key) { observers_.notify(std::string(key)); }

}  // namespace dravona
