// The client's call steps with a scripted transport: headers, token choice, read-only
// refusal, hooks for 401, gate signals and "/me".
#include <gtest/gtest.h>

#include <deque>

#include "api/test_tokens.h"
#include "core/api/client.h"

using namespace dravona;

namespace {

// Records every request and answers from a queue in order. Once the queue is empty, each call gets
// a 200 with body "{}".
class ScriptedTransport final : public HttpTransport {
 public:
  std::vector<HttpRequest> sent;
  std::deque<HttpResponse> replies;
  HttpResponse send(const HttpRequest& r) override {
    sent.push_back(r);
    // The default reply lets tests that do not care about answers make any number of calls.
    if (replies.empty()) return HttpResponse{true, 200, {}, "{}", ""};
    HttpResponse next = replies.front();
    replies.pop_front();
    return next;
  }
  // Queues a reply that reached the server, with the given status and body.
  void reply(int status, std::string body) {
    replies.push_back(HttpResponse{true, status, {}, std::move(body), ""});
  }
};

// Gives the first value of the named header, or nullopt when the request lacks it.
std::optional<std::string> header(const HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return std::nullopt;
}

// Each test gets a fresh transport, stores and counters. The layered store puts the look-only
// store over the signed-in one: when both are set, the look-only token is sent in place of the
// owner's.
struct ClientFixture : ::testing::Test {
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::shared_ptr<MemoryTokenStore> signedIn = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<MemoryTokenStore> lookOnly = std::make_shared<MemoryTokenStore>();
  ApiClient api{{.baseUrl = "https://toko.example/api/", .platform = "web", .version = "0.2.32"},
                transport,
                std::make_shared<LayeredTokenStore>(signedIn, lookOnly)};
  int unauthorizedCalls = 0;
  std::vector<GateSignal> gates;

  void SetUp() override {
    // The hooks count 401 callbacks and collect gate signals, so tests can check when they fire.
    api.setUnauthorizedHandler([this] { ++unauthorizedCalls; });
    api.setApiGateHandler([this](const GateSignal& g) { gates.push_back(g); });
  }
};

}  // namespace

TEST_F(ClientFixture, SendsIdentityTokenDeviceAndBodyHeaders) {
  signedIn->set("tok-1");
  api.setDeviceIdProvider([] { return std::optional<std::string>("dev-1"); });
  // The path's leading slash meets the base's trailing slash, and the expected URL has only one
  // slash between them.
  api.result("/sync/push", {.method = "POST",
                            .body = json{{"a", 1}},
                            .query = {{"x", "1"}},
                            .headers = {{"X-App-Platform", "android"}}});
  ASSERT_EQ(transport->sent.size(), 1u);
  const HttpRequest& r = transport->sent[0];
  EXPECT_EQ(r.url, "https://toko.example/api/sync/push?x=1");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(header(r, "X-App-Version"), "0.2.32");
  EXPECT_EQ(header(r, "X-App-Platform"), "android");  // the caller's header replaces ours
  EXPECT_EQ(header(r, "Authorization"), "Bearer tok-1");
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
  EXPECT_EQ(header(r, "X-Device-Id"), "dev-1");
  EXPECT_EQ(r.body, "{\"a\":1}");
}

TEST_F(ClientFixture, NullBodyIsStillSentAndNoBodyMeansNoContentType) {
  // A JSON null is still a body and is sent as the text "null". The second call has no body, hence
  // no Content-Type, and with no token stored it has no Authorization either.
  api.result("/p", {.method = "POST", .body = json(nullptr)});
  EXPECT_EQ(transport->sent[0].body, "null");
  api.result("/p");
  EXPECT_FALSE(transport->sent[1].body);
  EXPECT_FALSE(header(transport->sent[1], "Content-Type"));
  EXPECT_FALSE(header(transport->sent[1], "Authorization"));
}

