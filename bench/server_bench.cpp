// The shop server under a till's load: 10 000 sales pushed in chunks of 50 (each handed over,
// so each writes its stock movements), then pulled back by a new device from a cold start.
// Reports events per second for the push and rows per second for the pull.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "server/shop_server.h"

using nlohmann::json;
using namespace dravona;
using namespace dravona::server;

namespace {
constexpr int SALES = 10000;
constexpr int CHUNK = 50;

struct Bench {
  std::string dir;
  std::unique_ptr<ShopServer> server;
  int port = 0;
  std::unique_ptr<httplib::Client> cli;

  Bench() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable char
    // array rather than a string literal.
    char tmpl[] = "/tmp/dravona-server-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    ServerOptions o;
    o.dataDir = dir;
    // Port 0 lets start() choose the port; the value start() returns is what the client below
    // connects to.
    o.port = 0;
    // Demo mode with this password is what login() depends on: it signs in as the demo owner with
    // the same password.
    o.demo = true;
    o.demoPassword = "sandi-bench";
    server = std::make_unique<ShopServer>(o);
    port = server->start();
    cli = std::make_unique<httplib::Client>("127.0.0.1", port);
    // Lets a single slow push or pull reply take up to 120 seconds before Post or Get comes back
    // empty.
    cli->set_read_timeout(120, 0);
  }
  // Stops the server before deleting its data directory; the error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~Bench() {
    server->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  json post(const std::string& path, const std::string& token, const json& body,
            const std::string& device = "") {
    httplib::Headers h = {{"X-App-Version", "0.2.32"}};
    // An empty token or device leaves that header out, which login() needs because it runs before
    // any token exists.
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    if (!device.empty()) h.emplace("X-Device-Id", device);
    auto r = cli->Post(path, h, body.dump(), "application/json");
    // A missing reply or any non-200 status throws and ends the run, so no rate is reported from a
    // partial push or pull.
    if (!r || r->status != 200) throw std::runtime_error("POST " + path + " failed");
    return json::parse(r->body);
  }
  json get(const std::string& path, const std::string& token, const std::string& device) {
    httplib::Headers h = {
        {"X-App-Version", "0.2.32"}, {"Authorization", "Bearer " + token}, {"X-Device-Id", device}};
    auto r = cli->Get(path, h);
    if (!r || r->status != 200) throw std::runtime_error("GET " + path + " failed");
    return json::parse(r->body);
  }
  json login(const std::string& name) {
    return post("/auth/login", "",
                {{"email", "pemilik@demo.dravona.id"},
                 {"password", "sandi-bench"},
                 {"device", {{"name", name}}}});
  }
};

// Percent-encodes every byte except ASCII letters and digits, taking the high and low nibble as
// hex digits: '{' is 0x7B, so it becomes "%7B".
std::string encode(const std::string& s) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // The loop variable is unsigned char so bytes above 127 reach isalnum as valid non-negative
    // values.
    if (std::isalnum(c))
      out += static_cast<char>(c);
    else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// Pulls until drained; returns the number of rows received.
int64_t pullAll(Bench& b, const std::string& token, const std::string& device) {
  json cursors = json::object();
  int64_t rows = 0;
  while (true) {
    // The first request sends no cursors; each later one sends the latest cursor of every table
    // seen so far, JSON-dumped and encoded into the query.
    std::string q = cursors.empty() ? "" : "?cursors=" + encode(cursors.dump());
    json r = b.get("/sync/pull" + q, token, device);
    for (auto& [t, page] : r["tables"].items()) {
      rows += static_cast<int64_t>(page["rows"].size());
      // Cursors build up across pages, so a table that is missing from a later page keeps the
      // cursor it had before.
      cursors[t] = page["cursor"];
    }
    // Stops once the server reports hasMore false; rows counts the rows of every table on every
    // page.
    if (!r["hasMore"].get<bool>()) return rows;
  }
}

