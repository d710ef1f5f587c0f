// The sync engine bound to the core loop and the worker pool.
#include "core/sync/sync_service.h"

#include <future>
#include <random>

#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "core/prefs/meta_store.h"
#include "core/sync/pull.h"

namespace dravona {

namespace {
// Binds the sync scheduler to the core loop and the worker pool and publishes its state as bridge
// events. The constructor wires the scheduler, the sales backfill requests and the recovery watch
// to emit callbacks. The scheduler is driven only through onLoop, which runs inline on the loop
// thread and posts from other threads. Blocking replica work (sync attempts, manual drains,
// backfills) is submitted to workers, and each result is posted back to the loop, where
// outboxChanged re-reads the outbox and emits its summary. Worker closures and their loop
// callbacks hold only a weak pointer and skip their work when the service is gone.
double uniform01() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}
}  // namespace

SyncService::SyncService(SyncServiceDeps deps) : deps_(std::move(deps)), timers_(deps_.loop) {
  // The scheduler gets uniform01 as its random source; each thread that calls it keeps its own
  // generator.
  scheduler_ = std::make_unique<SyncScheduler>(makeHost(), timers_, deps_.clock, uniform01);
  scheduler_->subscribe([this](const SyncStatus& s) {
    if (deps_.emit) deps_.emit("sync_status", s.toJson());
  });
  backfills_ = std::make_unique<SalesBackfillRequests>(
      [this](const std::string& tenantId, const std::string& from,
             SalesBackfillRequests::Done done) { runBackfill(tenantId, from, std::move(done)); },
      timers_, deps_.clock);
  backfills_->subscribe([this](const std::string& tenantId) {
    if (deps_.emit) deps_.emit(SALES_BACKFILL_EVENT, backfills_->stateOf(tenantId));
  });
  // The recovered event is emitted only while a shop is running and an emit callback exists.
  recovery_ = std::make_unique<RecoveryWatch>(timers_, deps_.clock, [this](int64_t count) {
    auto tenant = scheduler_->status().tenantId;
    if (!deps_.emit || !tenant) return;
    deps_.emit(SYNC_RECOVERED_EVENT,
               {{"tenantId", *tenant}, {"count", count}, {"text", recoveredText(count)}});
  });
}

SyncService::~SyncService() = default;

CycleEnv SyncService::cycleEnv() const {
  CycleEnv env{*deps_.api, deps_.clock};
  env.device = deps_.device;
  env.announceGate = deps_.announceGate;
  return env;
}

