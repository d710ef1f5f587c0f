// The outbox drain: chunks, verdicts, failed attempts and the push failure table.
#include "core/outbox/drain.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "core/domain/dates.h"
#include "core/domain/json_fields.h"
#include "core/outbox/outbox_rules.h"
#include "core/platform/sync_log.h"
#include "core/prefs/meta_store.h"

namespace dravona {

json DrainResult::toJson() const {
  json j = {{"ran", ran},     {"pushed", pushed},   {"rejected", rejected},  {"failed", failed},
            {"stuck", stuck}, {"batches", batches}, {"remaining", remaining}};
  // The reason is included only when one was set.
  if (!reason.empty()) j["reason"] = reason;
  return j;
}

// Within one write, each synced record is removed when its last-tried time, or failing that its
// queued time, is missing or unreadable, or is older than SYNCED_PRUNE_AFTER_MS. Returns how many
// were removed.
int64_t pruneSynced(ReplicaDB& db, int64_t nowMs) {
  return db.write([&] {
    int64_t n = 0;
    for (const json& r : db.outboxRecords(std::string(outboxStateName(OutboxState::Synced)))) {
      std::string at = textOr(r, "lastTriedAt", textOr(r, "queuedAt"));
      int64_t ms = instantOf(at);
      if (ms == INSTANT_MISSING || nowMs - ms > SYNCED_PRUNE_AFTER_MS) {
        db.outboxRemove(r.at("seq").get<int64_t>());
        ++n;
      }
    }
    return n;
  });
}

namespace {

// Pushes chunks for one drain. result accumulates across chunks, and outstanding_ tracks how many
// records remain for the "pending" field.
class Drainer {
 public:
  Drainer(const DrainContext& ctx, ReplicaDB& db, std::string deviceId, int64_t outstanding)
      : ctx_(ctx), db_(db), deviceId_(std::move(deviceId)), outstanding_(outstanding) {}

  DrainResult result;

  // Pushes one chunk; throws the error that must stop the drain.
  void pushChunk(const std::vector<json>& chunk) {
    const std::string now = nowIso(ctx_.clock);
    // The syncing state and try time are committed before the network call, so an interrupted
    // drain leaves the records in a state queueSeqs still picks up. `r` is a copy, so the chunk
    // itself is unchanged.
    db_.write([&] {
      for (json r : chunk) {
        setState(r, OutboxState::Syncing);
        r["lastTriedAt"] = now;
        db_.outboxPut(r);
      }
    });
    ++result.batches;
    json events = json::array();
    for (const json& r : chunk) events.push_back(toWire(r.at("event")));
    json body = {{"deviceId", deviceId_},
                 {"pending", pendingAfterChunk(outstanding_, static_cast<int64_t>(chunk.size()))},
                 {"events", events}};
    ApiResult reply = send(body);
    // One retry is made after an Unauthorized reply, only if a refresh callback exists and reports
    // success. reply.error is read only when the reply is not ok.
    if (!reply.ok && reply.error->kind == ApiErrorKind::Unauthorized && ctx_.device.refreshToken &&
        ctx_.device.refreshToken()) {
      reply = send(body);
    }
    if (!reply.ok) return failed(chunk, *reply.error);
    // The fault-point hook fires after a successful push and before any verdict is stored.
    if (ctx_.faultPoint) ctx_.faultPoint("pushed");
    if (ctx_.device.noteDeviceAccepted) ctx_.device.noteDeviceAccepted();
    apply(chunk, matchResults(chunk, reply.data));
    // Clamped at zero so the pending count never goes negative.
    outstanding_ = std::max<int64_t>(outstanding_ - static_cast<int64_t>(chunk.size()), 0);
  }

 private:
  ApiResult send(const json& body) {
    ApiOptions o;
    o.method = "POST";
    o.body = body;
    // Sends an empty token when none is stored. Skipping the global unauthorized handling leaves
    // the refresh-and-retry to pushChunk.
    o.token = ctx_.api.tokens().get().value_or("");
    o.timeoutMs = SYNC_TIMEOUT_MS;
    o.skipGlobalUnauthorized = true;
    return ctx_.api.result("/sync/push", o);
  }

