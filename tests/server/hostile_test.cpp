// The server against hostile callers: bodies too deep or too large, telemetry without a
// device or beyond its quota, guessed passwords.
#include <gtest/gtest.h>

#include "core/platform/clock.h"
#include "raw_client.h"
#include "server_fixture.h"

using namespace dravona::server::testing;
using dravona::FakeClock;
using dravona::testing::nestedArrays;
using dravona::testing::RawConnection;
using dravona::testing::replyStatus;

namespace {

// Fixed start for the fake clocks below, so every quota and brake window is measured from a known
// instant and moves only by clock.advance.
constexpr int64_t START_MS = 1'800'000'000'000;

// Counts stored telemetry rows through a read transaction of the server's store. The lambda writes
// n by reference, so the count holds only once read has returned.
int64_t telemetryRows(ServerFixture& s) {
  int64_t n = 0;
  s.server().store().read([&](dravona::server::StoreTx& tx) { n = tx.telemetryCount(); });
  return n;
}

// Sends one POST over a raw socket: the given headers, the blank line, then the body. The body
// defaults to empty, so a caller can announce a length and never send it. Waits up to 5000 ms and
// returns the raw reply text, or whatever had arrived by then.
std::string rawPost(int port, const std::string& path, const std::string& headers,
                    const std::string& body = "") {
  RawConnection c(port);
  EXPECT_TRUE(c.ok());
  c.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         headers + "\r\n" + body);
  return c.readReply(5000);
}

