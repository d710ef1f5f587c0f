// One sync attempt: lock, drain, periodic refresh, pull, token refresh and stale-replica recovery.
#include "core/sync/sync_cycle.h"

#include <chrono>
#include <filesystem>

#include "core/domain/dates.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "core/prefs/meta_store.h"
#include "core/replica/registry.h"
#include "core/replica/schema.h"
#include "core/sync/pull.h"

namespace dravona {

namespace {

// Meta keys that describe the pull position; the fresh copy's replace the replica's.
constexpr const char* PULL_STATE_KEYS[] = {"pullCursors", "replicaEpoch", "pullCostVisible",
                                           "pullWindow", "lastPullAt"};

// Runs one sync attempt of a shop against the server, plus the sign-out discard and the
// refresh-from-zero helpers. runSyncAttempt takes the shop's named lock, wipes first for a
// from-zero resync, then calls attemptOnce, which drains the outbox and checks the periodic
// refresh in every mode but Restricted, and then pulls. A failed attempt is retried once: after a
// successful token refresh when the server answered Unauthorized, or after wipeKeepingOwnWork when
// the replica's epoch or the response's shop no longer matches. refreshFromZero pulls into a
// shadow file beside the replica and swaps it in only once that pull drained, so the live replica
// changes in one step. Outstanding outbox events are re-applied after each wipe and swap.
std::filesystem::path shadowPathFor(const ReplicaDB& db) { return db.path().string() + ".refresh"; }

void removeShadow(const std::filesystem::path& p) {
  // Errors are collected in ec and ignored, so a shadow or side file that does not exist is simply
  // skipped.
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(p.string() + suffix, ec);
  }
}

// Replaces every pulled table and the pull position of `db` with the complete copy.
void swapInFreshCopy(const CycleEnv& env, ReplicaDB& db, const std::filesystem::path& shadow) {
  // The callback runs inside the replacement, so the re-applied outstanding events and the resync
  // stamp land together with the copied tables, and the listed meta keys make the replica's pull
  // position match the rows it now holds.
  db.replacePulledTablesFrom(shadow, {std::begin(PULL_STATE_KEYS), std::end(PULL_STATE_KEYS)}, [&] {
    reapplyOutstandingEvents(db);
    setLastFullResyncAt(db, nowIso(env.clock));
  });
}

PullContext pullContext(const CycleEnv& env) { return {env.api, env.clock, env.announceGate}; }

struct AttemptOutcome {
  int64_t pushed = 0;
  // True only when the drain stopped with reason "busy" and still had records left.
  bool drainBusy = false;
  PullAllResult pull;
};

void checkPeriodicRefresh(const CycleEnv& env, ReplicaDB& db, const AttemptRequest& request) {
  // A replica that has never pulled skips the check. A stamp that is missing or that instantOf
  // cannot read is set to now, so the first refresh comes a full REFRESH_EVERY_MS later.
  if (!hasPulledBefore(db)) return;
  auto stamp = getLastFullResyncAt(db);
  int64_t stampMs = stamp ? instantOf(*stamp) : INSTANT_MISSING;
  if (stampMs == INSTANT_MISSING) {
    db.write([&] { setLastFullResyncAt(db, nowIso(env.clock)); });
    return;
  }
  if (env.clock.nowMs() - stampMs < REFRESH_EVERY_MS) return;
  if (countOutstanding(db) > 0) return;  // waits for a cycle with an empty outbox
  syncLog("[sync] periodic refresh — pulling a fresh copy beside the replica");
  refreshFromZero(env, db, request.signal);
}

AttemptOutcome attemptOnce(const CycleEnv& env, ReplicaDB& db, const AttemptRequest& request) {
  AttemptOutcome out;
  // Restricted mode skips the drain and the periodic refresh and pulls only request.tables; every
  // other mode passes an empty table list.
  const bool full = request.mode != CycleMode::Restricted;
  std::exception_ptr drainError;
  if (full) {
    DrainContext dctx = drainContextOf(env, request.tenantId);
    try {
      DrainResult d = drainOutbox(dctx, db, {.signal = request.signal});
      out.pushed = d.pushed;
      out.drainBusy = d.reason == "busy" && d.remaining > 0;
    } catch (const ApiError& e) {
      // A cancellation aborts at once. Any other ApiError from the drain is held so the pull still
      // runs, then rethrown after it, so the caller sees the drain failure even when the pull
      // succeeded; exceptions that are not ApiError leave immediately.
      if (e.kind == ApiErrorKind::Canceled) throw;
      drainError = std::current_exception();
    }
    checkPeriodicRefresh(env, db, request);
  }
  PullAllOptions p;
  p.maxRounds = env.maxRounds;
  p.signal = request.signal;
  p.tables = request.mode == CycleMode::Restricted ? request.tables : std::vector<std::string>{};
  p.expectTenantId = request.tenantId;
  p.limit = env.pullLimit;
  p.maxRows = env.pullMaxRows;
  p.onProgress = [&](const PullProgress& pr) {
    // Progress is forwarded only when the request supplied a callback.
    if (request.onProgress) request.onProgress({pr.round, pr.totalWritten, pr.coldStart});
  };
  out.pull = pullAll(pullContext(env), db, p);
  if (drainError) std::rethrow_exception(drainError);
  return out;
}

bool isUnauthorized(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const ApiError& a) {
    return a.kind == ApiErrorKind::Unauthorized;
  } catch (...) {
    return false;
  }
}

