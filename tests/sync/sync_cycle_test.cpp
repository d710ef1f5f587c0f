// One sync attempt with a scripted server: the periodic refresh that never empties a till the
// server cannot reach, the wipe that keeps the device's own unsynced rows, the token refresh,
// the sync lock and the refused resync from zero.
#include "core/sync/sync_cycle.h"

#include <gtest/gtest.h>

#include "core/domain/dates.h"
#include "core/outbox/outbox_store.h"
#include "core/replica/registry.h"
#include "sync_fixture.h"

namespace dravona {
namespace {

using testing::ScriptedTransport;
using testing::SHOP;
using testing::verdictsFor;

// Milliseconds in one day, 86,400,000; the tests advance the clock by 8 * DAY so that a full week
// has passed.
constexpr int64_t DAY = 24LL * 3600 * 1000;

// One table's page as the scripted server sends it: its rows plus the cursor the replica keeps for
// the next pull.
json page(json rows, const std::string& cursor) { return {{"rows", rows}, {"cursor", cursor}}; }

// Replica fixture with a scripted server whose answers each test can change through the offline
// flag, coldPage, or by wrapping transport->handler.
class CycleFixture : public testing::ReplicaFixture {
 protected:
  void SetUp() override {
    ReplicaFixture::SetUp();
    // Counts every request, even dropped ones, which is how the lock and refusal tests prove
    // nothing reached the network. A pull without "cursors=" in its URL is a pull from zero and
    // gets coldPage; a pull with cursors gets empty tables and hasMore false, so the attempt ends
    // after one page.
    transport->handler = [this](const HttpRequest& req, const json& body) {
      ++requests;
      if (offline) return ScriptedTransport::dropped();
      if (req.url.find("/sync/push") != std::string::npos) {
        // Every pushed record is answered "accepted".
        return ScriptedTransport::reply(200, verdictsFor(body, [](auto&) { return "accepted"; }));
      }
      if (req.url.find("cursors=") == std::string::npos)
        return ScriptedTransport::reply(200, coldPage);
      return ScriptedTransport::reply(200, {{"tables", json::object()}, {"hasMore", false}});
    };
  }
  // Shares the fixture's locks so a test can hold the shop's sync lock itself; the refresh swaps
  // in "token-2" and reports success, which the 401 test relies on to get past "token-1".
  CycleEnv env() {
    CycleEnv e{*api, clock};
    e.locks = &locks;
    e.device.refreshToken = [this] {
      tokens->set("token-2");
      return true;
    };
    return e;
  }
  // An attempt for SHOP in the request's default mode; only the resync test sets FromZero.
  AttemptRequest full() {
    AttemptRequest r;
    r.tenantId = SHOP;
    return r;
  }
  // Item rows whose id and name are both the given string, e.g. {"teh"} gives
  // [{"id":"teh","name":"teh"}].
  json items(std::initializer_list<const char*> ids) {
    json rows = json::array();
    for (const char* id : ids) rows.push_back({{"id", id}, {"name", id}});
    return rows;
  }
  NamedLocks locks;
  bool offline = false;
  int requests = 0;
  // Tables served to a pull from zero; each test fills it before its first attempt.
  json coldPage;
};

TEST_F(CycleFixture, TheWeeklyRefreshNeverEmptiesATillTheServerCannotReachAndKeepsDrafts) {
  coldPage = {{"tables",
               {{"tenantSettings", page({{{"tenantId", SHOP}, {"notaPrefix", "SR"}}}, "t1")},
                {"items", page(items({"teh", "kopi"}), "i1")}}},
              {"hasMore", false}};
  ASSERT_EQ(runSyncAttempt(env(), *db, full()).status, AttemptReply::Status::Ok);
  runSyncAttempt(env(), *db, full());  // stamps the refresh clock
  ASSERT_EQ(db->count("items"), 2);
  setFormDraft(*db, "barang", {json{{"name", "Gula"}}, "2026-12-01T00:00:00.000Z", nullptr});
  // Eight days on, the refresh is due, and the next attempt pulls from zero.
  clock.advance(8 * DAY);

  // A dropped request must fail the attempt with kind "network" and leave rows, draft and cursors
  // as they were.
  offline = true;
  AttemptReply r = runSyncAttempt(env(), *db, full());
  EXPECT_EQ(r.status, AttemptReply::Status::Failed);
  EXPECT_EQ(r.failure.kind, "network");
  EXPECT_EQ(db->count("items"), 2);
  EXPECT_TRUE(getFormDraft(*db, "barang"));
  EXPECT_FALSE(getPullCursors(*db).empty());

  // Back online: the fresh copy (kopi gone, susu new) replaces the rows, a sale rung up while
  // the copy was downloading stays, and the draft survives.
  offline = false;
  coldPage["tables"]["items"] = page(items({"teh", "susu"}), "i9");
  // Wraps the current handler to enqueue one sale during the first pull from zero; the optional
  // keeps it to a single sale even if that pull is repeated.
  auto inner = transport->handler;
  std::optional<EnqueuedSale> sale;
  transport->handler = [&](const HttpRequest& req, const json& body) {
    if (!sale && req.url.find("/sync/pull") != std::string::npos &&
        req.url.find("cursors=") == std::string::npos) {
      sale = enqueueSale(octx(), *db, saleDraft());
    }
    return inner(req, body);
  };
  r = runSyncAttempt(env(), *db, full());
  ASSERT_EQ(r.status, AttemptReply::Status::Ok);
  ASSERT_TRUE(sale);
  EXPECT_TRUE(db->get("items", "susu"));
  EXPECT_FALSE(db->get("items", "kopi"));
  EXPECT_TRUE(db->get("sales", sale->sale["id"].get<std::string>()));
  EXPECT_TRUE(getFormDraft(*db, "barang"));
  EXPECT_EQ(getPullCursors(*db)["items"], "i9");
  // A successful refresh stamps the clock's current time, and no "<replica>.refresh" file is left
  // next to the replica.
  EXPECT_EQ(*getLastFullResyncAt(*db), nowIso(clock));
  EXPECT_FALSE(std::filesystem::exists(db->path().string() + ".refresh"));
}

// With a record still in the outbox the due refresh must not pull from zero, so the handler flags
// any pull URL without cursors.
TEST_F(CycleFixture, TheWeeklyRefreshWaitsWhileTheOutboxHoldsRecords) {
  coldPage = {{"tables", {{"items", page(items({"teh"}), "i1")}}}, {"hasMore", false}};
  runSyncAttempt(env(), *db, full());
  clock.advance(8 * DAY);
  enqueueCustomer(octx(), *db, {{"name", "Ani"}});
  transport->handler = [&](const HttpRequest& req, const json&) {
    if (req.url.find("/sync/push") != std::string::npos) {
      return ScriptedTransport::reply(503, {{"error", "sibuk"}});
    }
    // The push answers 503, so the attempt still pulls but then fails with kind "server", and the
    // old row stays.
    EXPECT_NE(req.url.find("cursors="), std::string::npos) << "a pull from zero";
    return ScriptedTransport::reply(200, {{"tables", json::object()}, {"hasMore", false}});
  };
  AttemptReply r = runSyncAttempt(env(), *db, full());
  EXPECT_EQ(r.status, AttemptReply::Status::Failed);  // the drain's failure, after the pull
  EXPECT_EQ(r.failure.kind, "server");
  EXPECT_TRUE(db->get("items", "teh"));
}

// The first pull records replicaEpoch 1; the next answers with epoch 2 on every pull, which makes
// the cycle wipe and pull again from zero.
TEST_F(CycleFixture, AStaleGenerationWipesButTheDevicesUnsyncedWorkStaysOnScreen) {
  coldPage = {{"tables",
               {{"tenantSettings",
                 page({{{"tenantId", SHOP}, {"replicaEpoch", 1}, {"notaPrefix", "SR"}}}, "t1")},
                {"items", page(items({"teh"}), "i1")}}},
              {"hasMore", false}};
  runSyncAttempt(env(), *db, full());
  EnqueuedSale sale = enqueueSale(octx(), *db, saleDraft());
  json customer = enqueueCustomer(octx(), *db, {{"name", "Ani"}});
  // The server moved to generation 2 and rejects nothing but answers no push (offline push).
  int pulls = 0;
  // Pushes are dropped so the sale and the customer stay unsynced through the wipe.
  transport->handler = [&](const HttpRequest& req, const json&) {
    if (req.url.find("/sync/push") != std::string::npos) return ScriptedTransport::dropped();
    ++pulls;
    json settings = {{"tenantId", SHOP}, {"replicaEpoch", 2}, {"notaPrefix", "SR"}};
    return ScriptedTransport::reply(
        200,
        {{"tables",
          {{"tenantSettings", page({settings}, "t2")}, {"items", page(items({"kopi"}), "i2")}}},
         {"hasMore", false}});
  };
  AttemptReply r = runSyncAttempt(env(), *db, full());
  EXPECT_EQ(pulls, 2);                                // the stale page, then the pull from zero
  EXPECT_EQ(r.status, AttemptReply::Status::Failed);  // the push was cut off
  EXPECT_EQ(*getReplicaEpoch(*db), 2);
  EXPECT_FALSE(db->get("items", "teh"));
  EXPECT_TRUE(db->get("items", "kopi"));
  EXPECT_TRUE(db->get("sales", sale.sale["id"].get<std::string>()));
  EXPECT_TRUE(db->get("customers", customer["recordId"].get<std::string>()));
  // Both queued records still count as pending after the wipe.
  EXPECT_EQ(loadSyncSummary(*db).pending, 2);
}

TEST_F(CycleFixture, AnExpiredTokenIsRefreshedOnceWithinTheAttempt) {
  coldPage = {{"tables", {{"items", page(items({"teh"}), "i1")}}}, {"hasMore", false}};
  auto inner = transport->handler;
  // Rejects any request carrying "Bearer token-1" with 401; the fixture's refresh moves the store
  // to "token-2", so the retried request goes through to the usual handler.
  transport->handler = [&](const HttpRequest& req, const json& body) {
    for (const auto& [k, v] : req.headers) {
      if (k == "Authorization" && v == "Bearer token-1") {
        return ScriptedTransport::reply(401, {{"error", "Token kedaluwarsa"}});
      }
    }
    return inner(req, body);
  };
  AttemptReply r = runSyncAttempt(env(), *db, full());
  EXPECT_EQ(r.status, AttemptReply::Status::Ok);
  EXPECT_TRUE(db->get("items", "teh"));
  // Without a working refresh the first error stands.
  tokens->set("token-1");
  CycleEnv e = env();
  e.device.refreshToken = [] { return false; };
  r = runSyncAttempt(e, *db, full());
  EXPECT_EQ(r.failure.kind, "unauthorized");
}

TEST_F(CycleFixture, TheSyncLockAndTheResyncFromZeroRefusal) {
  {
    // While the guard holds the lock the attempt answers LockBusy without sending anything; the
    // lock is released when the block ends.
    NamedLockGuard held(locks, syncLockName(SHOP));
    EXPECT_EQ(runSyncAttempt(env(), *db, full()).status, AttemptReply::Status::LockBusy);
  }
  EXPECT_EQ(requests, 0);
  enqueueCustomer(octx(), *db, {{"name", "Ani"}});
  AttemptRequest zero = full();
  // A resync from zero with one queued customer is refused before any request, and the refusal
  // counts the unsynced records.
  zero.mode = CycleMode::FromZero;
  AttemptReply r = runSyncAttempt(env(), *db, zero);
  EXPECT_EQ(r.status, AttemptReply::Status::Refused);
  EXPECT_EQ(r.refusal, "replica still holds 1 unsynced record(s)");
  EXPECT_EQ(requests, 0);
}

// How each error type maps to kind, retryability and failure class; the same TenantMismatchError
// gets TokenTenantMismatch only when its last argument is "token".
TEST(DescribeSyncError, KindsAndRetryability) {
  struct Case {
    std::exception_ptr error;
    std::string kind;
    bool retryable;
    FailureClass cls;
  };
  const Case cases[] = {
      {std::make_exception_ptr(TenantMismatchError("a", "b", "token")), "tenant-mismatch", false,
       FailureClass::TokenTenantMismatch},
      {std::make_exception_ptr(TenantMismatchError("a", "b", "response")), "tenant-mismatch", false,
       FailureClass::Other},
      {std::make_exception_ptr(PullStalledError(3)), "stalled", false, FailureClass::Other},
      {std::make_exception_ptr(ReplicaEpochError(1, 2)), "unknown", true, FailureClass::Other},
      {std::make_exception_ptr(apiTimeoutError(45000)), "timeout", true, FailureClass::Other},
      {std::make_exception_ptr(apiAbortError()), "canceled", false, FailureClass::Canceled},
      {std::make_exception_ptr(std::runtime_error("")), "unknown", false, FailureClass::Other},
  };
  for (const Case& c : cases) {
    SyncFailure f = describeSyncError(c.error);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.retryable, c.retryable) << c.kind;
    EXPECT_EQ(f.cls, c.cls) << c.kind;
  }
  // An exception with an empty message gets the fixed fallback text.
  EXPECT_EQ(describeSyncError(std::make_exception_ptr(std::runtime_error(""))).message,
            "Sinkronisasi gagal");
}

}  // namespace
}  // namespace dravona