TEST(ServerHostile, DeeplyNestedBodiesAreRefusedAndTheServerKeepsServing) {
  ServerFixture s;
  Account a = s.registerShop("Toko Dalam");
  // 120,000 opening brackets and as many closing ones: 240,000 bytes of valid but very deep JSON.
  const std::string deep = nestedArrays(120'000);
  // /telemetry without a token gets 401, so the token is checked before the body is parsed. With a
  // token, and on the other routes, parsing reaches the depth limit and gives 400.
  struct Case {
    const char* path;
    std::string token;
    int status;
  } cases[] = {
      {"/telemetry", "", 401},
      {"/telemetry", a.token, 400},
      {"/auth/login", "", 400},
      {"/sync/push", a.token, 400},
  };
  for (const auto& c : cases) {
    httplib::Client cli("127.0.0.1", s.port());
    // Ten seconds, so a slow refusal still comes back as a reply rather than a client timeout that
    // would read as a dead server.
    cli.set_read_timeout(10, 0);
    httplib::Headers h;
    if (!c.token.empty()) h.emplace("Authorization", "Bearer " + c.token);
    auto r = cli.Post(c.path, h, deep, "application/json");
    ASSERT_TRUE(r) << c.path << ": no reply (the server died?)";
    EXPECT_EQ(r->status, c.status) << c.path << " " << r->body;
    if (c.status == 400) {
      EXPECT_EQ(json::parse(r->body)["error"],
                "Isi permintaan terlalu bertingkat dan tidak dapat dibaca.");
    }
  }
  // After the loop, the server must still answer, and no refused body may have left a telemetry
  // row.
  EXPECT_EQ(s.call("GET", "/me", a.token).status, 200);
  EXPECT_EQ(telemetryRows(s), 0);
}

TEST(ServerHostile, BodiesOverTheirCapAreRefusedBeforeTheyAreSent) {
  ServerFixture s;
  Account a = s.registerShop("Toko Besar");
  const std::string bearer = "Authorization: Bearer " + a.token + "\r\n";
  // Only the headers go out: a reply proves the server did not wait for the body.
  EXPECT_EQ(replyStatus(rawPost(s.port(), "/telemetry", bearer + "Content-Length: 300000\r\n")),
            413);
  // Without a bearer the same announced body gets 401, so authentication is decided before size.
  EXPECT_EQ(replyStatus(rawPost(s.port(), "/telemetry", "Content-Length: 300000\r\n")), 401);
  // A declared 999,999,999 bytes on /sync/push is refused from the header alone.
  EXPECT_EQ(replyStatus(rawPost(s.port(), "/sync/push", bearer + "Content-Length: 999999999\r\n")),
            413);
  // A chunked body has no declared length: it is cut off at the cap as it arrives.
  std::string chunk(64 * 1024, ' ');
  std::string chunked;
  // Five chunks, each sized "10000" in hex (65,536 bytes) and holding 64 × 1024 spaces: 327,680
  // bytes in all, more than the 300,000 refused above.
  for (int i = 0; i < 5; ++i) chunked += "10000\r\n" + chunk + "\r\n";
  // The zero-size chunk ends the body.
  chunked += "0\r\n\r\n";
  std::string reply =
      rawPost(s.port(), "/telemetry", bearer + "Transfer-Encoding: chunked\r\n", chunked);
  EXPECT_EQ(replyStatus(reply), 413) << reply.substr(0, 200);
  EXPECT_EQ(telemetryRows(s), 0);
}

TEST(ServerHostile, TelemetryNeedsADeviceTokenAndKeepsToItsQuota) {
  FakeClock clock(START_MS);
  ServerFixture s(false, true, &clock);
  Account a = s.registerShop("Toko Ramai");
  Account b = s.registerShop("Toko Sepi");
  // One minimal batch reused for every send: a device platform, no errors, one event.
  const json batch = {{"device", {{"platform", "desktop-linux"}}},
                      {"errors", json::array()},
                      {"events", {{{"name", "sale.created"}}}}};
  EXPECT_EQ(s.call("POST", "/telemetry", "", batch).status, 401);
  // A token that matches no account is refused like a missing one.
  EXPECT_EQ(s.call("POST", "/telemetry", "bukan-token", batch).status, 401);
  EXPECT_EQ(telemetryRows(s), 0);

  // Each send uses a fresh client with the account's token as bearer.
  auto send = [&](const Account& who, const json& body) {
    httplib::Client cli("127.0.0.1", s.port());
    return cli.Post("/telemetry", {{"Authorization", "Bearer " + who.token}}, body.dump(),
                    "application/json");
  };
  int accepted = 0;
  int status = 0;
  std::string retryHeader;
  json refusal;
  // Sends until the first non-200 reply and keeps its Retry-After header and JSON body. The 200
  // tries bound the loop if no quota applies.
  for (int i = 0; i < 200; ++i) {
    auto r = send(a, batch);
    ASSERT_TRUE(r);
    status = r->status;
    if (status != 200) {
      retryHeader = r->get_header_value("Retry-After");
      refusal = json::parse(r->body);
      break;
    }
    ++accepted;
  }
  // 120 batches fit in the window, then 429 with a 600 s wait, given in both the header and the
  // body.
  EXPECT_EQ(accepted, 120);
  EXPECT_EQ(status, 429);
  EXPECT_EQ(retryHeader, "600");
  EXPECT_EQ(refusal["retryAfterSec"], 600);
  EXPECT_EQ(send(b, batch)->status, 200) << "the quota is per device";

  // Bytes count too: a few large batches use up the window sooner than the count does.
  json big = batch;
  // 220 × 1024 = 225,280 bytes of details per batch. Account b, with one small batch sent, has 10
  // big ones accepted before the byte quota refuses, far under the 120-batch count.
  big["events"][0]["details"] = std::string(220 * 1024, 'x');
  int bigAccepted = 0;
  for (int i = 0; i < 20 && send(b, big)->status == 200; ++i) ++bigAccepted;
  EXPECT_EQ(bigAccepted, 10);

  // 600,000 ms, exactly the 600 s of Retry-After, opens a new window for both accounts.
  clock.advance(10 * 60'000);
  EXPECT_EQ(send(a, batch)->status, 200);
  EXPECT_EQ(send(b, batch)->status, 200);
}

TEST(ServerHostile, SignInIsBrakedPerAccountAndPerAddress) {
  FakeClock clock(START_MS);
  ServerFixture s(false, true, &clock);
  Account a = s.registerShop("Toko Kunci");
  Account b = s.registerShop("Toko Lain");
  // Every attempt names a.device, so only the email and password vary.
  auto login = [&](const std::string& email, const std::string& password) {
    httplib::Client cli("127.0.0.1", s.port());
    json body = {{"email", email}, {"password", password}, {"device", a.device}};
    return cli.Post("/auth/login", body.dump(), "application/json");
  };
  // Ten wrong passwords, each still answered with 401.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(login(a.email, "salah-terus")->status, 401) << i;
  // The right password no longer helps until the window has passed.
  auto braked = login(a.email, a.password);
  ASSERT_TRUE(braked);
  EXPECT_EQ(braked->status, 429);
  json body = json::parse(braked->body);
  EXPECT_EQ(body["error"], "Terlalu banyak percobaan masuk. Coba lagi dalam 15 menit.");
  EXPECT_EQ(body["retryAfterSec"], 900);
  EXPECT_EQ(braked->get_header_value("Retry-After"), "900");
  // b signs in from the same address right away, so the brake so far is on account a alone.
  EXPECT_EQ(login(b.email, b.password)->status, 200) << "another account is not braked";

  // 900,000 ms, the 900 s the refusal asked for.
  clock.advance(15 * 60'000);
  EXPECT_EQ(login(a.email, a.password)->status, 200);

  // One address guessing across many accounts, known or not, is braked as a whole.
  for (int i = 0; i < 30; ++i) {
    // Thirty different unregistered emails, all failing from the loopback address.
    EXPECT_EQ(login("tamu" + std::to_string(i) + "@contoh.id", "salah-terus")->status, 401) << i;
  }
  // Now even b's right password gets 429: the per-address brake covers accounts that never failed.
  EXPECT_EQ(login(b.email, b.password)->status, 429);
}

}  // namespace
