// The telemetry queue in the device store and its flush to "/telemetry".
#include "core/prefs/telemetry.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "core/prefs/device_prefs.h"

namespace dravona {

using json = nlohmann::json;

namespace {

void keepNewest(json& list, size_t limit) {
  if (list.size() > limit) list.erase(list.begin(), list.begin() + (list.size() - limit));
}

json firstN(const json& list, size_t n) {
  json out = json::array();
  for (size_t i = 0; i < list.size() && i < n; ++i) out.push_back(list[i]);
  return out;
}

std::set<std::string> uidsOf(const json& rows) {
  std::set<std::string> out;
  for (const json& r : rows) out.insert(r.value("eventUid", ""));
  return out;
}

}  // namespace

void reportTelemetry(const TelemetrySink& sink, const std::string& name,
                     const json& details) noexcept {
  if (!sink) return;
  try {
    sink(name, details);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[telemetry] could not queue %s: %s\n", name.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "[telemetry] could not queue %s\n", name.c_str());
  }
}

TelemetryQueue::TelemetryQueue(DeviceStore& device, const Clock& clock, json deviceDescription)
    : device_(device), clock_(clock), description_(std::move(deviceDescription)) {}

json TelemetryQueue::load() const {
  json q = json::object();
  if (auto raw = device_.get(TELEMETRY_KEY)) {
    json v = json::parse(*raw, nullptr, false);
    if (!v.is_discarded() && v.is_object()) q = v;
  }
  if (!q["errors"].is_array()) q["errors"] = json::array();
  if (!q["events"].is_array()) q["events"] = json::array();
  return q;
}

void TelemetryQueue::store(const json& q) {
  if (q["errors"].empty() && q["events"].empty()) {
    device_.remove(TELEMETRY_KEY);
  } else {
    device_.set(TELEMETRY_KEY, q.dump());
  }
}

json TelemetryQueue::pending() const {
  std::lock_guard lock(mu_);
  return load();
}

void TelemetryQueue::onFlushWanted(std::function<void(int64_t)> fn) {
  std::lock_guard lock(mu_);
  flushWanted_ = std::move(fn);
}

std::optional<int64_t> TelemetryQueue::announce(std::optional<int64_t> delayMs) {
  std::function<void(int64_t)> fn;
  {
    std::lock_guard lock(mu_);
    fn = flushWanted_;
  }
  if (delayMs && fn) fn(*delayMs);
  return delayMs;
}

size_t TelemetryQueue::append(const char* list, const char* field, const std::string& value,
                              json details, size_t keep) {
  std::lock_guard lock(mu_);
  json row = details.is_object() ? std::move(details) : json::object();
  row[field] = value;
  if (!row.contains("eventUid")) row["eventUid"] = newId();
  if (!row.contains("at")) row["at"] = nowIso(clock_);
  json q = load();
  q[list].push_back(std::move(row));
  keepNewest(q[list], keep);
  store(q);
  return q[list].size();
}

std::optional<int64_t> TelemetryQueue::queueError(const std::string& message, json details) {
  append("errors", "message", message, std::move(details), TELEMETRY_MAX_ERRORS);
  return announce(TELEMETRY_ERROR_FLUSH_MS);
}

std::optional<int64_t> TelemetryQueue::queueEvent(const std::string& name, json details) {
  size_t waiting = append("events", "name", name, std::move(details), TELEMETRY_MAX_EVENTS);
  return announce(waiting >= TELEMETRY_EVENTS_SOON ? std::optional<int64_t>(0) : std::nullopt);
}

void TelemetryQueue::dropSent(const json& errors, const json& events) {
  std::set<std::string> gone = uidsOf(errors);
  for (const auto& u : uidsOf(events)) gone.insert(u);
  json q = load();
  for (const char* list : {"errors", "events"}) {
    json kept = json::array();
    for (const json& r : q[list]) {
      if (!gone.count(r.value("eventUid", ""))) kept.push_back(r);
    }
    q[list] = kept;
  }
  store(q);
}

TelemetryFlushResult TelemetryQueue::flush(const ApiClient& api, const TelemetryConditions& c) {
  TelemetryFlushResult result;
  json errors, events;
  {
    std::lock_guard lock(mu_);
    if (!c.tokenPresent || !c.online || c.lookOnly) return result;
    if (!c.force && clock_.nowMs() < nextAttemptAt_) return result;
    json q = load();
    errors = firstN(q["errors"], TELEMETRY_FLUSH_ERRORS);
    events = firstN(q["events"], TELEMETRY_FLUSH_EVENTS);
  }
  if (errors.empty() && events.empty()) return result;
  result.ran = true;
  result.sentErrors = errors.size();
  result.sentEvents = events.size();
  ApiOptions options;
  options.method = "POST";
  options.body = json{{"device", description_}, {"errors", errors}, {"events", events}};
  options.timeoutMs = TELEMETRY_TIMEOUT_MS;
  options.skipGlobalUnauthorized = true;
  ApiResult r = api.result("/telemetry", options);

  std::lock_guard lock(mu_);
  if (r.ok) {
    result.delivered = true;
    backoffMs_ = 0;
    nextAttemptAt_ = 0;
    dropSent(errors, events);
  } else if (r.error && (r.error->retryable || r.error->kind == ApiErrorKind::Unauthorized)) {
    backoffMs_ =
        backoffMs_ == 0 ? TELEMETRY_BACKOFF_MS : std::min(backoffMs_ * 2, TELEMETRY_BACKOFF_MAX_MS);
    nextAttemptAt_ = clock_.nowMs() + backoffMs_;
  } else {
    dropSent(errors, events);  // the server will never take these rows
  }
  return result;
}

int64_t TelemetryQueue::backoffMs() const {
  std::lock_guard lock(mu_);
  return backoffMs_;
}

int64_t TelemetryQueue::nextAttemptAtMs() const {
  std::lock_guard lock(mu_);
  return nextAttemptAt_;
}

}  // namespace dravona
