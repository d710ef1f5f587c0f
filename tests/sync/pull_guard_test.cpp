// Hostile pull replies: each is refused whole with a clear sync error and the replica keeps
// what it had.
#include "core/sync/pull_guard.h"

#include <gtest/gtest.h>

#include "core/sync/pull.h"
#include "sync_fixture.h"

namespace dravona {
namespace {

using testing::OTHER_SHOP;
using testing::ReplicaFixture;
using testing::SHOP;

// A well-formed item row with no tenantId. Each hostile case pairs its malformed part with this
// row, so a refusal can only come from that part.
json goodRow() { return {{"id", "i-baik"}, {"name", "Gula"}}; }

// Wraps rows in a page with a string cursor. This is the page shape the guard accepts.
json itemsPage(json rows) { return {{"rows", std::move(rows)}, {"cursor", "c1"}}; }

// Builds n rows with distinct ids. The 50'001 case uses it to give a page more rows than the guard
// lets one page carry.
json manyRows(size_t n) {
  json rows = json::array();
  for (size_t i = 0; i < n; ++i) rows.push_back({{"id", "i" + std::to_string(i)}});
  return rows;
}

TEST_F(ReplicaFixture, HostilePullRepliesAreRefusedWholeAndTheReplicaKeepsWhatItHad) {
  // Seeds one row and snapshots the cursors. After every refused reply, the row must still be the
  // only item and the cursors must equal this snapshot.
  db->put("items", {{"id", "i-lama"}, {"name", "Beras"}});
  const json cursorsBefore = getPullCursors(*db);
  struct Case {
    const char* name;
    json reply;
    // Set only for the case whose refusal must be a TenantMismatchError rather than the generic
    // unreadable-reply ApiError.
    bool otherShop = false;
  } cases[] = {
      {"tables is a list", {{"tables", json::array({itemsPage({goodRow()})})}}},
      {"a page is a number", {{"tables", {{"items", 5}, {"units", itemsPage({goodRow()})}}}}},
      {"rows is an object", {{"tables", {{"items", {{"rows", goodRow()}, {"cursor", "c1"}}}}}}},
      {"cursor is a number", {{"tables", {{"items", {{"rows", {goodRow()}}, {"cursor", 7}}}}}}},
      {"hasMore is a text", {{"tables", {{"items", itemsPage({goodRow()})}}}, {"hasMore", "ya"}}},
      {"more rows than any page", {{"tables", {{"items", itemsPage(manyRows(50'001))}}}}},
      {"a row of another shop",
       {{"tables",
         {{"items", itemsPage({goodRow(), {{"id", "i-asing"}, {"tenantId", OTHER_SHOP}}})}}}},
       true},
  };
  // All cases share one replica. A case that wrote even part of its reply would therefore also
  // break the counts checked in every later case.
  for (const auto& c : cases) {
    try {
      // Takes empty options and the fixture clock. Reaching the next line means the reply was
      // applied, which fails the case.
      applyPullResponse(*db, c.reply, {}, clock);
      ADD_FAILURE() << c.name << ": applied";
    } catch (const TenantMismatchError& e) {
      EXPECT_TRUE(c.otherShop) << c.name;
      // The error carries the foreign tenant it received and names the response as its source, not
      // the token.
      EXPECT_EQ(e.received, OTHER_SHOP);
      EXPECT_EQ(e.source, "response");
    } catch (const ApiError& e) {
      EXPECT_FALSE(c.otherShop) << c.name;
      // Every structural fault surfaces the same way: a Server-kind ApiError with the one
      // unreadable-reply message.
      EXPECT_EQ(e.kind, ApiErrorKind::Server) << c.name;
      EXPECT_EQ(std::string(e.what()), UNREADABLE_REPLY_MESSAGE) << c.name;
    }
    // Nothing of the reply may land. Items still holds exactly the seeded row, and the cursors are
    // unchanged.
    EXPECT_EQ(db->count("items"), 1) << c.name;
    EXPECT_TRUE(db->get("items", "i-lama")) << c.name;
    EXPECT_EQ(getPullCursors(*db), cursorsBefore) << c.name;
  }
  // What the pull tolerates on purpose still passes: unknown tables, rows of this shop.
  json fine = {
      {"tables",
       {{"gadgets", 5}, {"items", itemsPage({goodRow(), {{"id", "i-sini"}, {"tenantId", SHOP}}})}}},
      {"hasMore", false}};
  // Two rows are written: goodRow and the row tagged with SHOP. The numeric page under the unknown
  // "gadgets" table is ignored, while a numeric page under "items" is refused above.
  EXPECT_EQ(applyPullResponse(*db, fine, {}, clock).written, 2);
}

TEST_F(ReplicaFixture, ADeeplyNestedPullReplyIsAnUnreadableReply) {
  transport->handler = [](const HttpRequest&, const json&) {
    HttpResponse r;
    r.replied = true;
    r.status = 200;
    // The body nests 100'000 arrays inside one row value. The pull must report it as an unreadable
    // reply instead of applying it.
    r.body = R"({"tables":{"items":{"rows":[{"id":"i1","x":)" + std::string(100'000, '[') +
             std::string(100'000, ']') + "}]}}}";
    return r;
  };
  PullContext ctx{*api, clock};
  try {
    pullOnce(ctx, *db);
    ADD_FAILURE() << "applied";
  } catch (const ApiError& e) {
    EXPECT_EQ(std::string(e.what()), UNREADABLE_REPLY_MESSAGE);
  }
  // The replica started empty and stays empty.
  EXPECT_EQ(db->count("items"), 0);
}

}  // namespace
}  // namespace dravona
