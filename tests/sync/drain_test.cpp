// The drain's status table on a real replica with a scripted push endpoint: chunk resend one by
// one, stuck records, missing results, transport failures, refusal, token refresh, the lock.
#include "core/outbox/drain.h"

#include <gtest/gtest.h>

#include "core/outbox/outbox_store.h"
#include "sync_fixture.h"

namespace dravona {
namespace {

using testing::ReplicaFixture;
using testing::ScriptedTransport;
using testing::verdictsFor;

// Drives drainOutbox against the replica with device callbacks that only count or record, so each
// test can check how the drain used them.
class DrainFixture : public ReplicaFixture {
 protected:
  // Built anew on every drain, so a change to refreshOk between drains takes effect on the next
  // call.
  DrainContext ctx() {
    DrainContext c{*api, clock, testing::SHOP};
    c.locks = &locks;
    // Switches the shared token store to token-2 even when refreshOk is false; only the return
    // value reports the failure.
    c.device.refreshToken = [this] {
      ++refreshes;
      tokens->set("token-2");
      return refreshOk;
    };
    c.device.noteDeviceRefused = [this](const std::string& m) { refusedWith = m; };
    c.device.noteDeviceAccepted = [this] { ++accepted; };
    return c;
  }
  // Returns the record ids in enqueue order, which later tests compare with the order of pushed
  // events.
  std::vector<std::string> enqueueCustomers(int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      ids.push_back(enqueueCustomer(octx(), *db, {{"name", "C" + std::to_string(i)}})["recordId"]);
    }
    return ids;
  }
  // Keyed by recordId so each record's state and attempts can be checked on its own.
  std::map<std::string, json> byId() {
    std::map<std::string, json> m;
    for (const auto& r : outboxQueue(*db)) m[r["recordId"]] = r;
    return m;
  }
  NamedLocks locks;
  int refreshes = 0;
  bool refreshOk = true;
  std::string refusedWith;
  int accepted = 0;
};

TEST_F(DrainFixture, AChunkRefusedByVerdictIsResentOneByOneAndOnlyTheBadRecordCountsAnAttempt) {
  auto ids = enqueueCustomers(50);
  const std::string bad = ids[17];
  // Any body that contains the bad record gets 422. The first chunk therefore fails as a whole,
  // and only the single send of that record fails after it.
  transport->handler = [&](const HttpRequest&, const json& body) {
    for (const auto& e : body["events"]) {
      if (e["id"] == bad) return ScriptedTransport::reply(422, {{"error", "Data tidak sah"}});
    }
    return ScriptedTransport::reply(200, verdictsFor(body, [](auto&) { return "accepted"; }));
  };
  DrainResult r = drainOutbox(ctx(), *db);
  EXPECT_EQ(r.pushed, 49);
  EXPECT_EQ(r.failed, 1);
  // The 50-record chunk is 1 batch and 50 single sends follow, giving 51. Of these, 49 are
  // accepted and 1 fails.
  EXPECT_EQ(r.batches, 51);  // the chunk of 50, then each record alone
  EXPECT_EQ(transport->bodies[0]["events"].size(), 50u);
  EXPECT_EQ(transport->bodies[1]["events"].size(), 1u);
  auto m = byId();
  EXPECT_EQ(m[bad]["state"], "pending");
  EXPECT_EQ(m[bad]["attempts"], 1);
  EXPECT_EQ(m[ids[0]]["state"], "synced");
  // The failed chunk counted no attempt against the good records; only the bad record's own send
  // did.
  EXPECT_EQ(m[ids[0]]["attempts"], 0);
}

TEST_F(DrainFixture, AFifthFailureMakesARecordStuckAndStuckRecordsGoAfterPendingOnes) {
  auto ids = enqueueCustomers(1);
  transport->handler = [&](const HttpRequest&, const json&) {
    return ScriptedTransport::reply(409, {{"error", "Bentrok"}});
  };
  // Five drains, each answered 409, take the record's attempts from 0 to 5, and the fifth makes it
  // stuck.
  for (int i = 0; i < 5; ++i) drainOutbox(ctx(), *db);
  EXPECT_EQ(byId()[ids[0]]["state"], "stuck");
  EXPECT_EQ(byId()[ids[0]]["attempts"], 5);
  auto later = enqueueCustomers(2);
  std::vector<std::string> order;
  transport->handler = [&](const HttpRequest&, const json& body) {
    for (const auto& e : body["events"]) order.push_back(e["id"]);
    return ScriptedTransport::reply(200, verdictsFor(body, [](auto&) { return "accepted"; }));
  };
  DrainResult r = drainOutbox(ctx(), *db);
  // The two new pending records go first; the stuck one follows them in the same drain.
  EXPECT_EQ(order, (std::vector<std::string>{later[0], later[1], ids[0]}));
  EXPECT_EQ(r.pushed, 3);
  EXPECT_EQ(loadSyncSummary(*db).outstanding, 0);
}

TEST_F(DrainFixture, AMissingResultIsAFailedAttemptAndARejectionKeepsTheReason) {
  auto ids = enqueueCustomers(3);
  transport->handler = [&](const HttpRequest&, const json& body) {
    // The empty string is what this test returns for the record whose result it leaves out.
    return ScriptedTransport::reply(200, verdictsFor(body, [&](const std::string& id) {
                                      if (id == ids[1]) return std::string();
                                      return std::string(id == ids[2] ? "rejected" : "accepted");
                                    }));
  };
  DrainResult r = drainOutbox(ctx(), *db);
  EXPECT_EQ(r.pushed, 1);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.rejected, 1);
  auto m = byId();
  EXPECT_EQ(m[ids[1]]["state"], "pending");
  EXPECT_EQ(m[ids[1]]["attempts"], 1);
  EXPECT_EQ(m[ids[2]]["state"], "rejected");
  EXPECT_EQ(m[ids[2]]["verdict"], "ditolak");
  EXPECT_EQ(m[ids[2]]["verdictMessage"], "Stok tidak cukup");
  // Rejected records are not sent again until retried.
  transport->bodies.clear();
  drainOutbox(ctx(), *db);
  for (const auto& b : transport->bodies) {
    for (const auto& e : b["events"]) EXPECT_NE(e["id"], ids[2]);
  }
}

