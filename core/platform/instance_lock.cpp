/*
 * Takes the single-writer lock for a data directory. acquire opens or creates dravona.lock
 * (owner-only), tries a non-blocking exclusive flock, then writes the pid and wraps the
 * descriptor. Moves hand the descriptor over and set the source to -1, so it is closed once.
 */
#include "core/platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace dravona {

InstanceLock::Attempt InstanceLock::acquire(const std::filesystem::path& dataDir) {
  std::filesystem::path file = dataDir / "dravona.lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {Outcome::CannotCreate, std::nullopt, file};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return {Outcome::Busy, std::nullopt, file};
  }
  std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first keeps a shorter pid from leaving digits of a longer one, e.g. "812\n" over
  // "81234\n".
  if (::ftruncate(fd, 0) == 0) {
    ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    (void)n;  // the pid is only a hint for people; the flock is the lock
  }
  return {Outcome::Acquired, InstanceLock(fd), file};
}

InstanceLock::InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace dravona
