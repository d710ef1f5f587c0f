// Table tests of the API client's pure rules: status kinds, retry verdicts, URLs, reply
// bodies, error messages, token claims, gate signals and the accepted API bases.
#include <gtest/gtest.h>

#include "api/test_tokens.h"
#include "core/api/client.h"

using namespace dravona;

// Each status maps to a kind, and the kind alone decides retryability: network, unauthorized,
// rate-limited and server errors retry, the others do not. E.g. 302 and 199 count as server
// errors.
TEST(KindForStatus, MapsEveryStatusFamily) {
  struct Case {
    int status;
    const char* kind;
    bool retryable;
  } cases[] = {
      {0, "network", true},     {401, "unauthorized", true}, {403, "forbidden", false},
      {409, "conflict", false}, {422, "verdict", false},     {429, "rate-limited", true},
      {500, "server", true},    {503, "server", true},       {400, "client", false},
      {404, "client", false},   {423, "client", false},      {426, "client", false},
      {302, "server", true},    {199, "server", true},
  };
  for (const auto& c : cases) {
    ApiErrorKind k = kindForStatus(c.status);
    EXPECT_STREQ(kindName(k), c.kind) << c.status;
    EXPECT_EQ(retryableForKind(k), c.retryable) << c.status;
    // errorFor must carry the same retryability as its status's kind. Status 0 is swapped for 500
    // in this check, so errorFor only sees HTTP statuses.
    EXPECT_EQ(errorFor(c.status == 0 ? 500 : c.status, nullptr).retryable,
              retryableForKind(kindForStatus(c.status == 0 ? 500 : c.status)));
  }
  // A timeout keeps its milliseconds. Timeouts and network failures count as offline and a 500
  // does not; an abort is canceled and never retried.
  EXPECT_TRUE(apiTimeoutError(5).retryable);
  EXPECT_EQ(*apiTimeoutError(5).timeoutMs, 5);
  EXPECT_FALSE(apiAbortError().retryable);
  EXPECT_STREQ(kindName(apiAbortError().kind), "canceled");
  EXPECT_TRUE(isOfflineError(apiNetworkError()));
  EXPECT_TRUE(isOfflineError(apiTimeoutError(1)));
  EXPECT_FALSE(isOfflineError(errorFor(500, nullptr)));
}

TEST(ErrorFor, MessageFromBodyTextOrStatus) {
  std::string longText(300, 'x');
  std::string twoHundredWide;
  // Two-byte UTF-8 characters, so the text is 200 characters but 400 bytes.
  for (int i = 0; i < 200; ++i) twoHundredWide += "\xC3\xA9";  // 200 characters, 400 bytes
  struct Case {
    int status;
    json body;
    std::string message;
  } cases[] = {
      {409, json{{"error", "Nota sudah ada"}}, "Nota sudah ada"},
      {409, json{{"error", ""}}, "Permintaan gagal (409)"},
      {500, "Gateway rusak", "Gateway rusak"},
      {500, longText, "Permintaan gagal (500)"},
      {500, "   \n ", "Permintaan gagal (500)"},
      {502, twoHundredWide, twoHundredWide},
      {400, json::array({1}), "Permintaan gagal (400)"},
      {404, nullptr, "Permintaan gagal (404)"},
  };
  // The message is the body's "error" text when non-empty, else a short non-blank text body, else
  // "Permintaan gagal (status)". The 400-byte text is kept while the 300-byte one falls back, so
  // the length limit counts characters and lies between 200 and 299.
  for (const auto& c : cases) EXPECT_EQ(errorFor(c.status, c.body).what(), c.message);

  // reason, code and numeric fields are read only when they have the right JSON type, and reason
  // only when non-empty. "30" as a string gives no number.
  ApiError verdict = errorFor(422, json{{"error", "Stok kurang"}, {"reason", "stock"}});
  EXPECT_EQ(verdict.reason, "stock");
  EXPECT_FALSE(errorFor(422, json{{"reason", ""}}).reason);
  EXPECT_EQ(apiErrorCode(errorFor(409, json{{"code", "dup"}})), "dup");
  EXPECT_FALSE(apiErrorCode(errorFor(409, json{{"code", 5}})));
  EXPECT_EQ(apiErrorNumber(errorFor(429, json{{"retryAfter", 30}}), "retryAfter"), 30.0);
  EXPECT_FALSE(apiErrorNumber(errorFor(429, json{{"retryAfter", "30"}}), "retryAfter"));
}

