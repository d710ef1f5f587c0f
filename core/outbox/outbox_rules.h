// The outbox's rules without storage: event kinds, the record id and label of an event, the
// wire form pushed to "/sync/push", the order records are sent in, chunking, the verdict on
// each pushed record, failed attempts and "stuck", summaries, the sync badge of a row and the
// texts the sync chip and the sync queue show.
//
// An outbox record is a JSON row of the replica's `outbox` table:
//   {seq, recordId, event: {kind, ...payload}, state, attempts, queuedAt, lastTriedAt,
//    verdict, verdictMessage}
//
//   json wire = toWire(record["event"]);          // {"id", "kind", "sale": {...}}
//   ChunkFailure f = chunkFailureFor(ApiErrorKind::Verdict, 50);   // ResendOneByOne
//   auto badge = syncBadgeOf(recordsOfOneSale);   // most severe unsynced record, or nothing
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/api_error.h"
#include "core/domain/events.h"
#include "core/replica/replica_db.h"

namespace dravona {

using json = nlohmann::json;

inline constexpr int64_t STUCK_AFTER_ATTEMPTS = 5;
inline constexpr int64_t PUSH_CHUNK_SIZE = 50;
inline constexpr int64_t PUSH_CHUNK_MAX = 200;
inline constexpr int64_t SYNCED_PRUNE_AFTER_MS = 300'000;

// The stored names of the states (the records are JSON rows); code compares OutboxState.
inline constexpr const char* STATE_SYNCED = "synced";

// A record's state; nothing for a record without a known state.
std::optional<OutboxState> stateOf(const json& record);
void setState(json& record, OutboxState state);

// The id of the record an event creates ("" for an unknown kind or a missing id).
std::string outboxRecordId(const json& event);
// The name of an event in lists: "Nota SR-2-00007", "Kas masuk", "Pelanggan Ani", ...
std::string outboxLabel(const json& event);
// The stored event as the server reads it: {id, kind, <payload>} (see events.h). A damaged
// event goes out as {id, kind} alone, for the server to refuse with its reason.
json toWire(const json& event);

// A new record for an event: pending, no attempts, queued at `now`.
json newOutboxRecord(const json& event, const std::string& now);

// Records to send, in order: pending and syncing by seq, then stuck by seq; never synced or
// rejected.
std::vector<json> drainQueue(const std::vector<json>& records);
// The chunk size a caller asked for: 1 to 200, else 50.
int64_t chunkSizeFor(std::optional<int64_t> asked);
// Outstanding records left beyond a chunk, never below 0.
int64_t pendingAfterChunk(int64_t outstanding, int64_t chunkSize);

// What a failed push of a chunk does.
enum class ChunkFailure {
  DeviceRefused,   // 403: the device is refused; chunk back to pending; the drain stops
  Requeue,         // transport or remaining 401: chunk back to pending; the drain stops
  ResendOneByOne,  // client, conflict or verdict on a chunk of several: each record alone
  CountAttempt,    // client, conflict or verdict on a single record: a failed attempt
};
ChunkFailure chunkFailureFor(ApiErrorKind kind, size_t chunkSize);

// The reply's verdicts matched to the chunk's records by record id.
struct PushVerdicts {
  std::vector<std::string> accepted;
  struct Rejection {
    std::string recordId;
    json reason;   // text or null
    json message;  // text or null
  };
  std::vector<Rejection> rejected;
  std::vector<std::string> failed;  // no result, or a status other than the two
};
PushVerdicts matchResults(const std::vector<json>& chunk, const json& reply);

// A failed attempt: attempts + 1, "stuck" at STUCK_AFTER_ATTEMPTS, else "pending". Returns
// true when the record newly became stuck. Synced and rejected records are left alone.
bool markAttemptFailed(json& record, const std::string& now);
// Back to the queue: pending, no attempts, no verdict (retry and retry-all).
void resetForRetry(json& record);
bool isStalled(const json& record);      // rejected or stuck
bool isOutstanding(const json& record);  // anything but synced

struct SyncSummary {
  int64_t outstanding = 0;
  int64_t pending = 0;
  int64_t syncing = 0;
  int64_t rejected = 0;
  int64_t stuck = 0;
  int64_t stalled = 0;
  std::optional<std::string> oldestQueuedAt;
  json toJson() const;
};
// From the records' counts by state and the queue time of the first of each state
// (ReplicaDB::outboxStateCounts): the oldest is that of the first queued outstanding record.
SyncSummary summarize(const std::vector<ReplicaDB::OutboxMark>& marks);

// The most severe unsynced record of a row: rejected > stuck > pending = syncing (first wins
// a tie). {state, stalled, attempts, queuedAt, verdict, message}; nothing when all synced.
std::optional<json> syncBadgeOf(const std::vector<json>& records);
bool pickupQueuedIn(const std::vector<json>& records);

// The chip on a row with outstanding records: {label, stalled, hint}.
json syncChipOf(const json& badge);
// The shell header's counter: {show, pending, failed, pendingText, failedText, label}.
json syncCounterOf(const SyncSummary& summary);
// "baru saja", "5 menit lalu", "3 jam lalu", "2 hari lalu", or "—" for an unreadable instant.
std::string relativeTime(const std::string& instant, int64_t nowMs);
// The reason a sync queue row shows for a stalled record.
std::string stalledReasonText(const json& record);

// The tombstone kept when the owner discards a record.
json tombstoneFor(const json& record, const std::string& discardedAt, const std::string& userId);

}  // namespace dravona
