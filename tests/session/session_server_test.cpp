// The session against the real reference server on loopback: registration, signing out and
// in again on one device, two devices of one shop, single-flight refresh, a revoked device,
// the cached session with the server gone, inside and after the grace window, and signing out
// with and without sales that have not reached the server.
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>

#include "core/domain/dates.h"
#include "core/outbox/drain.h"
#include "core/outbox/outbox_store.h"
#include "core/prefs/telemetry_flusher.h"
#include "core/session/session.h"
#include "core/sync/pull.h"
#include "session/reference_server.h"
#include "sync/fake_timers.h"

using namespace dravona;

namespace {

// The real transport, counting requests per path.
class CountingTransport final : public HttpTransport {
 public:
  HttpResponse send(const HttpRequest& r) override {
    {
      std::lock_guard lock(mu_);
      std::string path = r.url.substr(r.url.find('/', 8));
      ++counts_[path.substr(0, path.find('?'))];
    }
    return real_.send(r);
  }
  // operator[] makes an unseen path read as 0.
  int count(const std::string& path) {
    std::lock_guard lock(mu_);
    return counts_[path];
  }

 private:
  CurlTransport real_;
  std::mutex mu_;
  std::map<std::string, int> counts_;
};

// One till: its own data folder (replicas and device-wide store) and session.
struct Till {
  std::string dir;
  std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<ReplicaRegistry> replicas;
  std::shared_ptr<DeviceStore> store;
  std::shared_ptr<SessionService> session;

  Till(const std::string& base, const Clock& clock, std::string folder = "")
      : dir(folder.empty() ? makeTempDir("dravona-till-") : std::move(folder)) {
    store = std::make_shared<DeviceStore>(dir);
    api = std::make_shared<ApiClient>(
        ApiConfig{.baseUrl = base, .platform = "desktop-linux"}, transport,
        std::make_shared<LayeredTokenStore>(std::make_shared<DeviceTokenStore>(*store),
                                            std::make_shared<MemoryTokenStore>()));
    replicas = std::make_shared<ReplicaRegistry>(dir);
    session = std::make_shared<SessionService>(SessionDeps{.api = api,
                                                           .replicas = replicas,
                                                           .device = store,
                                                           .clock = &clock,
                                                           .userAgent = "X11; Linux",
                                                           .hooks = {}});
    // The concurrent-refresh and refused-token tests depend on these hooks to turn a 401 on any
    // call into a refresh through the device credential.
    session->installApiHooks();
  }
  // Returns -1 when no replica is open, which keeps "no shop" apart from a real counter of 0.
  int64_t notaCounter() {
    auto db = replicas->getOpenReplica();
    return db ? getNotaCounter(*db) : -1;
  }
};

// A new server is started for each test. All tills share the fake clock, so advancing it moves
// every till's time at once.
struct SessionServerTest : ::testing::Test {
  std::unique_ptr<ReferenceServer> started;
  FakeClock clock{1'780'000'000'000};
  std::vector<std::string> dirs;

  // hook sends a token-less POST to a test-only endpoint through its own ApiClient, so no till's
  // request counts or tokens are touched.
  void hook(const std::string& path, const json& body) {
    ApiClient raw({.baseUrl = server().base()}, std::make_shared<CurlTransport>(),
                  std::make_shared<MemoryTokenStore>());
    ApiResult r = raw.result(path, {.method = "POST", .body = body, .token = ""});
    ASSERT_TRUE(r.ok) << path << ": " << (r.error ? r.error->what() : "");
  }
  // Passing an existing folder reopens an earlier till's data, as the grace test does after a
  // restart.
  std::unique_ptr<Till> till(std::string folder = "") {
    auto t = std::make_unique<Till>(server().base(), clock, folder);
    dirs.push_back(t->dir);
    return t;
  }
  void SetUp() override {
    try {
      started = std::make_unique<ReferenceServer>();
    } catch (const std::exception& e) {
      // A build whose server is still the placeholder cannot run these tests.
      if (std::string(e.what()).find("belum siap") != std::string::npos) GTEST_SKIP() << e.what();
      throw;
    }
  }
  ReferenceServer& server() { return *started; }
  // Only the tills' folders are removed here; the server's data folder goes with its destructor.
  void TearDown() override {
    for (const auto& d : dirs) std::filesystem::remove_all(d);
  }
  static std::string status(const json& snapshot) { return snapshot["session"]["status"]; }
};

}  // namespace

