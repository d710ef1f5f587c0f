// Named try-locks of one process.
#include "core/sync/named_locks.h"

namespace dravona {

bool NamedLocks::tryLock(const std::string& name) {
  std::lock_guard lock(mu_);
  // insert reports false when the name is already held, so a second taker fails at once.
  return held_.insert(name).second;
}

void NamedLocks::unlock(const std::string& name) {
  std::lock_guard lock(mu_);
  held_.erase(name);
}

NamedLocks& processLocks() {
  static NamedLocks locks;
  return locks;
}

}  // namespace dravona