TEST_F(DrainFixture, ATransportFailureMidDrainStopsItAndCountsNoAttempt) {
  struct Case {
    HttpResponse response;
    ApiErrorKind kind;
  };
  const Case cases[] = {
      {ScriptedTransport::reply(503, {{"error", "sibuk"}}), ApiErrorKind::Server},
      {ScriptedTransport::reply(429, {{"error", "pelan"}}), ApiErrorKind::RateLimited},
      {ScriptedTransport::dropped(), ApiErrorKind::Network}};
  for (const Case& c : cases) {
    // Resets the fixture for each case, so every case starts from a fresh replica and transport.
    TearDown();
    SetUp();
    auto ids = enqueueCustomers(30);
    int calls = 0;
    transport->handler = [&](const HttpRequest&, const json& body) {
      // Only the second call fails. With chunks of 10, the first 10 of the 30 records are settled
      // before it.
      if (++calls == 2) return c.response;
      return ScriptedTransport::reply(200, verdictsFor(body, [](auto&) { return "accepted"; }));
    };
    try {
      drainOutbox(ctx(), *db, {.chunkSize = 10});
      // Reached only when drainOutbox returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.kind, c.kind);
    }
    SyncSummary s = loadSyncSummary(*db);
    // 30 - 10 = 20 records remain. All are still pending with zero attempts, since a transport
    // failure counts none.
    EXPECT_EQ(s.outstanding, 20);
    EXPECT_EQ(s.pending, 20);
    EXPECT_EQ(calls, 2);
    for (const auto& r : outboxQueue(*db)) EXPECT_EQ(r["attempts"], 0);
    // The first body reports the 20 records queued beyond its own chunk of 10.
    EXPECT_EQ(transport->bodies[0]["pending"], 20);
  }
}

TEST_F(DrainFixture, AForbiddenPushMarksTheDeviceRefusedAndStops) {
  enqueueCustomers(2);
  transport->handler = [&](const HttpRequest&, const json&) {
    return ScriptedTransport::reply(403, {{"error", "Perangkat ini sudah dicabut"}});
  };
  // The 403 message goes to noteDeviceRefused, and the records stay pending rather than counting
  // as failed.
  EXPECT_THROW(drainOutbox(ctx(), *db), ApiError);
  EXPECT_EQ(refusedWith, "Perangkat ini sudah dicabut");
  EXPECT_EQ(loadSyncSummary(*db).pending, 2);
  EXPECT_EQ(accepted, 0);
}

