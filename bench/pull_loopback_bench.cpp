// The first pull of a busy shop over loopback, end to end: the real dravona-server process
// serves its demo shop (--demo) seeded with DRAVONA_BENCH_ROWS extra rows (default 1 000 000: sales
// with their lines and payments, items, stock movements), and a client process (this program,
// forked) signs a fresh till in and runs the sync cycle until its replica holds everything.
// Reported beside the same rows inserted into a plain SQLite table and the same bytes sent over a
// plain loopback socket, so the ratios come from one run on one machine:
//   pull_s, pull_peak_MB   the client's wall time for the first sync and its peak memory
//   insert_s               the plain insert of the same rows (key, text) in one transaction
//   transfer_s             the same number of bytes through a loopback TCP socket
//   apply_vs_insert        insert_s / pull_s (the whole pull against the insert alone)
// Run: DRAVONA_BENCH_ROWS=100000 ./build/bench/pull_loopback_bench
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "core/api/client.h"
#include "core/api/http.h"
#include "core/api/token.h"
#include "core/domain/dates.h"
#include "core/prefs/meta_store.h"
#include "core/replica/replica_db.h"
#include "core/replica/sqlite_statement.h"
#include "core/sync/sync_cycle.h"
#include "server/demo_seed.h"
#include "server/sqlite_store.h"
#include "tests/sync/server_child.h"