SchedulerHost SyncService::makeHost() {
  SchedulerHost host;
  host.hasToken = [this] { return deps_.api->tokens().get().has_value(); };
  host.runAttempt = [this](const AttemptRequest& request, std::function<void(AttemptReply)> done) {
    std::weak_ptr<SyncService> weak = weak_from_this();
    AttemptRequest req = request;
    CoreLoop& loop = deps_.loop;
    auto progress = request.onProgress;
    // The request is copied so its onProgress can be replaced by a wrapper that posts each report
    // from the worker to the loop.
    req.onProgress = [&loop, progress](const SyncProgress& p) {
      loop.post([progress, p] { progress(p); });
    };
    deps_.workers.submit([weak, req, done, &loop] {
      auto self = weak.lock();
      if (!self) return;
      AttemptReply reply;
      try {
        // Any failure, a replica that is not open included, becomes a Failed reply instead of
        // escaping the worker.
        auto db = self->deps_.replicaFor(req.tenantId);
        if (!db) throw std::runtime_error("replica of " + req.tenantId + " is not open");
        reply = runSyncAttempt(self->cycleEnv(), *db, req);
      } catch (...) {
        reply.status = AttemptReply::Status::Failed;
        reply.failure = describeSyncError(std::current_exception());
      }
      // done runs on the loop and is followed by outboxChanged, so the emitted counts reflect what
      // the attempt pushed.
      loop.post([weak, done, reply] {
        auto s = weak.lock();
        if (!s) return;
        done(reply);
        s->outboxChanged();
      });
    });
  };
  // nullopt means unknown: no shop is running, or reading the outbox threw.
  host.outboxHasWork = [this]() -> std::optional<bool> {
    try {
      auto db = openReplica();
      if (!db) return std::nullopt;
      return outboxHasWork(*db);
    } catch (...) {
      return std::nullopt;
    }
  };
  host.lastPullAt = [this](const std::string& tenantId) -> std::optional<std::string> {
    try {
      auto db = deps_.replicaFor(tenantId);
      return db ? getLastPullAt(*db) : std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
  };
  return host;
}

void SyncService::start(const std::string& tenantId) {
  std::weak_ptr<SyncService> weak = weak_from_this();
  onLoop([weak, tenantId](SyncScheduler& s) {
    auto self = weak.lock();
    // The recovery baseline is reset and re-read only when the shop changes; restarting the same
    // shop keeps the current watch.
    if (self && s.status().tenantId != tenantId) {
      // A new baseline for the watch, read before the first cycle can push anything.
      self->recovery_->reset();
      if (auto db = self->deps_.replicaFor(tenantId)) {
        try {
          self->recovery_->observe(readOutboxMarks(*db, self->recovery_->baseline()));
        } catch (const std::exception& e) {
          syncLog(std::string("[sync] could not read the outbox: ") + e.what());
        }
      }
    }
    s.startSync(tenantId);
  });
}

void SyncService::stop() {
  std::weak_ptr<SyncService> weak = weak_from_this();
  onLoop([weak](SyncScheduler& s) {
    s.stopSync();
    if (auto self = weak.lock()) self->recovery_->reset();
  });
}

void SyncService::onLoop(std::function<void(SyncScheduler&)> fn) {
  std::weak_ptr<SyncService> weak = weak_from_this();
  auto run = [weak, fn = std::move(fn)] {
    if (auto s = weak.lock()) fn(*s->scheduler_);
  };
  // On the loop thread fn runs before onLoop returns; elsewhere it runs later, when the loop picks
  // up the post.
  if (deps_.loop.onLoopThread()) {
    run();
  } else {
    deps_.loop.post(run);
  }
}

std::optional<std::string> SyncService::tenantId() const { return scheduler_->status().tenantId; }

std::shared_ptr<ReplicaDB> SyncService::openReplica() {
  auto t = scheduler_->status().tenantId;
  return t ? deps_.replicaFor(*t) : nullptr;
}

SyncStatus SyncService::statusSnapshot() {
  // Off the loop this blocks the caller until the loop runs the read, so it must not be called
  // from a thread the loop is waiting on.
  if (deps_.loop.onLoopThread()) return scheduler_->status();
  std::promise<SyncStatus> p;
  auto f = p.get_future();
  deps_.loop.post([this, &p] { p.set_value(scheduler_->status()); });
  return f.get();
}

void SyncService::drainNow(std::function<void(const DrainResult&, std::exception_ptr)> done) {
  std::weak_ptr<SyncService> weak = weak_from_this();
  // The shop is read on the calling thread at submit time; with no shop or no open replica the
  // result carries reason "unregistered" and no error.
  auto tenant = scheduler_->status().tenantId;
  CoreLoop& loop = deps_.loop;
  deps_.workers.submit([weak, tenant, done, &loop] {
    auto self = weak.lock();
    if (!self) return;
    DrainResult result;
    std::exception_ptr error;
    try {
      auto db = tenant ? self->deps_.replicaFor(*tenant) : nullptr;
      if (!db) {
        result.reason = "unregistered";
      } else {
        DrainContext ctx = drainContextOf(self->cycleEnv(), *tenant);
        // When the drain asks for a cycle, notifyPushed is posted to the scheduler on the loop.
        ctx.requestCycle = [weak] {
          if (auto s = weak.lock()) s->onLoop([](SyncScheduler& sc) { sc.notifyPushed(); });
        };
        result = drainOutbox(ctx, *db, {.pullAfter = true});
      }
    } catch (...) {
      error = std::current_exception();
    }
    loop.post([weak, done, result, error] {
      if (auto s = weak.lock()) s->outboxChanged();
      if (done) done(result, error);
    });
  });
}

void SyncService::outboxChanged() {
  // Off the loop it re-posts itself, so the replica reads and the emit happen on the loop thread.
  if (!deps_.loop.onLoopThread()) {
    std::weak_ptr<SyncService> weak = weak_from_this();
    deps_.loop.post([weak] {
      if (auto self = weak.lock()) self->outboxChanged();
    });
    return;
  }
  try {
    auto db = openReplica();
    if (!db) return;
    // The recovery watch is updated before the emit check, so it advances even without an emit
    // callback.
    recovery_->observe(readOutboxMarks(*db, recovery_->baseline()));
    if (!deps_.emit) return;
    SyncSummary s = loadSyncSummary(*db);
    deps_.emit("sync_outbox", {{"summary", s.toJson()}, {"counter", syncCounterOf(s)}});
  } catch (const std::exception& e) {
    syncLog(std::string("[sync] could not read the outbox summary: ") + e.what());
  }
}

void SyncService::runBackfill(const std::string& tenantId, const std::string& from,
                              SalesBackfillRequests::Done done) {
  std::weak_ptr<SyncService> weak = weak_from_this();
  CoreLoop& loop = deps_.loop;
  deps_.workers.submit([weak, tenantId, from, done, &loop] {
    auto self = weak.lock();
    if (!self) return;
    std::exception_ptr error;
    try {
      auto db = self->deps_.replicaFor(tenantId);
      if (!db) throw std::runtime_error("replica of " + tenantId + " is not open");
      backfillSales({*self->deps_.api, self->deps_.clock, self->deps_.announceGate}, *db, from);
    } catch (...) {
      error = std::current_exception();
    }
    loop.post([weak, done, error] {
      // done receives the error or a null pointer, and is called only while the service still
      // exists.
      if (weak.lock()) done(error);
    });
  });
}

void SyncService::onBackfills(const std::string& from,
                              std::function<void(std::optional<json>)> done) {
  std::weak_ptr<SyncService> weak = weak_from_this();
  onLoop([weak, from, done](SyncScheduler& s) {
    auto self = weak.lock();
    auto tenant = s.status().tenantId;
    if (!self || !tenant) return done(std::nullopt);
    // An empty start only reads the state; a non-empty one records the request first, so the state
    // is read after it.
    if (!from.empty()) self->backfills_->request(*tenant, from);
    done(self->backfills_->stateOf(*tenant));
  });
}

void SyncService::requestSalesBackfill(const std::string& from,
                                       std::function<void(std::optional<json>)> done) {
  onBackfills(from, std::move(done));
}

void SyncService::salesBackfillState(std::function<void(std::optional<json>)> done) {
  onBackfills("", std::move(done));
}

}  // namespace dravona
