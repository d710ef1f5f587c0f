// Session reactions without a server: the verification re-read on focus (at most once per
// VERIFY_REREAD_MS, one trailing re-read for requests inside the interval) and the
// "session revoked" signal of any reply.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/session/session.h"
#include "session/reference_server.h"

using namespace dravona;

namespace {

// Fake transport: a URL containing "/revoked" gets a 401 with code session_revoked, any other URL
// without "/me" gets a 404, and each /me request is counted and answered with a profile.
class MeTransport final : public HttpTransport {
 public:
  // Counts only requests that reach the /me branch, so it measures how many profile reads the
  // session made.
  int meCalls = 0;
  // Set partway through the test so that the next profile read reports a verified email.
  bool verified = false;
  HttpResponse send(const HttpRequest& r) override {
    if (r.url.find("/revoked") != std::string::npos) {
      return {true, 401, {}, R"({"code":"session_revoked","error":"Sesi diakhiri"})", ""};
    }
    if (r.url.find("/me") == std::string::npos) return {true, 404, {}, "{}", ""};
    ++meCalls;
    // json() is null, so an unverified profile carries the emailVerifiedAt key with a null value
    // rather than leaving it out.
    json me{{"userId", "u1"},
            {"tenantId", "0190f000-0000-7000-8000-000000000002"},
            {"tokoName", "Toko"},
            {"role", "OWNER"},
            {"email", "a@toko.id"},
            {"emailVerifiedAt", verified ? json("2026-12-16T00:00:00.000Z") : json()}};
    return {true, 200, {}, me.dump(), ""};
  }
};

}  // namespace

TEST(VerifyReread, FocusRereadsAtMostOncePerIntervalWithOneTrailing) {
  std::string dir = makeTempDir("dravona-focus-");
  // Epoch milliseconds that move only when advanced by hand, so the interval arithmetic below is
  // exact.
  FakeClock clock(1'780'000'000'000);
  auto transport = std::make_shared<MeTransport>();
  auto tokens = std::make_shared<MemoryTokenStore>();
  tokens->set("t");
  std::vector<std::pair<int64_t, std::function<void()>>> timers;
  SessionHooks hooks;
  // Jobs run inline, so each read has finished before the next line checks meCalls.
  hooks.runAsync = [](std::function<void()> job) { job(); };
  // Delayed jobs are only recorded with their delay and never run here, so the test decides when a
  // trailing read fires.
  hooks.runAfter = [&](int64_t ms, std::function<void()> job) { timers.emplace_back(ms, job); };
  auto session = std::make_shared<SessionService>(
      SessionDeps{.api = std::make_shared<ApiClient>(ApiConfig{.baseUrl = "http://127.0.0.1:9"},
                                                     transport, tokens),
                  .replicas = std::make_shared<ReplicaRegistry>(dir),
                  .device = std::make_shared<DeviceStore>(dir),
                  .clock = &clock,
                  .userAgent = "",
                  .hooks = hooks});
  // The profile arrives unverified, and that is what lets the focus events below trigger re-reads.
  session->refresh();
  ASSERT_EQ(transport->meCalls, 1);

  session->noteWindowFocus();  // first focus: read now
  EXPECT_EQ(transport->meCalls, 2);
  clock.advance(1000);
  session->noteWindowFocus();  // inside the interval: one trailing read scheduled
  session->noteWindowFocus();
  EXPECT_EQ(transport->meCalls, 2);
  ASSERT_EQ(timers.size(), 1u);
  // The delay is the rest of the interval: the last read was at the start, 1000 ms have passed, so
  // the trailing read waits VERIFY_REREAD_MS - 1000.
  EXPECT_EQ(timers[0].first, VERIFY_REREAD_MS - 1000);
  transport->verified = true;
  clock.advance(VERIFY_REREAD_MS);
  // Calling the recorded job by hand plays the timer firing, after the clock has moved past the
  // interval.
  timers[0].second();
  EXPECT_EQ(transport->meCalls, 3);
  // The trailing read sees verified = true, and the session state takes it up.
  EXPECT_TRUE(session->state()["emailVerified"].get<bool>());

  // A full interval has passed, so the rate limit cannot explain the missing read; only the
  // verified state can.
  clock.advance(VERIFY_REREAD_MS);
  session->noteWindowFocus();  // verified now: nothing to re-read
  EXPECT_EQ(transport->meCalls, 3);
  std::filesystem::remove_all(dir);
}

TEST(SessionRevoked, AnyReplyWithTheSignalEndsTheSessionWithAToast) {
  std::string dir = makeTempDir("dravona-revoked-");
  FakeClock clock(1'780'000'000'000);
  auto transport = std::make_shared<MeTransport>();
  auto tokens = std::make_shared<MemoryTokenStore>();
  tokens->set("t");
  std::vector<std::string> toasts;
  SessionHooks hooks;
  hooks.runAsync = [](std::function<void()> job) { job(); };
  // Keeps only the message text of each toast and ignores the first argument.
  hooks.toast = [&](const std::string&, const std::string& m) { toasts.push_back(m); };
  auto api =
      std::make_shared<ApiClient>(ApiConfig{.baseUrl = "http://127.0.0.1:9"}, transport, tokens);
  auto session = std::make_shared<SessionService>(
      SessionDeps{.api = api,
                  .replicas = std::make_shared<ReplicaRegistry>(dir),
                  .device = std::make_shared<DeviceStore>(dir),
                  .clock = &clock,
                  .userAgent = "",
                  .hooks = hooks});
  // Attaches the session to the ApiClient's replies, which lets a reply to an unrelated request
  // end the session below.
  session->installApiHooks();
  ASSERT_EQ(session->refresh()["status"], "authenticated");

  // The request goes straight through the ApiClient, not the session, and the 401 still comes back
  // to the caller as a result.
  ApiResult r = api->result("/revoked");
  EXPECT_EQ(r.status, 401);
  // Exactly one toast is shown, and it carries the session's own message, not the server's error
  // text.
  EXPECT_EQ(toasts, std::vector<std::string>{"Sesi akun ini diakhiri. Silakan masuk lagi."});
  EXPECT_EQ(session->state()["status"], "anonymous");
  // The token store is emptied as well as the in-memory session state.
  EXPECT_FALSE(tokens->get());
  std::filesystem::remove_all(dir);
}
