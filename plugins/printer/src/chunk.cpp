/*
 * Splits one print job into chunks written through a caller-supplied write function, and helpers
 * shared by the transports: errno text, a steady-clock reading for deadlines, and a scope that
 * keeps a broken pipe or socket from killing the process. A write stops at its first failure and
 * reports how many chunks got through whole.
 */
#include "plugins/printer/src/chunk.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace dravona::printer {

ChunkResult writeChunked(const WriteSome& writeSome, std::span<const uint8_t> bytes,
                         size_t chunkSize) {
  ChunkResult r;
  const size_t size = std::max<size_t>(chunkSize, 1);
  // 2500 bytes with chunkSize 1024 go out as 1024, 1024 and 452 bytes, so a full success reports 3
  // chunks.
  for (size_t at = 0; at < bytes.size(); at += size) {
    std::span<const uint8_t> chunk = bytes.subspan(at, std::min(size, bytes.size() - at));
    size_t done = 0;
    while (done < chunk.size()) {
      ssize_t n = writeSome(chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.error = osErrorText(errno);
        return r;
      }
      // Treating zero bytes as a failure keeps this loop from spinning forever on a device that
      // stops taking data.
      if (n == 0) {
        r.error = "printer tidak menerima data";
        return r;
      }
      done += static_cast<size_t>(n);
    }
    ++r.chunks;
  }
  return r;
}

std::string osErrorText(int err) {
  char buf[256];
  // The GNU strerror_r answers a pointer that may or may not be buf.
  return ::strerror_r(err, buf, sizeof buf);
}

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SigpipeBlock::SigpipeBlock() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  sigset_t pending;
  sigpending(&pending);
  // Records whether a SIGPIPE was already pending, so the destructor does not swallow a signal
  // that was not raised inside this scope.
  pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
}

SigpipeBlock::~SigpipeBlock() {
  if (!pendingBefore_) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    // A zero timeout only collects SIGPIPEs already pending and never waits.
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
  }
  // The mask is restored only after draining; otherwise a pending SIGPIPE would be delivered on
  // unblocking and end the program.
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace dravona::printer
