// Bridge commands of the sync engine: the status and the "sync_status" / "sync_outbox" events,
// sync now, pull after a direct write, resync from zero, the UI's platform events (activity,
// focus, visibility, network), the sync queue with retry and the owner's discard, the chip of
// a row, the till's offline writes (sale, payment, pickup, return, cash entry, customer) and
// the sales backfill (run now, or requested for the reports with its state). Replica work
// runs on a worker; the scheduler is touched on the loop.
#include "core/api/token.h"
#include "core/app/app.h"
#include "core/app/till_writes.h"
#include "core/app/write_permission.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/json_fields.h"
#include "core/domain/nota_format.h"
#include "core/outbox/outbox_store.h"
#include "core/sync/pull.h"
#include "core/sync/sync_service.h"

namespace dravona {

namespace {

inline constexpr const char* LOG_AREA = "[sync]";
inline constexpr const char* NO_SHOP_MESSAGE = "Belum ada toko yang terbuka di perangkat ini.";

std::shared_ptr<ReplicaDB> openReplica(const AppServices& s) {
  auto db = s.replicas->getOpenReplica();
  if (!db) throw UserError(NO_SHOP_MESSAGE);
  return db;
}

}  // namespace

OutboxContext outboxContext(const AppServices& s) {
  auto api = s.api;
  return {s.ctx.clock,
          [api] {
            auto t = api->tokens().get();
            return t && isReadOnlyToken(*t);
          },
          s.telemetrySink};
}

// Who is signed in: {role, userId} from the session, never from the caller's arguments. The
// role reads "OWNER" for the shop's owner (the session's owner flag) and for no one else, not
// for a shop role that happens to carry that name.
Actor actorOf(const AppServices& s) {
  json st = s.session->state();
  const json* fields = fieldOf(st, "session");
  const json& src = fields && fields->is_object() ? *fields : st;
  std::string role = textOr(src, "role");
  if (currentSubject(s).owner) {
    role = "OWNER";
  } else if (role == "OWNER") {
    role.clear();
  }
  return {role, textOr(src, "userId")};
}

namespace {

// Runs `work` on a worker and answers with what it returns (AppServices outlive the workers).
void onSyncWorker(AppServices& s, Reply reply, std::function<json()> work) {
  onWorker(s.ctx, LOG_AREA, std::move(reply), std::move(work));
}

json queueRow(const json& record, int64_t nowMs) {
  const json event = record.value("event", json::object());
  int64_t attempts = record.value("attempts", int64_t{0});
  std::string when = "Masuk antrean " + relativeTime(record.value("queuedAt", ""), nowMs);
  if (attempts > 0) when += " · dicoba " + std::to_string(attempts) + "×";
  return {{"recordId", record.value("recordId", "")},
          {"kind", event.value("kind", "")},
          {"label", outboxLabel(event)},
          {"state", record.value("state", "")},
          {"attempts", attempts},
          {"when", when},
          {"verdict", record.value("verdict", json(nullptr))},
          {"reason", stalledReasonText(record)}};
}

// The start of a backfill: "all" or a date "YYYY-MM-DD".
std::string backfillStart(const json& args) {
  std::string from = textArg(args, "from");
  if (from.empty()) throw UserError("Tanggal awal belum diisi.");
  if (from != "all" && addDays(from, 0) != from) throw UserError("Tanggal awal tidak valid.");
  return from;
}

}  // namespace

void announceWrite(AppServices& s) {
  s.sync->outboxChanged();
  s.sync->onLoop([](SyncScheduler& sc) { sc.notifyPushed(); });
}

namespace {

// The three cycle commands answer with the outcome of the cycle they ran or joined.
SyncScheduler::Done answerOutcome(Reply reply) {
  return [reply](const CycleOutcome& o) { reply.ok(o.toJson()); };
}

// The reports' backfill answers: the shop's backfill state, or NO_SHOP_MESSAGE.
std::function<void(std::optional<json>)> answerState(Reply reply) {
  return [reply](std::optional<json> state) {
    if (!state) return reply.fail(NO_SHOP_MESSAGE);
    reply.ok(*state);
  };
}

json syncStatus(AppServices& s, const json&) { return s.sync->statusSnapshot().toJson(); }

void syncNow(AppServices& s, const json& args, Reply reply) {
  // Any other text (or none) is the user's own "sync now".
  CycleReason reason = cycleReasonFromText(textArg(args, "reason")).value_or(CycleReason::Manual);
  s.sync->onLoop([reason, reply](SyncScheduler& sc) { sc.syncNow(reason, answerOutcome(reply)); });
}

void syncPullAfterWrite(AppServices& s, const json& args, Reply reply) {
  std::vector<std::string> tables;
  for (const auto& t : listArg(args, "tables")) {
    if (t.is_string() && isPullTableKey(t.get<std::string>())) tables.push_back(t);
  }
  if (tables.empty()) return reply.fail("Tabel yang perlu disegarkan tidak dikenal.");
  s.sync->onLoop(
      [tables, reply](SyncScheduler& sc) { sc.pullAfterWrite(tables, answerOutcome(reply)); });
}

void syncResyncFromZero(AppServices& s, const json&, Reply reply) {
  s.sync->onLoop([reply](SyncScheduler& sc) { sc.resyncFromZero(answerOutcome(reply)); });
}

// Platform events the UI sends: "activity", "focus", "visible", "hidden", "online",
// "offline". The network and a hidden window also drive the telemetry flushes.
json syncEvent(AppServices& s, const json& args) {
  std::string type = textArg(args, "type");
  if (type == "online" || type == "offline") s.telemetryFlusher->setOnline(type == "online");
  if (type == "hidden") s.telemetryFlusher->pageHidden();
  s.sync->onLoop([type](SyncScheduler& sc) {
    if (type == "activity") sc.noteActivity();
    if (type == "focus") sc.wake(CycleReason::Focus);
    if (type == "visible") sc.wake(CycleReason::Visible);
    if (type == "online") sc.setOnline(true);
    if (type == "offline") sc.setOnline(false);
  });
  return json::object();
}

json queueFooter(const SyncSummary& s, int64_t now) {
  if (s.outstanding <= 0) return nullptr;
  std::string oldest =
      s.oldestQueuedAt ? " Yang terlama masuk antrean " + relativeTime(*s.oldestQueuedAt, now) : "";
  return {{"waiting", std::to_string(s.outstanding) + " catatan menunggu terkirim."},
          {"hint", "Semuanya terkirim otomatis begitu ada koneksi — tidak ada yang perlu ditekan." +
                       oldest}};
}

void syncQueue(AppServices& s, const json& args, Reply reply) {
  std::string only = textArg(args, "recordId");
  onSyncWorker(s, reply, [&s, only] {
    auto db = openReplica(s);
    std::vector<json> rows;
    if (only.empty()) {
      rows = loadStalledOutbox(*db);
    } else if (auto r = getOutboxRecord(*db, only)) {
      rows.push_back(*r);
    }
    int64_t now = s.ctx.clock.nowMs();
    json list = json::array();
    for (const auto& r : rows) list.push_back(queueRow(r, now));
    SyncSummary summary = loadSyncSummary(*db);
    return json{{"title", "Antrean sinkron"},
                {"subtitle", "Catatan yang dibuat di perangkat ini dan belum tersimpan di server."},
                {"records", list},
                {"summary", summary.toJson()},
                {"footer", queueFooter(summary, now)},
                {"canDiscard", currentSubject(s).owner},
                {"retryAll", summary.stalled > 1}};
  });
}

void syncSummary(AppServices& s, const json&, Reply reply) {
  onSyncWorker(s, reply, [&s] {
    SyncSummary summary = loadSyncSummary(*openReplica(s));
    return json{{"summary", summary.toJson()}, {"counter", syncCounterOf(summary)}};
  });
}

// The chip of a row: the outstanding records of a record id or of a sale.
void syncBadge(AppServices& s, const json& args, Reply reply) {
  std::string recordId = textArg(args, "recordId"), saleId = textArg(args, "saleId");
  onSyncWorker(s, reply, [&s, recordId, saleId] {
    json index = loadOutboxIndex(*openReplica(s));
    json records = !saleId.empty() ? index["bySaleId"].value(saleId, json::array())
                                   : index["byRecordId"].value(recordId, json::array());
    auto badge = syncBadgeOf(records.get<std::vector<json>>());
    if (!badge) return json(nullptr);
    json chip = syncChipOf(*badge);
    chip["badge"] = *badge;
    return chip;
  });
}

void syncRetry(AppServices& s, const json& args, Reply reply) {
  std::string id = textArg(args, "recordId");
  onSyncWorker(s, reply, [&s, id] {
    if (!retryOutboxRecord(*openReplica(s), id)) {
      throw UserError("Tidak bisa memasukkan ke antrean lagi");
    }
    announceWrite(s);
    return json{{"message", "Dimasukkan lagi ke antrean"}};
  });
}

void syncRetryAll(AppServices& s, const json&, Reply reply) {
  onSyncWorker(s, reply, [&s] {
    int64_t n = retryAllStalled(*openReplica(s));
    announceWrite(s);
    return json{{"count", n},
                {"message", std::to_string(n) + " catatan dimasukkan lagi ke antrean"}};
  });
}

void syncDiscard(AppServices& s, const json& args, Reply reply) {
  std::string id = textArg(args, "recordId");
  onSyncWorker(s, reply, [&s, id] {
    if (!discardOutboxRecord(outboxContext(s), *openReplica(s), id, actorOf(s))) {
      throw UserError("Tidak bisa menghapus dari antrean");
    }
    s.sync->outboxChanged();
    return json{{"message", "Dihapus dari antrean"}};
  });
}

void syncDrainNow(AppServices& s, const json&, Reply reply) {
  Bridge* bridge = &s.ctx.bridge;
  s.sync->drainNow([bridge, reply](const DrainResult& r, std::exception_ptr error) {
    if (!error) return reply.ok(r.toJson());
    reply.finish(bridge->failureOf(error, std::string(LOG_AREA) + " command failed: "));
  });
}

// --- the till's offline writes: each runs on a worker and announces the new outbox row ---

// The signed-in user must hold the write's keys (writePermissions) before anything is read or
// written.
void enqueueOnWorker(AppServices& s, Reply reply, std::vector<PermissionRule> needs,
                     std::function<json(const OutboxContext&, ReplicaDB&)> write) {
  onSyncWorker(s, reply, [&s, needs = std::move(needs), write = std::move(write)] {
    requireWritePermission(s, needs);
    json out = write(outboxContext(s), *openReplica(s));
    announceWrite(s);
    return out;
  });
}

void outboxEnqueueSale(AppServices& s, const json& a, Reply reply) {
  auto needs = writePermissions(EventKind::SaleCreate, saleDraftAsks(a.value("sale", json())));
  enqueueOnWorker(s, reply, std::move(needs), [a](const OutboxContext& outbox, ReplicaDB& db) {
    try {
      EnqueuedSale sale = enqueueSale(outbox, db, objectArg(a, "sale"));
      return json{{"sale", sale.sale},
                  {"nota", sale.nota},
                  {"record", sale.record},
                  {"promos", sale.promos}};
    } catch (const NotaError& n) {
      throw UserError(n.what());
    }
  });
}

void outboxEnqueuePayment(AppServices& s, const json& a, Reply reply) {
  enqueueOnWorker(s, reply, writePermissions(EventKind::SalePaymentCreate),
                  [a](const OutboxContext& outbox, ReplicaDB& db) {
                    return enqueueSalePayment(outbox, db, textArg(a, "saleId"),
                                              objectArg(a, "payment"));
                  });
}

// Handing over a nota not paid in full needs its own key too.
void requireHandoverKeys(const AppServices& s, ReplicaDB& db, const std::string& saleId) {
  auto row = db.get("sales", saleId);
  requireWritePermission(
      s, writePermissions(EventKind::SalePickup,
                          {.unpaidHandover = row && handsOverUnpaid(saleFromJson(*row))}));
}

void outboxEnqueuePickup(AppServices& s, const json& a, Reply reply) {
  enqueueOnWorker(s, reply, writePermissions(EventKind::SalePickup),
                  [&s, a](const OutboxContext& outbox, ReplicaDB& db) {
                    std::string saleId = textArg(a, "saleId"), date = textArg(a, "date");
                    requireHandoverKeys(s, db, saleId);
                    return enqueueSalePickup(
                        outbox, db, saleId,
                        date.empty() ? std::nullopt : std::optional<std::string>(date));
                  });
}

void outboxEnqueueReturn(AppServices& s, const json& a, Reply reply) {
  enqueueOnWorker(s, reply, writePermissions(EventKind::SaleReturnCreate),
                  [a](const OutboxContext& outbox, ReplicaDB& db) {
                    return enqueueSaleReturn(outbox, db, textArg(a, "saleId"),
                                             objectArg(a, "retur"));
                  });
}

void outboxEnqueueCashEntry(AppServices& s, const json& a, Reply reply) {
  enqueueOnWorker(s, reply, writePermissions(EventKind::CashEntryCreate),
                  [a](const OutboxContext& outbox, ReplicaDB& db) {
                    return enqueueCashEntry(outbox, db, objectArg(a, "entry"));
                  });
}

void outboxEnqueueCustomer(AppServices& s, const json& a, Reply reply) {
  enqueueOnWorker(s, reply, writePermissions(EventKind::CustomerCreate),
                  [a](const OutboxContext& outbox, ReplicaDB& db) {
                    return enqueueCustomer(outbox, db, objectArg(a, "customer"));
                  });
}

// The reports' fire-and-forget request: answers at once with the shop's backfill state;
// "sales_backfill_changed" follows when the attempt starts and ends.
void salesBackfillRequest(AppServices& s, const json& args, Reply reply) {
  std::string from = backfillStart(args);
  s.sync->requestSalesBackfill(from, answerState(reply));
}

void salesBackfillState(AppServices& s, const json&, Reply reply) {
  s.sync->salesBackfillState(answerState(reply));
}

void salesBackfill(AppServices& s, const json& args, Reply reply) {
  std::string from = backfillStart(args);
  onSyncWorker(s, reply, [&s, from] {
    BackfillResult r = backfillSales({*s.api, s.ctx.clock}, *openReplica(s), from);
    return json{{"written", r.written}, {"from", r.from}};
  });
}

}  // namespace

void registerSyncCommands(AppContext& ctx, AppServices& services) {
  registerCommands(ctx.bridge, services,
                   {
                       {"sync_status", syncStatus},
                       {"sync_now", syncNow},
                       {"sync_pull_after_write", syncPullAfterWrite},
                       {"sync_resync_from_zero", syncResyncFromZero},
                       {"sync_event", syncEvent},
                       {"sync_queue", syncQueue},
                       {"sync_summary", syncSummary},
                       {"sync_badge", syncBadge},
                       {"sync_retry", syncRetry},
                       {"sync_retry_all", syncRetryAll},
                       {"sync_discard", syncDiscard},
                       {"sync_drain_now", syncDrainNow},
                       {"outbox_enqueue_sale", outboxEnqueueSale},
                       {"outbox_enqueue_payment", outboxEnqueuePayment},
                       {"outbox_enqueue_pickup", outboxEnqueuePickup},
                       {"outbox_enqueue_return", outboxEnqueueReturn},
                       {"outbox_enqueue_cash_entry", outboxEnqueueCashEntry},
                       {"outbox_enqueue_customer", outboxEnqueueCustomer},
                       {"sales_backfill_request", salesBackfillRequest},
                       {"sales_backfill_state", salesBackfillState},
                       {"sales_backfill", salesBackfill},
                   });
}

}  // namespace dravona