  // A failure that stops the drain is thrown; the drain puts the chunk back to pending.
  void failed(const std::vector<json>& chunk, const ApiError& error) {
    // DeviceRefused and Requeue throw and stop the drain. ResendOneByOne re-reads each record and
    // pushes it alone, skipping records gone since. CountAttempt records a failed attempt and lets
    // the drain continue.
    switch (chunkFailureFor(error.kind, chunk.size())) {
      case ChunkFailure::DeviceRefused:
        if (ctx_.device.noteDeviceRefused) ctx_.device.noteDeviceRefused(error.what());
        throw error;
      case ChunkFailure::Requeue:
        throw error;
      case ChunkFailure::ResendOneByOne:
        for (const json& r : chunk) {
          auto fresh = db_.outboxGet(r.at("seq").get<int64_t>());
          if (fresh) pushChunk({*fresh});
        }
        return;
      case ChunkFailure::CountAttempt:
        syncLog("[sync/drain] batch refused");
        countFailed(chunk);
        return;
    }
  }

  // Reads each record fresh. markAttemptFailed returns true when the record becomes stuck;
  // `failed` counts every record touched, stuck or not.
  void countFailed(const std::vector<json>& records) {
    const std::string now = nowIso(ctx_.clock);
    db_.write([&] {
      for (const json& r : records) {
        auto cur = db_.outboxGet(r.at("seq").get<int64_t>());
        if (!cur) continue;
        if (markAttemptFailed(*cur, now)) ++result.stuck;
        ++result.failed;
        db_.outboxPut(*cur);
      }
    });
  }

  // When an id is both accepted and rejected, acceptance wins. A record in neither list counts as
  // a failed attempt, done after the verdict write. Logs and telemetry follow only once the
  // verdicts are durably stored.
  void apply(const std::vector<json>& chunk, const PushVerdicts& v) {
    const std::string now = nowIso(ctx_.clock);
    std::set<std::string> accepted(v.accepted.begin(), v.accepted.end());
    std::map<std::string, const PushVerdicts::Rejection*> rejected;
    for (const auto& r : v.rejected) rejected[r.recordId] = &r;
    std::vector<json> failedRecords;
    std::vector<json> rejections;
    db_.write(
        [&] {
          for (const json& r : chunk) {
            std::string id = textOr(r, "recordId");
            auto cur = db_.outboxGet(r.at("seq").get<int64_t>());
            if (!cur) continue;
            if (accepted.count(id)) {
              setState(*cur, OutboxState::Synced);
              (*cur)["verdict"] = nullptr;
              (*cur)["verdictMessage"] = nullptr;
              (*cur)["lastTriedAt"] = now;
              db_.outboxPut(*cur);
              ++result.pushed;
            } else if (auto it = rejected.find(id); it != rejected.end()) {
              setState(*cur, OutboxState::Rejected);
              (*cur)["verdict"] = it->second->reason;
              (*cur)["verdictMessage"] = it->second->message;
              (*cur)["lastTriedAt"] = now;
              db_.outboxPut(*cur);
              ++result.rejected;
              // A rejection reason that is not a non-empty string is reported as "unknown".
              const json& reason = it->second->reason;
              rejections.push_back(
                  {{"kind", textOr(memberOrNull(r, "event"), "kind")},
                   {"reason", reason.is_string() && !reason.get<std::string>().empty()
                                  ? reason
                                  : json("unknown")}});
            } else {
              failedRecords.push_back(*cur);
            }
          }
        },
        Durability::Full);
    // Reported once the verdicts are stored.
    for (const json& r : rejections) {
      syncLog("[sync/drain] rejected " + r["kind"].get<std::string>() + ": " +
              r["reason"].get<std::string>());
      reportTelemetry(ctx_.device.telemetry, "sync.rejected", r);
    }
    if (!failedRecords.empty()) countFailed(failedRecords);
  }

