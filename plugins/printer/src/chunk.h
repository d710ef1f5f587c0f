// Writing one job in chunks, each chunk written whole before the next, and keeping a broken
// pipe or socket from killing the program.
//
//   SigpipeBlock quiet;                       // this thread, for the rest of the scope
//   ChunkResult r = writeChunked(writeSome, bytes, 1024);
//   if (r.error) fail("... terputus: " + *r.error);
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace dravona::printer {

// Writes some of the bytes: how many (more than 0), 0 when the device accepted none, or -1
// with errno set.
using WriteSome = std::function<ssize_t(const uint8_t* data, size_t size)>;

struct ChunkResult {
  size_t chunks = 0;                 // chunks written completely
  std::optional<std::string> error;  // the operating system's text of the first failure
};

// Chunks of at most `chunkSize` bytes (0 counts as 1). A write interrupted by a signal is
// retried; a write that accepts zero bytes is an error.
ChunkResult writeChunked(const WriteSome& writeSome, std::span<const uint8_t> bytes,
                         size_t chunkSize);

// The operating system's text for an errno value ("Connection refused").
std::string osErrorText(int err);

// Milliseconds of the steady clock: the deadlines of a job's waits.
int64_t steadyMs();

// While alive, SIGPIPE is blocked on this thread; one raised meanwhile by a write to a closed
// pipe or socket is taken off the thread before the old mask returns, so the write fails with
// EPIPE instead of ending the program.
class SigpipeBlock {
 public:
  SigpipeBlock();
  ~SigpipeBlock();
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t old_;
  bool pendingBefore_ = false;
};

}  // namespace dravona::printer