TEST_F(SessionServerTest, SignOutAndInAgainKeepsDeviceSlotAndNotaCounter) {
  auto a = till();
  json st = a->session->signUp("Ani", "ani@toko.id", "rahasia123", "Toko Ani", "0812", "Kasir 1");
  EXPECT_EQ(st["status"], "authenticated");
  EXPECT_EQ(st["source"], "server");
  EXPECT_EQ(st["session"]["tokoName"], "Toko Ani");
  EXPECT_FALSE(st["emailVerified"].get<bool>());
  DeviceStatus first = a->session->device();
  ASSERT_TRUE(first.registered());
  EXPECT_EQ(first.name, "Kasir 1");
  EXPECT_TRUE(first.lastMeAt);
  EXPECT_EQ(a->notaCounter(), 0);
  // Three notas are recorded directly in the replica, so the counter's survival across sign-out
  // and sign-in can be checked.
  writeRaw(*a->replicas->getOpenReplica(), {{"notaCounter", "3"}});  // three notas sold

  json out = a->session->signOut();
  EXPECT_EQ(out["status"], "anonymous");
  EXPECT_FALSE(a->api->tokens().get());

  // The email differs in case and padding from the registered one, so it must be trimmed and
  // lower-cased before matching.
  a->session->signIn("  ANI@toko.id ", "rahasia123", "");
  DeviceStatus again = a->session->device();
  EXPECT_EQ(again.deviceId, first.deviceId);
  EXPECT_EQ(again.slot, first.slot);
  EXPECT_EQ(a->notaCounter(), 3);
  EXPECT_EQ(a->session->snapshot()["view"], "ready");
}

TEST_F(SessionServerTest, TwoDevicesOfOneShopGetDifferentSlots) {
  auto a = till();
  a->session->signUp("Budi", "budi@toko.id", "rahasia123", "Toko Budi", "", "");
  auto b = till();
  // Each till has its own folder. Signing into the same shop from the second one must register a
  // separate device with its own slot.
  json st = b->session->signIn("budi@toko.id", "rahasia123", "Kasir 2");
  EXPECT_EQ(st["session"]["tenantId"], a->session->state()["session"]["tenantId"]);
  DeviceStatus da = a->session->device(), db = b->session->device();
  ASSERT_TRUE(da.registered() && db.registered());
  EXPECT_NE(da.deviceId, db.deviceId);
  EXPECT_NE(da.slot, db.slot);
  // The first till was registered with an empty device name, so its name is derived from the "X11;
  // Linux" user agent.
  EXPECT_EQ(da.name, "PC Linux");  // no name given: the default from the user agent
}

TEST_F(SessionServerTest, FiveConcurrentRefreshesSendOneRequest) {
  auto a = till();
  a->session->signUp("Cici", "cici@toko.id", "rahasia123", "Toko Cici", "", "");
  // Every /auth/refresh is delayed by 400 ms, so the first request is still in flight when the
  // barrier-released callers arrive. All five then share its single outcome and token.
  hook("/__test/delay", {{"path", "/auth/refresh"}, {"ms", 400}});
  std::barrier start(5);
  std::vector<RefreshOutcome> outcomes(5);
  std::vector<std::thread> callers;
  for (int i = 0; i < 5; ++i) {
    callers.emplace_back([&, i] {
      start.arrive_and_wait();
      outcomes[i] = a->session->refreshDeviceToken();
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(a->transport->count("/auth/refresh"), 1);
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.status, RefreshStatus::Refreshed);
    EXPECT_EQ(o.token, outcomes[0].token);
  }
  EXPECT_EQ(a->api->tokens().get(), outcomes[0].token);
}

TEST_F(SessionServerTest, RevokedDeviceIsBlockedAndSignedOut) {
  auto a = till();
  a->session->signUp("Dedi", "dedi@toko.id", "rahasia123", "Toko Dedi", "", "");
  DeviceStatus before = a->session->device();
  hook("/__test/revoke-device", {{"deviceId", *before.deviceId}});

  // The server has already revoked the device, so recovery cannot mint a token. The session ends
  // anonymous, unregistered and marked revoked, with no token left.
  a->session->recoverFromUnauthorized();  // what a 401 on any call starts
  json snap = a->session->snapshot();
  EXPECT_EQ(status(snap), "anonymous");
  EXPECT_EQ(snap["device"]["blocked"], "revoked");
  EXPECT_FALSE(snap["device"]["registered"].get<bool>());
  EXPECT_FALSE(a->api->tokens().get());

  // The next sign-in asks for a new slot; the revoked one is never handed out again.
  a->session->signIn("dedi@toko.id", "rahasia123", "");
  DeviceStatus after = a->session->device();
  ASSERT_TRUE(after.registered());
  EXPECT_NE(after.slot, before.slot);
  EXPECT_FALSE(after.blocked);
  // The new slot restarts the nota counter at 0.
  EXPECT_EQ(a->notaCounter(), 0);
}

TEST_F(SessionServerTest, CachedSessionOpensOfflineInsideGraceAndLocksAfter) {
  std::string folder;
  std::string tenantId;
  {
    auto a = till();
    folder = a->dir;
    a->session->signUp("Eka", "eka@toko.id", "rahasia123", "Toko Eka", "", "");
    tenantId = a->session->state()["session"]["tenantId"];
  }
  server().stop();
  clock.advance(3 * DAY_MS);
  auto b = till(folder);  // the program starts again with the server gone
  json st = b->session->reloadSession();
  EXPECT_EQ(st["status"], "authenticated");
  EXPECT_EQ(st["source"], "cache");
  EXPECT_EQ(st["session"]["tenantId"], tenantId);
  EXPECT_EQ(st["session"]["tokoName"], "Toko Eka");
  json snap = b->session->snapshot();
  EXPECT_EQ(snap["view"], "ready");
  EXPECT_EQ(snap["device"]["grace"]["daysOffline"], 3);
  // After three days offline the cached session still opens ready, with no grace notice yet.
  EXPECT_TRUE(snap["graceNotice"].is_null());

  std::vector<json> published;
  b->session->subscribe([&](const json& s) { published.push_back(s); });
  clock.advance(2 * DAY_MS);
  b->session->rederive();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published.back()["view"], "ready");
  // At five days offline the notice shows two days left and is published once. Dismissing it
  // clears it from the snapshot.
  EXPECT_EQ(published.back()["graceNotice"]["daysLeft"], 2);
  b->session->dismissGraceNotice();
  EXPECT_TRUE(b->session->snapshot()["graceNotice"].is_null());

  clock.advance(3 * DAY_MS);  // eight days without contact
  b->session->rederive();
  // At eight days offline the view locks.
  EXPECT_EQ(published.back()["view"], "locked");
  EXPECT_EQ(published.back()["device"]["grace"]["daysOffline"], 8);
  b->session->rederive();  // nothing changed: nothing published
  EXPECT_EQ(published.back()["view"], "locked");
}

