// The sync engine as the running program holds it: the scheduler on the core loop, its
// attempts on the worker pool, the replica of the signed-in shop, and the events that tell the
// UI about the sync status and the outbox.
//
//   SyncService sync(deps);                 // once per program
//   sync.start(shopId);                     // any thread: the session calls it after sign-in
//   sync.onLoop([&](SyncScheduler& s) { s.wake(CycleReason::Focus); });
//   sync.drainNow([](DrainResult r) { ... });
//   sync.requestSalesBackfill("2025-01-01", [](std::optional<json> state) { ... });
// Events: "sync_status" (the status record), "sync_outbox" (summary and counter) after every
// cycle and every local write announced with outboxChanged(); "sync_recovered" {tenantId,
// count, text} when records that had waited a while reached the server (the recovery watch);
// "sales_backfill_changed" {tenantId, counter, running, failed} when a backfill starts or ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/api/client.h"
#include "core/bridge/loop.h"
#include "core/outbox/drain.h"
#include "core/outbox/outbox_rules.h"
#include "core/replica/replica_db.h"
#include "core/sync/recovery_watch.h"
#include "core/sync/sales_backfill.h"
#include "core/sync/scheduler.h"
#include "core/sync/sync_cycle.h"

namespace dravona {

struct SyncServiceDeps {
  CoreLoop& loop;
  WorkerPool& workers;
  const Clock& clock;
  std::shared_ptr<ApiClient> api;
  // The open replica of that shop, or nothing (blocking; called on workers).
  std::function<std::shared_ptr<ReplicaDB>(const std::string& tenantId)> replicaFor;
  DeviceHooks device{};
  std::function<void(const json& gate)> announceGate{};
  std::function<void(const std::string& event, const json& payload)> emit{};
};

class SyncService : public std::enable_shared_from_this<SyncService> {
 public:
  explicit SyncService(SyncServiceDeps deps);
  ~SyncService();

  // Thread-safe: posted to the loop.
  void start(const std::string& tenantId);
  void stop();
  // Runs fn with the scheduler on the loop (events from the UI, sync now, pull after write).
  void onLoop(std::function<void(SyncScheduler&)> fn);
  // The open shop (loop thread), or nothing.
  std::optional<std::string> tenantId() const;
  // Pushes the open replica's outbox now (on a worker) and asks for a cycle when it pushed.
  void drainNow(std::function<void(const DrainResult&, std::exception_ptr)> done);
  // Publishes the outbox summary and feeds the recovery watch (after a cycle, a local write or
  // a queue action). Any thread: the outbox is read on the loop, so the recovery watch gets
  // the readings in the order they were taken.
  void outboxChanged();
  // Fetches the open shop's older sales from `from` (a date or "all") without waiting for
  // them; `done` (on the loop) gets the shop's backfill state, or nothing when no shop is open.
  void requestSalesBackfill(const std::string& from, std::function<void(std::optional<json>)> done);
  void salesBackfillState(std::function<void(std::optional<json>)> done);
  std::shared_ptr<ReplicaDB> openReplica();
  // For the CLI and tests: the status right now (copied on the loop).
  SyncStatus statusSnapshot();

 private:
  SchedulerHost makeHost();
  CycleEnv cycleEnv() const;
  void runBackfill(const std::string& tenantId, const std::string& from,
                   SalesBackfillRequests::Done done);
  void onBackfills(const std::string& from, std::function<void(std::optional<json>)> done);

  SyncServiceDeps deps_;
  LoopTimerHost timers_;
  std::unique_ptr<SyncScheduler> scheduler_;
  // Loop thread only.
  std::unique_ptr<SalesBackfillRequests> backfills_;
  std::unique_ptr<RecoveryWatch> recovery_;
};

}  // namespace dravona