void BM_PushThenColdPull(benchmark::State& state) {
  for (auto _ : state) {
    Bench b;
    json till = b.login("Kasir Bench");
    // The login reply carries the token and the device id the server assigned; both are sent on
    // every later request.
    std::string token = till["token"], device = till["device"]["deviceId"];
    json units = json::array();
    {
      httplib::Headers h = {{"Authorization", "Bearer " + token}, {"X-Device-Id", device}};
      json shop = b.get("/sync/pull?tables=itemUnits,items", token, device);
      std::map<std::string, std::string> kind;
      for (const auto& i : shop["tables"]["items"]["rows"]) kind[i["id"]] = i["kind"];
      for (const auto& u : shop["tables"]["itemUnits"]["rows"]) {
        // Units of items whose kind is BAHAN are dropped. A unit whose item is not on this first
        // page looks up an empty kind and is kept.
        if (kind[u["itemId"]] != "BAHAN") units.push_back(u);
      }
    }
    std::string today = todayISO();

    // Push and pull are timed by hand with steady_clock, so the login and the catalogue read above
    // are left out; the results go into counters.
    auto t0 = std::chrono::steady_clock::now();
    for (int chunk = 0; chunk < SALES / CHUNK; ++chunk) {
      json events = json::array();
      for (int k = 0; k < CHUNK; ++k) {
        int n = chunk * CHUNK + k;
        std::string id = newId();
        json items = json::array();
        // Each sale gets 1 to 3 lines: n=0 gives 1, n=1 gives 2, n=2 gives 3, and then the cycle
        // repeats.
        for (int l = 0; l < 1 + n % 3; ++l) {
          // Line l takes unit (n + 7l) modulo the unit count. For example, n=5 and l=2 pick unit
          // 19 when there are at least 20 units.
          const json& u = units[(n + l * 7) % units.size()];
          items.push_back({{"id", newId()},
                           {"itemId", u["itemId"]},
                           {"unitId", u["id"]},
                           {"qty", 1},
                           {"price", u["sellPrice"]},
                           {"discount", 0}});
        }
        // The event id and the sale id are the same value.
        events.push_back({{"id", id},
                          {"kind", "sale.create"},
                          {"sale",
                           {{"id", id},
                            {"nota", "DEMO-9-" + std::to_string(n)},
                            {"orderDate", today},
                            {"occurredAt", nowIso()},
                            {"pickedUpDate", today},
                            {"items", items},
                            {"payments",
                             {{{"id", newId()},
                               {"kind", "PAYMENT"},
                               {"method", "CASH"},
                               {"amount", 50000}}}}}}});
      }
      json r = b.post(
          "/sync/push", token,
          {{"deviceId", device}, {"pending", SALES - (chunk + 1) * CHUNK}, {"events", events}},
          device);
      // Any event that is not accepted throws, so the rates only come from runs in which all 10000
      // sales were taken.
      for (const auto& res : r["results"]) {
        if (res["status"] != "accepted") throw std::runtime_error("rejected: " + res.dump());
      }
    }
    auto t1 = std::chrono::steady_clock::now();
    // The second login registers a new device, whose empty cursors make the pull start from
    // nothing.
    json fresh = b.login("Tablet Baru");
    int64_t rows = pullAll(b, fresh["token"], fresh["device"]["deviceId"]);
    auto t2 = std::chrono::steady_clock::now();

    double pushS = std::chrono::duration<double>(t1 - t0).count();
    double pullS = std::chrono::duration<double>(t2 - t1).count();
    // events_per_s is 10000 divided by the push seconds; a 4-second push gives 2500.
    state.counters["events_per_s"] = SALES / pushS;
    state.counters["pull_rows"] = static_cast<double>(rows);
    state.counters["rows_per_s"] = static_cast<double>(rows) / pullS;
    state.counters["push_s"] = pushS;
    state.counters["pull_s"] = pullS;
  }
}
// One iteration only, because each one builds a fresh server and pushes 10000 sales. Real time is
// used because the work happens on the server's threads.
BENCHMARK(BM_PushThenColdPull)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Start-up of `--demo` on an empty directory: store, schema and the seeded shop.
void BM_DemoStartOnEmptyDir(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Bench b;
    // start_ms is recorded before b goes out of scope, so it covers construction and server start
    // but not shutdown or directory removal.
    state.counters["start_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
}
BENCHMARK(BM_DemoStartOnEmptyDir)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
