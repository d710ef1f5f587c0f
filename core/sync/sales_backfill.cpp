// Sales backfill requests: single flight per key, the pause after a failure, the counter.
#include "core/sync/sales_backfill.h"

#include "core/platform/sync_log.h"
#include "core/sync/pull.h"

namespace dravona {

// Starts sales backfills keyed by shop and start date, with at most one attempt per key at a time
// and a pause after a failure. request either does nothing, starts the runner, or sets a single
// wake-up that calls request again when the pause ends. start and finish both bump the counter and
// notify listeners, and finish records or clears the failure time. Runner and timer callbacks
// check alive_, so none of them reach a destroyed object.
SalesBackfillRequests::SalesBackfillRequests(Runner run, TimerHost& timers, const Clock& clock)
    : run_(std::move(run)), timers_(timers), clock_(clock) {}

SalesBackfillRequests::~SalesBackfillRequests() {
  *alive_ = false;
  for (const auto& [_, id] : wakeups_) timers_.cancel(id);
}

void SalesBackfillRequests::request(const std::string& tenantId, const std::string& from) {
  const std::string key = keyOf(tenantId, from);
  if (running_.count(key)) return;
  if (auto f = failedAt_.find(key); f != failedAt_.end()) {
    // With a failure at 1 000 ms and now at 1 500 ms, the wake-up fires after (1 000 +
    // BACKFILL_RETRY_MS) - 1 500. Once the pause has passed, the request starts at once.
    const int64_t resumeAt = f->second + BACKFILL_RETRY_MS;
    const int64_t now = clock_.nowMs();
    if (now < resumeAt) {
      // Only one wake-up is kept per key; later requests during the pause rely on it.
      if (!wakeups_.count(key)) {
        std::weak_ptr<bool> alive = alive_;
        wakeups_[key] = timers_.after(resumeAt - now, [this, alive, tenantId, from, key] {
          auto a = alive.lock();
          if (!a || !*a) return;
          wakeups_.erase(key);
          request(tenantId, from);
        });
      }
      return;
    }
  }
  start(tenantId, from);
}

void SalesBackfillRequests::start(const std::string& tenantId, const std::string& from) {
  running_.insert(keyOf(tenantId, from));
  bump(tenantId);
  std::weak_ptr<bool> alive = alive_;
  run_(tenantId, from, [this, alive, tenantId, from](std::exception_ptr error) {
    auto a = alive.lock();
    if (a && *a) finish(tenantId, from, error);
  });
}

void SalesBackfillRequests::finish(const std::string& tenantId, const std::string& from,
                                   std::exception_ptr error) {
  const std::string key = keyOf(tenantId, from);
  running_.erase(key);
  if (error) {
    std::string detail;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      detail = e.what();
    } catch (...) {
      detail = "unknown failure";
    }
    syncLog("[laporan/window] backfill failed: " + key + ": " + detail);
    failedAt_[key] = clock_.nowMs();
  } else {
    failedAt_.erase(key);
  }
  bump(tenantId);
}

bool SalesBackfillRequests::failed(const std::string& key) const {
  // A key that failed before and is running again counts as running, not as failed.
  return failedAt_.count(key) > 0 && !running_.count(key);
}

void SalesBackfillRequests::bump(const std::string& tenantId) {
  ++counter_;
  listeners_.notify(tenantId);
}

json SalesBackfillRequests::stateOf(const std::string& tenantId) const {
  const std::string prefix = tenantId + "|";
  // rfind at 0 is a prefix test, and the trailing "|" keeps shop "a" from matching the keys of
  // shop "ab".
  auto ofShop = [&](const std::string& key) { return key.rfind(prefix, 0) == 0; };
  json running = json::array(), failedKeys = json::array();
  for (const auto& key : running_) {
    if (ofShop(key)) running.push_back(key);
  }
  for (const auto& [key, _] : failedAt_) {
    if (ofShop(key) && failed(key)) failedKeys.push_back(key);
  }
  return {
      {"tenantId", tenantId}, {"counter", counter_}, {"running", running}, {"failed", failedKeys}};
}

}  // namespace dravona
