// The published sync status of one shop, the failure a cycle ends with, the outcome a caller of
// `syncNow` receives, and the timing rules of the scheduler (heartbeat, back-off, parking).
//
//   SyncStatus s;  s.online = true;  s.toJson();     // what the UI's status bar reads
//   backoffFor(4, true, 0.5)   -> 40000              // 5 s, 10 s, 20 s, 40 s ... ±20 %
//   backoffFor(1, false, 0.5)  -> BACKOFF_MAX_MS     // non-retryable: wait five minutes
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace dravona {

using json = nlohmann::json;

inline constexpr int64_t HEARTBEAT_MS = 60'000;
inline constexpr int64_t BACKOFF_BASE_MS = 5'000;
inline constexpr int64_t BACKOFF_MAX_MS = 300'000;
inline constexpr int64_t BUSY_RETRY_MS = 1'000;
inline constexpr int64_t WAKE_THROTTLE_MS = 10'000;
inline constexpr int64_t IDLE_AFTER_MS = 300'000;
inline constexpr int64_t REFRESH_EVERY_MS = 7LL * 24 * 60 * 60 * 1000;
inline constexpr int64_t RECOVERY_MIN_QUEUED_MS = 60'000;
inline constexpr int64_t RECOVERY_SETTLE_MS = 1'500;
inline constexpr const char* SYNC_FAILED_MESSAGE = "Sinkronisasi gagal";

// How a failed attempt is treated by the scheduler.
enum class FailureClass {
  Canceled,             // stopSync or a cancelled request: skipped, no failure counted
  TokenTenantMismatch,  // the token names another shop: skipped, no failure counted
  Other,                // counted, published, backed off
};

// The published description of a failure: {kind, message, retryable, at}.
struct SyncFailure {
  FailureClass cls = FailureClass::Other;
  std::string kind = "unknown";
  std::string message = SYNC_FAILED_MESSAGE;
  bool retryable = false;
  json toJson(const std::string& at) const;
};

struct SyncProgress {
  int64_t rounds = 0;
  int64_t rows = 0;
  bool coldStart = false;
  bool operator==(const SyncProgress&) const = default;
};

struct SyncStatus {
  std::optional<std::string> tenantId;
  bool running = false;
  bool syncing = false;
  bool online = true;
  std::optional<std::string> lastSyncedAt;
  std::optional<std::string> lastAttemptAt;
  json error = nullptr;  // {kind, message, retryable, at} or null
  std::optional<SyncProgress> progress;
  std::optional<std::string> nextRetryAt;
  int64_t failures = 0;
  bool idle = false;

  json toJson() const;
  bool operator==(const SyncStatus&) const = default;
};

// What one cycle did, handed to every caller that asked for it.
//   {"status": "ok", rounds, written, pushed, drained} | {"status": "busy"} |
//   {"status": "skipped", "reason": "stopped" | "anonymous" | "canceled" | "tenant-mismatch"} |
//   {"status": "error", "error": {...}}
struct CycleOutcome {
  std::string status;
  std::string reason;
  int64_t rounds = 0;
  int64_t written = 0;
  int64_t pushed = 0;
  bool drained = false;
  json error = nullptr;

  static CycleOutcome skipped(std::string why) { return {"skipped", std::move(why)}; }
  json toJson() const;
};

// The delay after `failures` consecutive failures (failures >= 1). `random01` is a draw from
// [0, 1) that spreads retryable delays over [0.8, 1.2) of the step.
int64_t backoffFor(int64_t failures, bool retryable, double random01);
// The delay after `busyRuns` consecutive cycles that found the outbox held elsewhere.
int64_t busyRetryFor(int64_t busyRuns);

}  // namespace dravona
