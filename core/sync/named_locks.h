// Named locks taken without waiting: "dravona.sync.<shop>" keeps two cycles of one shop apart,
// "dravona.outbox.<shop>" two drains. One core process serves every window of a data folder
// (the instance lock), so locks held in this process cover every window.
//
//   NamedLockGuard guard(processLocks(), "dravona.outbox." + shop);
//   if (!guard.held()) return busy();
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace dravona {

class NamedLocks {
 public:
  bool tryLock(const std::string& name);
  void unlock(const std::string& name);

 private:
  std::mutex mu_;
  std::set<std::string> held_;
};

// The process-wide lock table.
NamedLocks& processLocks();

class NamedLockGuard {
 public:
  NamedLockGuard(NamedLocks& locks, std::string name)
      : locks_(locks), name_(std::move(name)), held_(locks_.tryLock(name_)) {}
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
