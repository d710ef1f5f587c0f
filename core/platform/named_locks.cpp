// Named locks of one process.
#include "core/platform/named_locks.h"

namespace dravona {

bool NamedLocks::tryLock(const std::string& name) {
  std::lock_guard lock(mu_);
  // insert reports false when the name is already in the set, so a held name is refused at once.
  return held_.insert(name).second;
}

bool NamedLocks::lockWithin(const std::string& name, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // The predicate is rechecked after each wake and takes the name the moment it is absent; the
  // result is its last value.
  return released_.wait_for(lock, wait, [&] { return held_.insert(name).second; });
}

void NamedLocks::unlock(const std::string& name) {
  {
    std::lock_guard lock(mu_);
    held_.erase(name);
  }
  // Waiters for any name wake and recheck, after the mutex is released.
  released_.notify_all();
}

NamedLocks& processLocks() {
  static NamedLocks locks;
  return locks;
}

}  // namespace dravona
