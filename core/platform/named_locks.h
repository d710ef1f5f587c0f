// Named locks, taken without waiting: "dravona.sync.<shop>" keeps two cycles of one shop apart,
// "dravona.outbox.<shop>" two drains. Sign-out alone waits a while for a cycle to let go. One
// core process serves every window of a data folder (the instance lock), so locks held in this
// process cover every window.
//
//   NamedLockGuard guard(processLocks(), "dravona.outbox." + shop);
//   if (!guard.held()) return busy();
//   NamedLockGuard waited(processLocks(), syncLockName(shop), std::chrono::seconds(15));
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace dravona {

class NamedLocks {
 public:
  bool tryLock(const std::string& name);
  // Waits up to `wait` for the lock to be free; false when it is still held then.
  bool lockWithin(const std::string& name, std::chrono::milliseconds wait);
  void unlock(const std::string& name);

 private:
  std::mutex mu_;
  std::condition_variable released_;
  std::set<std::string> held_;
};

// The process-wide lock table.
NamedLocks& processLocks();

class NamedLockGuard {
 public:
  NamedLockGuard(NamedLocks& locks, std::string name)
      : locks_(locks), name_(std::move(name)), held_(locks_.tryLock(name_)) {}
  NamedLockGuard(NamedLocks& locks, std::string name, std::chrono::milliseconds wait)
      : locks_(locks), name_(std::move(name)), held_(locks_.lockWithin(name_, wait)) {}
  ~NamedLockGuard() {
    if (held_) locks_.unlock(name_);
  }
  NamedLockGuard(const NamedLockGuard&) = delete;
  NamedLockGuard& operator=(const NamedLockGuard&) = delete;
  bool held() const { return held_; }

 private:
  NamedLocks& locks_;
  std::string name_;
  bool held_;
};

inline std::string syncLockName(const std::string& shop) { return "dravona.sync." + shop; }
inline std::string outboxLockName(const std::string& shop) { return "dravona.outbox." + shop; }

}  // namespace dravona