TEST(BuildUrl, FormEncodesQueryInOrder) {
  const std::string base = "https://toko.example/api";
  struct Case {
    std::string path;
    Query query;
    std::string url;
  } cases[] = {
      {"/p", {{"a", 1}, {"b", nullptr}, {"c", "x y"}}, base + "/p?a=1&c=x+y"},
      {"/p?z=1", {{"a", 1}, {"b", nullptr}, {"c", "x y"}}, base + "/p?z=1&a=1&c=x+y"},
      {"/p", {{"a", nullptr}, {"b", nullptr}}, base + "/p"},
      {"/p", {}, base + "/p"},
      {"/p", {{"q", "a&b=c/d?é"}}, base + "/p?q=a%26b%3Dc%2Fd%3F%C3%A9"},
      {"/p", {{"t", true}, {"n", 2.5}, {"k", "*-._~"}}, base + "/p?t=true&n=2.5&k=*-._%7E"},
  };
  // Null query values are dropped, and a query already in the path comes first, joined with "&".
  // Spaces become "+" and reserved and UTF-8 bytes are percent-encoded. "*-._" stay as they are
  // but "~" becomes %7E, and booleans and numbers are written as JSON text.
  for (const auto& c : cases) EXPECT_EQ(buildUrl(base, c.path, c.query), c.url) << c.path;
}

TEST(EncodePathSegment, IdsCannotLeaveTheirSegment) {
  EXPECT_EQ(encodePathSegment("01890a5d-ac96-774b-bcce-b302099a8057"),
            "01890a5d-ac96-774b-bcce-b302099a8057");
  // "/", "?", "=", "#" and "%" are percent-encoded, so an id can neither climb a level nor start a
  // query. A space becomes %20 here, unlike the "+" used in queries.
  EXPECT_EQ(encodePathSegment("../admin?x=1#f"), "..%2Fadmin%3Fx%3D1%23f");
  EXPECT_EQ(encodePathSegment("a b%"), "a%20b%25");
}

TEST(ReadBody, JsonTextOrNothing) {
  struct Case {
    int status;
    std::string text;
    json body;
  } cases[] = {
      {204, "{\"a\":1}", nullptr},
      {205, "x", nullptr},
      {200, "", nullptr},
      {200, "{\"a\":1}", json{{"a", 1}}},
      {200, "[1,2]", json::array({1, 2})},
      {500, "Bad gateway", "Bad gateway"},
      {200, "42", 42},
      {200, "{oops", "{oops"},
  };
  // 204 and 205 bodies are always null, and empty text is null. Text that parses as JSON, even
  // "42", is parsed; anything else is kept as a string.
  for (const auto& c : cases) EXPECT_EQ(readBody(c.status, c.text), c.body) << c.text;
}

