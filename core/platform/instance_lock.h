// One core process per data directory: the replica, the outbox and the nota counter must
// have a single writer. The lock is an advisory flock on DIR/dravona.lock, released by the
// kernel when the process ends (also on a crash), so a stale lock never blocks a restart.
//
//   auto lock = InstanceLock::acquire(dataDir);
//   if (!lock) { /* another Dravona holds this folder: say so and stop */ }
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace dravona {

class InstanceLock {
 public:
  // The lock, or nullopt when another process holds it (throws UserError when the file
  // cannot be created).
  static std::optional<InstanceLock> acquire(const std::filesystem::path& dataDir);
  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

inline constexpr const char* INSTANCE_BUSY_MESSAGE =
    "Dravona sudah berjalan dengan folder data ini. Tutup program yang sedang berjalan "
    "terlebih dahulu.";

}  // namespace dravona
