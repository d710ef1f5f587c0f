// Armed faults for the sync tests (see fault_hooks.h).
#include "server/fault_hooks.h"

#include <algorithm>

namespace dravona::server {

void FaultHooks::armFail(const std::string& path, int nth, int status) {
  std::lock_guard lock(mu_);
  // nth is clamped to at least 1 and counted down once per matching request: with nth 2 the first
  // request passes and the second fails.
  rules_.push_back({path, Rule::FAIL, std::max(1, nth), status});
}

void FaultHooks::armDelay(const std::string& path, int ms) {
  std::lock_guard lock(mu_);
  // Delay rules stay until clear(); when several match one path, the longest delay wins.
  rules_.push_back({path, Rule::DELAY, 0, ms});
}

void FaultHooks::armDropAfterCommit(const std::string& path, int count) {
  std::lock_guard lock(mu_);
  rules_.push_back({path, Rule::DROP, std::max(1, count), 0});
}

void FaultHooks::clear() {
  std::lock_guard lock(mu_);
  rules_.clear();
}

FaultHooks::Before FaultHooks::beforeRequest(const std::string& path) {
  std::lock_guard lock(mu_);
  Before out;
  for (auto it = rules_.begin(); it != rules_.end();) {
    if (it->path != path) {
      ++it;
      continue;
    }
    if (it->kind == Rule::DELAY) out.delayMs = std::max(out.delayMs, it->value);
    // A fail rule that reaches zero is removed, so it fires once; if two reach zero on the same
    // request, the later rule's status is used.
    if (it->kind == Rule::FAIL && --it->count == 0) {
      out.failStatus = it->value;
      it = rules_.erase(it);
      continue;
    }
    ++it;
  }
  return out;
}

bool FaultHooks::dropAfterCommit(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->kind == Rule::DROP && it->path == path) {
      // Only the first matching drop rule is counted down per committed request.
      if (--it->count == 0) rules_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace dravona::server
