// Bridge commands of the sync engine: the status and the "sync_status" / "sync_outbox" events,
// sync now, pull after a direct write, resync from zero, the UI's platform events (activity,
// focus, visibility, network), the sync queue with retry and the owner's discard, the chip of
// a row, the till's offline writes (sale, payment, pickup, return, cash entry, customer) and
// the sales backfill (run now, or requested for the reports with its state). Replica work
// runs on a worker; the scheduler is touched on the loop.
#include "core/api/token.h"
#include "core/bridge/args.h"
#include "core/bridge/context.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/nota_format.h"
#include "core/outbox/outbox_store.h"
#include "core/session/services.h"
#include "core/sync/pull.h"
#include "core/sync/sync_service.h"

namespace dravona {

namespace {

// Registers the bridge commands through which the UI drives the sync engine and reads or changes
// the device's outbox. Each command builds a fresh Env from the current session services. Commands
// that read or write the replica run their body through onWorker and answer with the JSON it
// returns. Commands that steer the scheduler post a closure with onLoop and answer later from the
// scheduler's callback. Offline till writes all pass through one enqueue wrapper that runs the
// write on a worker and then announces it, so the outbox event and the scheduler both learn of the
// new record.
inline constexpr const char* LOG_AREA = "[sync]";
inline constexpr const char* NO_SHOP_MESSAGE = "Belum ada toko yang terbuka di perangkat ini.";

// Holds the session services for a single command run; env() builds a new one on every call, so a
// command uses the services current when it runs, not those current at registration.
struct Env {
  std::shared_ptr<SessionServices> s;
  std::shared_ptr<ReplicaDB> replica() const {
    // Throws a UserError with the no-shop message when no replica is open, so every worker body
    // that calls this fails with a readable message instead of using a null database.
    auto db = s->replicas->getOpenReplica();
    if (!db) throw UserError(NO_SHOP_MESSAGE);
    return db;
  }
  // The read-only check is a lambda evaluated later by the outbox code; it copies the api pointer
  // so it can outlive this Env, and reports true only when a token exists and isReadOnlyToken
  // accepts it, so having no token counts as writable.
  OutboxContext outbox(const Clock& clock) const {
    auto api = s->api;
    return {clock,
            [api] {
              auto t = api->tokens().get();
              return t && isReadOnlyToken(*t);
            },
            s->telemetry};
  }
  // Who is signed in: {role, userId} from the session, never from the caller's arguments.
  Actor actor() const {
    json st = s->session->state();
    // Reads a nested "session" object when the state holds one, otherwise the top level; a missing
    // or non-string key gives an empty string, so a state without a signed-in user yields an empty
    // role and userId.
    const json& src = st.contains("session") && st["session"].is_object() ? st["session"] : st;
    auto text = [&](const char* k) {
      auto it = src.find(k);
      return it != src.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return {text("role"), text("userId")};
  }
};

// Shapes one outbox record as a row of the queue screen; missing fields fall back to an empty
// string, zero attempts or a null verdict. The attempt count is appended to "when" only after a
// retry: attempts 3 adds " · dicoba 3×", attempts 0 adds nothing.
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
  // addDays(from, 0) is a round-trip check: a date is accepted only when shifting it by zero days
  // returns exactly the same text, so any text that does not survive the round trip is rejected
  // before work starts.
  if (from != "all" && addDays(from, 0) != from) throw UserError("Tanggal awal tidak valid.");
  return from;
}

// Called after every write that changes the outbox: outboxChanged re-emits the outbox summary, and
// notifyPushed is posted through onLoop because the scheduler is only touched on the loop.
void announceWrite(const std::shared_ptr<SessionServices>& s) {
  s->sync->outboxChanged();
  s->sync->onLoop([](SyncScheduler& sc) { sc.notifyPushed(); });
}

}  // namespace

void registerSyncCommands(AppContext& ctx) {
  Bridge& b = ctx.bridge;
  auto env = [&ctx] { return Env{sessionServices(ctx)}; };

  // Synchronous: statusSnapshot blocks this thread until the loop has read the scheduler's status
  // when called off the loop.
  b.addSync("sync_status", [env](const json&) { return env().s->sync->statusSnapshot().toJson(); });

  // The three cycle commands answer with the outcome of the cycle they ran or joined.
  auto answerOutcome = [](Reply reply) {
    return [reply](const CycleOutcome& o) { reply.ok(o.toJson()); };
  };
  b.add("sync_now", [env, answerOutcome](const json& args, Reply reply) {
    // An empty reason becomes "manual"; the reply is moved into the scheduler's callback, so the
    // answer is sent only when the cycle it ran or joined finishes.
    std::string reason = textArg(args, "reason");
    env().s->sync->onLoop([reason, reply, answerOutcome](SyncScheduler& s) {
      s.syncNow(reason.empty() ? "manual" : reason, answerOutcome(reply));
    });
  });
  b.add("sync_pull_after_write", [env, answerOutcome](const json& args, Reply reply) {
    std::vector<std::string> tables;
    // Non-string entries and unknown table keys are dropped without error; the command fails only
    // when nothing valid remains, for example a list of numbers only.
    for (const auto& t : args.value("tables", json::array())) {
      if (t.is_string() && isPullTableKey(t.get<std::string>())) tables.push_back(t);
    }
    if (tables.empty()) return reply.fail("Tabel yang perlu disegarkan tidak dikenal.");
    env().s->sync->onLoop([tables, reply, answerOutcome](SyncScheduler& s) {
      s.pullAfterWrite(tables, answerOutcome(reply));
    });
  });
  b.add("sync_resync_from_zero", [env, answerOutcome](const json&, Reply reply) {
    env().s->sync->onLoop(
        [reply, answerOutcome](SyncScheduler& s) { s.resyncFromZero(answerOutcome(reply)); });
  });

  // Platform events the UI sends: "activity", "focus", "visible", "hidden", "online",
  // "offline". The network and a hidden window also drive the telemetry flushes.
  b.addSync("sync_event", [env](const json& args) {
    // Telemetry is updated directly on the calling thread, while scheduler reactions are posted to
    // the loop; an unrecognised type reaches neither and still answers with an empty object.
    std::string type = textArg(args, "type");
    auto services = env().s;
    if (type == "online" || type == "offline")
      services->telemetryFlusher->setOnline(type == "online");
    if (type == "hidden") services->telemetryFlusher->pageHidden();
    services->sync->onLoop([type](SyncScheduler& s) {
      if (type == "activity") s.noteActivity();
      if (type == "focus" || type == "visible") s.wake(type);
      if (type == "online") s.setOnline(true);
      if (type == "offline") s.setOnline(false);
    });
    return json::object();
  });

  b.add("sync_queue", [&ctx, env](const json& args, Reply reply) {
    // With a recordId the list holds just that record whatever its state, or nothing when it is
    // unknown; without one it holds the stalled records.
    std::string only = textArg(args, "recordId");
    onWorker(ctx, LOG_AREA, reply, [&ctx, env, only] {
      auto db = env().replica();
      std::vector<json> rows;
      if (only.empty()) {
        rows = loadStalledOutbox(*db);
      } else if (auto r = getOutboxRecord(*db, only)) {
        rows.push_back(*r);
      }
      int64_t now = ctx.clock.nowMs();
      json list = json::array();
      for (const auto& r : rows) list.push_back(queueRow(r, now));
      SyncSummary s = loadSyncSummary(*db);
      json footer = nullptr;
      // The footer appears only while records are outstanding, and the age of the oldest is
      // appended only when the summary has an oldest queue time.
      if (s.outstanding > 0) {
        std::string oldest =
            s.oldestQueuedAt ? " Yang terlama masuk antrean " + relativeTime(*s.oldestQueuedAt, now)
                             : "";
        footer = {{"waiting", std::to_string(s.outstanding) + " catatan menunggu terkirim."},
                  {"hint",
                   "Semuanya terkirim otomatis begitu ada koneksi — tidak ada yang perlu ditekan." +
                       oldest}};
      }
      return json{
          {"title", "Antrean sinkron"},
          {"subtitle", "Catatan yang dibuat di perangkat ini dan belum tersimpan di server."},
          {"records", list},
          {"summary", s.toJson()},
          {"footer", footer},
          {"canDiscard", env().actor().role == "OWNER"},
          {"retryAll", s.stalled > 1}};
    });
  });
  b.add("sync_summary", [&ctx, env](const json&, Reply reply) {
    onWorker(ctx, LOG_AREA, reply, [env] {
      SyncSummary s = loadSyncSummary(*env().replica());
      // The counter is derived from the same summary, so both fields describe one read of the
      // outbox.
      return json{{"summary", s.toJson()}, {"counter", syncCounterOf(s)}};
    });
  });
  // The chip of a row: the outstanding records of a record id or of a sale.
  b.add("sync_badge", [&ctx, env](const json& args, Reply reply) {
    std::string recordId = textArg(args, "recordId"), saleId = textArg(args, "saleId");
    onWorker(ctx, LOG_AREA, reply, [env, recordId, saleId] {
      json index = loadOutboxIndex(*env().replica());
      // A sale id takes precedence over a record id; an id absent from the index gives an empty
      // array.
      json records = !saleId.empty() ? index["bySaleId"].value(saleId, json::array())
                                     : index["byRecordId"].value(recordId, json::array());
      auto badge = syncBadgeOf(records.get<std::vector<json>>());
      // When syncBadgeOf finds no badge the command answers null instead of a chip.
      if (!badge) return json(nullptr);
      json chip = syncChipOf(*badge);
      chip["badge"] = *badge;
      return chip;
    });
  });
  b.add("sync_retry", [&ctx, env](const json& args, Reply reply) {
    std::string id = textArg(args, "recordId");
    onWorker(ctx, LOG_AREA, reply, [env, id] {
      Env e = env();
      // Any false from the retry becomes a user-facing error and skips announceWrite, so nothing
      // is signalled when no record was requeued.
      if (!retryOutboxRecord(*e.replica(), id)) {
        throw UserError("Tidak bisa memasukkan ke antrean lagi");
      }
      announceWrite(e.s);
      return json{{"message", "Dimasukkan lagi ke antrean"}};
    });
  });
  b.add("sync_retry_all", [&ctx, env](const json&, Reply reply) {
    onWorker(ctx, LOG_AREA, reply, [env] {
      Env e = env();
      // announceWrite runs even when n is 0, so the outbox event is refreshed either way.
      int64_t n = retryAllStalled(*e.replica());
      announceWrite(e.s);
      return json{{"count", n},
                  {"message", std::to_string(n) + " catatan dimasukkan lagi ke antrean"}};
    });
  });
  b.add("sync_discard", [&ctx, env](const json& args, Reply reply) {
    std::string id = textArg(args, "recordId");
    onWorker(ctx, LOG_AREA, reply, [&ctx, env, id] {
      Env e = env();
      // Only outboxChanged follows a discard, not notifyPushed: removing a record queues nothing
      // new for the scheduler to push.
      if (!discardOutboxRecord(e.outbox(ctx.clock), *e.replica(), id, e.actor())) {
        throw UserError("Tidak bisa menghapus dari antrean");
      }
      e.s->sync->outboxChanged();
      return json{{"message", "Dihapus dari antrean"}};
    });
  });
  b.add("sync_drain_now", [&ctx, env](const json&, Reply reply) {
    Bridge* bridge = &ctx.bridge;
    // drainNow runs on the service's own worker instead of onWorker, so an error is turned into
    // the bridge failure here, with the same log prefix onWorker uses.
    env().s->sync->drainNow([bridge, reply](const DrainResult& r, std::exception_ptr error) {
      if (!error) return reply.ok(r.toJson());
      reply.finish(bridge->failureOf(error, std::string(LOG_AREA) + " command failed: "));
    });
  });

  // --- the till's offline writes ---
  auto enqueue = [&ctx, env](std::function<json(const Env&, ReplicaDB&, const json&)> write) {
    return [&ctx, env, write](const json& args, Reply reply) {
      onWorker(ctx, LOG_AREA, reply, [env, write, args] {
        Env e = env();
        json out = write(e, *e.replica(), args);
        announceWrite(e.s);
        return out;
      });
    };
  };
  const Clock& clock = ctx.clock;
  b.add("outbox_enqueue_sale", enqueue([&clock](const Env& e, ReplicaDB& db, const json& a) {
          try {
            // A NotaError is rethrown as a UserError so its message reaches the user; other
            // exceptions propagate to onWorker as thrown.
            EnqueuedSale s = enqueueSale(e.outbox(clock), db, objectArg(a, "sale"));
            return json{
                {"sale", s.sale}, {"nota", s.nota}, {"record", s.record}, {"promos", s.promos}};
          } catch (const NotaError& n) {
            throw UserError(n.what());
          }
        }));
  b.add("outbox_enqueue_payment", enqueue([&clock](const Env& e, ReplicaDB& db, const json& a) {
          return enqueueSalePayment(e.outbox(clock), db, textArg(a, "saleId"),
                                    objectArg(a, "payment"));
        }));
  b.add("outbox_enqueue_pickup", enqueue([&clock](const Env& e, ReplicaDB& db, const json& a) {
          // An empty date is passed as nullopt, leaving the choice of date to enqueueSalePickup.
          std::string date = textArg(a, "date");
          return enqueueSalePickup(e.outbox(clock), db, textArg(a, "saleId"),
                                   date.empty() ? std::nullopt : std::optional<std::string>(date));
        }));
  b.add("outbox_enqueue_return", enqueue([&clock](const Env& e, ReplicaDB& db, const json& a) {
          return enqueueSaleReturn(e.outbox(clock), db, textArg(a, "saleId"),
                                   objectArg(a, "retur"));
        }));
  b.add("outbox_enqueue_cash_entry", enqueue([&clock](const Env& e, ReplicaDB& db, const json& a) {
          return enqueueCashEntry(e.outbox(clock), db, objectArg(a, "entry"));
        }));
  b.add("outbox_enqueue_customer", enqueue([&clock](const Env& e, ReplicaDB& db, const json& a) {
          return enqueueCustomer(e.outbox(clock), db, objectArg(a, "customer"));
        }));

  // The reports' fire-and-forget request: answers at once with the shop's backfill state;
  // "sales_backfill_changed" follows when the attempt starts and ends.
  auto answerState = [](Reply reply) {
    // A nullopt state means no shop was running when the loop handled the request, and the command
    // fails with the no-shop message.
    return [reply](std::optional<json> state) {
      if (!state) return reply.fail(NO_SHOP_MESSAGE);
      reply.ok(*state);
    };
  };
  b.add("sales_backfill_request", [env, answerState](const json& args, Reply reply) {
    // backfillStart may throw here on the calling thread, before anything is handed to the loop.
    std::string from = backfillStart(args);
    env().s->sync->requestSalesBackfill(from, answerState(reply));
  });
  b.add("sales_backfill_state", [env, answerState](const json&, Reply reply) {
    env().s->sync->salesBackfillState(answerState(reply));
  });
  b.add("sales_backfill", [&ctx, env](const json& args, Reply reply) {
    std::string from = backfillStart(args);
    // Unlike the request, this runs the whole backfill on a worker and answers only when it has
    // finished, with the rows written and the start used.
    onWorker(ctx, LOG_AREA, reply, [&ctx, env, from] {
      Env e = env();
      BackfillResult r = backfillSales({*e.s->api, ctx.clock}, *e.replica(), from);
      return json{{"written", r.written}, {"from", r.from}};
    });
  });
}

}  // namespace dravona
