// The shop server under many tills at once, on SQLite and on PostgreSQL: 50 devices across 10
// shops push sales and pull at the same time for a fixed stretch; afterwards every device
// pulls until drained and must hold each of its shop's sales exactly once. Reports accepted
// events per second and the p99 latency of pushes and pulls.
//
//   build/bench/server_load_bench                       # both stores
//   build/bench/server_load_bench --benchmark_filter=/0  # SQLite only
//
// The PostgreSQL case starts a throw-away cluster with scripts/pg-test-cluster.sh.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "server/shop_server.h"

using nlohmann::json;
using namespace dravona;
using namespace dravona::server;

namespace {

// 10 shops with 5 devices each give 50 worker threads, and each push carries 5 sales, over an
// 8-second run.
constexpr int SHOPS = 10;
constexpr int DEVICES_PER_SHOP = 5;
constexpr int SALES_PER_PUSH = 5;
constexpr auto RUN_FOR = std::chrono::seconds(8);

// DRAVONA_SOURCE_DIR is joined to the path literal at compile time.
const std::string SCRIPT = DRAVONA_SOURCE_DIR "/scripts/pg-test-cluster.sh";

// One till's state. During the run only its own thread touches it, and it is read after the join.
// seen is a multiset so that a sale delivered twice counts twice.
struct Device {
  int shop = 0;
  std::string token;
  std::string id;
  json cursors = json::object();
  std::multiset<std::string> seen;  // sale ids received by pulls
  std::vector<std::string> pushed;
};

class Client {
 public:
  // Each Client holds one keep-alive connection; every worker thread builds its own, so no
  // connection is shared between threads.
  explicit Client(int port) : cli_("127.0.0.1", port) {
    cli_.set_keep_alive(true);
    cli_.set_read_timeout(60, 0);
  }
  json call(const std::string& method, const std::string& path, const Device* d,
            const json& body = nullptr) {
    // Accept-Encoding identity asks for uncompressed reply bodies.
    httplib::Headers h = {{"X-App-Version", "0.2.32"}, {"Accept-Encoding", "identity"}};
    if (d) {
      h.emplace("Authorization", "Bearer " + d->token);
      h.emplace("X-Device-Id", d->id);
    }
    // Any method other than "GET" is sent as a POST of the dumped body; the default body dumps as
    // "null".
    auto r =
        method == "GET" ? cli_.Get(path, h) : cli_.Post(path, h, body.dump(), "application/json");
    // The error text carries the status and body, or "no reply" when the transport returned
    // nothing.
    if (!r || r->status != 200) {
      throw std::runtime_error(method + " " + path + " failed: " +
                               (r ? std::to_string(r->status) + " " + r->body : "no reply"));
    }
    return json::parse(r->body);
  }

