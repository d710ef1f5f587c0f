// Fixed-window brakes (see rate_limit.h).
#include "server/rate_limit.h"

namespace dravona::server {

namespace {
// Once the table holds this many keys, record first drops every key whose window has ended, so
// keys that stop trying do not pile up.
constexpr size_t SWEEP_AT = 4096;
}

int64_t WindowLimiter::waitMs(const std::string& key, int64_t nowMs) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(key);
  if (it == windows_.end()) return 0;
  const Window& w = it->second;
  int64_t end = w.startMs + rule_.windowMs;
  if (nowMs >= end) return 0;
  bool full = w.count >= rule_.maxCount || (rule_.maxBytes > 0 && w.bytes >= rule_.maxBytes);
  return full ? end - nowMs : 0;
}

void WindowLimiter::record(const std::string& key, int64_t nowMs, int64_t bytes) {
  std::lock_guard lock(mu_);
  if (windows_.size() >= SWEEP_AT) sweep(nowMs);
  Window& w = windows_[key];
  // A key's window restarts at its first attempt after the old one ended: with windowMs 60000 and
  // start 1000, an attempt at 61000 opens a new window with count 1.
  if (w.count == 0 || nowMs >= w.startMs + rule_.windowMs) w = Window{nowMs, 0, 0};
  ++w.count;
  w.bytes += bytes;
}

void WindowLimiter::sweep(int64_t nowMs) {
  std::erase_if(windows_,
                [&](const auto& kv) { return nowMs >= kv.second.startMs + rule_.windowMs; });
}

// Rounds up to whole seconds: 1500 ms gives 2, and 0 or less gives 1.
int64_t retryAfterSec(int64_t waitMs) { return waitMs <= 0 ? 1 : (waitMs + 999) / 1000; }

}  // namespace dravona::server
