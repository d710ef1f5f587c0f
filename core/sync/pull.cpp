// The pull engine: pages, cursors, checks before writing, rounds and the sales backfill.
#include "core/sync/pull.h"

#include <map>
#include <set>

#include "core/api/token.h"
#include "core/domain/dates.h"
#include "core/platform/sync_log.h"
#include "core/prefs/meta_store.h"
#include "core/replica/registry.h"
#include "core/replica/schema.h"
#include "core/sync/pull_guard.h"

namespace dravona {

// Only the source "token" gets the "would be sent" wording; any other source reads as a reply.
TenantMismatchError::TenantMismatchError(std::string exp, std::string rec, std::string src)
    : std::runtime_error(
          (src == "token" ? "pull would be sent under tenant " : "pull answered for tenant ") +
          rec + ", but this replica is pinned to " + exp),
      expected(std::move(exp)),
      received(std::move(rec)),
      source(std::move(src)) {}

PullStalledError::PullStalledError(int64_t r)
    : std::runtime_error("pull round " + std::to_string(r) +
                         " advanced nothing but reported more rows waiting"),
      round(r) {}

ReplicaEpochError::ReplicaEpochError(int64_t h, int64_t s)
    : std::runtime_error("replica generation " + std::to_string(h) + " is stale — server is on " +
                         std::to_string(s)),
      held(h),
      served(s) {}

namespace {

// Status 0 with the Server kind, for a reply whose data is not an object.
ApiError unreadableReply() { return ApiError(0, ApiErrorKind::Server, UNREADABLE_REPLY_MESSAGE); }

// A non-empty explicit tenant wins; otherwise the replica's stored pin, or an empty string when
// there is none, which checkTokenTenant treats as nothing to check.
std::string expectedTenant(ReplicaDB& db, const std::optional<std::string>& expect) {
  if (expect && !expect->empty()) return *expect;
  return getTenantPin(db).value_or("");
}

bool nonEmptyText(const json& v) { return v.is_string() && !v.get<std::string>().empty(); }

// Example: {"items","itemUnits"} gives "items,itemUnits"; an empty list gives "".
std::string joinTables(const std::vector<std::string>& tables) {
  std::string out;
  for (const auto& t : tables) out += (out.empty() ? "" : ",") + t;
  return out;
}

void announce(const PullContext& ctx, const json& reply) {
  auto gate = reply.find("appGate");
  // Announced only when appGate is an object and a callback is set.
  if (gate != reply.end() && gate->is_object() && ctx.announceGate) ctx.announceGate(*gate);
}

json requestPage(const PullContext& ctx, const Query& query,
                 const std::shared_ptr<CancelSignal>& signal) {
  ApiOptions o;
  o.query = query;
  // The token is read fresh for each page, as an empty string when none is stored.
  o.token = ctx.api.tokens().get().value_or("");
  o.timeoutMs = SYNC_TIMEOUT_MS;
  o.skipGlobalUnauthorized = true;
  o.signal = signal;
  ApiResult r = ctx.api.result("/sync/pull", o);
  // A failed result is rethrown as its ApiError; a non-object body becomes the unreadable-reply
  // error.
  if (!r.ok) throw *r.error;
  if (!r.data.is_object()) throw unreadableReply();
  return r.data;
}

// A page's rows, read in place; an empty list when absent or not a list.
const json& pageRows(const json& page) {
  // Static so a reference can be returned for a missing list.
  static const json NO_ROWS = json::array();
  auto it = page.find("rows");
  return it != page.end() && it->is_array() ? *it : NO_ROWS;
}

}  // namespace

void checkTokenTenant(const ApiClient& api, const std::string& expected) {
  auto token = api.tokens().get();
  // No token, no tenant in the token, or an empty expected tenant all pass.
  if (!token) return;
  auto tid = tokenTenantId(*token);
  if (tid && !expected.empty() && *tid != expected) {
    throw TenantMismatchError(expected, *tid, "token");
  }
}

// Checks the tenant and the generation, then writes the rows, window, epoch, cost flag, cursors
// and last-pull stamp of the known pages in one relaxed transaction, and then works out whether
// any cursor moved.
ApplyResult applyPullResponse(ReplicaDB& db, const json& reply, const ApplyOptions& options,
                              const Clock& clock) {
  const std::string expected = expectedTenant(db, options.expectTenantId);
  checkPullReply(reply, expected);
  static const json NO_TABLES = json::object();
  const json& tables = reply.is_object() && reply.contains("tables") && reply["tables"].is_object()
                           ? reply["tables"]
                           : NO_TABLES;

  // 1-2. The shop and the generation, before anything is written.
  std::optional<int64_t> seenEpoch;
  // Every settings row is checked; if several carry an integer epoch, the last one wins.
  if (tables.contains("tenantSettings") && tables["tenantSettings"].is_object()) {
    for (const auto& row : pageRows(tables["tenantSettings"])) {
      if (!row.is_object()) continue;
      auto tid = row.find("tenantId");
      if (tid != row.end() && tid->is_string() && *tid != expected) {
        throw TenantMismatchError(expected, tid->get<std::string>(), "response");
      }
      auto ep = row.find("replicaEpoch");
      if (ep != row.end() && ep->is_number_integer()) seenEpoch = ep->get<int64_t>();
    }
  }
  std::optional<int64_t> heldEpoch = getReplicaEpoch(db);
  // Compared only when both epochs are known; a replica without a stored epoch accepts the served
  // one and stores it during the write.
  if (seenEpoch && heldEpoch && *seenEpoch != *heldEpoch) {
    throw ReplicaEpochError(*heldEpoch, *seenEpoch);
  }

  // 4. The pages of known tables.
  std::vector<std::pair<std::string, const json*>> pages;
  // Pages are collected in PULL_TABLES order, not the order of the reply.
  for (const PullTable& t : PULL_TABLES) {
    auto it = tables.find(t.name);
    if (it != tables.end() && it->is_object()) pages.emplace_back(t.name, &*it);
  }
  for (const auto& [name, page] : tables.items()) {
    // Unknown keys are only logged, never written.
    if (!isPullTableKey(name)) syncLog("[sync/pull] ignoring unknown table \"" + name + "\"");
  }

  ApplyResult result;
  json before = getPullCursors(db);
  // Without known pages there is no transaction: the cursors stay as stored, no last-pull stamp is
  // set, and only the window is saved.
  if (pages.empty()) {
    result.cursors = before;
    if (reply.is_object()) {
      // 3. The window, even from a reply without rows.
      json days = reply.value("windowDays", json(nullptr));
      json from = reply.value("windowFrom", json(nullptr));
      if (days.is_number_integer() && days.get<int64_t>() > 0 && nonEmptyText(from)) {
        setPullWindow(db, {days.get<int64_t>(), from.get<std::string>()});
      }
    }
    return result;
  }

  json newCursors = json::object();
  db.write(
      [&] {
        json days = reply.value("windowDays", json(nullptr));
        json from = reply.value("windowFrom", json(nullptr));
        if (days.is_number_integer() && days.get<int64_t>() > 0 && nonEmptyText(from)) {
          setPullWindow(db, {days.get<int64_t>(), from.get<std::string>()});
        }
        for (const auto& [name, page] : pages) {
          const std::string& key = PK_BY_TABLE.at(name);
          std::vector<json> puts;
          std::vector<std::string> deletes;
          const json& rows = pageRows(*page);
          puts.reserve(rows.size());
          for (const auto& row : rows) {
            auto k = row.is_object() ? row.find(key) : row.end();
            // Skipped: a row that is not an object, or whose key field is missing or not a
            // non-empty string.
            if (!row.is_object() || k == row.end() || !nonEmptyText(*k)) {
              ++result.skipped;
              continue;
            }
            // Only sales rows with a non-empty deletedAt are removed by key; rows of other tables
            // with deletedAt are stored like any other row.
            if (name == "sales" && nonEmptyText(row.value("deletedAt", json(nullptr)))) {
              deletes.push_back(k->get<std::string>());
            } else {
              puts.push_back(row);
            }
          }
          if (!deletes.empty()) db.removeMany(name, deletes);
          if (!puts.empty()) db.putMany(name, puts);
          // Example: 3 stored rows and 1 removal on a page add 4.
          result.written += static_cast<int64_t>(puts.size() + deletes.size());
          json cursor = page->value("cursor", json(nullptr));
          // keepCursors leaves the stored cursors untouched, and cursors that are not non-empty
          // text are never stored.
          if (!options.keepCursors && nonEmptyText(cursor)) newCursors[name] = cursor;
        }
        if (seenEpoch) setReplicaEpoch(db, *seenEpoch);
        json cost = reply.value("costVisible", json(nullptr));
        bool hadMovements = std::any_of(pages.begin(), pages.end(),
                                        [](const auto& p) { return p.first == "stockMovements"; });
        // The cost flag is taken only from a reply that brought a stockMovements page, and only
        // when cursors are kept up to date.
        if (cost.is_boolean() && hadMovements && !options.keepCursors) {
          setPullCostVisible(db, cost.get<bool>());
        }
        json merged = before;
        merged.update(newCursors);
        // Tables without a new cursor keep their stored one; the cursors are written only when
        // something changed.
        if (merged != before) writeJSON(db, "pullCursors", merged);
        result.cursors = merged;
        json more = reply.value("hasMore", json(nullptr));
        // Stamped only when hasMore is exactly false, so a reply without hasMore leaves the stamp
        // unchanged.
        if (more == json(false) && options.stampLastPull) setLastPullAt(db, nowIso(clock));
      },
      Durability::Relaxed);

  for (const auto& [name, cursor] : newCursors.items()) {
    // Example: a stored cursor "a" and a returned cursor "a" is no advance; a new table or a
    // different value is.
    if (!before.contains(name) || before[name] != cursor) result.advanced = true;
  }
  if (result.skipped > 0) {
    syncLog("[sync/pull] dropped " + std::to_string(result.skipped) +
            " unkeyable row(s) — check the server's shape");
  }
  return result;
}

// Sends the stored cursors of the chosen tables together with the cost flag and limits, applies
// the reply, announces its gate, and returns the page figures with hasMore.
PullOnceResult pullOnce(const PullContext& ctx, ReplicaDB& db, const PullOptions& options) {
  const std::string expected = expectedTenant(db, options.expectTenantId);
  checkTokenTenant(ctx.api, expected);

  std::set<std::string> only(options.tables.begin(), options.tables.end());
  json stored = getPullCursors(db);
  json cursors = json::object();
  for (const PullTable& t : PULL_TABLES) {
    if (!only.empty() && !only.count(t.name)) continue;
    auto it = stored.find(t.name);
    // Only string cursors are sent; a table without one is pulled from the start.
    if (it != stored.end() && it->is_string()) cursors[t.name] = *it;
  }
  Query query;
  if (!cursors.empty()) query.emplace_back("cursors", cursors.dump());
  // The stored cost flag is sent when known; failing that, a stored stockMovements cursor implies
  // "1"; with neither, no costSeen is sent.
  if (auto cost = getPullCostVisible(db)) {
    query.emplace_back("costSeen", *cost ? "1" : "0");
  } else if (stored.contains("stockMovements")) {
    query.emplace_back("costSeen", "1");
  }
  if (options.limit) query.emplace_back("limit", *options.limit);
  if (options.maxRows) query.emplace_back("maxRows", *options.maxRows);
  if (!options.tables.empty()) query.emplace_back("tables", joinTables(options.tables));

  json reply = requestPage(ctx, query, options.signal);
  ApplyOptions apply;
  apply.expectTenantId = expected;
  // Only a pull of every table stamps the last pull.
  apply.stampLastPull = options.tables.empty();
  PullOnceResult result;
  // The base part of the result is filled from the apply result.
  static_cast<ApplyResult&>(result) = applyPullResponse(db, reply, apply, ctx.clock);
  announce(ctx, reply);
  // More pages only when hasMore is exactly true.
  result.hasMore = reply.value("hasMore", json(false)) == json(true);
  result.serverTime = reply.value("serverTime", json(nullptr));
  result.windowFrom = reply.value("windowFrom", json(nullptr));
  result.windowDays = reply.value("windowDays", json(nullptr));
  return result;
}

namespace {

void pullRounds(const PullContext& ctx, ReplicaDB& db, const PullAllOptions& options,
                PullAllResult& total, bool& more) {
  // The first round always runs: with maxRounds 0 one round runs, since after it rounds is 1 and 1
  // < 0 fails.
  while (more && (total.rounds == 0 || total.rounds < options.maxRounds)) {
    // Cancellation is checked before each round, not in the middle of one.
    if (options.signal && options.signal->canceled()) throw apiAbortError();
    PullOptions once;
    once.expectTenantId = options.expectTenantId;
    once.tables = options.tables;
    once.limit = options.limit;
    once.maxRows = options.maxRows;
    once.signal = options.signal;
    PullOnceResult r = pullOnce(ctx, db, once);
    ++total.rounds;
    total.written += r.written;
    total.skipped += r.skipped;
    // Time and window come from the last round only.
    total.serverTime = r.serverTime;
    total.windowFrom = r.windowFrom;
    more = r.hasMore;
    if (options.onProgress) {
      options.onProgress({total.rounds, r.written, total.written, r.hasMore, total.coldStart});
    }
    // A round that claims more rows but wrote none and moved no cursor would repeat forever, so it
    // stops here.
    if (r.hasMore && r.written == 0 && !r.advanced) throw PullStalledError(total.rounds);
  }
}

}  // namespace

PullAllResult pullAll(const PullContext& ctx, ReplicaDB& db, const PullAllOptions& options) {
  PullAllResult total;
  // A cold start is a replica with no stored cursors.
  total.coldStart = !hasPulledBefore(db);
  bool more = true;
  // A first pull of everything loads into tables without their secondary indexes, which are
  // built once at the end: far cheaper than keeping them up to date row by row.
  const bool bulk = total.coldStart && options.tables.empty();
  if (bulk) db.beginBulkLoad();
  try {
    pullRounds(ctx, db, options, total, more);
  } catch (...) {
    // On failure the indexes are still built; an error from that is only logged, so the pull's own
    // error is the one rethrown.
    if (bulk) {
      try {
        db.endBulkLoad();
      } catch (const std::exception& e) {
        syncLog(std::string("[sync/pull] indexes wait for the next open: ") + e.what());
      }
    }
    throw;
  }
  if (bulk) db.endBulkLoad();
  // Drained only when the last round reported no more; stopping at maxRounds leaves it false.
  total.drained = !more;
  return total;
}

// Compares "YYYY-MM-DD" strings as text: a stored mark on or before from stays; a later or empty
// one gives way to from; "all" on either side gives "all".
std::string laterBackfillMark(const std::optional<std::string>& stored, const std::string& from) {
  if (stored && *stored == "all") return "all";
  if (from == "all") return "all";
  if (stored && !stored->empty() && *stored <= from) return *stored;
  return from;
}

// Pages through sales from `from` under its own cursor, kept in memory only, then moves the stored
// backfill mark earlier if needed.
BackfillResult backfillSales(const PullContext& ctx, ReplicaDB& db, const std::string& from,
                             std::optional<int64_t> limit, std::shared_ptr<CancelSignal> signal) {
  const std::string expected = expectedTenant(db, std::nullopt);
  checkTokenTenant(ctx.api, expected);
  BackfillResult result;
  result.from = from;
  std::optional<std::string> cursor;
  // Ends when the sales page is missing, is not an object, or its hasMore is not true, or after
  // BACKFILL_MAX_ROUNDS rounds.
  for (int64_t round = 1; round <= BACKFILL_MAX_ROUNDS; ++round) {
    if (signal && signal->canceled()) throw apiAbortError();
    Query query{{"tables", "sales"}, {"salesFrom", from}};
    if (cursor) query.emplace_back("cursors", json{{"sales", *cursor}}.dump());
    if (limit) query.emplace_back("limit", *limit);
    json reply = requestPage(ctx, query, signal);
    // The server's start date replaces the requested one, and that date is the one recorded in the
    // mark.
    if (nonEmptyText(reply.value("salesFrom", json(nullptr)))) {
      result.from = reply["salesFrom"].get<std::string>();
    }
    ApplyOptions apply;
    apply.expectTenantId = expected;
    // The regular cursors, cost flag and last-pull stamp are left alone.
    apply.keepCursors = true;
    apply.stampLastPull = false;
    result.written += applyPullResponse(db, reply, apply, ctx.clock).written;
    announce(ctx, reply);
    const json tables = reply.value("tables", json::object());
    auto page = tables.is_object() ? tables.find("sales") : tables.end();
    if (page == tables.end() || !page->is_object()) break;
    if (page->value("hasMore", json(false)) != json(true)) break;
    json next = page->value("cursor", json(nullptr));
    // A missing cursor, or the same cursor as the last round, while more is reported counts as a
    // stall.
    if (!nonEmptyText(next) || (cursor && *cursor == next.get<std::string>())) {
      throw PullStalledError(round);
    }
    cursor = next.get<std::string>();
  }
  // Also recorded when the loop ends by reaching the round limit.
  db.write([&] { setSalesBackfill(db, laterBackfillMark(getSalesBackfill(db), result.from)); });
  return result;
}

bool hasPulledBefore(ReplicaDB& db) { return !getPullCursors(db).empty(); }

bool replicaWindowCovers(const std::string& date, int64_t days, const std::string& today) {
  std::string start = addDays(today, static_cast<int>(-days));
  // An empty start, from a failed date calculation, gives false. Example: with days 90, a date
  // exactly 90 days before today is covered.
  return !start.empty() && date >= start;
}

}  // namespace dravona
