/*
 * Drives a running ServeServer over real HTTP on the loopback port. The fixture starts a server
 * with a one-command bridge and a two-file fake UI, and each test sends requests with or without
 * the server secret, an Origin or a foreign Host. It checks the bridge invoke endpoint, page
 * serving through the secret-setting redirect, the event stream, the body guards decided from
 * headers alone, and the one-process lock on a data folder, judging each by status codes and reply
 * bodies.
 */
#include "shell/serve.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "fake_files.h"
#include "server/raw_client.h"
#include "shell/core_host.h"

using namespace dravona;
using dravona::testing::FakeFiles;
using dravona::testing::TEST_INDEX_HTML;

namespace {

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The only bridge command, echo, returns its args unchanged, so a successful invoke must
    // answer {"ok":true,"value":args}.
    bridge.addSync("echo", [](const json& a) { return a; });
    port = server.start();
    // start() returns the port it listens on; zero or less means it did not start.
    ASSERT_GT(port, 0);
    origin = "http://127.0.0.1:" + std::to_string(port);
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    // A 5-second read timeout keeps a hung server from stalling the suite.
    c.set_read_timeout(5, 0);
    return c;
  }

  httplib::Result invoke(const httplib::Headers& headers, const std::string& body) {
    return client().Post(BRIDGE_INVOKE_PATH, headers, body, "application/json");
  }

  // Adds the server secret under the bridge token header to a copy of the given headers.
  httplib::Headers withToken(httplib::Headers h = {}) {
    h.emplace(BRIDGE_TOKEN_HEADER, server.secret());
    return h;
  }

  // Members are initialized in declaration order, so loop, workers and bridge exist before ctx,
  // and fake's table exists before files and server use it.
  CoreLoop loop;
  WorkerPool workers{1};
  Bridge bridge{loop};
  AppContext ctx{"/nonexistent", "web", loop, workers, bridge, systemClock()};
  FakeFiles fake{{{"/index.html", TEST_INDEX_HTML}, {"/assets/app.js", "x"}}};
  WebFiles files{fake.table()};
  ServeServer server{ctx, files, {}};
  int port = 0;
  std::string origin;
};

TEST_F(ServeTest, BridgeNeedsTheSecretAndThisServersHostAndOrigin) {
  const std::string body = R"({"cmd":"echo","args":{"a":1}})";
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"secret", withToken(), 200},
      {"secret + own origin", withToken({{"Origin", origin}}), 200},
      {"localhost origin", withToken({{"Origin", "http://localhost:" + std::to_string(port)}}),
       200},
      {"no secret", {}, 403},
      {"wrong secret", {{BRIDGE_TOKEN_HEADER, std::string(64, '0')}}, 403},
      {"other origin", withToken({{"Origin", "http://127.0.0.1:1"}}), 403},
      {"null origin", withToken({{"Origin", "null"}}), 403},
      {"rebound host name", withToken({{"Host", "evil.example:" + std::to_string(port)}}), 403},
  };
  for (const auto& c : cases) {
    auto res = invoke(c.headers, body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
    if (c.status == 200) {
      EXPECT_EQ(json::parse(res->body), json::parse(R"({"ok":true,"value":{"a":1}})")) << c.name;
    }
  }
}

TEST_F(ServeTest, MalformedRequestsGetAClearError) {
  // An empty body, text that is not JSON, a non-object, a missing cmd and a non-string cmd all get
  // the same 400 message.
  for (const char* body : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
    auto res = invoke(withToken(), body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_EQ(json::parse(res->body)["error"]["message"], "Permintaan perintah tidak sah.");
  }
  // An unknown command name gets its own error text, which names the command.
  auto unknown = invoke(withToken(), R"({"cmd":"nope"})");
  EXPECT_EQ(json::parse(unknown->body)["error"]["message"], "Perintah tidak dikenal: nope");
}

TEST_F(ServeTest, ThePrintedUrlSetsTheSessionAndOnlyThenThePageCarriesTheSecret) {
  auto c = client();
  auto anon = c.Get("/");
  ASSERT_TRUE(anon);
  // Without the session cookie the page does not carry the secret, yet it still gets a CSP listing
  // script hashes.
  EXPECT_EQ(anon->body.find(server.secret()), std::string::npos);
  EXPECT_NE(anon->get_header_value("Content-Security-Policy").find("'sha256-"), std::string::npos);

  // A wrong token in the query is refused, not ignored.
  auto bad = c.Get("/?token=" + std::string(64, 'f'));
  EXPECT_EQ(bad->status, 403);

  auto open = c.Get("/kasir?token=" + server.secret());
  ASSERT_TRUE(open);
  // The right token answers 303 to the same path without the query string and sets an HttpOnly,
  // SameSite=Strict cookie.
  EXPECT_EQ(open->status, 303);
  EXPECT_EQ(open->get_header_value("Location"), "/kasir");
  std::string cookie = open->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  // Only the name=value part before the first ';' is sent back, as a browser would send it.
  auto page = c.Get("/kasir", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<meta name=\"dravona-bridge\" content=\"" + server.secret() + "\">"),
            std::string::npos);
  // The page that carries the secret is marked no-store.
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");

  // A page request under a foreign Host header is refused.
  auto foreignHost = c.Get("/", {{"Host", "evil.example"}});
  EXPECT_EQ(foreignHost->status, 403);
}

