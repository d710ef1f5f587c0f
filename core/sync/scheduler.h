// The sync scheduler of one shop: cycles (push the outbox, then pull) run one after another
// on a single queue; it decides when the next one runs (heartbeat, back-off, parking, wake-ups)
// and publishes the sync status. It does no I/O itself: the attempt runs through the host
// (off the loop), timers through a TimerHost, time through the Clock. Every method is called
// on one thread (the core loop), so the state needs no locks.
//
//   SyncScheduler s(host, timers, clock, random01);
//   s.subscribe([](const SyncStatus& st) { bridge.emit("sync_status", st.toJson()); });
//   s.startSync(shopId);                           // runs the first cycle at once
//   s.syncNow(CycleReason::Manual, [](CycleOutcome o) { ... });
//   s.pullAfterWrite({"items", "itemUnits"}, done);
//   s.noteActivity(); s.wake(CycleReason::Focus); s.setOnline(true);
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/http.h"
#include "core/bridge/timers.h"
#include "core/platform/clock.h"
#include "core/platform/observer_list.h"
#include "core/sync/sync_status.h"

namespace dravona {

enum class CycleMode {
  Full,        // drain, periodic resync check, pull everything
  Restricted,  // pull only the named tables (after a direct write)
  FromZero,    // refuse while the outbox holds work; else wipe, stamp, then a full cycle
};

struct AttemptRequest {
  std::string tenantId;
  CycleMode mode = CycleMode::Full;
  std::vector<std::string> tables;  // Restricted only
  std::shared_ptr<CancelSignal> signal;
  // Pull progress; the host delivers it on the scheduler's thread.
  std::function<void(const SyncProgress&)> onProgress;
};

struct AttemptReply {
  enum class Status { Ok, LockBusy, Failed, Refused };
  Status status = Status::Ok;
  int64_t pushed = 0;
  bool drainBusy = false;  // the outbox lock was held elsewhere while records waited
  int64_t rounds = 0;
  int64_t written = 0;
  bool drained = false;
  SyncFailure failure;  // Failed
  std::string refusal;  // Refused (resync from zero while records wait)
};

// What the scheduler needs from the program.
struct SchedulerHost {
  std::function<bool()> hasToken;
  // Runs one attempt inside the shop's sync lock, off the scheduler's thread; `done` must be
  // called exactly once, on the scheduler's thread.
  std::function<void(const AttemptRequest&, std::function<void(AttemptReply)> done)> runAttempt;
  // Whether the outbox holds pending, syncing or stuck records; nothing when unreadable.
  std::function<std::optional<bool>()> outboxHasWork;
  // The replica's `lastPullAt`, to seed lastSyncedAt on start.
  std::function<std::optional<std::string>(const std::string& tenantId)> lastPullAt;
};

// Why a cycle runs: the engine's own start, timer and follow-up after a push, a local write,
// a resync, the network coming back, and the UI's focus, visibility, activity and "sync now".
enum class CycleReason {
  Start,
  Manual,
  Push,
  Write,
  Resync,
  Timer,
  Online,
  Focus,
  Visible,
  Activity
};
// Its text in diagnostics and JSON ("start", "manual", ...).
const char* cycleReasonText(CycleReason reason);
std::optional<CycleReason> cycleReasonFromText(std::string_view text);

class SyncScheduler {
 public:
  using Done = std::function<void(const CycleOutcome&)>;
  using Listener = std::function<void(const SyncStatus&)>;

  // `random01` draws from [0, 1) for the back-off spread.
  SyncScheduler(SchedulerHost host, TimerHost& timers, const Clock& clock,
                std::function<double()> random01);
  ~SyncScheduler();

  // Throws std::invalid_argument "startSync: tenantId is required" for an empty id.
  void startSync(const std::string& tenantId);
  void stopSync();

  // A full cycle; while one is queued or running, the caller shares its outcome.
  void syncNow(CycleReason reason = CycleReason::Manual, Done done = nullptr);
  // A cycle that pulls only these tables; always its own.
  void pullAfterWrite(const std::vector<std::string>& tables, Done done = nullptr);
  // A local write was queued: a full cycle. When the running cycle's drain may already have
  // passed the write, one more full cycle follows that cycle's good run. While the last cycle
  // failed for want of a network (or the platform reports none) and its back-off timer is set,
  // nothing: the timer or setOnline(true) sends the write.
  void notifyPushed();
  void resyncFromZero(Done done = nullptr);

  // Platform events, sent by the UI.
  void noteActivity();            // pointer or key: wakes a parked scheduler
  void wake(CycleReason reason);  // focus, visible, activity
  void setOnline(bool online);

  const SyncStatus& status() const { return status_; }
  int subscribe(Listener fn);
  void unsubscribe(int id);
  // The reason of the cycle that is running, for diagnostics; nothing when idle.
  std::optional<CycleReason> runningReason() const { return runningReason_; }
  size_t queuedCycles() const { return queue_.size(); }

 private:
  struct Cycle {
    CycleReason reason = CycleReason::Manual;
    CycleMode mode = CycleMode::Full;
    std::vector<std::string> tables;
    std::vector<Done> waiters;
    // A local write arrived while this cycle was already running: its drain may have passed,
    // so one more full cycle follows a successful run.
    bool followUp = false;
  };
  void enqueue(std::shared_ptr<Cycle> cycle);
  void runNext();
  void finishCycle(const std::shared_ptr<Cycle>& cycle, const CycleOutcome& outcome);
  void onAttempt(const std::shared_ptr<Cycle>& cycle, uint64_t generation,
                 const AttemptReply& reply);
  void heartbeatDecision();
  bool waitingForNetwork() const;
  void scheduleIn(int64_t delayMs);
  void cancelTimer();
  template <class F>
  void update(F&& mutate);
  std::string now() const;

  SchedulerHost host_;
  TimerHost& timers_;
  const Clock& clock_;
  std::function<double()> random01_;

  SyncStatus status_;
  ObserverList<const SyncStatus&> listeners_;

  std::deque<std::shared_ptr<Cycle>> queue_;
  std::shared_ptr<Cycle> running_;
  std::shared_ptr<Cycle> fullInFlight_;  // the queued or running full cycle
  std::shared_ptr<CancelSignal> abort_;
  std::optional<CycleReason> runningReason_;
  uint64_t generation_ = 0;  // bumped by start and stop; stale attempts change nothing
  std::optional<TimerHost::TimerId> timer_;
  int64_t lastActivityMs_ = 0;
  int64_t lastWakeMs_ = INT64_MIN;
  int64_t busyRuns_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dravona