  const DrainContext& ctx_;
  ReplicaDB& db_;
  std::string deviceId_;
  int64_t outstanding_;
};

// The seqs to send, in order: pending and syncing by seq, then stuck by seq, from the state
// index alone.
std::vector<int64_t> queueSeqs(ReplicaDB& db) {
  std::vector<int64_t> moving = db.outboxSeqsIn(outboxStateName(OutboxState::Pending));
  std::vector<int64_t> syncing = db.outboxSeqsIn(outboxStateName(OutboxState::Syncing));
  std::vector<int64_t> merged;
  merged.reserve(moving.size() + syncing.size());
  // std::merge needs both lists in ascending seq, which keeps pending and syncing interleaved by
  // seq. Stuck records are appended after them, so they go last.
  std::merge(moving.begin(), moving.end(), syncing.begin(), syncing.end(),
             std::back_inserter(merged));
  std::vector<int64_t> stuck = db.outboxSeqsIn(outboxStateName(OutboxState::Stuck));
  merged.insert(merged.end(), stuck.begin(), stuck.end());
  return merged;
}

// The records of these seqs that are still to be sent (one may have changed since the queue
// was read), in sending order.
std::vector<json> loadChunk(ReplicaDB& db, const std::vector<int64_t>& seqs) {
  std::vector<json> records;
  for (int64_t seq : seqs) {
    // Seqs whose records are gone are skipped before drainQueue filters and orders the rest.
    if (auto r = db.outboxGet(seq)) records.push_back(std::move(*r));
  }
  return drainQueue(records);
}

// The chunk's records still "syncing" go back to "pending".
void settleUnanswered(ReplicaDB& db, const std::vector<json>& chunk) {
  db.write([&] {
    for (const json& r : chunk) {
      auto cur = db.outboxGet(r.at("seq").get<int64_t>());
      // Only records still "syncing" are reset; records with a verdict or a counted attempt keep
      // their state.
      if (cur && stateOf(*cur) == OutboxState::Syncing) {
        setState(*cur, OutboxState::Pending);
        db.outboxPut(*cur);
      }
    }
  });
}

}  // namespace

DrainResult drainOutbox(const DrainContext& ctx, ReplicaDB& db, const DrainOptions& options) {
  DrainResult result;
  // One drain per shop at a time. A busy drain returns at once with the not-synced count.
  NamedLockGuard guard(ctx.locks ? *ctx.locks : processLocks(), outboxLockName(ctx.shopId));
  if (!guard.held()) {
    result.reason = "busy";
    result.remaining = db.outboxCountNotSynced();
    return result;
  }
  // Pruning runs before the queue is read, so removed records are never considered.
  pruneSynced(db, ctx.clock.nowMs());
  std::vector<int64_t> queue = queueSeqs(db);
  if (queue.empty()) {
    result.reason = "empty";
    return result;
  }
  // The device callback's id is preferred; the stored id is used when the callback is absent or
  // gives an empty one.
  std::optional<std::string> deviceId = ctx.device.deviceId ? ctx.device.deviceId() : std::nullopt;
  if (!deviceId || deviceId->empty()) deviceId = getDeviceId(db);
  if (!deviceId || deviceId->empty()) {
    result.reason = "unregistered";
    result.remaining = static_cast<int64_t>(queue.size());
    return result;
  }

  result.ran = true;
  const size_t size = static_cast<size_t>(chunkSizeFor(options.chunkSize));
  // Starts from the not-synced count; pushChunk lowers it by each chunk's size.
  Drainer drainer(ctx, db, *deviceId, db.outboxCountNotSynced());
  for (size_t at = 0; at < queue.size(); at += size) {
    // Cancellation is checked only between chunks; the first chunk always goes.
    if (at > 0 && options.signal && options.signal->canceled()) throw apiAbortError();
    // Each chunk is read when its turn comes, so a drain stopped early reads little.
    std::vector<json> chunk =
        loadChunk(db, {queue.begin() + at, queue.begin() + std::min(queue.size(), at + size)});
    if (chunk.empty()) continue;
    try {
      drainer.pushChunk(chunk);
    } catch (...) {
      // A drain stopped by an error leaves nothing it sent "syncing": only this chunk can be
      // (the ones before it have their verdicts or failed attempts).
      settleUnanswered(db, chunk);
      throw;
    }
  }
  // `counts` comes from the drainer; `result` is used only for the early returns above.
  DrainResult counts = drainer.result;
  counts.ran = true;
  counts.remaining = db.outboxCountNotSynced();
  // Logging and telemetry happen only when something was pushed, rejected or failed.
  if (counts.pushed + counts.rejected + counts.failed > 0) {
    syncLog("[sync/drain] pushed " + std::to_string(counts.pushed) + ", rejected " +
            std::to_string(counts.rejected) + ", failed " + std::to_string(counts.failed) + " in " +
            std::to_string(counts.batches) + " batch(es)");
    reportTelemetry(ctx.device.telemetry, "outbox.drained",
                    {{"pushed", counts.pushed},
                     {"rejected", counts.rejected},
                     {"failed", counts.failed},
                     {"batches", counts.batches}});
  }
  if (counts.stuck > 0) {
    syncLog("[sync/drain] " + std::to_string(counts.stuck) + " record(s) stuck");
    reportTelemetry(ctx.device.telemetry, "sync.stuck", {{"count", counts.stuck}});
  }
  // A pull is requested only when something was pushed and both the option and the callback are
  // set.
  if (counts.pushed > 0 && options.pullAfter && ctx.requestCycle) ctx.requestCycle();
  return counts;
}

}  // namespace dravona
