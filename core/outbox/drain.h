// Pushing the outbox to "/sync/push" in chunks, with a verdict per record: accepted records
// turn synced, rejected ones wait with the server's reason, the rest count a failed attempt
// (stuck after five). A transport failure puts the chunk back to pending and stops the drain;
// a refused chunk of several records is re-sent one record at a time. One drain per shop runs
// at a time (the outbox lock); a second one returns "busy" at once.
//
//   DrainContext ctx{.api = api, .clock = clock, .shopId = shop,
//                    .device = {.refreshToken = [&] { return session.refreshed(); }}};
//   DrainResult r = drainOutbox(ctx, db, {.chunkSize = 50});
// Throws the ApiError that stopped the drain (after putting its records back to pending).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api/client.h"
#include "core/platform/clock.h"
#include "core/platform/named_locks.h"
#include "core/prefs/telemetry.h"
#include "core/replica/replica_db.h"

namespace dravona {

using json = nlohmann::json;

// What the sync engine asks of the signed-in device. The session fills it once; the sync
// service, each cycle and each drain pass it on whole.
struct DeviceHooks {
  // The registered device's id; nothing: the one stored in the replica.
  std::function<std::optional<std::string>()> deviceId{};
  // Refreshes the device token; true when a new token is in force.
  std::function<bool()> refreshToken{};
  std::function<void(const std::string& message)> noteDeviceRefused{};
  std::function<void()> noteDeviceAccepted{};
  // "outbox.drained" {pushed, rejected, failed, batches} after a drain that pushed, rejected or
  // failed anything; "sync.stuck" {count} when records became stuck; "sync.rejected" {kind,
  // reason} per rejected record.
  TelemetrySink telemetry{};
};

struct DrainContext {
  const ApiClient& api;
  const Clock& clock;
  std::string shopId;
  NamedLocks* locks = nullptr;  // nullptr: the process-wide table
  DeviceHooks device{};
  // Asks the scheduler for an immediate cycle (after a drain with `pullAfter`).
  std::function<void()> requestCycle{};
  // Test seam: called at named points ("pushed" = the server answered, nothing marked yet).
  std::function<void(const char* point)> faultPoint{};
};

struct DrainOptions {
  std::optional<int64_t> chunkSize{};
  std::shared_ptr<CancelSignal> signal{};
  bool pullAfter = false;
};

struct DrainResult {
  bool ran = false;
  int64_t pushed = 0;
  int64_t rejected = 0;
  int64_t failed = 0;
  int64_t stuck = 0;
  int64_t batches = 0;
  int64_t remaining = 0;
  std::string reason;  // "busy", "empty", "unregistered" when nothing was pushed
  json toJson() const;
};

DrainResult drainOutbox(const DrainContext& ctx, ReplicaDB& db, const DrainOptions& options = {});

// Removes synced records whose last change is older than SYNCED_PRUNE_AFTER_MS; how many.
int64_t pruneSynced(ReplicaDB& db, int64_t nowMs);

}  // namespace dravona