TEST(TokenClaims, DecodesTheMiddlePart) {
  // Claims need exactly three dot-separated parts whose middle is base64url of a JSON object. An
  // array, bad characters or a fourth part give nullopt.
  EXPECT_EQ(tokenClaims(makeToken({{"tid", "t1"}}))->at("tid"), "t1");
  EXPECT_FALSE(tokenClaims("not-a-token"));
  EXPECT_FALSE(tokenClaims("a.b"));
  EXPECT_FALSE(tokenClaims("a.!!!.c"));
  EXPECT_FALSE(tokenClaims("a." + base64Url("[1]") + ".c"));
  EXPECT_FALSE(tokenClaims("a.b.c.d"));
  // Lengths that need one and two "=" of padding.
  EXPECT_EQ(tokenClaims("h." + base64Url("{\"a\":1}") + ".s")->at("a"), 1);
  EXPECT_EQ(tokenClaims("h." + base64Url("{\"ab\":1}") + ".s")->at("ab"), 1);

  struct Case {
    json claims;
    bool readOnly;
  } cases[] = {
      {{{"ro", true}}, true}, {{{"ro", false}}, false},  {{{"imp", "s1"}}, true},
      {{{"imp", ""}}, false}, {{{"ro", "true"}}, false}, {json::object(), false},
  };
  // A token is read-only when "ro" is boolean true or "imp" is a non-empty string. "ro" as the
  // string "true" does not count, and an unparseable token is not read-only. The tenant id comes
  // back only when "tid" is a string.
  for (const auto& c : cases) EXPECT_EQ(isReadOnlyToken(makeToken(c.claims)), c.readOnly);
  EXPECT_FALSE(isReadOnlyToken("garbage"));
  EXPECT_EQ(tokenTenantId(makeToken({{"tid", "t9"}})), "t9");
  EXPECT_FALSE(tokenTenantId(makeToken({{"tid", 5}})));
}

TEST(GateSignal, FromStatusAndBody) {
  // A 423 gives a signal only with code toko_frozen, and an empty message field becomes null.
  auto frozen = gateSignalFor(423, json{{"code", "toko_frozen"},
                                        {"reason", "DELETION"},
                                        {"message", ""},
                                        {"since", "2026-01-01T00:00:00.000Z"}});
  ASSERT_TRUE(frozen);
  EXPECT_EQ(frozen->type, "toko-frozen");
  EXPECT_EQ(frozen->fields["reason"], "DELETION");
  EXPECT_TRUE(frozen->fields["message"].is_null());
  EXPECT_FALSE(gateSignalFor(423, json{{"code", "other"}}));

  // A 426 always signals update-required, even with a text body. Its message comes from "error",
  // and an absent minVersion is null.
  auto update = gateSignalFor(426, json{{"error", "Perbarui dulu"}});
  ASSERT_TRUE(update);
  EXPECT_EQ(update->type, "update-required");
  EXPECT_EQ(update->fields["message"], "Perbarui dulu");
  EXPECT_TRUE(update->fields["minVersion"].is_null());
  EXPECT_EQ(gateSignalFor(426, "text")->type, "update-required");

  // A 401 signals only for session_revoked, and a 500 gives no signal.
  EXPECT_EQ(gateSignalFor(401, json{{"code", "session_revoked"}})->type, "session-revoked");
  EXPECT_FALSE(gateSignalFor(401, json{{"code", "expired"}}));
  EXPECT_FALSE(gateSignalFor(500, json{{"code", "toko_frozen"}}));
}

TEST(ApiBase, OnlyHttpsOrHttpToThisComputer) {
  struct Case {
    const char* base;
    std::optional<std::string> accepted;
  } cases[] = {
      {"https://toko.example/api/", "https://toko.example/api"},
      {"HTTPS://toko.example", "HTTPS://toko.example"},
      {"http://127.0.0.1:6005", "http://127.0.0.1:6005"},
      {"http://127.8.9.1:1/api//", "http://127.8.9.1:1/api"},
      {"http://localhost:6005", "http://localhost:6005"},
      {"http://[::1]:6005", "http://[::1]:6005"},
      {"http://toko.example", std::nullopt},
      {"http://192.168.1.10:6005", std::nullopt},
      {"http://127.0.0.1.evil.example", std::nullopt},
      {"http://localhost@evil.example", std::nullopt},
      {"ftp://toko.example", std::nullopt},
      {"https://", std::nullopt},
      {"https://toko.example?x=1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeApiBase(c.base), c.accepted) << c.base;
}

TEST(ApiPlatform, ProgramPlatformToHeaderValue) {
  EXPECT_EQ(apiPlatformFor("web"), "web");
  EXPECT_EQ(apiPlatformFor("desktop-linux"), "desktop-linux");
  EXPECT_EQ(apiPlatformFor("desktop-macos"), "desktop-macos");
  // The program platform "cli" is sent as desktop-linux.
  EXPECT_EQ(apiPlatformFor("cli"), "desktop-linux");
}
