// The recovery watch: which records turned synced, how long they had waited, the settle timer.
#include "core/sync/recovery_watch.h"

#include "core/domain/dates.h"
#include "core/outbox/outbox_rules.h"

namespace dravona {

// Counts outbox records that turn synced after a long wait and reports the count once the changes
// settle. readOutboxMarks takes each queue time it can from the previous reading, so only newly
// synced records need a lookup. observe compares each reading with the last one; when one of the
// newly synced records had waited long, it restarts a settle timer that calls report. alive_ stops
// a timer that outlives the watch from touching it.
OutboxMarks readOutboxMarks(ReplicaDB& db, const OutboxMarks* known) {
  OutboxMarks marks;
  marks.lastSeq = db.outboxLastSeq();
  for (int64_t seq : db.outboxSeqsIn(STATE_SYNCED)) {
    if (known) {
      auto it = known->syncedQueuedAtMs.find(seq);
      if (it != known->syncedQueuedAtMs.end()) {
        marks.syncedQueuedAtMs[seq] = it->second;
        continue;
      }
    }
    std::string queuedAt = db.outboxQueuedAt(seq);
    marks.syncedQueuedAtMs[seq] = queuedAt.empty() ? INSTANT_MISSING : instantOf(queuedAt);
  }
  return marks;
}

std::string recoveredText(int64_t count) { return std::to_string(count) + " transaksi tersinkron"; }

RecoveryWatch::RecoveryWatch(TimerHost& timers, const Clock& clock, Listener onRecovered)
    : timers_(timers), clock_(clock), onRecovered_(std::move(onRecovered)) {}

RecoveryWatch::~RecoveryWatch() {
  *alive_ = false;
  if (timer_) timers_.cancel(*timer_);
}

void RecoveryWatch::observe(const OutboxMarks& marks) {
  if (!last_) {
    last_ = marks;
    return;
  }
  const int64_t now = clock_.nowMs();
  int64_t turned = 0;
  bool waitedLong = false;
  for (const auto& [seq, queuedAtMs] : marks.syncedQueuedAtMs) {
    // With a previous lastSeq of 10, seq 11 is skipped because it was never seen waiting, and seq
    // 7 counts only if it was not synced in that reading.
    if (seq > last_->lastSeq || last_->syncedQueuedAtMs.count(seq)) continue;
    ++turned;
    if (queuedAtMs != INSTANT_MISSING && now - queuedAtMs >= RECOVERY_MIN_QUEUED_MS) {
      waitedLong = true;
    }
  }
  last_ = marks;
  // A batch in which none waited long adds nothing, even while an earlier count is still settling.
  if (turned == 0 || !waitedLong) return;
  count_ += turned;
  if (timer_) timers_.cancel(*timer_);
  std::weak_ptr<bool> alive = alive_;
  // Each qualifying change cancels and restarts the timer, so report runs only once
  // RECOVERY_SETTLE_MS pass with no further such change.
  timer_ = timers_.after(RECOVERY_SETTLE_MS, [this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    timer_.reset();
    report();
  });
}

void RecoveryWatch::report() {
  int64_t count = count_;
  count_ = 0;
  if (count > 0 && onRecovered_) onRecovered_(count);
}

void RecoveryWatch::reset() {
  if (timer_) timers_.cancel(*timer_);
  timer_.reset();
  last_.reset();
  count_ = 0;
}

}  // namespace dravona
