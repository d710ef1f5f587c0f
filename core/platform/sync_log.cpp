// Sync diagnostics: stderr by default, a test's sink when installed.
#include "core/platform/sync_log.h"

#include <cstdio>
#include <mutex>

namespace dravona {

namespace {
std::mutex& sinkMutex() {
  static std::mutex mu;
  return mu;
}
SyncLogSink& sinkSlot() {
  static SyncLogSink sink;
  return sink;
}
}  // namespace

void syncLog(const std::string& line) {
  std::lock_guard lock(sinkMutex());
  if (sinkSlot()) {
    sinkSlot()(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

SyncLogSink setSyncLogSink(SyncLogSink sink) {
  std::lock_guard lock(sinkMutex());
  SyncLogSink previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

}  // namespace dravona
