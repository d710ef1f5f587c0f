// The recovery watch of one replica (timings in sync_status.h): it reads the outbox after every
// change and, when records turn synced that were not synced before and at least one of them had
// waited RECOVERY_MIN_QUEUED_MS or longer, adds up their count; once RECOVERY_SETTLE_MS pass
// without another such change it reports the total (the UI shows "<n> transaksi tersinkron").
//
//   RecoveryWatch watch(timers, clock, [&](int64_t n) { emit(recoveredText(n)); });
//   watch.observe(readOutboxMarks(db, watch.baseline()));   // the first reading: the baseline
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

// What the watch reads of the outbox: the highest seq present and the queue time of each synced
// record. Records that wait are not read, so a long queue costs nothing: a synced seq at or
// below the previous reading's highest seq that was not synced then has turned synced since
// (seqs only grow, so a record first seen synced was never seen waiting).
struct OutboxMarks {
  int64_t lastSeq = 0;
  std::map<int64_t, int64_t> syncedQueuedAtMs;  // seq -> queuedAt (INSTANT_MISSING if unreadable)
};

// Reads the marks from the state index; the queue time is read only for synced records that
// `known` does not already hold.
OutboxMarks readOutboxMarks(ReplicaDB& db, const OutboxMarks* known = nullptr);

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
  // The last reading (nothing before the first), to read the next one against.
  const OutboxMarks* baseline() const { return last_ ? &*last_ : nullptr; }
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