TEST_F(DrainFixture, AnExpiredTokenIsRefreshedAndThePushSentOnceMore) {
  enqueueCustomers(1);
  std::vector<std::string> auth;
  transport->handler = [&](const HttpRequest& req, const json& body) {
    for (const auto& [k, v] : req.headers) {
      if (k == "Authorization") auth.push_back(v);
    }
    // auth.back() is the header of the request now being answered, so only the token-1 request
    // gets 401.
    if (auth.back() == "Bearer token-1") return ScriptedTransport::reply(401, {{"error", "x"}});
    return ScriptedTransport::reply(200, verdictsFor(body, [](auto&) { return "accepted"; }));
  };
  DrainResult r = drainOutbox(ctx(), *db);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(auth, (std::vector<std::string>{"Bearer token-1", "Bearer token-2"}));
  EXPECT_EQ(r.pushed, 1);
  EXPECT_EQ(accepted, 1);
  // A refresh that fails leaves the records pending and the drain stopped.
  enqueueCustomers(1);
  // Puts the old token back so the next push gets 401 again; with refreshOk false the drain
  // throws.
  tokens->set("token-1");
  refreshOk = false;
  EXPECT_THROW(drainOutbox(ctx(), *db), ApiError);
  EXPECT_EQ(loadSyncSummary(*db).pending, 1);
}

// A long offline queue meeting no network: the drain settles the one chunk it sent and leaves
// every other record as it was (here the last five, left "syncing" by a till killed mid-push),
// and the next drain sends them all in queue order.
TEST_F(DrainFixture, AStoppedDrainSettlesOnlyTheChunkItSent) {
  auto ids = enqueueCustomers(30);
  // Written with Durability::Full, so the changed states are in the replica before the drain reads
  // the queue.
  db->write(
      [&] {
        for (json r : outboxQueue(*db)) {
          if (r["seq"].get<int64_t>() <= 25) continue;
          r["state"] = "syncing";
          db->outboxPut(r);
        }
      },
      Durability::Full);
  const std::vector<json> before = outboxQueue(*db);
  transport->handler = [](const HttpRequest&, const json&) { return ScriptedTransport::dropped(); };
  // The dropped transport fails the first chunk of 10, and the drain throws.
  EXPECT_THROW(drainOutbox(ctx(), *db, {.chunkSize = 10}), ApiError);
  const std::vector<json> after = outboxQueue(*db);
  ASSERT_EQ(after.size(), 30u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(after[i]["state"], "pending");
    EXPECT_EQ(after[i]["attempts"], 0);
  }
  // The other 20 records, including those left in the syncing state, are untouched by the failed
  // drain.
  for (size_t i = 10; i < 30; ++i) EXPECT_EQ(after[i], before[i]) << i;

  std::vector<std::string> order;
  transport->handler = [&](const HttpRequest&, const json& body) {
    for (const auto& e : body["events"]) order.push_back(e["id"]);
    return ScriptedTransport::reply(200, verdictsFor(body, [](auto&) { return "accepted"; }));
  };
  EXPECT_EQ(drainOutbox(ctx(), *db, {.chunkSize = 10}).pushed, 30);
  // Every record, including those left syncing, is sent in its original queue order.
  EXPECT_EQ(order, ids);
}

TEST_F(DrainFixture, OneDrainPerShopAndNothingToDoSaysWhy) {
  // An empty queue answers "empty" before any lock or credential plays a part.
  EXPECT_EQ(drainOutbox(ctx(), *db).reason, "empty");
  enqueueCustomers(1);
  {
    // Holding the shop's outbox lock makes the drain return "busy" without running.
    NamedLockGuard held(locks, outboxLockName(testing::SHOP));
    DrainResult busy = drainOutbox(ctx(), *db);
    EXPECT_EQ(busy.reason, "busy");
    EXPECT_FALSE(busy.ran);
  }
  clearDeviceCredential(*db);
  // Without a device credential the drain reports "unregistered" with the queue size, and sends
  // nothing.
  DrainResult r = drainOutbox(ctx(), *db);
  EXPECT_EQ(r.reason, "unregistered");
  EXPECT_EQ(r.remaining, 1);
  EXPECT_TRUE(transport->bodies.empty());
}

TEST_F(DrainFixture, SyncedRecordsArePrunedFiveMinutesAfterTheirLastChange) {
  enqueueCustomers(2);
  transport->handler = [&](const HttpRequest&, const json& body) {
    return ScriptedTransport::reply(200, verdictsFor(body, [](auto&) { return "accepted"; }));
  };
  drainOutbox(ctx(), *db);
  EXPECT_EQ(outboxQueue(*db).size(), 2u);
  clock.advance(SYNCED_PRUNE_AFTER_MS);
  // Exactly SYNCED_PRUNE_AFTER_MS after the last change nothing is pruned; a record must be older
  // than that.
  EXPECT_EQ(pruneSynced(*db, clock.nowMs()), 0);
  clock.advance(1);
  // One millisecond later the drain's queue is empty, so both synced records were pruned in the
  // same drain.
  EXPECT_EQ(drainOutbox(ctx(), *db).reason, "empty");
  EXPECT_TRUE(outboxQueue(*db).empty());
}

}  // namespace
}  // namespace dravona
