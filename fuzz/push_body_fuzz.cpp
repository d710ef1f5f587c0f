// libFuzzer harness: push bodies sent to a real shop server on loopback, under a valid
// device token. A crash, a sanitizer report or a 500 (content must never cause one) stops the
// run. Built and run by scripts/fuzz.sh.
#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "server/shop_server.h"

namespace {
using nlohmann::json;

// State built once and shared by every input: the running server, the port clients connect to, and
// the credentials the registration returned.
struct Harness {
  std::unique_ptr<dravona::server::ShopServer> server;
  int port = 0;
  std::string token;
  std::string deviceId;
};

Harness& harness() {
  // The static initializer runs on the first input only, so one shop is registered in a fresh
  // temporary directory for the whole run.
  static Harness h = [] {
    Harness out;
    char tmpl[] = "/tmp/dravona-fuzz-push-XXXXXX";
    dravona::server::ServerOptions o;
    o.dataDir = mkdtemp(tmpl);
    // The port clients use is the one start() returns, not the option.
    o.port = 0;
    o.passwordIterations = 1000;
    out.server = std::make_unique<dravona::server::ShopServer>(o);
    out.port = out.server->start();
    httplib::Client cli("127.0.0.1", out.port);
    json reg = {{"name", "Pemilik"},
                {"email", "fuzz@contoh.id"},
                {"password", "rahasia-123"},
                {"tokoName", "Toko Uji"},
                {"device", {{"name", "Kasir 1"}}}};
    auto r = cli.Post("/auth/register", reg.dump(), "application/json");
    // Without a registered shop every push would be refused before its content is read, so the run
    // stops at once instead of fuzzing nothing.
    if (!r || r->status != 200) {
      std::fprintf(stderr, "push fuzz: could not register a shop\n");
      std::abort();
    }
    json body = json::parse(r->body);
    // The token and device id go into the headers of every push, so the body is the only thing
    // that varies.
    out.token = body["token"];
    out.deviceId = body["device"]["deviceId"];
    return out;
  }();
  return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = harness();
  httplib::Client cli("127.0.0.1", h.port);
  // A push that gets no reply within the timeout is treated as a finding below, like a crash.
  cli.set_read_timeout(30, 0);
  httplib::Headers headers = {{"Authorization", "Bearer " + h.token},
                              {"X-Device-Id", h.deviceId},
                              {"X-App-Version", "0.2.32"}};
  auto r = cli.Post("/sync/push", headers, std::string(reinterpret_cast<const char*>(data), size),
                    "application/json");
  if (!r) {
    std::fprintf(stderr, "push fuzz: no reply from the server\n");
    std::abort();
  }
  // Refusals (4xx) are the expected answer to most inputs; only a server error counts as a
  // finding.
  if (r->status >= 500) {
    std::fprintf(stderr, "push fuzz: %d for content: %s\n", r->status, r->body.c_str());
    std::abort();
  }
  return 0;
}
