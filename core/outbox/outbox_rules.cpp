// The outbox's pure rules: wire form, order, verdicts, attempts, summaries and texts.
#include "core/outbox/outbox_rules.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/domain/dates.h"

namespace dravona {

namespace {

// The member, or null when absent.
json field(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? json(nullptr) : *it;
}

std::string text(const json& obj, const char* key) {
  json v = field(obj, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

json pick(const json& obj, std::initializer_list<const char*> keys) {
  json out = json::object();
  for (const char* k : keys) out[k] = field(obj, k);
  return out;
}

json wireSale(const json& event) {
  const json& sale = event.at("sale");
  std::set<std::string> overrides;
  for (const auto& id : field(event, "priceOverrides")) {
    if (id.is_string()) overrides.insert(id.get<std::string>());
  }
  json items = json::array();
  for (const auto& line : field(sale, "items")) {
    json w = pick(line, {"id", "itemId", "name", "unitId", "qty", "price", "discount", "memo"});
    w["priceOverride"] = overrides.count(text(line, "id")) > 0;
    json mods = json::array();
    for (const auto& m : field(line, "modifiers")) {
      mods.push_back(pick(m, {"id", "optionId", "priceDelta"}));
    }
    w["modifiers"] = mods;
    items.push_back(w);
  }
  json payments = json::array();
  for (const auto& p : field(sale, "payments")) {
    payments.push_back(
        pick(p, {"id", "kind", "method", "accountId", "amount", "payDate", "note", "occurredAt"}));
  }
  json promos = json::array();
  for (const auto& p : field(event, "promos"))
    promos.push_back(pick(p, {"id", "promoId", "amount"}));
  json w = pick(sale, {"id", "nota", "customerId", "cashierId", "agentCustomerId"});
  w["items"] = items;
  w["payments"] = payments;
  w["promos"] = promos;
  w["discount"] = field(sale, "discount");
  json rate = field(sale, "ppnRate");
  w["ppnRate"] = rate.is_null() ? json(0) : rate;
  json mode = field(sale, "ppnMode");
  w["ppnMode"] = mode.is_null() ? json("INKLUSIF") : mode;
  for (const char* k : {"orderDate", "promiseDate", "pickedUpDate", "memo", "occurredAt"}) {
    w[k] = field(sale, k);
  }
  if (field(event, "backdated") == json(true)) w["backdated"] = true;
  return w;
}

json wireReturn(const json& event) {
  const json& r = event.at("retur");
  json w = pick(r, {"id"});
  w["saleId"] = field(event, "saleId");
  for (const char* k : {"userId", "returnDate", "reason", "note"}) w[k] = field(r, k);
  json lines = json::array();
  for (const auto& l : field(r, "lines")) {
    lines.push_back(pick(l, {"id", "saleItemId", "qty", "kondisi", "amount"}));
  }
  w["lines"] = lines;
  json refund = field(event, "refund");
  if (refund.is_object()) {
    json amount = field(refund, "amount");
    if (amount.is_number_integer()) amount = std::llabs(amount.get<int64_t>());
    w["refund"] = {{"id", field(refund, "id")},
                   {"method", field(refund, "method")},
                   {"accountId", field(refund, "accountId")},
                   {"amount", amount}};
  } else {
    w["refund"] = nullptr;
  }
  w["occurredAt"] = field(r, "occurredAt");
  return w;
}

int severity(const std::string& state) {
  if (state == STATE_REJECTED) return 3;
  if (state == STATE_STUCK) return 2;
  if (state == STATE_PENDING || state == STATE_SYNCING) return 1;
  return 0;
}

}  // namespace

std::string outboxRecordId(const json& event) {
  std::string kind = text(event, "kind");
  if (kind == KIND_SALE_CREATE) return text(field(event, "sale"), "id");
  if (kind == KIND_CASH_ENTRY_CREATE) return text(field(event, "entry"), "id");
  if (kind == KIND_CUSTOMER_CREATE) return text(field(event, "customer"), "id");
  if (kind == KIND_SALE_PAYMENT_CREATE) return text(field(event, "payment"), "id");
  if (kind == KIND_SALE_PICKUP) return text(event, "id");
  if (kind == KIND_SALE_RETURN_CREATE) return text(field(event, "retur"), "id");
  return "";
}

std::string outboxLabel(const json& event) {
  std::string kind = text(event, "kind");
  if (kind == KIND_SALE_CREATE) return "Nota " + text(field(event, "sale"), "nota");
  if (kind == KIND_CASH_ENTRY_CREATE) {
    return text(field(event, "entry"), "kind") == "KELUAR" ? "Kas keluar" : "Kas masuk";
  }
  if (kind == KIND_CUSTOMER_CREATE) return "Pelanggan " + text(field(event, "customer"), "name");
  if (kind == KIND_SALE_PAYMENT_CREATE) return "Pembayaran nota";
  if (kind == KIND_SALE_PICKUP) return "Pengambilan pesanan";
  if (kind == KIND_SALE_RETURN_CREATE) return "Retur nota";
  return kind;
}

json toWire(const json& event) {
  std::string kind = text(event, "kind");
  json wire = {{"id", outboxRecordId(event)}, {"kind", kind}};
  if (kind == KIND_SALE_CREATE) {
    wire["sale"] = wireSale(event);
  } else if (kind == KIND_CASH_ENTRY_CREATE) {
    wire["entry"] =
        pick(field(event, "entry"), {"id", "kind", "amount", "note", "categoryId", "occurredAt"});
  } else if (kind == KIND_CUSTOMER_CREATE) {
    wire["customer"] =
        pick(field(event, "customer"), {"id", "name", "phone", "email", "identityNumber", "gender",
                                        "birthday", "address", "memo"});
  } else if (kind == KIND_SALE_PAYMENT_CREATE) {
    const json p = field(event, "payment");
    json w = pick(p, {"id"});
    w["saleId"] = field(event, "saleId");
    for (const char* k :
         {"kind", "method", "accountId", "amount", "payDate", "note", "userId", "occurredAt"}) {
      w[k] = field(p, k);
    }
    wire["payment"] = w;
  } else if (kind == KIND_SALE_PICKUP) {
    wire["pickup"] = pick(event, {"saleId", "pickedUpDate"});
  } else if (kind == KIND_SALE_RETURN_CREATE) {
    wire["retur"] = wireReturn(event);
  }
  return wire;
}

json newOutboxRecord(const json& event, const std::string& now) {
  return {{"recordId", outboxRecordId(event)},
          {"event", event},
          {"state", STATE_PENDING},
          {"attempts", 0},
          {"queuedAt", now},
          {"lastTriedAt", nullptr},
          {"verdict", nullptr},
          {"verdictMessage", nullptr}};
}

std::vector<json> drainQueue(const std::vector<json>& records) {
  std::vector<json> moving, stuck;
  for (const auto& r : records) {
    std::string s = text(r, "state");
    if (s == STATE_PENDING || s == STATE_SYNCING) moving.push_back(r);
    if (s == STATE_STUCK) stuck.push_back(r);
  }
  auto bySeq = [](const json& a, const json& b) {
    return a.value("seq", int64_t{0}) < b.value("seq", int64_t{0});
  };
  std::stable_sort(moving.begin(), moving.end(), bySeq);
  std::stable_sort(stuck.begin(), stuck.end(), bySeq);
  moving.insert(moving.end(), stuck.begin(), stuck.end());
  return moving;
}

int64_t chunkSizeFor(std::optional<int64_t> asked) {
  if (asked && *asked >= 1 && *asked <= PUSH_CHUNK_MAX) return *asked;
  return PUSH_CHUNK_SIZE;
}

int64_t pendingAfterChunk(int64_t outstanding, int64_t chunkSize) {
  return std::max<int64_t>(outstanding - chunkSize, 0);
}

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

PushVerdicts matchResults(const std::vector<json>& chunk, const json& reply) {
  std::map<std::string, json> byId;
  json results = field(reply, "results");
  if (results.is_array()) {
    for (const auto& r : results) {
      std::string id = text(r, "id");
      if (!id.empty() && !byId.count(id)) byId[id] = r;
    }
  }
  PushVerdicts v;
  for (const auto& record : chunk) {
    std::string id = text(record, "recordId");
    auto it = byId.find(id);
    std::string status = it == byId.end() ? "" : text(it->second, "status");
    if (status == "accepted") {
      v.accepted.push_back(id);
    } else if (status == "rejected") {
      v.rejected.push_back({id, field(it->second, "reason"), field(it->second, "message")});
    } else {
      v.failed.push_back(id);
    }
  }
  return v;
}

bool markAttemptFailed(json& record, const std::string& now) {
  std::string state = text(record, "state");
  if (state == STATE_SYNCED || state == STATE_REJECTED) return false;
  int64_t attempts = record.value("attempts", int64_t{0}) + 1;
  record["attempts"] = attempts;
  record["lastTriedAt"] = now;
  bool stuck = attempts >= STUCK_AFTER_ATTEMPTS;
  record["state"] = stuck ? STATE_STUCK : STATE_PENDING;
  return stuck && state != STATE_STUCK;
}

void resetForRetry(json& record) {
  record["state"] = STATE_PENDING;
  record["attempts"] = 0;
  record["verdict"] = nullptr;
  record["verdictMessage"] = nullptr;
}

bool isStalled(const json& record) {
  std::string s = text(record, "state");
  return s == STATE_REJECTED || s == STATE_STUCK;
}

bool isOutstanding(const json& record) { return text(record, "state") != STATE_SYNCED; }

json SyncSummary::toJson() const {
  return {{"outstanding", outstanding},
          {"pending", pending},
          {"syncing", syncing},
          {"rejected", rejected},
          {"stuck", stuck},
          {"stalled", stalled},
          {"oldestQueuedAt", oldestQueuedAt ? json(*oldestQueuedAt) : json(nullptr)}};
}

SyncSummary summarize(const std::vector<json>& records) {
  SyncSummary s;
  for (const auto& r : records) {
    std::string state = text(r, "state");
    if (state == STATE_SYNCED) continue;
    ++s.outstanding;
    if (state == STATE_PENDING) ++s.pending;
    if (state == STATE_SYNCING) ++s.syncing;
    if (state == STATE_REJECTED) ++s.rejected;
    if (state == STATE_STUCK) ++s.stuck;
    std::string q = text(r, "queuedAt");
    if (!q.empty() && (!s.oldestQueuedAt || q < *s.oldestQueuedAt)) s.oldestQueuedAt = q;
  }
  s.stalled = s.rejected + s.stuck;
  return s;
}

std::optional<json> syncBadgeOf(const std::vector<json>& records) {
  const json* worst = nullptr;
  int worstRank = 0;
  for (const auto& r : records) {
    int rank = severity(text(r, "state"));
    if (rank > worstRank) {
      worst = &r;
      worstRank = rank;
    }
  }
  if (!worst) return std::nullopt;
  return json{{"recordId", field(*worst, "recordId")},
              {"state", field(*worst, "state")},
              {"stalled", isStalled(*worst)},
              {"attempts", worst->value("attempts", int64_t{0})},
              {"queuedAt", field(*worst, "queuedAt")},
              {"verdict", field(*worst, "verdict")},
              {"message", field(*worst, "verdictMessage")}};
}

bool pickupQueuedIn(const std::vector<json>& records) {
  return std::any_of(records.begin(), records.end(), [](const json& r) {
    return text(field(r, "event"), "kind") == KIND_SALE_PICKUP;
  });
}

json syncChipOf(const json& badge) {
  std::string state = text(badge, "state");
  bool stalled = state == STATE_REJECTED || state == STATE_STUCK;
  std::string hint = "Belum terkirim ke server — akan terkirim otomatis";
  if (stalled) {
    std::string message = text(badge, "message");
    if (!message.empty()) {
      hint = message;
    } else if (state == STATE_REJECTED) {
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

std::string stalledReasonText(const json& record) {
  std::string message = text(record, "verdictMessage");
  if (!message.empty()) return message;
  if (text(record, "state") == STATE_REJECTED) {
    return "Server menolak catatan ini, tetapi tidak menyebutkan alasannya. Hubungi dukungan "
           "sebelum menghapusnya.";
  }
  return "Belum berhasil terkirim setelah beberapa percobaan. Aplikasi masih mencobanya otomatis "
         "setiap kali ada koneksi.";
}

json tombstoneFor(const json& record, const std::string& discardedAt, const std::string& userId) {
  const json event = field(record, "event");
  return {{"recordId", field(record, "recordId")},
          {"kind", field(event, "kind")},
          {"label", outboxLabel(event)},
          {"queuedAt", field(record, "queuedAt")},
          {"discardedAt", discardedAt},
          {"discardedByUserId", userId.empty() ? json(nullptr) : json(userId)},
          {"attempts", record.value("attempts", int64_t{0})},
          {"verdict", field(record, "verdict")},
          {"verdictMessage", field(record, "verdictMessage")},
          {"event", event}};
}

}  // namespace dravona
