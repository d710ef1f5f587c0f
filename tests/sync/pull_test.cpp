// The pull engine on a real replica with scripted pages: checks before writing, tombstones,
// unknown tables, stalls, round limits, the cost flag, restricted pulls and the backfill mark.
#include "core/sync/pull.h"

#include <gtest/gtest.h>

#include "api/test_tokens.h"
#include "core/api/url.h"
#include "sync_fixture.h"

namespace dravona {
namespace {

using testing::ReplicaFixture;
using testing::ScriptedTransport;
using testing::SHOP;

// A page holds its rows and the cursor the replica should keep for that table once the reply is
// applied.
json page(json rows, const std::string& cursor) { return {{"rows", rows}, {"cursor", cursor}}; }

class PullFixture : public ReplicaFixture {
 protected:
  PullContext ctx() {
    // The third member collects every appGate object a pull reports, so a test can count gate
    // callbacks.
    return {*api, clock, [this](const json& g) { gates.push_back(g); }};
  }
  // Serves the scripted replies in order (the last one again when they run out).
  void serve(std::vector<json> replies) {
    script = std::move(replies);
    transport->handler = [this](const HttpRequest&, const json&) {
      // The min clamp serves the last scripted reply again once the script runs out. served keeps
      // counting every request, including the repeats.
      json r = script[std::min(served, script.size() - 1)];
      ++served;
      return ScriptedTransport::reply(200, r);
    };
  }
  std::string query(size_t i) {
    // at() throws when fewer than i+1 requests were made. A URL without '?' yields an empty query.
    const std::string& url = transport->urls.at(i);
    auto q = url.find('?');
    return q == std::string::npos ? "" : url.substr(q + 1);
  }
  std::vector<json> script;
  size_t served = 0;
  std::vector<json> gates;
};

TEST_F(PullFixture, AReplyForAnotherShopOrAnotherGenerationWritesNothing) {
  // Pins the replica first. tenantSettings for SHOP with replicaEpoch 3 stores generation 3, which
  // the stale case below is checked against.
  applyPullResponse(
      *db,
      {{"tables", {{"tenantSettings", page({{{"tenantId", SHOP}, {"replicaEpoch", 3}}}, "c1")}}},
       {"hasMore", false}},
      {}, clock);
  EXPECT_EQ(*getReplicaEpoch(*db), 3);
  json before = getPullCursors(*db);
  struct Case {
    json settings;
    std::string error;
  };
  const Case cases[] = {
      {{{"tenantId", testing::OTHER_SHOP}},
       "pull answered for tenant " + testing::OTHER_SHOP + ", but this replica is pinned to " +
           SHOP},
      {{{"tenantId", SHOP}, {"replicaEpoch", 4}}, "replica generation 3 is stale — server is on 4"},
  };
  for (const Case& c : cases) {
    // Each bad settings row is paired with a valid items page. A written item or a moved cursor
    // would show the check ran after writing rather than before.
    json reply = {{"tables",
                   {{"tenantSettings", page({c.settings}, "c9")},
                    {"items", page({{{"id", "i1"}, {"name", "Teh"}}}, "c9")}}},
                  {"hasMore", false}};
    try {
      applyPullResponse(*db, reply, {}, clock);
      ADD_FAILURE() << c.error;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(db->count("items"), 0);
    EXPECT_EQ(getPullCursors(*db), before);
  }
}

TEST_F(PullFixture, SalesTombstonesAreRemovedOtherTablesKeepDeletedRowsUnknownTablesAreIgnored) {
  // s1 exists beforehand so its tombstone has a row to delete.
  db->put("sales", {{"id", "s1"}, {"nota", "A"}});
  json reply = {{"tables",
                 {{"sales", page({{{"id", "s1"}, {"deletedAt", "2026-12-01T00:00:00.000Z"}},
                                  {{"id", "s2"}, {"deletedAt", nullptr}}},
                                 "cs")},
                  {"items", page({{{"id", "i1"}, {"deletedAt", "2026-12-01T00:00:00.000Z"}},
                                  {{"name", "tanpa kunci"}},
                                  "bukan objek"},
                                 "ci")},
                  {"gadgets", page({{{"id", "g1"}}}, "cg")}}},
                {"hasMore", true}};
  // Tally: s1 (removed) and s2 count as written, and i1 is written even though it has deletedAt.
  // The item without an id and the plain string are skipped. The gadgets rows are neither written
  // nor skipped, so written is 3 and skipped is 2.
  ApplyResult r = applyPullResponse(*db, reply, {}, clock);
  EXPECT_FALSE(db->get("sales", "s1"));
  EXPECT_TRUE(db->get("sales", "s2"));
  EXPECT_TRUE(db->get("items", "i1"));
  EXPECT_EQ(r.written, 3);
  EXPECT_EQ(r.skipped, 2);
  EXPECT_TRUE(r.advanced);
  // Cursors are kept only for known tables, so the "cg" of gadgets is dropped.
  EXPECT_EQ(getPullCursors(*db), (json{{"sales", "cs"}, {"items", "ci"}}));
  // The reply said hasMore true, so the pull is not finished and lastPullAt is not stamped.
  EXPECT_FALSE(getLastPullAt(*db));  // more waits
}

TEST_F(PullFixture, ARoundThatSaysMoreButMovesNothingStallsAtOnce) {
  // The reply has no tables yet hasMore is true. A stall on round 1 with served == 1 shows pullAll
  // gives up after the first round that advances nothing, without asking again.
  serve({{{"tables", json::object()}, {"hasMore", true}}});
  try {
    pullAll(ctx(), *db);
    ADD_FAILURE() << "no stall";
  } catch (const PullStalledError& e) {
    EXPECT_EQ(e.round, 1);
    EXPECT_EQ(std::string(e.what()),
              "pull round 1 advanced nothing but reported more rows waiting");
  }
  EXPECT_EQ(served, 1u);
}

TEST_F(PullFixture, APullStopsAtItsRoundLimitUndrained) {
  int n = 0;
  // Every request yields one new row and a new cursor with hasMore still true, so only maxRounds
  // can end this pull.
  transport->handler = [&](const HttpRequest&, const json&) {
    ++n;
    return ScriptedTransport::reply(
        200, {{"tables",
               {{"items", page({{{"id", "i" + std::to_string(n)}}}, "c" + std::to_string(n))}}},
              {"hasMore", true}});
  };
  std::vector<PullProgress> progress;
  PullAllOptions o;
  o.maxRounds = 3;
  o.onProgress = [&](const PullProgress& p) { progress.push_back(p); };
  // Three rounds of one row each give written 3 and drained false. coldStart is true because the
  // replica held no cursors when the pull began. Progress is reported once per round with a
  // running total.
  PullAllResult r = pullAll(ctx(), *db, o);
  EXPECT_EQ(r.rounds, 3);
  EXPECT_FALSE(r.drained);
  EXPECT_TRUE(r.coldStart);
  EXPECT_EQ(r.written, 3);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[2].totalWritten, 3);
  EXPECT_TRUE(progress[2].coldStart);
}

TEST_F(PullFixture, TheRequestCarriesCursorsCostSeenAndTheTableRestriction) {
  serve({{{"tables", {{"items", page({{{"id", "i1"}}}, "ci")}}}, {"hasMore", false}}});
  pullOnce(ctx(), *db);
  EXPECT_EQ(query(0), "");  // a cold start names no cursor and no cost flag
  EXPECT_TRUE(getLastPullAt(*db));
  db->metaDelete("lastPullAt");
  // stockMovements also has a stored cursor, but the restricted request below sends only the
  // cursors of requested tables that have one. Of items and itemUnits, only items ("ci") has a
  // cursor.
  writeJSON(*db, "pullCursors", {{"items", "ci"}, {"stockMovements", "cm"}});
  pullOnce(ctx(), *db, {.tables = {"items", "itemUnits"}});
  // Unlike the cold start, the request now carries the cost flag. The table list is comma-joined
  // and form-encoded as %2C.
  EXPECT_EQ(query(1), "cursors=" + formEncode(json{{"items", "ci"}}.dump()) +
                          "&costSeen=1&tables=items%2CitemUnits");
  EXPECT_FALSE(getLastPullAt(*db));  // a restricted pull does not stamp
  std::string auth;
  serve({{{"tables", {{"tenantSettings", page({{{"tenantId", SHOP}}}, "ct")}}},
          {"hasMore", false},
          {"appGate", {{"status", "ok"}}},
          {"windowDays", 30},
          {"windowFrom", "2026-11-01"}}});
  // This reply carries appGate, which reaches the gate callback exactly once, and its windowDays
  // becomes the stored pull window.
  pullOnce(ctx(), *db);
  EXPECT_EQ(gates.size(), 1u);
  EXPECT_EQ(getPullWindow(*db)->days, 30);
}

TEST_F(PullFixture, ATokenOfAnotherShopIsRefusedBeforeAnyRequest) {
  // The token names OTHER_SHOP while the replica is pinned to SHOP. The mismatch is thrown before
  // any URL is recorded.
  tokens->set(makeToken({{"tid", testing::OTHER_SHOP}}));
  serve({{{"hasMore", false}}});
  EXPECT_THROW(pullOnce(ctx(), *db), TenantMismatchError);
  EXPECT_TRUE(transport->urls.empty());
}

TEST_F(PullFixture, AnUnreadableReplyIsAServerError) {
  transport->handler = [](const HttpRequest&, const json&) {
    HttpResponse r;
    r.replied = true;
    r.status = 200;
    // The body is a 200 that is not JSON. The error is Server kind with status 0, not the HTTP
    // 200.
    r.body = "<html>";
    return r;
  };
  try {
    pullOnce(ctx(), *db);
    ADD_FAILURE();
  } catch (const ApiError& e) {
    EXPECT_EQ(e.kind, ApiErrorKind::Server);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(std::string(e.what()), "Balasan sinkron tidak dapat dibaca");
  }
}

TEST_F(PullFixture, TheBackfillKeepsTheRegularCursorAndOnlyMovesItsMarkEarlier) {
  // The regular sales cursor must come through the backfill untouched.
  writeJSON(*db, "pullCursors", {{"sales", "regular"}});
  int n = 0;
  // The per-table hasMore is true only on the first request, so the backfill makes exactly two
  // requests.
  transport->handler = [&](const HttpRequest&, const json&) {
    ++n;
    return ScriptedTransport::reply(200, {{"tables",
                                           {{"sales",
                                             {{"rows", {{{"id", "old" + std::to_string(n)}}}},
                                              {"cursor", "b" + std::to_string(n)},
                                              {"hasMore", n < 2}}}}},
                                          {"salesFrom", "2025-06-01"}});
  };
  BackfillResult r = backfillSales(ctx(), *db, "2025-06-01");
  EXPECT_EQ(r.written, 2);
  EXPECT_EQ(getPullCursors(*db), (json{{"sales", "regular"}}));
  EXPECT_EQ(*getSalesBackfill(*db), "2025-06-01");
  // The second request resumes from the backfill's own cursor b1, taken from the first page, not
  // from the regular cursor.
  EXPECT_NE(transport->urls[1].find(formEncode(json{{"sales", "b1"}}.dump())), std::string::npos);

  struct Case {
    std::optional<std::string> stored;
    std::string from;
    std::string mark;
  };
  // Each case gives the stored mark, the requested start and the expected mark. The mark only
  // moves earlier, and "all" counts as the earliest of all: it replaces a date and is never
  // replaced by one. With nothing stored, the request sets the mark.
  for (Case c : {Case{std::nullopt, "2025-06-01", "2025-06-01"},
                 {std::string("2025-06-01"), "2025-09-01", "2025-06-01"},
                 {std::string("2025-06-01"), "2025-01-01", "2025-01-01"},
                 {std::string("2025-06-01"), "all", "all"},
                 {std::string("all"), "2024-01-01", "all"}}) {
    EXPECT_EQ(laterBackfillMark(c.stored, c.from), c.mark);
  }
  // With a 90-day window ending on the given day, a start exactly 90 days before that day is
  // covered. A start one day earlier is not.
  EXPECT_TRUE(replicaWindowCovers("2026-09-02", 90, "2026-12-01"));
  EXPECT_FALSE(replicaWindowCovers("2026-09-01", 90, "2026-12-01"));
}

}  // namespace
}  // namespace dravona
