// One core process per data directory: the replica, the outbox and the nota counter must
// have a single writer. The lock is an advisory flock on DIR/dravona.lock, released by the
// kernel when the process ends (also on a crash), so a stale lock never blocks a restart.
//
//   InstanceLock::Attempt a = InstanceLock::acquire(dataDir);
//   if (a.outcome == InstanceLock::Outcome::Busy) { /* another Dravona holds this folder */ }
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace dravona {

class InstanceLock {
 public:
  enum class Outcome { Acquired, Busy, CannotCreate };
  struct Attempt;
  // The lock when acquired; Busy when another process holds it; CannotCreate when the lock
  // file (Attempt::file) cannot be opened.
  static Attempt acquire(const std::filesystem::path& dataDir);
  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct InstanceLock::Attempt {
  Outcome outcome;
  std::optional<InstanceLock> lock;  // when Acquired
  std::filesystem::path file;
};

inline constexpr const char* INSTANCE_BUSY_MESSAGE =
    "Dravona sudah berjalan dengan folder data ini. Tutup program yang sedang berjalan "
    "terlebih dahulu.";

}  // namespace dravona
