// The till's own writes while offline: each is applied to the replica and appended to the
// outbox in one durable transaction, so a sale never exists without its outbox record and its
// nota number. And the queue operations the sync queue sheet uses: retry, retry all, discard
// (the owner only, leaving a tombstone), summaries and indexes.
//
//   OutboxContext ctx{clock, [&] { return isReadOnlyToken(token); }};
//   EnqueuedSale s = enqueueSale(ctx, db, draft);     // s.nota == "SR-2-00007"
//   enqueueSalePayment(ctx, db, saleId, {{"amount", 5000}, {"method", "CASH"}});
//   discardOutboxRecord(ctx, db, recordId, {"OWNER", userId});
// Validation failures throw UserError with the sentence the user sees and write nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/errors.h"
#include "core/domain/events.h"
#include "core/outbox/outbox_rules.h"
#include "core/platform/clock.h"
#include "core/prefs/telemetry.h"
#include "core/replica/replica_db.h"

namespace dravona {

using json = nlohmann::json;

inline constexpr const char* SETTINGS_NOT_SYNCED_MESSAGE =
    "pengaturan toko belum tersinkron ke perangkat ini — sambungkan ke internet sekali";
inline constexpr const char* OUTBOX_FORBIDDEN_MESSAGE =
    "hanya pemilik toko yang bisa menghapus catatan dari antrean";

// An enqueue under a read-only (look-only) token: "Mode lihat saja".
class OutboxNotReadyError : public UserError {
 public:
  OutboxNotReadyError();
};
// A discard by anyone but the shop's owner.
class OutboxForbiddenError : public UserError {
 public:
  OutboxForbiddenError();
};

struct OutboxContext {
  const Clock& clock;
  std::function<bool()> readOnly{};  // true under a look-only token
  TelemetrySink telemetry{};         // "sale.created" after a sale is stored
};

struct EnqueuedSale {
  json sale;
  json record;
  std::string nota;
  json promos = json::array();
};

// Every draft field is read through the shared readers (json_fields.h): "5000" is 5000, a
// field of the wrong type is refused with a sentence naming it. A sale must pass checkSale
// (events.h), the check the server applies, and a payment checkPayment.
//
// A sale draft (see the cashier screen): items, payments, promos, customer, PPN, dates.
// Reports "sale.created" {method: the first payment's or "NONE", lines, handover: "DIAMBIL"
// when the goods were handed over, else "PESANAN"} once the sale is stored.
EnqueuedSale enqueueSale(const OutboxContext& ctx, ReplicaDB& db, const json& draft);
// {kind, amount, note, categoryId, optional id, userId, occurredAt} -> the record.
json enqueueCashEntry(const OutboxContext& ctx, ReplicaDB& db, const json& draft);
// {name, optional phone, email, identityNumber, gender, birthday, address, memo, id, createdAt}.
json enqueueCustomer(const OutboxContext& ctx, ReplicaDB& db, const json& draft);
json enqueueSalePayment(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                        const json& draft);
// `date` defaults to today's business date.
json enqueueSalePickup(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                       const std::optional<std::string>& date = std::nullopt);
// {reason, lines [{saleItemId, qty, kondisi, amount}], optional note, userId, returnDate,
//  occurredAt, id, refund {amount, method, accountId}}.
json enqueueSaleReturn(const OutboxContext& ctx, ReplicaDB& db, const std::string& saleId,
                       const json& request);

// Writes the rows an event stands for into the replica (inside the caller's transaction).
// Used by every enqueue, and to re-apply outstanding events after the replicated rows were
// wiped. Idempotent: applying an event twice leaves the same rows.
void applyEventLocally(ReplicaDB& db, const OutboxEvent& event);
// The same for a stored event; UserError when it cannot be read.
void applyEventLocally(ReplicaDB& db, const json& event);
// Re-applies every outstanding event, oldest first; returns how many.
int64_t reapplyOutstandingEvents(ReplicaDB& db);

// --- queue operations ---
std::vector<json> outboxQueue(ReplicaDB& db);  // every record in seq order
std::optional<json> getOutboxRecord(ReplicaDB& db, const std::string& recordId);
// Back to pending with no attempts or verdict, unless missing or synced. True when changed.
bool retryOutboxRecord(ReplicaDB& db, const std::string& recordId);
// Every rejected or stuck record back to pending; how many.
int64_t retryAllStalled(ReplicaDB& db);
struct Actor {
  std::string role;  // "OWNER", ...
  std::string userId;
};
// Owner only. Keeps a tombstone (newest 50) and deletes the record; a discarded sale also
// takes back the rows it wrote (its sales row and promo rows), so it no longer counts in
// reports and stock. False when no such record exists.
bool discardOutboxRecord(const OutboxContext& ctx, ReplicaDB& db, const std::string& recordId,
                         const Actor& actor);
SyncSummary loadSyncSummary(ReplicaDB& db);
// Rejected and stuck records, newest queued first.
std::vector<json> loadStalledOutbox(ReplicaDB& db);
// Outstanding records {byRecordId: {id: [records]}, bySaleId: {saleId: [records]}}.
json loadOutboxIndex(ReplicaDB& db);
// Whether any pending, syncing or stuck record waits (the scheduler's parking check).
bool outboxHasWork(ReplicaDB& db);

}  // namespace dravona