// Failures reach the caller as ApiError carrying the HTTP status and the sentence to show. An
// unreachable server gives status 0.
TEST_F(SessionServerTest, SignInFailuresCarryTheScreenSentences) {
  auto a = till();
  a->session->signUp("Fani", "fani@toko.id", "rahasia123", "Toko Fani", "", "");
  a->session->signOut();
  try {
    a->session->signIn("fani@toko.id", "salah-sandi", "");
    FAIL() << "signed in with a wrong password";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 401);
    EXPECT_STREQ(e.what(), "Email atau kata sandi salah.");
  }
  try {
    a->session->signUp("Fani", "fani@toko.id", "rahasia123", "Toko Lain", "", "");
    FAIL() << "registered twice";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 409);
    EXPECT_STREQ(e.what(), "Email ini sudah terdaftar. Silakan masuk.");
  }
  server().stop();
  try {
    a->session->signIn("fani@toko.id", "rahasia123", "");
    FAIL() << "signed in without a server";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 0);
    EXPECT_STREQ(e.what(), "Tidak dapat menghubungi server — coba lagi");
  }
}

TEST_F(SessionServerTest, SecondShopAndSwitchingBackReusesEachShopsCredential) {
  auto a = till();
  a->session->signUp("Gita", "gita@toko.id", "rahasia123", "Toko Satu", "", "");
  std::string first = a->session->state()["session"]["tenantId"];
  DeviceStatus inFirst = a->session->device();
  // Creating a second shop switches the session to it under a new device credential. Switching
  // back restores the first shop's device id and slot.
  EXPECT_EQ(a->session->createToko("Toko Dua"), "Toko Dua");
  json st = a->session->state();
  EXPECT_EQ(st["session"]["tokoName"], "Toko Dua");
  EXPECT_NE(st["session"]["tenantId"], first);
  EXPECT_NE(a->session->device().deviceId, inFirst.deviceId);
  json memberships = a->session->listMemberships();
  EXPECT_EQ(memberships.size(), 2u);

  a->session->switchToko(first);
  EXPECT_EQ(a->session->state()["session"]["tenantId"], first);
  EXPECT_EQ(a->session->device().deviceId, inFirst.deviceId);
  EXPECT_EQ(a->session->device().slot, inFirst.slot);
}

