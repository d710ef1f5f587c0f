// Adopting the credential of a sign-in reply into the shop's replica, and "latest wins" when
// two resolutions of the session overlap. No server: the replies are given.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "core/session/session.h"
#include "session/reference_server.h"

using namespace dravona;

namespace {

// SHOP is the tenant id of every replica, credential and /me reply in these tests.
const char* SHOP = "0190f000-0000-7000-8000-000000000001";

// /me answers: the first request waits until released and names "Lama"; later ones "Baru".
class GatedMeTransport final : public HttpTransport {
 public:
  // Any path without "/me" gets 404. The first /me call waits inside the lock until release, while
  // each later call answers at once.
  HttpResponse send(const HttpRequest& r) override {
    if (r.url.find("/me") == std::string::npos) return {true, 404, {}, "{}", ""};
    int n;
    {
      std::unique_lock lock(mu_);
      // The call is counted and waiters are woken before the first call blocks, so waitForCalls(1)
      // returns while that call is still held. cv_.wait releases mu_ while waiting, which lets
      // later calls through.
      n = ++calls_;
      cv_.notify_all();
      if (n == 1) cv_.wait(lock, [&] { return released_; });
    }
    json me{{"userId", "u1"},
            {"tenantId", SHOP},
            {"roleId", "r1"},
            {"tokoName", "Toko"},
            {"role", "OWNER"},
            {"policies", json::array()},
            {"email", "a@toko.id"},
            {"name", n == 1 ? "Lama" : "Baru"},
            {"emailVerifiedAt", nullptr}};
    return {true, 200, {}, me.dump(), ""};
  }
  void waitForCalls(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return calls_ >= n; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0;
  bool released_ = false;
};

// All stores share one temporary folder, removed in TearDown. The port-9 base URL is never
// contacted because GatedMeTransport answers every request itself.
struct AdoptTest : ::testing::Test {
  std::string dir = makeTempDir("dravona-adopt-");
  FakeClock clock{1'780'000'000'000};
  std::shared_ptr<HttpTransport> transport = std::make_shared<GatedMeTransport>();
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<ReplicaRegistry> replicas = std::make_shared<ReplicaRegistry>(dir);
  std::shared_ptr<DeviceStore> store = std::make_shared<DeviceStore>(dir);
  std::shared_ptr<SessionService> session = std::make_shared<SessionService>(
      SessionDeps{.api = std::make_shared<ApiClient>(ApiConfig{.baseUrl = "http://127.0.0.1:9"},
                                                     transport, tokens),
                  .replicas = replicas,
                  .device = store,
                  .clock = &clock,
                  .userAgent = "",
                  .hooks = {}});
  void TearDown() override { std::filesystem::remove_all(dir); }

  ReplicaDB& db() { return *replicas->openReplica(SHOP); }
  // The stored credential always carries the secret "old-secret" and the name Kasir, so the reuse
  // cases can tell a kept secret from a new one.
  void storeCredential(const std::string& id, int64_t slot, int64_t counter) {
    setDeviceCredential(db(), {.id = id, .secret = "old-secret", .slot = slot, .name = "Kasir"});
    writeRaw(db(), {{"notaCounter", std::to_string(counter)}});
  }
};

}  // namespace

// Each case starts from a forced reset and either a stored credential or just notaCounter 5. For
// example, with d1 at slot 2 stored, a reply of d2 at slot 3 is fresh and resets the counter to 0.
// The same d1 and slot with a new secret keeps 5, and so does fresh:false, even though that moves
// the slot from 2 to 4.
TEST_F(AdoptTest, FreshReusedUnusableAbsentAndTheNotaCounter) {
  struct Case {
    const char* what;
    std::optional<std::pair<std::string, int64_t>> stored;  // id, slot; counter 5
    json device;
    const char* outcome;
    std::optional<std::string> id;  // stored after
    int64_t slot;
    std::string secret;
    int64_t counter;
  } cases[] = {
      {"first credential",
       std::nullopt,
       {{"deviceId", "d1"}, {"secret", "s1"}, {"slot", 2}, {"fresh", true}},
       "fresh",
       "d1",
       2,
       "s1",
       0},
      {"new slot restarts numbering",
       std::pair{"d1", 2},
       {{"deviceId", "d2"}, {"secret", "s2"}, {"slot", 3}},
       "fresh",
       "d2",
       3,
       "s2",
       0},
      {"re-issued secret, same slot keeps numbering",
       std::pair{"d1", 2},
       {{"deviceId", "d1"}, {"secret", "s2"}, {"slot", 2}},
       "fresh",
       "d1",
       2,
       "s2",
       5},
      {"fresh false keeps numbering",
       std::pair{"d1", 2},
       {{"deviceId", "d1"}, {"secret", "s3"}, {"slot", 4}, {"fresh", false}},
       "fresh",
       "d1",
       4,
       "s3",
       5},
      {"reuse keeps the secret, takes the slot",
       std::pair{"d1", 2},
       {{"deviceId", "d1"}, {"slot", 2}, {"name", "Depan"}},
       "reused",
       "d1",
       2,
       "old-secret",
       5},
      {"reuse of another id removes the credential",
       std::pair{"d1", 2},
       {{"deviceId", "d9"}, {"slot", 7}},
       "unusable",
       std::nullopt,
       0,
       "",
       5},
      {"reuse without a stored credential",
       std::nullopt,
       {{"deviceId", "d1"}, {"slot", 2}},
       "unusable",
       std::nullopt,
       0,
       "",
       5},
      {"no device in the reply", std::pair{"d1", 2}, nullptr, "absent", "d1", 2, "old-secret", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    replicas->resetReplica(SHOP, {.ns = std::nullopt, .force = true});
    if (c.stored) {
      storeCredential(c.stored->first, c.stored->second, 5);
    } else {
      writeRaw(db(), {{"notaCounter", "5"}});
    }
    EXPECT_EQ(session->adoptDeviceCredential(SHOP, "A@Toko.id", c.device), c.outcome);
    auto cred = getDeviceCredential(db());
    ASSERT_EQ(cred.has_value(), c.id.has_value());
    if (cred) {
      EXPECT_EQ(cred->id, *c.id);
      EXPECT_EQ(cred->slot, c.slot);
      EXPECT_EQ(cred->secret, c.secret);
    }
    EXPECT_EQ(getNotaCounter(db()), c.counter);
  }
  using Hints = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(readTenantHints(*store), (Hints{{"a@toko.id", SHOP}}));
  // The device status JSON must not contain the text "secret" anywhere.
  EXPECT_EQ(session->device().toJson(0).dump().find("secret"), std::string::npos);
}

TEST_F(AdoptTest, LateAnswerOfAnOlderResolutionNeverOverwritesANewerOne) {
  tokens->set("t");
  // transport is declared as the base type, so a cast is needed to reach waitForCalls and release.
  auto gated = std::static_pointer_cast<GatedMeTransport>(transport);
  std::thread older([&] { session->refresh(); });
  gated->waitForCalls(1);
  // The older refresh is held inside its first /me call. This one is the second call, so it gets
  // "Baru" immediately, while the older call will later answer "Lama".
  json newer = session->refresh();  // answered at once with "Baru"
  EXPECT_EQ(newer["name"], "Baru");
  gated->release();
  older.join();
  // Once released, the older refresh finishes with "Lama", but the state must still show the newer
  // answer.
  EXPECT_EQ(session->state()["name"], "Baru");
}