TEST_F(ClientFixture, DeviceIdOptions) {
  // A provider that throws only drops the header; the request still goes out. sendDeviceId false
  // silences the provider, yet an explicit deviceId is sent regardless.
  api.setDeviceIdProvider([]() -> std::optional<std::string> { throw std::runtime_error("x"); });
  api.result("/a");
  EXPECT_FALSE(header(transport->sent[0], "X-Device-Id"));
  api.setDeviceIdProvider([] { return std::optional<std::string>("dev-1"); });
  api.result("/a", {.sendDeviceId = false});
  EXPECT_FALSE(header(transport->sent[1], "X-Device-Id"));
  api.result("/a", {.deviceId = "dev-2", .sendDeviceId = false});
  EXPECT_EQ(header(transport->sent[2], "X-Device-Id"), "dev-2");
}

TEST_F(ClientFixture, EmptyTokenOptionSendsNoAuthorizationAndSkipsTheHook) {
  signedIn->set("stored");
  transport->reply(401, R"({"error":"Token tidak sah"})");
  // An empty token option overrides the stored one. The 401 is still an unauthorized error, but
  // the global hook stays silent.
  ApiResult r = api.result("/me", {.token = ""});
  EXPECT_FALSE(header(transport->sent[0], "Authorization"));
  EXPECT_EQ(r.status, 401);
  EXPECT_STREQ(kindName(r.error->kind), "unauthorized");
  EXPECT_EQ(unauthorizedCalls, 0);

  transport->reply(401, "{}");
  // A 401 under the stored token runs the hook once. skipGlobalUnauthorized and an explicit token
  // both leave the count at 1.
  api.result("/me");
  EXPECT_EQ(unauthorizedCalls, 1);
  transport->reply(401, "{}");
  api.result("/me", {.skipGlobalUnauthorized = true});
  EXPECT_EQ(unauthorizedCalls, 1);
  transport->reply(401, "{}");
  api.result("/me", {.token = "explicit"});
  EXPECT_EQ(header(transport->sent[3], "Authorization"), "Bearer explicit");
  EXPECT_EQ(unauthorizedCalls, 1);
}

TEST_F(ClientFixture, ReadOnlyTokenRefusesWritesLocally) {
  std::vector<std::string> notices;
  api.setReadOnlyNotice([&](const std::string& m) { notices.push_back(m); });
  // A token with a non-empty "imp" claim counts as read-only. Set over the owner token, it governs
  // the calls below.
  lookOnly->set(makeToken({{"tid", "t1"}, {"imp", "sess-1"}}));
  signedIn->set("owner-token");

  // The write never reaches the transport. It is refused locally as a 403 forbidden error with
  // code impersonation_read_only, and the notice receives its message.
  ApiResult w = api.result("/items", {.method = "POST", .body = json::object()});
  EXPECT_TRUE(transport->sent.empty());
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.status, 403);
  EXPECT_STREQ(kindName(w.error->kind), "forbidden");
  EXPECT_STREQ(w.error->what(), "Mode lihat saja");
  EXPECT_EQ(apiErrorCode(*w.error), "impersonation_read_only");
  EXPECT_EQ(notices, std::vector<std::string>{"Mode lihat saja"});

  // A second refused write, here with skipGlobalUnauthorized, adds no notice and still sends
  // nothing.
  api.result("/items", {.method = "DELETE", .skipGlobalUnauthorized = true});
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_TRUE(transport->sent.empty());

  api.result("/items");  // reads still go out, under the look-only token
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(header(transport->sent[0], "Authorization"),
            "Bearer " + makeToken({{"tid", "t1"}, {"imp", "sess-1"}}));
  // call throws the ApiError that result would return.
  EXPECT_THROW(api.call("/x", {.method = "PATCH"}), ApiError);
}

