// Sync status records and the scheduler's timing rules.
#include "core/sync/sync_status.h"

#include <algorithm>
#include <cmath>

namespace dravona {

namespace {
// Maps an absent optional to JSON null rather than an empty string, so the UI can tell "never
// happened" from a value.
json optText(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
}  // namespace

json SyncFailure::toJson(const std::string& at) const {
  return {{"kind", kind}, {"message", message}, {"retryable", retryable}, {"at", at}};
}

json SyncStatus::toJson() const {
  json progressJson = nullptr;
  // Progress is published only while a cycle reports it; otherwise the field is null, not an
  // object of zeros.
  if (progress) {
    progressJson = {
        {"rounds", progress->rounds}, {"rows", progress->rows}, {"coldStart", progress->coldStart}};
  }
  return {{"tenantId", optText(tenantId)},
          {"running", running},
          {"syncing", syncing},
          {"online", online},
          {"lastSyncedAt", optText(lastSyncedAt)},
          {"lastAttemptAt", optText(lastAttemptAt)},
          {"error", error},
          {"progress", progressJson},
          {"nextRetryAt", optText(nextRetryAt)},
          {"failures", failures},
          {"idle", idle}};
}

// Each status carries only its own fields: "ok" gets the counters, "skipped" its reason, "error"
// the failure record, and "busy" or any other status just the status.
json CycleOutcome::toJson() const {
  if (status == "ok") {
    return {{"status", status},
            {"rounds", rounds},
            {"written", written},
            {"pushed", pushed},
            {"drained", drained}};
  }
  if (status == "skipped") return {{"status", status}, {"reason", reason}};
  if (status == "error") return {{"status", status}, {"error", error}};
  return {{"status", status}};
}

// Non-retryable failures wait the full maximum with no jitter. Retryable ones double from the
// base: failures 4 gives exponent 3, 5000 << 3 = 40000, and a draw of 0.5 gives factor 1.0, so
// 40000. Failures of 0 count as 1.
int64_t backoffFor(int64_t failures, bool retryable, double random01) {
  if (!retryable) return BACKOFF_MAX_MS;
  int64_t step = BACKOFF_MAX_MS;
  int64_t exponent = std::max<int64_t>(failures, 1) - 1;
  // From exponent 20 the step stays at the maximum, so the shift can never overflow; the maximum
  // is already reached long before.
  if (exponent < 20) step = std::min(BACKOFF_BASE_MS << exponent, BACKOFF_MAX_MS);
  // The clamp keeps the factor inside [0.8, 1.2) even for an out-of-range draw.
  double factor = 0.8 + 0.4 * std::clamp(random01, 0.0, 0.999999);
  return std::llround(static_cast<double>(step) * factor);
}

// Doubles from one second and is capped at the heartbeat: busyRuns 3 gives 4000 ms, and 7 gives
// 64000 ms, capped to 60000.
int64_t busyRetryFor(int64_t busyRuns) {
  int64_t exponent = std::max<int64_t>(busyRuns, 1) - 1;
  if (exponent >= 20) return HEARTBEAT_MS;
  return std::min(BUSY_RETRY_MS << exponent, HEARTBEAT_MS);
}

}  // namespace dravona
