// The sync scheduler: one queue of cycles, the timer, wake-ups and parking.
#include "core/sync/scheduler.h"

#include <stdexcept>

#include "core/api/api_error.h"
#include "core/domain/dates.h"
#include "core/platform/sync_log.h"

namespace dravona {

// Runs sync cycles one at a time from a deque. syncNow, pullAfterWrite and resyncFromZero build a
// Cycle and enqueue it, and runNext starts the front one through host_.runAttempt. onAttempt turns
// the reply into a status change, a next timer and an outcome; finishCycle hands the outcome to
// the waiters and moves on. A queued or running full cycle is shared through fullInFlight_.
// generation_ changes on start and stop, so a reply from an earlier run changes nothing. Every
// status change goes through update, which notifies listeners only when the status really differs.
SyncScheduler::SyncScheduler(SchedulerHost host, TimerHost& timers, const Clock& clock,
                             std::function<double()> random01)
    : host_(std::move(host)), timers_(timers), clock_(clock), random01_(std::move(random01)) {}

SyncScheduler::~SyncScheduler() {
  *alive_ = false;
  cancelTimer();
  if (abort_) abort_->cancel();
}

namespace {
constexpr std::pair<CycleReason, const char*> CYCLE_REASONS[] = {
    {CycleReason::Start, "start"},     {CycleReason::Manual, "manual"},
    {CycleReason::Push, "push"},       {CycleReason::Write, "write"},
    {CycleReason::Resync, "resync"},   {CycleReason::Timer, "timer"},
    {CycleReason::Online, "online"},   {CycleReason::Focus, "focus"},
    {CycleReason::Visible, "visible"}, {CycleReason::Activity, "activity"},
};
}  // namespace

const char* cycleReasonText(CycleReason reason) {
  for (const auto& [r, text] : CYCLE_REASONS) {
    if (r == reason) return text;
  }
  // A reason missing from the table falls back to "manual".
  return "manual";
}

std::optional<CycleReason> cycleReasonFromText(std::string_view text) {
  for (const auto& [r, t] : CYCLE_REASONS) {
    if (text == t) return r;
  }
  return std::nullopt;
}

std::string SyncScheduler::now() const { return isoOf(clock_.nowMs()); }

template <class F>
void SyncScheduler::update(F&& mutate) {
  SyncStatus before = status_;
  mutate(status_);
  if (before == status_) return;
  listeners_.notify(status_);
}

int SyncScheduler::subscribe(Listener fn) { return listeners_.add(std::move(fn)); }

void SyncScheduler::unsubscribe(int id) { listeners_.remove(id); }

void SyncScheduler::startSync(const std::string& tenantId) {
  if (tenantId.empty()) throw std::invalid_argument("startSync: tenantId is required");
  // Starting the shop that is already running does nothing; a different shop is stopped first,
  // which drops its timer, abort signal and shared full cycle.
  if (status_.running && status_.tenantId == tenantId) return;
  if (status_.running) stopSync();
  ++generation_;
  lastActivityMs_ = clock_.nowMs();
  busyRuns_ = 0;
  update([&](SyncStatus& s) {
    s.tenantId = tenantId;
    s.running = true;
    s.failures = 0;
    s.error = nullptr;
    s.progress.reset();
    s.idle = false;
  });
  std::optional<std::string> lastPull;
  if (host_.lastPullAt) lastPull = host_.lastPullAt(tenantId);
  // lastPullAt is host code that runs between the two updates, so its value is kept only if sync
  // is still running for this shop afterwards.
  if (lastPull && status_.running && status_.tenantId == tenantId) {
    update([&](SyncStatus& s) { s.lastSyncedAt = lastPull; });
  }
  syncNow(CycleReason::Start);
}

void SyncScheduler::stopSync() {
  cancelTimer();
  if (abort_) abort_->cancel();
  // With this cleared, the next syncNow builds a new cycle instead of joining the one the stop has
  // canceled.
  fullInFlight_.reset();
  ++generation_;
  update([](SyncStatus& s) {
    s.running = false;
    s.tenantId.reset();
    s.syncing = false;
    s.progress.reset();
    s.nextRetryAt.reset();
    s.idle = false;
  });
}

void SyncScheduler::syncNow(CycleReason reason, Done done) {
  // A second full request joins the queued or running full cycle: its done is added to that
  // cycle's waiters and no new cycle is queued.
  if (fullInFlight_) {
    if (done) fullInFlight_->waiters.push_back(std::move(done));
    return;
  }
  auto cycle = std::make_shared<Cycle>();
  cycle->reason = reason;
  if (done) cycle->waiters.push_back(std::move(done));
  fullInFlight_ = cycle;
  enqueue(cycle);
}

void SyncScheduler::notifyPushed() {
  // Offline, the write waits for the back-off timer or the network coming back: a cycle per
  // write would read the queue only to fail again.
  if (waitingForNetwork()) return;
  // followUp is set only when the full cycle is the one running; a full cycle that is still queued
  // has not drained yet, so it will pick up the write.
  if (fullInFlight_ && running_ == fullInFlight_) fullInFlight_->followUp = true;
  syncNow(CycleReason::Push);
}

bool SyncScheduler::waitingForNetwork() const {
  // Holding back needs four things: no cycle running, a back-off timer, at least one failure, and
  // either no network reported or a last error of kind Network.
  if (running_ || !timer_ || status_.failures == 0) return false;
  if (!status_.online) return true;
  return status_.error.is_object() &&
         status_.error.value("kind", "") == kindName(ApiErrorKind::Network);
}

void SyncScheduler::pullAfterWrite(const std::vector<std::string>& tables, Done done) {
  auto cycle = std::make_shared<Cycle>();
  cycle->reason = CycleReason::Write;
  cycle->mode = CycleMode::Restricted;
  cycle->tables = tables;
  if (done) cycle->waiters.push_back(std::move(done));
  enqueue(cycle);
}

void SyncScheduler::resyncFromZero(Done done) {
  auto cycle = std::make_shared<Cycle>();
  cycle->reason = CycleReason::Resync;
  cycle->mode = CycleMode::FromZero;
  if (done) cycle->waiters.push_back(std::move(done));
  enqueue(cycle);
}

void SyncScheduler::enqueue(std::shared_ptr<Cycle> cycle) {
  queue_.push_back(std::move(cycle));
  runNext();
}

void SyncScheduler::runNext() {
  if (running_ || queue_.empty()) return;
  auto cycle = queue_.front();
  queue_.pop_front();
  running_ = cycle;
  // Cycles still queued after a stop end as skipped, so their waiters still get an outcome.
  if (!status_.running || !status_.tenantId) {
    finishCycle(cycle, CycleOutcome::skipped("stopped"));
    return;
  }
  if (!host_.hasToken || !host_.hasToken()) {
    // Without a token the heartbeat timer still runs, and the next cycle checks for a token again.
    scheduleIn(HEARTBEAT_MS);
    finishCycle(cycle, CycleOutcome::skipped("anonymous"));
    return;
  }
  abort_ = std::make_shared<CancelSignal>();
  runningReason_ = cycle->reason;
  update([&](SyncStatus& s) {
    s.syncing = true;
    s.lastAttemptAt = now();
  });
  AttemptRequest request;
  request.tenantId = *status_.tenantId;
  request.mode = cycle->mode;
  request.tables = cycle->tables;
  request.signal = abort_;
  uint64_t generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  request.onProgress = [this, alive, generation](const SyncProgress& p) {
    // Progress from an earlier start, or reaching a destroyed scheduler, is dropped.
    if (alive.expired() || generation != generation_) return;
    update([&](SyncStatus& s) { s.progress = p; });
  };
  host_.runAttempt(request, [this, alive, cycle, generation](AttemptReply reply) {
    if (alive.expired()) return;
    onAttempt(cycle, generation, reply);
  });
}

void SyncScheduler::onAttempt(const std::shared_ptr<Cycle>& cycle, uint64_t generation,
                              const AttemptReply& reply) {
  if (generation != generation_) {
    // Stopped (or restarted) while the attempt ran: the status already says so.
    finishCycle(cycle, CycleOutcome::skipped("canceled"));
    return;
  }
  abort_.reset();
  CycleOutcome outcome;
  switch (reply.status) {
    // A busy lock makes no status change; the timer is chosen as after a drained run.
    case AttemptReply::Status::LockBusy:
      heartbeatDecision();
      outcome.status = "busy";
      break;
    case AttemptReply::Status::Refused: {
      SyncFailure f{FailureClass::Other, "outstanding", reply.refusal, false};
      outcome.status = "error";
      outcome.error = f.toJson(now());
      break;
    }
    case AttemptReply::Status::Ok: {
      update([&](SyncStatus& s) {
        s.failures = 0;
        s.error = nullptr;
        s.progress.reset();
        if (reply.drained) s.lastSyncedAt = now();
      });
      // A busy drain backs off by busyRetryFor of the number of busy runs in a row. A run that did
      // not drain runs again after 0 ms, and only a drained run goes back to the heartbeat.
      if (reply.drainBusy) {
        ++busyRuns_;
        scheduleIn(busyRetryFor(busyRuns_));
      } else {
        busyRuns_ = 0;
        if (reply.drained) {
          heartbeatDecision();
        } else {
          scheduleIn(0);
        }
      }
      outcome.status = "ok";
      outcome.rounds = reply.rounds;
      outcome.written = reply.written;
      outcome.pushed = reply.pushed;
      outcome.drained = reply.drained;
      break;
    }
    case AttemptReply::Status::Failed: {
      const SyncFailure& f = reply.failure;
      // Cancellation and a tenant mismatch leave failures and error untouched and retry one
      // heartbeat later.
      if (f.cls == FailureClass::Canceled) {
        update([](SyncStatus& s) { s.progress.reset(); });
        scheduleIn(HEARTBEAT_MS);
        outcome = CycleOutcome::skipped("canceled");
      } else if (f.cls == FailureClass::TokenTenantMismatch) {
        syncLog("[sync] " + f.message + " — skipping this cycle");
        update([](SyncStatus& s) { s.progress.reset(); });
        scheduleIn(HEARTBEAT_MS);
        outcome = CycleOutcome::skipped("tenant-mismatch");
      } else {
        json described = f.toJson(now());
        update([&](SyncStatus& s) {
          s.failures += 1;
          s.error = described;
          s.progress.reset();
        });
        // The back-off uses the failure count just raised; without random01 the spread value is
        // 0.5.
        scheduleIn(backoffFor(status_.failures, f.retryable, random01_ ? random01_() : 0.5));
        outcome.status = "error";
        outcome.error = described;
      }
      break;
    }
  }
  update([](SyncStatus& s) { s.syncing = false; });
  finishCycle(cycle, outcome);
}

void SyncScheduler::finishCycle(const std::shared_ptr<Cycle>& cycle, const CycleOutcome& outcome) {
  // Both pointers are cleared before the waiters run, so a waiter that calls syncNow starts a new
  // full cycle rather than joining this finished one.
  if (fullInFlight_ == cycle) fullInFlight_.reset();
  if (running_ == cycle) running_.reset();
  runningReason_.reset();
  for (auto& done : cycle->waiters) {
    if (done) done(outcome);
  }
  // Only after a good run: a failed one has already set its back-off.
  if (cycle->followUp && outcome.status == "ok" && status_.running) {
    // syncNow enqueues, and enqueue already calls runNext, so the return avoids a second call.
    syncNow(CycleReason::Push);
    return;
  }
  runNext();
}

void SyncScheduler::heartbeatDecision() {
  if (!status_.running) return;
  // Parking needs both IDLE_AFTER_MS without activity and an outbox with no work. An outbox that
  // cannot be read, or no outboxHasWork hook at all, keeps the heartbeat going.
  bool awake = clock_.nowMs() - lastActivityMs_ < IDLE_AFTER_MS;
  if (!awake) {
    std::optional<bool> work = host_.outboxHasWork ? host_.outboxHasWork() : std::nullopt;
    if (!work) {
      syncLog("[sync] could not read the outbox before parking — staying awake");
      awake = true;
    } else {
      awake = *work;
    }
  }
  if (awake) {
    update([](SyncStatus& s) { s.idle = false; });
    scheduleIn(HEARTBEAT_MS);
    return;
  }
  // Once parked no timer remains, so only a wake, activity, going online, a push or a manual sync
  // starts a cycle again.
  cancelTimer();
  update([](SyncStatus& s) {
    s.idle = true;
    s.nextRetryAt.reset();
  });
}

void SyncScheduler::scheduleIn(int64_t delayMs) {
  cancelTimer();
  // After a stop no timer is set; otherwise nextRetryAt shows when this one fires.
  if (!status_.running) return;
  int64_t at = clock_.nowMs() + delayMs;
  update([&](SyncStatus& s) { s.nextRetryAt = isoOf(at); });
  std::weak_ptr<bool> alive = alive_;
  timer_ = timers_.after(delayMs, [this, alive] {
    if (alive.expired()) return;
    // The fired timer is forgotten before syncNow, so a later cancelTimer does not cancel it again
    // and waitingForNetwork sees no pending timer.
    timer_.reset();
    syncNow(CycleReason::Timer);
  });
}

void SyncScheduler::cancelTimer() {
  if (timer_) timers_.cancel(*timer_);
  timer_.reset();
}

void SyncScheduler::noteActivity() {
  lastActivityMs_ = clock_.nowMs();
  if (status_.idle) wake(CycleReason::Activity);
}

void SyncScheduler::wake(CycleReason reason) {
  int64_t nowMs = clock_.nowMs();
  lastActivityMs_ = nowMs;
  // While not parked, wakes are limited to one per WAKE_THROTTLE_MS; a parked scheduler or the
  // first wake always starts a cycle.
  if (!status_.idle && lastWakeMs_ != INT64_MIN && nowMs - lastWakeMs_ < WAKE_THROTTLE_MS) return;
  lastWakeMs_ = nowMs;
  update([](SyncStatus& s) { s.idle = false; });
  syncNow(reason);
}

void SyncScheduler::setOnline(bool online) {
  // Going offline only records it; the running cycle and the timer carry on.
  if (!online) {
    update([](SyncStatus& s) { s.online = false; });
    return;
  }
  update([](SyncStatus& s) {
    s.online = true;
    s.idle = false;
    // Resetting failures ends waitingForNetwork's hold on pushes, and clearing lastWakeMs_ below
    // keeps later wakes from being throttled by an older one.
    s.failures = 0;
  });
  lastWakeMs_ = INT64_MIN;
  syncNow(CycleReason::Online);
}

}  // namespace dravona