TEST_F(ServeTest, EventsStreamToConnectedPages) {
  std::promise<std::string> got;
  // The reader ends the stream by returning false once the event text appears, and it fulfils the
  // promise even if the stream closes first, so the wait below always ends.
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", port);
    std::string seen;
    bool done = false;
    c.Get(std::string(BRIDGE_EVENTS_PATH) + "?token=" + server.secret(),
          [&](const char* data, size_t n) {
            seen.append(data, n);
            if (!done && seen.find("replica-changed") != std::string::npos) {
              done = true;
              got.set_value(seen);
              return false;
            }
            return true;
          });
    if (!done) got.set_value(seen);
  });
  // Emit until the stream has connected and carried one event.
  auto fut = got.get_future();
  // An event emitted before the stream connects can be missed, so the emit repeats every 20 ms
  // until the reader has one.
  while (fut.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    bridge.emit("replica-changed", json{{"tables", {"sales"}}});
  }
  reader.join();
  // Each event arrives as one server-sent-events data line holding the event name and its payload.
  EXPECT_NE(fut.get().find(R"(data: {"event":"replica-changed","payload":{"tables":["sales"]}})"),
            std::string::npos);

  // Without the token in the query, the stream is refused.
  auto refused = client().Get(BRIDGE_EVENTS_PATH);
  EXPECT_EQ(refused->status, 403);
}

}  // namespace

TEST_F(ServeTest, ADeeplyNestedCallIsRefusedAndTheBridgeKeepsWorking) {
  // Args are nested 100,000 arrays deep; the server must answer 400 rather than fail while
  // parsing, and the follow-up call shows it keeps serving.
  const std::string deep =
      R"({"cmd":"echo","args":{"a":)" + dravona::testing::nestedArrays(100'000) + "}}";
  auto res = invoke(withToken(), deep);
  ASSERT_TRUE(res) << "no reply (the program died?)";
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json::parse(res->body)["error"]["message"],
            "Permintaan terlalu bertingkat dan tidak dapat dibaca.");
  auto ok = invoke(withToken(), R"({"cmd":"echo","args":{"a":[[1]]}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(json::parse(ok->body)["value"]["a"], json::parse("[[1]]"));
}

TEST_F(ServeTest, BodiesAreRefusedFromTheirHeadersBeforeAnyIsRead) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string token = std::string(BRIDGE_TOKEN_HEADER) + ": " + server.secret() + "\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
  } cases[] = {
      {"no secret, 256 MB announced",
       std::string("POST ") + BRIDGE_INVOKE_PATH + " HTTP/1.1\r\n" + host +
           "Content-Length: 268435456\r\n",
       403},
      {"foreign origin, 256 MB announced",
       std::string("POST ") + BRIDGE_INVOKE_PATH + " HTTP/1.1\r\n" + host + token +
           "Origin: http://evil.example\r\nContent-Length: 268435456\r\n",
       403},
      {"secret, over the cap",
       std::string("POST ") + BRIDGE_INVOKE_PATH + " HTTP/1.1\r\n" + host + token +
           "Content-Length: " + std::to_string(BRIDGE_BODY_MAX + 1) + "\r\n",
       413},
      {"a page request with a body",
       "GET /index.html HTTP/1.1\r\n" + host + "Content-Length: 268435456\r\n", 400},
  };
  // Each case sends only headers announcing a body, so the status has to be decided from them: a
  // missing secret or foreign origin gets 403, an oversize length with the secret gets 413, and a
  // page GET with a body gets 400.
  for (const auto& c : cases) {
    dravona::testing::RawConnection raw(port);
    ASSERT_TRUE(raw.ok());
    raw.send(c.head + "\r\n");  // the body never follows
    std::string reply = raw.readReply(5000);
    EXPECT_EQ(dravona::testing::replyStatus(reply), c.status) << c.name << ": " << reply;
  }
}

TEST_F(ServeTest, AChunkedCallIsCutOffAtTheCap) {
  dravona::testing::RawConnection raw(port);
  ASSERT_TRUE(raw.ok());
  raw.send(std::string("POST ") + BRIDGE_INVOKE_PATH +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + BRIDGE_TOKEN_HEADER +
           ": " + server.secret() + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  // One chunk of 0x100000 bytes, with its size line in hex as chunked encoding requires.
  const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
  std::string reply;
  // Sends chunks until a little over BRIDGE_BODY_MAX plus one chunk has gone out, or until a send
  // fails once the server stops reading.
  for (size_t sent = 0; sent <= BRIDGE_BODY_MAX + 0x100000 && raw.send(chunk); sent += 0x100000) {
  }
  reply = raw.readReply(5000);
  EXPECT_EQ(dravona::testing::replyStatus(reply), 413) << reply.substr(0, 200);
}

TEST(CoreHostTest, OneProcessPerDataFolder) {
  char tmpl[] = "/tmp/dravona-lock-XXXXXX";
  // mkdtemp replaces the XXXXXX to make a folder with a unique name.
  std::filesystem::path dir = mkdtemp(tmpl);
  {
    CoreHost first(dir, "cli");
    try {
      // While first is alive, a second host on the same folder must throw UserError with the busy
      // message.
      CoreHost second(dir, "cli");
      ADD_FAILURE() << "a second core on the same folder must be refused";
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), INSTANCE_BUSY_MESSAGE);
    }
    // The host also limits the folder to owner-only permissions.
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
  }
  // Succeeds only because first's scope has ended, which shows that destroying a host releases the
  // lock.
  CoreHost again(dir, "cli");  // released with the first
  std::filesystem::remove_all(dir);
}