TEST_F(ClientFixture, RepliesBecomeResults) {
  // A 204 is a success with null data.
  transport->reply(204, "");
  ApiResult ok = api.result("/p", {.method = "DELETE"});
  EXPECT_TRUE(ok.ok);
  EXPECT_TRUE(ok.data.is_null());

  // A short plain-text body becomes the message and stays in body. At 300 characters, the generic
  // "Permintaan gagal (500)" takes over.
  transport->reply(500, "Gateway rusak");
  ApiResult bad = api.result("/p");
  EXPECT_FALSE(bad.ok);
  EXPECT_STREQ(kindName(bad.error->kind), "server");
  EXPECT_STREQ(bad.error->what(), "Gateway rusak");
  EXPECT_EQ(bad.body, "Gateway rusak");

  transport->reply(500, std::string(300, 'z'));
  EXPECT_STREQ(api.result("/p").error->what(), "Permintaan gagal (500)");

  // A reply with false as its first field and an error text is a transport failure: status 0,
  // network kind, no headers.
  transport->replies.push_back(HttpResponse{false, 0, {}, "", "refused"});
  ApiResult none = api.result("/p");
  EXPECT_EQ(none.status, 0);
  EXPECT_STREQ(kindName(none.error->kind), "network");
  EXPECT_FALSE(none.headers);
  EXPECT_THROW(
      {
        transport->reply(409, R"({"error":"Bentrok"})");
        api.call("/p");
      },
      ApiError);
}

TEST_F(ClientFixture, GateSignalsReachTheHandlerAndStillFail) {
  // Gate statuses still fail as ordinary errors, and the handler gets the signal with fields taken
  // from the body.
  transport->reply(423, R"({"code":"toko_frozen","reason":"DELETION"})");
  ApiResult r = api.result("/sync/pull");
  EXPECT_STREQ(kindName(r.error->kind), "client");
  ASSERT_EQ(gates.size(), 1u);
  EXPECT_EQ(gates[0].type, "toko-frozen");
  EXPECT_EQ(gates[0].fields["reason"], "DELETION");

  transport->reply(426, R"({"error":"Versi terlalu lama"})");
  api.result("/x");
  EXPECT_EQ(gates[1].type, "update-required");
  EXPECT_EQ(gates[1].fields["message"], "Versi terlalu lama");

  signedIn->set("t");
  // A session_revoked 401 raises both the gate signal and the unauthorized hook.
  transport->reply(401, R"({"code":"session_revoked","error":"Sesi diakhiri"})");
  api.result("/x");
  EXPECT_EQ(gates[2].type, "session-revoked");
  EXPECT_EQ(unauthorizedCalls, 1);

  // A throwing gate handler does not change the result.
  api.setApiGateHandler([](const GateSignal&) { throw std::runtime_error("boom"); });
  transport->reply(426, "{}");
  EXPECT_EQ(api.result("/x").status, 426);
}

TEST_F(ClientFixture, MeObserversSeeSuccessfulGetsOnly) {
  std::vector<json> seen;
  // Calling the value that onMeResponse returns unsubscribes that observer.
  auto off = api.onMeResponse([&](const json& d) { seen.push_back(d); });
  api.onMeResponse([](const json&) { throw std::runtime_error("observer fails"); });
  auto third = api.onMeResponse([&](const json& d) { seen.push_back(d); });
  transport->reply(200, R"({"userId":"u1"})");
  api.result("/me");
  EXPECT_EQ(seen.size(), 2u);  // the throwing observer does not stop the others
  transport->reply(200, R"({"userId":"u1"})");
  // A PATCH and a failed GET to "/me" both leave the observers untouched.
  api.result("/me", {.method = "PATCH", .body = json::object()});
  transport->reply(500, "{}");
  api.result("/me");
  EXPECT_EQ(seen.size(), 2u);
  // With the first and third observers unsubscribed, only the throwing one remains, so seen stays
  // at 2.
  off();
  third();
  transport->reply(200, "{}");
  api.result("/me");
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ApiClientBase, RefusesPlainHttpToAnotherHost) {
  auto transport = std::make_shared<ScriptedTransport>();
  auto tokens = std::make_shared<MemoryTokenStore>();
  tokens->set("secret-token");
  // Plain http to a remote host is refused without contacting the transport, so the stored token
  // is never sent, and the error is not retryable.
  ApiClient api({.baseUrl = "http://toko.example"}, transport, tokens);
  EXPECT_FALSE(api.baseAccepted());
  ApiResult r = api.result("/me");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error->retryable);
  EXPECT_TRUE(transport->sent.empty());
}