 private:
  httplib::Client cli_;
};

std::string encode(const std::string& s) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// One pull page of the device's sales; whether more is waiting.
bool pullPage(Client& c, Device& d) {
  // Only the sales table is pulled, so seen ends up holding sale ids only.
  std::string q = "/sync/pull?tables=sales";
  if (!d.cursors.empty()) q += "&cursors=" + encode(d.cursors.dump());
  json r = c.call("GET", q, &d);
  for (auto& [t, page] : r["tables"].items()) {
    for (const auto& row : page["rows"]) d.seen.insert(row["id"].get<std::string>());
    d.cursors[t] = page["cursor"];
  }
  return r["hasMore"].get<bool>();
}

// n is the device's running sale counter across calls. It grows by 5 per push, so the nota numbers
// within one device never repeat.
json saleEvents(Device& d, int& n) {
  json events = json::array();
  for (int k = 0; k < SALES_PER_PUSH; ++k, ++n) {
    std::string id = newId();
    // Ids are recorded before the push is sent; shopSales below is built from them.
    d.pushed.push_back(id);
    json line = {
        {"id", newId()}, {"itemId", nullptr}, {"name", "Jasa"}, {"qty", 1}, {"price", 9000}};
    events.push_back(
        {{"id", id},
         {"kind", "sale.create"},
         {"sale",
          {{"id", id},
           {"nota", "B" + d.id.substr(d.id.size() - 6) + "-" + std::to_string(n)},
           {"orderDate", todayISO()},
           {"occurredAt", nowIso()},
           {"pickedUpDate", todayISO()},
           {"items", {line}},
           {"payments",
            {{{"id", newId()}, {"kind", "PAYMENT"}, {"method", "CASH"}, {"amount", 9000}}}}}}});
  }
  return events;
}

// Sorts a copy and takes index min(size-1, size*99/100). With 200 samples that is index 198; with
// 50 samples it is index 49, the largest.
double p99(std::vector<double> ms) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// A throw-away cluster for the PostgreSQL case; its base URL.
struct Cluster {
  std::string dir;
  std::string base;
  Cluster() {
    dir = bench::benchTempDir("loadpg").string();
    std::string cmd = SCRIPT + " start " + dir + " >/dev/null";
    // A non-zero exit status from the start script throws before any server is built. The base URL
    // is then read from the url file the script leaves in dir.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("PostgreSQL cluster did not start");
    std::ifstream(dir + "/url") >> base;
  }
  // Stops the cluster, discarding the script's exit status.
  ~Cluster() { (void)std::system((SCRIPT + " stop " + dir + " >/dev/null").c_str()); }
};

void BM_ManyTillsPushAndPull(benchmark::State& state) {
  const bool postgres = state.range(0) == 1;
  for (auto _ : state) {
    std::unique_ptr<Cluster> cluster;
    auto dir = bench::benchTempDir("loadbench");
    ServerOptions o;
    o.dataDir = dir.string();
    o.port = 0;
    // The low iteration count keeps the 50 registers and logins from dominating the setup.
    o.passwordIterations = 1000;
    if (postgres) {
      cluster = std::make_unique<Cluster>();
      // The store URL is the cluster's base URL with the database name postgres appended; 16
      // pooled connections serve all 50 threads.
      o.storeUrl = cluster->base + "postgres";
      o.storePoolSize = 16;
    }
    ShopServer server(o);
    int port = server.start();

    std::vector<Device> devices;
    {
      Client c(port);
      for (int s = 0; s < SHOPS; ++s) {
        std::string email = "pemilik" + std::to_string(s) + "@contoh.id";
        json r = c.call("POST", "/auth/register", nullptr,
                        {{"name", "Pemilik"},
                         {"email", email},
                         {"password", "rahasia-123"},
                         {"tokoName", "Toko " + std::to_string(s)},
                         {"phone", "0812"},
                         {"device", {{"name", "Kasir 1"}}}});
        // Register creates the shop together with its first device. The other four devices log in
        // to the same account, and each gets its own device id and token.
        devices.push_back({s, r["token"], r["device"]["deviceId"], json::object(), {}, {}});
        for (int k = 1; k < DEVICES_PER_SHOP; ++k) {
          json l = c.call("POST", "/auth/login", nullptr,
                          {{"email", email},
                           {"password", "rahasia-123"},
                           {"device", {{"name", "Kasir " + std::to_string(k + 1)}}}});
          devices.push_back({s, l["token"], l["device"]["deviceId"], json::object(), {}, {}});
        }
      }
    }

    // mu guards failure and the merged latency vectors; accepted and failed are atomics because
    // every thread updates them without the lock.
    std::mutex mu;
    std::vector<double> pushMs, pullMs;
    std::atomic<int64_t> accepted{0};
    std::atomic<bool> failed{false};
    std::string failure;
    // All threads share one deadline, so a request already in flight when it passes still runs to
    // completion.
    auto until = std::chrono::steady_clock::now() + RUN_FOR;
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (Device& d : devices) {
      // Each thread holds its Device by reference, so devices must not grow or reallocate once the
      // threads start.
      threads.emplace_back([&, port] {
        Client c(port);
        std::vector<double> myPush, myPull;
        int n = 0;
        try {
          while (std::chrono::steady_clock::now() < until) {
            auto a = std::chrono::steady_clock::now();
            json r = c.call("POST", "/sync/push", &d,
                            {{"deviceId", d.id}, {"pending", 0}, {"events", saleEvents(d, n)}});
            auto b = std::chrono::steady_clock::now();
            for (const auto& res : r["results"]) {
              if (res["status"] != "accepted") throw std::runtime_error("refused: " + res.dump());
              ++accepted;
            }
            // Each loop pulls at most one page, so a backlog can remain; the drain after the join
            // takes care of it. Pull latency runs from the end of the push to the end of that
            // page.
            pullPage(c, d);
            auto e = std::chrono::steady_clock::now();
            myPush.push_back(std::chrono::duration<double, std::milli>(b - a).count());
            myPull.push_back(std::chrono::duration<double, std::milli>(e - b).count());
          }
        } catch (const std::exception& ex) {
          std::lock_guard lock(mu);
          failed = true;
          // Every failing thread overwrites failure, so the last one to take the lock is the
          // message reported.
          failure = ex.what();
        }
        // Latencies are merged even after a failure, under the same lock.
        std::lock_guard lock(mu);
        pushMs.insert(pushMs.end(), myPush.begin(), myPush.end());
        pullMs.insert(pullMs.end(), myPull.begin(), myPull.end());
      });
    }
    for (auto& t : threads) t.join();
    // The elapsed time runs until every thread has joined, so it includes requests that finished
    // after the deadline.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (failed) {
      state.SkipWithError(failure.c_str());
      break;
    }

    // Every device drains and must hold each sale of its shop exactly once.
    std::map<int, std::multiset<std::string>> shopSales;
    // Each shop's expected set is the union of the ids pushed by all of its devices.
    for (const Device& d : devices) shopSales[d.shop].insert(d.pushed.begin(), d.pushed.end());
    int converged = 0;
    {
      Client c(port);
      for (Device& d : devices) {
        // Keeps pulling from the cursors left by the run until hasMore is false.
        while (pullPage(c, d)) {
        }
        // Multiset equality needs the same ids with the same counts, so a sale that is missing or
        // repeated leaves the device unconverged.
        if (d.seen == shopSales[d.shop]) ++converged;
      }
    }
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (converged != static_cast<int>(devices.size())) {
      state.SkipWithError("a device did not converge on its shop's sales exactly once");
      break;
    }
    // For example, 20000 accepted events over 8.2 s gives about 2439 events per second.
    state.counters["events_per_s"] = static_cast<double>(accepted) / seconds;
    state.counters["push_p99_ms"] = p99(pushMs);
    state.counters["pull_p99_ms"] = p99(pullMs);
    state.counters["events"] = static_cast<double>(accepted);
    state.counters["devices_converged"] = converged;
  }
}
// Argument: 0 SQLite, 1 PostgreSQL.
BENCHMARK(BM_ManyTillsPushAndPull)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
