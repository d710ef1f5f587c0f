// The outbox's pure rules: wire form, order, verdicts, attempts, summaries and texts.
#include "core/outbox/outbox_rules.h"

#include <algorithm>
#include <map>

#include "core/domain/dates.h"
#include "core/domain/json_fields.h"

namespace dravona {

namespace {

// Ranks a state for the sync badge: rejected 3, stuck 2, pending or syncing 1, and synced or an
// unknown state 0. Because syncBadgeOf only takes a rank strictly above its running best, which
// starts at 0, a rank-0 record is never picked.
int severity(std::optional<OutboxState> state) {
  if (state == OutboxState::Rejected) return 3;
  if (state == OutboxState::Stuck) return 2;
  if (state == OutboxState::Pending || state == OutboxState::Syncing) return 1;
  return 0;
}

// Parses the stored "kind" text. An unknown kind gives nothing, and callers then fall back to ""
// or to the raw kind text.
std::optional<EventKind> kindOfStored(const json& event) {
  return eventKindOf(textOr(event, "kind"));
}

// A text of the event's payload object.
std::string payloadText(const json& event, const char* payload, const char* key) {
  // When the event has no payload member under that name, the result is empty text, so
  // outboxRecordId and outboxLabel still return a string.
  const json* p = fieldOf(event, payload);
  return p ? textOr(*p, key) : std::string();
}

}  // namespace

std::optional<OutboxState> stateOf(const json& record) {
  return outboxStateOf(textOr(record, "state"));
}

void setState(json& record, OutboxState state) { record["state"] = outboxStateName(state); }

// A pickup event has no payload object of its own, so its record id is the event's top-level id.
// Every other kind takes the id from inside its payload.
std::string outboxRecordId(const json& event) {
  std::optional<EventKind> kind = kindOfStored(event);
  if (!kind) return "";
  switch (*kind) {
    case EventKind::SaleCreate:
      return payloadText(event, "sale", "id");
    case EventKind::CashEntryCreate:
      return payloadText(event, "entry", "id");
    case EventKind::CustomerCreate:
      return payloadText(event, "customer", "id");
    case EventKind::SalePaymentCreate:
      return payloadText(event, "payment", "id");
    case EventKind::SalePickup:
      return textOr(event, "id");
    case EventKind::SaleReturnCreate:
      return payloadText(event, "retur", "id");
  }
  // Reached only when the parsed kind holds a value outside the enumerators handled above.
  return "";
}

std::string outboxLabel(const json& event) {
  std::optional<EventKind> kind = kindOfStored(event);
  // For an unreadable kind, the raw kind text serves as the label, so the queue row still shows
  // something.
  if (!kind) return textOr(event, "kind");
  switch (*kind) {
    case EventKind::SaleCreate:
      return "Nota " + payloadText(event, "sale", "nota");
    case EventKind::CashEntryCreate:
      // Any entry kind other than exactly "KELUAR", including an empty one, is labelled "Kas
      // masuk".
      return payloadText(event, "entry", "kind") == "KELUAR" ? "Kas keluar" : "Kas masuk";
    case EventKind::CustomerCreate:
      return "Pelanggan " + payloadText(event, "customer", "name");
    case EventKind::SalePaymentCreate:
      return "Pembayaran nota";
    case EventKind::SalePickup:
      return "Pengambilan pesanan";
    case EventKind::SaleReturnCreate:
      return "Retur nota";
  }
  return "";
}

json toWire(const json& event) {
  // Re-parses the stored JSON into a typed event and serializes that. If parsing throws UserError,
  // only the record id and kind are sent, so the server still answers with a verdict for this
  // record and it does not block the queue.
  try {
    return toWire(outboxEventFromJson(event));
  } catch (const UserError&) {
    return {{"id", outboxRecordId(event)}, {"kind", textOr(event, "kind")}};
  }
}

// The record has no "seq" yet. In the store, appendRecord takes the seq returned by outboxAppend
// and sets it on the returned copy.
json newOutboxRecord(const json& event, const std::string& now) {
  return {{"recordId", outboxRecordId(event)},
          {"event", event},
          {"state", outboxStateName(OutboxState::Pending)},
          {"attempts", 0},
          {"queuedAt", now},
          {"lastTriedAt", nullptr},
          {"verdict", nullptr},
          {"verdictMessage", nullptr}};
}

// Keeps only pending, syncing and stuck records. Synced, rejected and unknown-state records are
// dropped. Stuck records go after all moving ones, so fresh writes are not held back behind
// records that keep failing.
std::vector<json> drainQueue(const std::vector<json>& records) {
  std::vector<json> moving, stuck;
  for (const auto& r : records) {
    std::optional<OutboxState> s = stateOf(r);
    if (s == OutboxState::Pending || s == OutboxState::Syncing) moving.push_back(r);
    if (s == OutboxState::Stuck) stuck.push_back(r);
  }
  // Both sorts are stable, so records with an equal or unreadable seq keep their input order.
  auto bySeq = [](const json& a, const json& b) { return moneyOr(a, "seq") < moneyOr(b, "seq"); };
  std::stable_sort(moving.begin(), moving.end(), bySeq);
  std::stable_sort(stuck.begin(), stuck.end(), bySeq);
  moving.insert(moving.end(), stuck.begin(), stuck.end());
  return moving;
}

// For example, nothing, 0 or 300 gives PUSH_CHUNK_SIZE (50), while 120 is kept as it is.
int64_t chunkSizeFor(std::optional<int64_t> asked) {
  if (asked && *asked >= 1 && *asked <= PUSH_CHUNK_MAX) return *asked;
  return PUSH_CHUNK_SIZE;
}

// For example, 30 outstanding with a chunk of 50 gives 0 rather than -20.
int64_t pendingAfterChunk(int64_t outstanding, int64_t chunkSize) {
  return std::max<int64_t>(outstanding - chunkSize, 0);
}

// Any kind not listed here falls to Requeue. A verdict error on a chunk of 50 is re-sent record by
// record, but on a chunk of 1 it counts as a failed attempt, so the one-by-one pass ends.
ChunkFailure chunkFailureFor(ApiErrorKind kind, size_t chunkSize) {
  switch (kind) {
    case ApiErrorKind::Forbidden:
      return ChunkFailure::DeviceRefused;
    case ApiErrorKind::Client:
    case ApiErrorKind::Conflict:
    case ApiErrorKind::Verdict:
      return chunkSize > 1 ? ChunkFailure::ResendOneByOne : ChunkFailure::CountAttempt;
    default:
      return ChunkFailure::Requeue;
  }
}

// Indexes the reply's results by id. Results with an empty id are ignored, and for a repeated id
// only the first result counts. A reply without a "results" array leaves every record of the chunk
// in `failed`.
PushVerdicts matchResults(const std::vector<json>& chunk, const json& reply) {
  std::map<std::string, json> byId;
  if (const json* results = fieldOf(reply, "results"); results && results->is_array()) {
    for (const auto& r : *results) {
      std::string id = textOr(r, "id");
      if (!id.empty() && !byId.count(id)) byId[id] = r;
    }
  }
  PushVerdicts v;
  for (const auto& record : chunk) {
    std::string id = textOr(record, "recordId");
    auto it = byId.find(id);
    // A record with no matching result gets an empty status and lands in `failed`, the same as an
    // unknown status.
    std::string status = it == byId.end() ? "" : textOr(it->second, "status");
    if (status == "accepted") {
      v.accepted.push_back(id);
    } else if (status == "rejected") {
      v.rejected.push_back(
          {id, memberOrNull(it->second, "reason"), memberOrNull(it->second, "message")});
    } else {
      v.failed.push_back(id);
    }
  }
  return v;
}

// For example, a pending record at 4 attempts goes to 5 and becomes stuck, returning true. A stuck
// record at 5 goes to 6 and stays stuck, returning false. A syncing record that has not hit the
// limit drops back to pending.
bool markAttemptFailed(json& record, const std::string& now) {
  std::optional<OutboxState> state = stateOf(record);
  if (state == OutboxState::Synced || state == OutboxState::Rejected) return false;
  int64_t attempts = moneyOr(record, "attempts") + 1;
  record["attempts"] = attempts;
  record["lastTriedAt"] = now;
  bool stuck = attempts >= STUCK_AFTER_ATTEMPTS;
  setState(record, stuck ? OutboxState::Stuck : OutboxState::Pending);
  return stuck && state != OutboxState::Stuck;
}

// Leaves queuedAt and lastTriedAt alone, so the record keeps its place in time-based lists.
void resetForRetry(json& record) {
  setState(record, OutboxState::Pending);
  record["attempts"] = 0;
  record["verdict"] = nullptr;
  record["verdictMessage"] = nullptr;
}

bool isStalled(const json& record) {
  std::optional<OutboxState> s = stateOf(record);
  return s == OutboxState::Rejected || s == OutboxState::Stuck;
}

// A record whose state is unreadable counts as outstanding, because only an exact Synced is
// excluded.
bool isOutstanding(const json& record) { return stateOf(record) != OutboxState::Synced; }

json SyncSummary::toJson() const {
  return {{"outstanding", outstanding},
          {"pending", pending},
          {"syncing", syncing},
          {"rejected", rejected},
          {"stuck", stuck},
          {"stalled", stalled},
          {"oldestQueuedAt", oldestQueuedAt ? json(*oldestQueuedAt) : json(nullptr)}};
}

// Marks with an unknown state still add to `outstanding` but to none of the per-state counts, so
// `outstanding` can exceed the sum of the four. The oldest queue time is found by comparing the
// timestamp text, and empty times are skipped.
SyncSummary summarize(const std::vector<ReplicaDB::OutboxMark>& marks) {
  SyncSummary s;
  for (const auto& m : marks) {
    std::optional<OutboxState> state = outboxStateOf(m.state);
    if (state == OutboxState::Synced) continue;
    s.outstanding += m.count;
    if (state == OutboxState::Pending) s.pending += m.count;
    if (state == OutboxState::Syncing) s.syncing += m.count;
    if (state == OutboxState::Rejected) s.rejected += m.count;
    if (state == OutboxState::Stuck) s.stuck += m.count;
    const std::string& q = m.queuedAt;
    if (!q.empty() && (!s.oldestQueuedAt || q < *s.oldestQueuedAt)) s.oldestQueuedAt = q;
  }
  s.stalled = s.rejected + s.stuck;
  return s;
}

// The comparison is strictly greater, so among records of equal severity the first one in input
// order wins. If every record is synced or unreadable, the result is nothing.
std::optional<json> syncBadgeOf(const std::vector<json>& records) {
  const json* worst = nullptr;
  int worstRank = 0;
  for (const auto& r : records) {
    int rank = severity(stateOf(r));
    if (rank > worstRank) {
      worst = &r;
      worstRank = rank;
    }
  }
  if (!worst) return std::nullopt;
  return json{{"recordId", memberOrNull(*worst, "recordId")},
              {"state", memberOrNull(*worst, "state")},
              {"stalled", isStalled(*worst)},
              {"attempts", moneyOr(*worst, "attempts")},
              {"queuedAt", memberOrNull(*worst, "queuedAt")},
              {"verdict", memberOrNull(*worst, "verdict")},
              {"message", memberOrNull(*worst, "verdictMessage")}};
}

// True for any queued pickup, whatever its state, synced included.
bool pickupQueuedIn(const std::vector<json>& records) {
  return std::any_of(records.begin(), records.end(), [](const json& r) {
    return kindOfStored(memberOrNull(r, "event")) == EventKind::SalePickup;
  });
}

// Reads the badge produced by syncBadgeOf, whose "message" member holds the record's
// verdictMessage. A server message, when present, overrides both generic stalled hints.
json syncChipOf(const json& badge) {
  std::optional<OutboxState> state = stateOf(badge);
  bool stalled = state == OutboxState::Rejected || state == OutboxState::Stuck;
  std::string hint = "Belum terkirim ke server — akan terkirim otomatis";
  if (stalled) {
    std::string message = textOr(badge, "message");
    if (!message.empty()) {
      hint = message;
    } else if (state == OutboxState::Rejected) {
      hint = "Ditolak server — ketuk untuk melihat alasannya";
    } else {
      hint = "Belum berhasil terkirim — ketuk untuk melihat detailnya";
    }
  }
  return {{"label", stalled ? "Gagal sinkron" : "Belum sinkron"},
          {"stalled", stalled},
          {"warning", stalled},
          {"hint", hint}};
}

// For example, pending 2, syncing 1 and stalled 3 gives the label "3 belum sinkron · 3 gagal
// sinkron". With nothing waiting, the label starts directly with the stalled part, without the
// separator.
json syncCounterOf(const SyncSummary& s) {
  int64_t waiting = s.pending + s.syncing;
  std::string label;
  if (waiting > 0) label = std::to_string(waiting) + " belum sinkron";
  if (s.stalled > 0) {
    if (!label.empty()) label += " · ";
    label += std::to_string(s.stalled) + " gagal sinkron";
  }
  return {{"show", s.outstanding > 0},      {"pending", waiting},    {"failed", s.stalled},
          {"pendingText", "belum sinkron"}, {"failedText", "gagal"}, {"label", label}};
}

// A future instant is clamped to 0 and reads "baru saja". For example, 90 minutes is 5,400,000 ms,
// and integer division by HOUR gives "1 jam lalu".
std::string relativeTime(const std::string& instant, int64_t nowMs) {
  int64_t at = instantOf(instant);
  if (at == INSTANT_MISSING) return "—";
  int64_t diff = std::max<int64_t>(nowMs - at, 0);
  constexpr int64_t MINUTE = 60'000, HOUR = 60 * MINUTE, DAY = 24 * HOUR;
  if (diff < MINUTE) return "baru saja";
  if (diff < HOUR) return std::to_string(diff / MINUTE) + " menit lalu";
  if (diff < DAY) return std::to_string(diff / HOUR) + " jam lalu";
  return std::to_string(diff / DAY) + " hari lalu";
}

// A server message always wins. Without one, a rejected record gets the "ask support" text, and
// any other state gets the "still retrying" text.
std::string stalledReasonText(const json& record) {
  std::string message = textOr(record, "verdictMessage");
  if (!message.empty()) return message;
  if (stateOf(record) == OutboxState::Rejected) {
    return "Server menolak catatan ini, tetapi tidak menyebutkan alasannya. Hubungi dukungan "
           "sebelum menghapusnya.";
  }
  return "Belum berhasil terkirim setelah beberapa percobaan. Aplikasi masih mencobanya otomatis "
         "setiap kali ada koneksi.";
}

// An empty user id is stored as null. The whole event is kept in the tombstone so the discarded
// write can still be inspected.
json tombstoneFor(const json& record, const std::string& discardedAt, const std::string& userId) {
  const json event = memberOrNull(record, "event");
  return {{"recordId", memberOrNull(record, "recordId")},
          {"kind", memberOrNull(event, "kind")},
          {"label", outboxLabel(event)},
          {"queuedAt", memberOrNull(record, "queuedAt")},
          {"discardedAt", discardedAt},
          {"discardedByUserId", userId.empty() ? json(nullptr) : json(userId)},
          {"attempts", moneyOr(record, "attempts")},
          {"verdict", memberOrNull(record, "verdict")},
          {"verdictMessage", memberOrNull(record, "verdictMessage")},
          {"event", event}};
}

}  // namespace dravona
