// The reports' sales backfill requests: fire and forget, keyed by shop and start
// ("<shop>|<from>", the start a date or "all"). While an attempt runs for a key, further
// requests for it do nothing. After a failed attempt (logged "[laporan/window] backfill
// failed"), a request for the same key within BACKFILL_RETRY_MS of the failure only schedules
// a wake-up that asks again at the end of that pause; a success clears the failure. Every start
// and every end bumps the change counter that coverage notices watch.
//
//   SalesBackfillRequests requests(runBackfill, timers, clock);
//   requests.subscribe([&](const std::string& shop) { emit(requests.stateOf(shop)); });
//   requests.request(shop, "2025-01-01");
// Every method runs on one thread (the core loop); the runner does the blocking backfill
// elsewhere and calls `done` back on that thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/platform/clock.h"
#include "core/platform/observer_list.h"
#include "core/sync/scheduler.h"

namespace dravona {

using json = nlohmann::json;

inline constexpr const char* SALES_BACKFILL_EVENT = "sales_backfill_changed";

class SalesBackfillRequests {
 public:
  // Runs backfillSales of (shop, from) off the loop; `done` gets nothing on success or the
  // error, on the loop.
  using Done = std::function<void(std::exception_ptr error)>;
  using Runner =
      std::function<void(const std::string& tenantId, const std::string& from, Done done)>;
  // Called after every bump of the counter, with the shop whose key moved.
  using Listener = std::function<void(const std::string& tenantId)>;

  SalesBackfillRequests(Runner run, TimerHost& timers, const Clock& clock);
  ~SalesBackfillRequests();
  SalesBackfillRequests(const SalesBackfillRequests&) = delete;
  SalesBackfillRequests& operator=(const SalesBackfillRequests&) = delete;

  static std::string keyOf(const std::string& tenantId, const std::string& from) {
    return tenantId + "|" + from;
  }

  void request(const std::string& tenantId, const std::string& from);
  int64_t counter() const { return counter_; }
  bool running(const std::string& key) const { return running_.count(key) > 0; }
  // The last attempt of the key failed and none runs now.
  bool failed(const std::string& key) const;
  // {tenantId, counter, running: [keys of that shop], failed: [keys of that shop]}.
  json stateOf(const std::string& tenantId) const;
  void subscribe(Listener fn) { listeners_.add(std::move(fn)); }

 private:
  void start(const std::string& tenantId, const std::string& from);
  void finish(const std::string& tenantId, const std::string& from, std::exception_ptr error);
  void bump(const std::string& tenantId);

  Runner run_;
  TimerHost& timers_;
  const Clock& clock_;
  int64_t counter_ = 0;
  std::set<std::string> running_;
  std::map<std::string, int64_t> failedAt_;
  std::map<std::string, TimerHost::TimerId> wakeups_;
  ObserverList<const std::string&> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dravona