bool isStaleReplica(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const TenantMismatchError& t) {
    // Only a shop mismatch found in a server response counts as stale; one found in the token is
    // not, so it is never answered by wiping the replica.
    return t.source == "response";
  } catch (const ReplicaEpochError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string messageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return SYNC_FAILED_MESSAGE;
  }
}

AttemptReply failedWith(std::exception_ptr e) {
  syncLog("[sync] cycle failed: " + messageOf(e));
  AttemptReply r;
  r.status = AttemptReply::Status::Failed;
  r.failure = describeSyncError(e);
  return r;
}

}  // namespace

DrainContext drainContextOf(const CycleEnv& env, const std::string& shopId) {
  DrainContext d{env.api, env.clock, shopId};
  d.locks = env.locks;
  d.device = env.device;
  d.faultPoint = env.faultPoint;
  return d;
}

SyncFailure describeSyncError(std::exception_ptr error) {
  SyncFailure f;
  try {
    std::rethrow_exception(error);
  } catch (const TenantMismatchError& e) {
    // A mismatch from the token gets its own class, one from a response counts as Other; only the
    // epoch mismatch is marked retryable without an ApiError flag.
    f = {e.source == "token" ? FailureClass::TokenTenantMismatch : FailureClass::Other,
         "tenant-mismatch", e.what(), false};
  } catch (const PullStalledError& e) {
    f = {FailureClass::Other, "stalled", e.what(), false};
  } catch (const ReplicaEpochError& e) {
    f = {FailureClass::Other, "unknown", e.what(), true};
  } catch (const ApiError& e) {
    f = {e.kind == ApiErrorKind::Canceled ? FailureClass::Canceled : FailureClass::Other,
         kindName(e.kind), e.what(), e.retryable};
  } catch (const std::exception& e) {
    std::string m = e.what();
    // An exception with an empty message falls back to SYNC_FAILED_MESSAGE; a throw that is not a
    // std::exception yields a default SyncFailure.
    f = {FailureClass::Other, "unknown", m.empty() ? SYNC_FAILED_MESSAGE : m, false};
  } catch (...) {
    f = {};
  }
  return f;
}

bool discardReplicaOnSignOut(ReplicaRegistry& replicas, const std::string& tenantId,
                             NamedLocks* locks, int64_t waitMs) {
  const char* failed = "[sync] could not discard the replica on sign-out";
  try {
    // Waits up to waitMs for a running cycle to release the shop's lock; the replica is only
    // touched when the lock is held.
    NamedLockGuard guard(locks ? *locks : processLocks(), syncLockName(tenantId),
                         std::chrono::milliseconds(waitMs));
    if (!guard.held())
      throw std::runtime_error("a sync cycle still holds " + syncLockName(tenantId));
    std::optional<bool> wiped = replicas.withReplica(tenantId, [](ReplicaDB& db) {
      return db.write(
          [&] {
            if (countOutstanding(db) > 0) return false;
            wipeReplicatedRows(db);
            return true;
          },
          Durability::Full);
    });
    // An empty result from withReplica is logged and counts as false, so the replica is reported
    // as kept.
    if (!wiped) syncLog(failed);
    return wiped.value_or(false);
  } catch (const std::exception& e) {
    syncLog(std::string(failed) + ": " + e.what());
    return false;
  }
}

