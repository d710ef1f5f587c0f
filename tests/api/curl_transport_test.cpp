// The real libcurl transport against a small loopback server that misbehaves on purpose:
// slow replies, redirects, refused connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <httplib.h>

#include <thread>

#include "core/api/client.h"

using namespace dravona;

namespace {

// A port nobody listens on: bound once by the kernel's choice, then closed.
int freeLoopbackPort() {
  // The zero-initialised address leaves sin_port at 0, so bind lets the kernel choose a free port
  // and getsockname reads the choice back; once the socket is closed nothing listens there, and a
  // connection to it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // sin_port is held in network byte order, so ntohs turns it into the plain number the URL needs.
  return ntohs(addr.sin_port);
}

// An httplib server listening on its own thread: every route is registered before binding, and the
// constructor only returns once the server is running.
struct LoopbackServer {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  // Set by the destructor so that a /slow handler still waiting stops early; without it, join
  // would wait out the handler's full loop.
  std::atomic<bool> release{false};
  // Written by the /echo handler on the server thread and read by the test once its call has
  // returned.
  std::string lastAuthorization;

  LoopbackServer() {
    http.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // At most 500 sleeps of 10 ms, so /slow answers after about 5 s unless release is set first;
      // the tests' 100 ms deadline and 50 ms cancel both fall well inside that.
      for (int i = 0; i < 500 && !release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.set_content("{}", "application/json");
    });
    http.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      // Points at a port other than the server's own; the test expects the client to return this
      // 302 rather than follow it.
      res.set_redirect("http://127.0.0.1:9/steal");
    });
    http.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      lastAuthorization = req.get_header_value("Authorization");
      // Echoes the raw body and two request headers, so the test can see exactly what the
      // transport sent.
      res.set_content(json{{"body", req.body},
                           {"platform", req.get_header_value("X-App-Platform")},
                           {"type", req.get_header_value("Content-Type")}}
                          .dump(),
                      "application/json");
    });
    // A 204 with no body; the test expects the client to turn that into null data.
    http.Delete("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // bind_to_any_port picks a free port and returns it, and listening then runs on the separate
    // thread.
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Order matters: release first so a pending /slow handler ends, then stop the listener, then
  // join its thread.
  ~LoopbackServer() {
    release = true;
    http.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Members are built in declaration order, so server exists and knows its port before api reads
// server.base().
struct CurlFixture : ::testing::Test {
  LoopbackServer server;
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  ApiClient api{
      {.baseUrl = server.base(), .platform = "web"}, std::make_shared<CurlTransport>(), tokens};
};

}  // namespace

// Checks that a POST carries the JSON body, the configured platform header, the JSON content type
// and the stored token.
TEST_F(CurlFixture, JsonRoundTripWithHeaders) {
  tokens->set("tok");
  ApiResult r = api.result("/echo", {.method = "POST", .body = json{{"x", 1}}});
  ASSERT_TRUE(r.ok) << r.error->what();
  // The handler receives the compact dump of {"x": 1}, with no spaces.
  EXPECT_EQ(r.data["body"], "{\"x\":1}");
  EXPECT_EQ(r.data["platform"], "web");
  EXPECT_EQ(r.data["type"], "application/json");
  EXPECT_EQ(server.lastAuthorization, "Bearer tok");
  // A 204 from /gone still counts as success, with null data.
  ApiResult gone = api.result("/gone", {.method = "DELETE"});
  EXPECT_TRUE(gone.ok);
  EXPECT_TRUE(gone.data.is_null());
}

TEST_F(CurlFixture, DeadlineGivesRetryableTimeout) {
  // A 100 ms deadline against a handler that waits up to about 5 s, so the deadline must fire
  // first.
  ApiResult r = api.result("/slow", {.timeoutMs = 100});
  ASSERT_FALSE(r.ok);
  EXPECT_STREQ(kindName(r.error->kind), "timeout");
  EXPECT_TRUE(r.error->retryable);
  EXPECT_EQ(r.error->timeoutMs, 100);
  EXPECT_STREQ(r.error->what(), "Server tidak merespons");
}

TEST_F(CurlFixture, CallerCancellationGivesCanceled) {
  auto signal = std::make_shared<CancelSignal>();
  std::thread canceller([signal] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    signal->cancel();
  });
  // The test expects "canceled", so a zero timeout must not end the request before the signal does
  // at 50 ms.
  ApiResult r = api.result("/slow", {.timeoutMs = 0, .signal = signal});
  canceller.join();
  ASSERT_FALSE(r.ok);
  EXPECT_STREQ(kindName(r.error->kind), "canceled");
  EXPECT_FALSE(r.error->retryable);

  // The signal is already cancelled, so a new request that shares it is answered "canceled" as
  // well.
  ApiResult before = api.result("/echo", {.method = "POST", .signal = signal});
  EXPECT_STREQ(kindName(before.error->kind), "canceled");
}

TEST_F(CurlFixture, RedirectIsNotFollowed) {
  // A token is set so that a followed redirect would carry it to the other port; the client must
  // stop at the 302.
  tokens->set("tok");
  ApiResult r = api.result("/moved");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.status, 302);
  EXPECT_STREQ(kindName(r.error->kind), "server");
}

TEST(CurlTransportRefused, NoServerIsANetworkError) {
  // No server is started here, so the request meets a refused connection.
  int port = freeLoopbackPort();
  ApiClient api({.baseUrl = "http://127.0.0.1:" + std::to_string(port)},
                std::make_shared<CurlTransport>(), std::make_shared<MemoryTokenStore>());
  ApiResult r = api.result("/me");
  EXPECT_STREQ(kindName(r.error->kind), "network");
  // With no HTTP reply at all, the status stays 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_STREQ(r.error->what(), "Tidak dapat menghubungi server");
}
