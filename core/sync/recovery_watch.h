// The recovery watch of one replica (timings in sync_status.h): it reads the outbox after every
// change and, when records turn synced that were not synced before and at least one of them had
// waited RECOVERY_MIN_QUEUED_MS or longer, adds up their count; once RECOVERY_SETTLE_MS pass
// without another such change it reports the total (the UI shows "<n> transaksi tersinkron").
//
//   RecoveryWatch watch(timers, clock, [&](int64_t n) { emit(recoveredText(n)); });
//   watch.observe(readOutboxMarks(db));   // the first reading is the baseline
//   watch.reset();                        // another shop: a new baseline
// Every method runs on one thread (the core loop).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/clock.h"
#include "core/replica/replica_db.h"
#include "core/sync/scheduler.h"

namespace dravona {

inline constexpr const char* SYNC_RECOVERED_EVENT = "sync_recovered";

// One outbox record as the watch sees it, keyed by its seq (a record id may be queued twice).
struct OutboxMark {
  std::string state;
  int64_t queuedAtMs = 0;
};
using OutboxMarks = std::map<int64_t, OutboxMark>;

// The state and queue time of every outbox record (without reading the events themselves).
OutboxMarks readOutboxMarks(ReplicaDB& db);

// "3 transaksi tersinkron".
std::string recoveredText(int64_t count);

class RecoveryWatch {
 public:
  using Listener = std::function<void(int64_t count)>;

  RecoveryWatch(TimerHost& timers, const Clock& clock, Listener onRecovered);
  ~RecoveryWatch();
  RecoveryWatch(const RecoveryWatch&) = delete;
  RecoveryWatch& operator=(const RecoveryWatch&) = delete;

  void observe(const OutboxMarks& marks);
  // Forgets the baseline and any count still settling.
  void reset();
  // The count that will be reported when the changes settle.
  int64_t settling() const { return count_; }

 private:
  void report();

  TimerHost& timers_;
  const Clock& clock_;
  Listener onRecovered_;
  std::optional<OutboxMarks> last_;
  int64_t count_ = 0;
  std::optional<TimerHost::TimerId> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dravona