TEST_F(SessionServerTest, RefusedTokenRecoversThroughTheDeviceCredential) {
  auto a = till();
  a->session->signUp("Hana", "hana@toko.id", "rahasia123", "Toko Hana", "", "");
  // The first /memberships still returns 401 to its caller. The handler meanwhile refreshes once
  // through the device credential, so the next request succeeds.
  a->api->tokens().set("eyJhbGciOiJIUzI1NiJ9.e30.bm9wZQ");  // a token the server refuses
  ApiResult refused = a->api->result("/memberships");
  EXPECT_EQ(refused.status, 401);
  // The unauthorized handler minted a new token from the device's own credential, once.
  EXPECT_EQ(a->transport->count("/auth/refresh"), 1);
  EXPECT_NE(a->api->tokens().get(), "eyJhbGciOiJIUzI1NiJ9.e30.bm9wZQ");
  EXPECT_EQ(a->session->state()["status"], "authenticated");
  EXPECT_EQ(a->session->state()["source"], "server");
  EXPECT_TRUE(a->api->result("/memberships").ok);
}

TEST_F(SessionServerTest, SignOutWipesAnEmptyOutboxsReplicaButKeepsUnsentSalesWhichSyncLater) {
  const char* email = "ika@toko.id";
  auto a = till();
  a->session->signUp("Ika", email, "rahasia123", "Toko Ika", "", "Kasir 1");
  std::string shop = a->session->state()["session"]["tenantId"];
  // pull expects a complete pull and returns the open replica so the caller can read or write it.
  auto pull = [&](Till& t) {
    auto db = t.replicas->getOpenReplica();
    EXPECT_TRUE(pullAll({*t.api, clock}, *db).drained);
    return db;
  };
  // settingsRows reads through withReplica by shop id, so it works even while signed out.
  auto settingsRows = [&] {
    return a->replicas->withReplica(shop, [](ReplicaDB& d) { return d.all("tenantSettings"); });
  };
  pull(*a);
  ASSERT_FALSE(settingsRows()->empty());

  a->session->signOut();  // nothing waits: the shop's rows go, the credential stays
  EXPECT_TRUE(settingsRows()->empty());
  a->session->signIn(email, "rahasia123", "");
  auto db = pull(*a);
  json draft = {
      {"items", {{{"itemId", nullptr}, {"name", "Jasa cuci"}, {"qty", 1}, {"price", 7000}}}},
      {"payments", {{{"method", "CASH"}, {"amount", 7000}}}}};
  std::string saleId = enqueueSale({clock}, *db, draft).sale["id"];
  // The test drops its replica handle before signing out.
  db.reset();

  a->session->signOut();  // a sale waits: the replica stays whole
  EXPECT_FALSE(settingsRows()->empty());
  a->session->signIn(email, "rahasia123", "");
  db = a->replicas->getOpenReplica();
  ASSERT_TRUE(db->get("sales", saleId));
  // After signing back in, the sale kept through sign-out is pushed by a single drain.
  DrainResult sent = drainOutbox({*a->api, clock, shop}, *db);
  EXPECT_EQ(sent.pushed, 1);

  auto b = till();  // another till of the shop receives the sale from the server
  b->session->signIn(email, "rahasia123", "Kasir 2");
  EXPECT_TRUE(pull(*b)->get("sales", saleId));
}

TEST_F(SessionServerTest, QueuedTelemetryReachesTheServerOnItsSchedule) {
  auto a = till();
  a->session->signUp("Dedi", "dedi@toko.id", "rahasia123", "Toko Dedi", "", "");
  TelemetryQueue queue(*a->store, clock, {{"platform", "desktop-linux"}});
  auto timers = std::make_shared<dravona::testing::FakeTimers>(clock);
  // post and runAsync both run their work inline, so every flush finishes inside the queue call or
  // timer advance that started it.
  auto flusher = std::make_shared<TelemetryFlusher>(TelemetryFlusherDeps{
      .queue = queue,
      .api = a->api,
      .clock = clock,
      .timers = timers,
      .post = [](std::function<void()> fn) { fn(); },
      .runAsync = [](std::function<void()> job) { job(); },
  });
  flusher->listenToQueue();
  flusher->start();

  queue.queueEvent("sale.created", {{"method", "CASH"}});
  queue.queueError("Printer tidak menjawab.");
  EXPECT_EQ(a->transport->count("/telemetry"), 0);
  // Queuing alone sends nothing. Once the error-flush delay passes, a single request carries both
  // the event and the error.
  timers->advance(TELEMETRY_ERROR_FLUSH_MS);
  EXPECT_EQ(a->transport->count("/telemetry"), 1);
  EXPECT_EQ(queue.pending(), json({{"errors", json::array()}, {"events", json::array()}}));
  EXPECT_EQ(queue.backoffMs(), 0);  // the server took the batch

  // Twenty events trigger a second send at once without advancing any timer, leaving the events
  // queue empty.
  for (int i = 0; i < 20; ++i) queue.queueEvent("item.viewed");
  EXPECT_EQ(a->transport->count("/telemetry"), 2);
  EXPECT_TRUE(queue.pending()["events"].empty());
  flusher->stop();
}
