// The telemetry queue: errors and usage events wait in the device store
// ("dravona.telemetry.v1": {"errors": [...], "events": [...]}) until a flush posts them to
// "/telemetry". At most 200 errors and 500 events wait (oldest dropped first); a flush sends at
// most 100 errors and 500 events and backs off 30 s, doubling up to 10 min, after a retryable
// or unauthorized failure; any other failure drops what it sent.
//
//   TelemetryQueue telemetry(device, clock);
//   telemetry.queueEvent("sale.created", {{"method", "CASH"}, {"lines", 3}});
//   telemetry.flush(api, {.tokenPresent = true, .online = true});   // on a worker
// Flushes run every 30 s, 2 s after an error is queued, as soon as 20 events wait, and (forced)
// when the device comes online; `nextFlushDelayMs` tells the scheduler when.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api/client.h"
#include "core/platform/clock.h"
#include "core/prefs/device_store.h"

namespace dravona {

inline constexpr size_t TELEMETRY_MAX_ERRORS = 200;
inline constexpr size_t TELEMETRY_MAX_EVENTS = 500;
inline constexpr size_t TELEMETRY_FLUSH_ERRORS = 100;
inline constexpr size_t TELEMETRY_FLUSH_EVENTS = 500;
inline constexpr int64_t TELEMETRY_FLUSH_EVERY_MS = 30000;
inline constexpr int64_t TELEMETRY_ERROR_FLUSH_MS = 2000;
inline constexpr size_t TELEMETRY_EVENTS_SOON = 20;
inline constexpr int64_t TELEMETRY_TIMEOUT_MS = 10000;
inline constexpr int64_t TELEMETRY_BACKOFF_MS = 30000;
inline constexpr int64_t TELEMETRY_BACKOFF_MAX_MS = 600000;

// Where the engines report usage events ("sale.created", "outbox.drained", ...); the program
// queues them in its TelemetryQueue.
using TelemetrySink = std::function<void(const std::string& name, const nlohmann::json& details)>;
// Reports through the sink when there is one. The work being reported is already done, so a
// failing sink is logged ("[telemetry] ...") and never fails the caller.
void reportTelemetry(const TelemetrySink& sink, const std::string& name,
                     const nlohmann::json& details) noexcept;

struct TelemetryConditions {
  bool tokenPresent = false;
  bool online = false;
  bool lookOnly = false;
  bool force = false;  // coming online or the window hidden: ignore the back-off
};

struct TelemetryFlushResult {
  bool ran = false;
  size_t sentErrors = 0;
  size_t sentEvents = 0;
  bool delivered = false;
};

// The queue is read from the device store once and kept in memory with each row's stored text,
// so queueing a row writes the store without reading and parsing what already waits; a write to
// the key by anyone else makes the next call read it again.
class TelemetryQueue {
 public:
  TelemetryQueue(DeviceStore& device, const Clock& clock,
                 nlohmann::json deviceDescription = nlohmann::json::object());
  ~TelemetryQueue();
  TelemetryQueue(const TelemetryQueue&) = delete;
  TelemetryQueue& operator=(const TelemetryQueue&) = delete;

  // Each row gets `eventUid` and `at` when missing. Returns the delay after which a flush
  // should run (2000 ms after an error, 0 once 20 events wait), or nothing.
  std::optional<int64_t> queueError(const std::string& message, nlohmann::json details = {});
  std::optional<int64_t> queueEvent(const std::string& name, nlohmann::json details = {});
  // Told that delay, outside the queue's lock, on the thread that queued the row (the flusher
  // listens here, so every producer schedules its flush).
  void onFlushWanted(std::function<void(int64_t delayMs)> fn);
  // {"errors": [...], "events": [...]} as stored.
  nlohmann::json pending() const;

  // Posts one batch when the conditions allow; blocking (run it on a worker).
  TelemetryFlushResult flush(const ApiClient& api, const TelemetryConditions& conditions);
  int64_t backoffMs() const;
  int64_t nextAttemptAtMs() const;

 private:
  // A queued row: its eventUid and its JSON text as stored.
  struct Row {
    std::string uid;
    std::string text;
  };
  struct Rows {
    std::deque<Row> errors, events;
  };
  // The queue as stored (read again when another writer changed the key). Under mu_.
  Rows& rows() const;
  // Adds a row to one list (`field` set to `value`, an id and a time unless given), keeps the
  // newest `keep`, stores the queue; how many rows the list then holds.
  size_t append(std::deque<Row> Rows::*list, const char* field, const std::string& value,
                nlohmann::json details, size_t keep);
  std::optional<int64_t> announce(std::optional<int64_t> delayMs);
  void store();
  void dropSent(const std::set<std::string>& uids);

  DeviceStore& device_;
  const Clock& clock_;
  nlohmann::json description_;
  mutable std::mutex mu_;
  mutable std::optional<Rows> rows_;
  // Writes to the key, counted by the store's observer; rows_ holds the store as of seenWrites_.
  std::shared_ptr<std::atomic<uint64_t>> writes_;
  mutable uint64_t seenWrites_ = 0;
  int observer_ = 0;
  std::function<void(int64_t)> flushWanted_;
  int64_t backoffMs_ = 0;
  int64_t nextAttemptAt_ = 0;
};

}  // namespace dravona