void wipeKeepingOwnWork(ReplicaDB& db) {
  db.write(
      [&] {
        wipeReplicatedRows(db);
        reapplyOutstandingEvents(db);
      },
      Durability::Full);
}

bool refreshFromZero(const CycleEnv& env, ReplicaDB& db,
                     const std::shared_ptr<CancelSignal>& signal) {
  const std::filesystem::path shadow = shadowPathFor(db);
  PullAllResult pulled;
  {
    // The copy lives in its own scope, so its handle is closed before swapInFreshCopy reads the
    // shadow file.
    auto copy = ReplicaDB::open(shadow, db.name() + ".refresh");
    auto pin = getTenantPin(db);
    // The live replica's shop pin is copied and expected by the pull, so the fresh copy is checked
    // against the same shop.
    if (pin) setTenantPin(*copy, *pin);
    PullAllOptions p;
    p.maxRounds = env.maxRounds;
    p.signal = signal;
    p.expectTenantId = pin;
    p.limit = env.pullLimit;
    p.maxRows = env.pullMaxRows;
    try {
      pulled = pullAll(pullContext(env), *copy, p);
    } catch (const TenantMismatchError&) {
      copy.reset();
      removeShadow(shadow);
      throw;
    }
  }
  // A pull that stopped before draining leaves the live replica untouched and keeps the shadow.
  if (!pulled.drained) return false;
  swapInFreshCopy(env, db, shadow);
  removeShadow(shadow);
  return true;
}

AttemptReply runSyncAttempt(const CycleEnv& env, ReplicaDB& db, const AttemptRequest& request) {
  NamedLockGuard guard(env.locks ? *env.locks : processLocks(), syncLockName(request.tenantId));
  // When the lock is not held, the attempt returns LockBusy without reading or writing the
  // replica.
  if (!guard.held()) {
    AttemptReply busy;
    busy.status = AttemptReply::Status::LockBusy;
    return busy;
  }

  if (request.mode == CycleMode::FromZero) {
    int64_t outstanding = countOutstanding(db);
    // A resync from zero is refused while any record is outstanding, with the count in the
    // message; for example two outstanding records refuse and nothing is wiped.
    if (outstanding > 0) {
      AttemptReply r;
      r.status = AttemptReply::Status::Refused;
      r.refusal = OutstandingWorkError(outstanding).what();
      return r;
    }
    wipeReplicatedRows(db);
    // Stamping here restarts the periodic-refresh interval, so checkPeriodicRefresh does not order
    // another full refresh right after this wipe.
    db.write([&] { setLastFullResyncAt(db, nowIso(env.clock)); });
  }

  auto toReply = [](const AttemptOutcome& o) {
    AttemptReply r;
    r.pushed = o.pushed;
    r.drainBusy = o.drainBusy;
    r.rounds = o.pull.rounds;
    r.written = o.pull.written;
    r.drained = o.pull.drained;
    return r;
  };
  try {
    return toReply(attemptOnce(env, db, request));
  } catch (...) {
    std::exception_ptr first = std::current_exception();
    // At most one recovery: a failure of the retried attempt is caught below and reported through
    // failedWith, never retried again.
    try {
      if (isUnauthorized(first)) {
        // Unauthorized is retried only when a refreshToken hook exists and returns true; otherwise
        // the first error is reported.
        if (!env.device.refreshToken || !env.device.refreshToken()) return failedWith(first);
        return toReply(attemptOnce(env, db, request));
      }
      if (isStaleReplica(first)) {
        syncLog("[sync] " + messageOf(first) + " — wiping and re-pulling");
        wipeKeepingOwnWork(db);
        return toReply(attemptOnce(env, db, request));
      }
    } catch (...) {
      return failedWith(std::current_exception());
    }
    // Errors that are neither Unauthorized nor a stale replica are reported as they are, without a
    // retry.
    return failedWith(first);
  }
}

}  // namespace dravona