namespace dravona {
namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

int64_t benchRows() {
  const char* v = std::getenv("DRAVONA_BENCH_ROWS");
  return v ? std::atoll(v) : 1'000'000;
}

using bench::peakRssKb;

std::shared_ptr<ApiClient> client(const std::string& base, std::shared_ptr<TokenStore> tokens) {
  return std::make_shared<ApiClient>(ApiConfig{base, "desktop-linux", DRAVONA_CLIENT_VERSION},
                                     std::make_shared<CurlTransport>(), std::move(tokens));
}

using testing::ServerChild;

const char* const EMAIL = server::DEMO_OWNER_EMAIL;
const char* const PASSWORD = "rahasia-bench-123";

// --- the client process ---

struct PullFigures {
  double seconds = 0;
  int64_t written = 0;
  int64_t peakKb = 0;
};

// Runs in the forked child: sign in as a new till, sync until drained, report.
PullFigures pullAsNewTill(const std::string& base, const std::filesystem::path& file) {
  auto tokens = std::make_shared<MemoryTokenStore>();
  auto api = client(base, tokens);
  ApiResult r = api->result(
      "/auth/login",
      {.method = "POST",
       .body = json{{"email", EMAIL}, {"password", PASSWORD}, {"device", {{"name", "Kasir baru"}}}},
       .token = ""});
  if (!r.ok) throw std::runtime_error("login failed");
  tokens->set(r.data["token"]);
  const std::string shop = r.data["tenantId"];
  const json device = r.data["device"];
  auto db = ReplicaDB::open(file, "dravona-replica-" + shop);
  setTenantPin(*db, shop);
  setDeviceCredential(*db, {device["deviceId"], device["secret"], device["slot"], device["name"]});
  SystemClock clock;
  CycleEnv env{*api, clock};
  AttemptRequest request;
  request.tenantId = shop;
  PullFigures out;
  const auto t0 = SteadyClock::now();
  for (int attempt = 0; attempt < 20; ++attempt) {
    AttemptReply reply = runSyncAttempt(env, *db, request);
    if (reply.status != AttemptReply::Status::Ok) throw std::runtime_error("sync failed");
    out.written += reply.written;
    if (reply.drained) break;
  }
  out.seconds = secondsSince(t0);
  out.peakKb = peakRssKb();
  return out;
}

PullFigures pullInChild(const std::string& base, const std::filesystem::path& file) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    PullFigures f;
    try {
      f = pullAsNewTill(base, file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pull failed: %s\n", e.what());
      f.written = -1;
    }
    ssize_t n = ::write(fds[1], &f, sizeof f);
    ::_exit(n == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  ::close(fds[1]);
  PullFigures f;
  ssize_t n = ::read(fds[0], &f, sizeof f);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (n != static_cast<ssize_t>(sizeof f) || f.written < 0) throw std::runtime_error("pull");
  return f;
}

// --- the baselines ---

struct Baseline {
  double insertSeconds = 0;
  int64_t bytes = 0;
};

// The shop's stored rows inserted, key and text, into one plain table per pulled table of a new
// file, in one transaction; rows are read from the server's file in chunks outside the timing.
Baseline plainInsert(const std::filesystem::path& serverDir, const std::string& shop,
                     const std::filesystem::path& file) {
  SqliteConnection src = SqliteConnection::open((serverDir / "dravona-server.db").string());
  SqliteConnection dst = SqliteConnection::open(file.string());
  Baseline out;
  std::vector<std::string> tables;
  {
    SqliteStatement st(src, "SELECT DISTINCT tbl FROM rows WHERE tenantId = ?1");
    st.bind(1, shop);
    while (st.step()) tables.push_back(st.text(0));
  }
  for (const std::string& t : tables) {
    dst.exec("CREATE TABLE " + quoteIdent(t) + "(id TEXT PRIMARY KEY NOT NULL, doc TEXT NOT NULL)");
  }
  SteadyClock::duration spent{};
  dst.exec("BEGIN");
  SqliteStatement read(src, "SELECT tbl, id, data FROM rows WHERE tenantId = ?1 ORDER BY tbl, rev");
  read.bind(1, shop);
  struct Row {
    std::string table, id, doc;
  };
  std::vector<Row> chunk;
  bool more = true;
  while (more) {
    chunk.clear();
    while (chunk.size() < 50'000 && (more = read.step())) {
      chunk.push_back({read.text(0), read.text(1), read.text(2)});
    }
    const auto t0 = SteadyClock::now();
    for (const Row& r : chunk) {
      SqliteStatement ins(
          dst, "INSERT OR REPLACE INTO " + quoteIdent(r.table) + "(id, doc) VALUES (?1, ?2)");
      ins.bind(1, r.id).bind(2, r.doc).run();
      out.bytes += static_cast<int64_t>(r.doc.size());
    }
    spent += SteadyClock::now() - t0;
  }
  const auto t0 = SteadyClock::now();
  dst.exec("COMMIT");
  spent += SteadyClock::now() - t0;
  out.insertSeconds = std::chrono::duration<double>(spent).count();
  return out;
}

// `bytes` through a loopback TCP connection, 64 KiB at a time.
double loopbackTransfer(int64_t bytes) {
  sockaddr_in a;
  int listener = bench::boundLoopbackSocket(a);
  ::listen(listener, 1);
  const auto t0 = SteadyClock::now();
  std::thread sender([&] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::vector<char> buf(64 * 1024, 'x');
    for (int64_t left = bytes; left > 0;) {
      ssize_t n = ::send(fd, buf.data(), std::min<int64_t>(left, buf.size()), 0);
      if (n <= 0) break;
      left -= n;
    }
    ::close(fd);
  });
  int conn = ::accept(listener, nullptr, nullptr);
  std::vector<char> buf(64 * 1024);
  while (::recv(conn, buf.data(), buf.size(), 0) > 0) {
  }
  sender.join();
  const double s = secondsSince(t0);
  ::close(conn);
  ::close(listener);
  return s;
}

void BM_FirstPullOverLoopback(benchmark::State& state) {
  const int64_t rows = benchRows();
  const auto dir = bench::benchTempDir("pullbench");
  ServerChild server(dir / "server", {"--demo"});
  const std::string shop = bench::startSeededDemoShop(server, PASSWORD, rows);
  PullFigures pull;
  Baseline base;
  double transfer = 0;
  int run = 0;
  for (auto _ : state) {
    pull = pullInChild(server.base(), dir / ("till-" + std::to_string(run++) + ".sqlite"));
    state.SetIterationTime(pull.seconds);
  }
  server.stop();
  base = plainInsert(server.dir(), shop, dir / "plain.sqlite");
  transfer = loopbackTransfer(base.bytes);
  state.counters["rows"] = static_cast<double>(pull.written);
  state.counters["pull_s"] = pull.seconds;
  state.counters["pull_peak_MB"] = static_cast<double>(pull.peakKb) / 1024.0;
  state.counters["insert_s"] = base.insertSeconds;
  state.counters["transfer_s"] = transfer;
  state.counters["bytes_MB"] = static_cast<double>(base.bytes) / (1024.0 * 1024.0);
  state.counters["apply_vs_insert"] = base.insertSeconds / pull.seconds;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_FirstPullOverLoopback)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace dravona
