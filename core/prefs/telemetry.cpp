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

std::string uidOf(const json& row) {
  // A row that is not an object, or has a missing or non-string eventUid, gets an empty uid.
  if (!row.is_object()) return {};
  auto it = row.find("eventUid");
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The rows' texts as one JSON array.
void appendArray(std::string& out, const auto& rows) {
  // Joins the stored texts as they are. Each text is already JSON, so the result is a JSON array
  // built without re-serializing anything: two rows give "[r0,r1]", and none gives "[]".
  out += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    out += rows[i].text;
  }
  out += ']';
}

// The first n rows, parsed, and their uids.
json firstN(const auto& rows, size_t n, std::set<std::string>& uids) {
  json out = json::array();
  for (size_t i = 0; i < rows.size() && i < n; ++i) {
    // Each stored text is parsed back to JSON and its uid recorded, so `flush` knows exactly which
    // rows it sent. Rows past n are left out.
    out.push_back(json::parse(rows[i].text));
    uids.insert(rows[i].uid);
  }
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
    : device_(device),
      clock_(clock),
      description_(std::move(deviceDescription)),
      writes_(std::make_shared<std::atomic<uint64_t>>(0)) {
  // The observer holds the shared counter rather than `this`. Every write to TELEMETRY_KEY bumps
  // the counter, the queue's own writes included, and that is how `rows()` and `store()` tell
  // stale caches apart.
  observer_ = device_.observe([writes = writes_](const std::string& key) {
    if (key == TELEMETRY_KEY) ++*writes;
  });
}

TelemetryQueue::~TelemetryQueue() { device_.unobserve(observer_); }

TelemetryQueue::Rows& TelemetryQueue::rows() const {
  const uint64_t writes = writes_->load();
  // The cache is reused only while no write has been counted since it was read.
  if (rows_ && writes == seenWrites_) return *rows_;
  Rows r;
  if (auto raw = device_.get(TELEMETRY_KEY)) {
    // Parsed without exceptions, so a value that cannot be parsed, or is not an object, yields an
    // empty queue instead of throwing.
    json v = json::parse(*raw, nullptr, false);
    if (!v.is_discarded() && v.is_object()) {
      using List = std::deque<Row> Rows::*;
      // Member pointers let one loop fill both lists. A list that is missing or is not an array is
      // skipped, and each row keeps its own dump as its stored text.
      for (auto [name, list] : {std::pair<const char*, List>{"errors", &Rows::errors},
                                std::pair<const char*, List>{"events", &Rows::events}}) {
        auto it = v.find(name);
        if (it == v.end() || !it->is_array()) continue;
        for (const json& row : *it) (r.*list).push_back({uidOf(row), row.dump()});
      }
    }
  }
  rows_ = std::move(r);
  // The counter was loaded before the store was read. A write landing in between therefore leaves
  // the cache older than the counter, and the next call reads the store again.
  seenWrites_ = writes;
  return *rows_;
}

void TelemetryQueue::store() {
  const Rows& r = *rows_;
  const uint64_t before = writes_->load();
  bool stored;
  // An empty queue removes the key rather than storing empty arrays.
  if (r.errors.empty() && r.events.empty()) {
    stored = device_.remove(TELEMETRY_KEY);
  } else {
    // The same text as dumping {"errors": [...], "events": [...]}, without parsing a row.
    std::string text = "{\"errors\":";
    appendArray(text, r.errors);
    text += ",\"events\":";
    appendArray(text, r.events);
    text += '}';
    stored = device_.set(TELEMETRY_KEY, text);
  }
  // Our own write is seen; when it failed, or another writer came between, read the store again.
  if (stored && writes_->load() == before + 1) {
    seenWrites_ = before + 1;
  } else {
    rows_.reset();
  }
}

json TelemetryQueue::pending() const {
  std::lock_guard lock(mu_);
  // The uids are collected by `firstN` but are not needed here.
  std::set<std::string> unused;
  const Rows& r = rows();
  return {{"errors", firstN(r.errors, r.errors.size(), unused)},
          {"events", firstN(r.events, r.events.size(), unused)}};
}

void TelemetryQueue::onFlushWanted(std::function<void(int64_t)> fn) {
  std::lock_guard lock(mu_);
  flushWanted_ = std::move(fn);
}

std::optional<int64_t> TelemetryQueue::announce(std::optional<int64_t> delayMs) {
  // The callback is copied under the lock and called after the lock is released, so it may call
  // back into the queue without deadlocking.
  std::function<void(int64_t)> fn;
  {
    std::lock_guard lock(mu_);
    fn = flushWanted_;
  }
  if (delayMs && fn) fn(*delayMs);
  return delayMs;
}

size_t TelemetryQueue::append(std::deque<Row> Rows::*list, const char* field,
                              const std::string& value, json details, size_t keep) {
  std::lock_guard lock(mu_);
  json row = details.is_object() ? std::move(details) : json::object();
  row[field] = value;
  // An eventUid and at supplied by the caller are kept; otherwise a new id and the clock's time
  // are stamped. `field` always overwrites a key of the same name in details.
  if (!row.contains("eventUid")) row["eventUid"] = newId();
  if (!row.contains("at")) row["at"] = nowIso(clock_);
  std::deque<Row>& queued = rows().*list;
  queued.push_back({uidOf(row), row.dump()});
  while (queued.size() > keep) queued.pop_front();
  const size_t waiting = queued.size();
  store();
  return waiting;
}

std::optional<int64_t> TelemetryQueue::queueError(const std::string& message, json details) {
  // An error always asks for a flush after TELEMETRY_ERROR_FLUSH_MS, whatever the list size.
  append(&Rows::errors, "message", message, std::move(details), TELEMETRY_MAX_ERRORS);
  return announce(TELEMETRY_ERROR_FLUSH_MS);
}

std::optional<int64_t> TelemetryQueue::queueEvent(const std::string& name, json details) {
  size_t waiting = append(&Rows::events, "name", name, std::move(details), TELEMETRY_MAX_EVENTS);
  // The 19th waiting event returns nothing and is left to the cadence; from the 20th on, each
  // event asks for a flush at once (0).
  return announce(waiting >= TELEMETRY_EVENTS_SOON ? std::optional<int64_t>(0) : std::nullopt);
}

void TelemetryQueue::dropSent(const std::set<std::string>& uids) {
  Rows& r = rows();
  // The caller holds `mu_`. Rows are matched by uid, so rows queued while the post was running
  // stay in the queue.
  for (std::deque<Row>* list : {&r.errors, &r.events}) {
    std::erase_if(*list, [&](const Row& row) { return uids.count(row.uid) > 0; });
  }
  store();
}

TelemetryFlushResult TelemetryQueue::flush(const ApiClient& api, const TelemetryConditions& c) {
  TelemetryFlushResult result;
  json errors, events;
  std::set<std::string> sent;
  {
    std::lock_guard lock(mu_);
    // A condition that is not met returns ran=false without touching the back-off. `force` only
    // skips the wait for `nextAttemptAt_`.
    if (!c.tokenPresent || !c.online || c.lookOnly) return result;
    if (!c.force && clock_.nowMs() < nextAttemptAt_) return result;
    const Rows& r = rows();
    // The batch is copied under the lock, and the lock is released for the network call, so rows
    // can still be queued meanwhile. `sent` holds the uids of exactly this batch.
    errors = firstN(r.errors, TELEMETRY_FLUSH_ERRORS, sent);
    events = firstN(r.events, TELEMETRY_FLUSH_EVENTS, sent);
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
    dropSent(sent);
  } else if (r.error && (r.error->retryable || r.error->kind == ApiErrorKind::Unauthorized)) {
    // The rows are kept, and the back-off runs 30000, 60000, 120000, 240000, 480000 and then stays
    // at 600000 ms.
    backoffMs_ =
        backoffMs_ == 0 ? TELEMETRY_BACKOFF_MS : std::min(backoffMs_ * 2, TELEMETRY_BACKOFF_MAX_MS);
    nextAttemptAt_ = clock_.nowMs() + backoffMs_;
  } else {
    dropSent(sent);  // the server will never take these rows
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
