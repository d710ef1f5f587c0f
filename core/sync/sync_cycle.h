// One sync attempt of a shop, as the scheduler asks for it: inside the shop's sync lock, push
// the outbox, refresh the replica from zero every seven days, pull; refresh an expired token
// once; wipe and pull again when the server's generation or shop no longer matches. Blocking:
// the program runs it on a worker.
//
//   CycleEnv env{api, clock};
//   env.refreshToken = [&] { return session.refreshDeviceToken().status == "refreshed"; };
//   AttemptReply r = runSyncAttempt(env, db, {.tenantId = shop, .signal = cancel});
//
// The periodic refresh pulls a fresh copy into a file beside the replica and swaps it in only
// once it is complete, so a till that cannot reach the server never ends up emptier than it
// was; saved form drafts survive it. Every wipe re-applies the rows of the outbox records that
// have not reached the server, so the device's own unsynced sales stay on its screens.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/api/client.h"
#include "core/outbox/drain.h"
#include "core/platform/clock.h"
#include "core/platform/named_locks.h"
#include "core/replica/registry.h"
#include "core/replica/replica_db.h"
#include "core/sync/pull.h"
#include "core/sync/scheduler.h"

namespace dravona {

struct CycleEnv {
  const ApiClient& api;
  const Clock& clock;
  NamedLocks* locks = nullptr;  // nullptr: the process-wide table
  DeviceHooks device{};
  std::function<void(const json& gate)> announceGate{};
  std::optional<int64_t> pullLimit{};
  std::optional<int64_t> pullMaxRows{};
  int64_t maxRounds = DEFAULT_MAX_ROUNDS;
  std::function<void(const char* point)> faultPoint{};
};

// The drain's view of the environment, for the shop's outbox.
DrainContext drainContextOf(const CycleEnv& env, const std::string& shopId);

AttemptReply runSyncAttempt(const CycleEnv& env, ReplicaDB& db, const AttemptRequest& request);

// The published description of a failure (kind, message, retryability, how it is treated).
SyncFailure describeSyncError(std::exception_ptr error);

// How long sign-out waits for a stopped cycle to let go of the shop's sync lock.
inline constexpr int64_t SIGN_OUT_SYNC_WAIT_MS = 15'000;

// Sign-out: wipes the shop's replicated rows when its outbox holds no outstanding record
// (true); with records waiting the replica stays whole so nothing is lost (false). The check
// and the wipe are one transaction, taken inside the shop's sync lock so that a cycle still
// finishing cannot write pages around the wipe. Any failure, a lock still held after `waitMs`
// included, is logged as "[sync] could not discard the replica on sign-out" and keeps the
// replica (false). Blocking: call it off the core loop.
bool discardReplicaOnSignOut(ReplicaRegistry& replicas, const std::string& tenantId,
                             NamedLocks* locks = nullptr, int64_t waitMs = SIGN_OUT_SYNC_WAIT_MS);

// Empties the replicated rows, then re-applies the outstanding outbox events.
void wipeKeepingOwnWork(ReplicaDB& db);

// Pulls a fresh copy of the shop into a file beside the replica and, once the copy is
// complete, swaps it in (one transaction) and stamps the refresh. False when the pull stopped
// at its round limit (the copy stays and the next cycle continues it).
bool refreshFromZero(const CycleEnv& env, ReplicaDB& db,
                     const std::shared_ptr<CancelSignal>& signal);

}  // namespace dravona
