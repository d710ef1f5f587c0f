// The throw-away PostgreSQL cluster of the server tests (see pg_cluster.h).
#include "pg_cluster.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace dravona::server::testing {

namespace {

// Why the shared cluster did not start. A function-local static, built on first use.
std::string& errorText() {
  static std::string e;
  return e;
}

// Script that starts and stops a cluster; its path is fixed at build time from the source folder.
const char* SCRIPT = DRAVONA_SOURCE_DIR "/scripts/pg-test-cluster.sh";

// The first line of a file, or empty when the file is missing or empty.
std::string readFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

StoreKind storeUnderTest() {
  const char* s = std::getenv("DRAVONA_TEST_STORE");
  // PostgreSQL when asked for by name or when a cluster URL file is given; otherwise SQLite.
  bool pg = (s && std::string(s) == "postgres") || std::getenv("DRAVONA_TEST_PG_URL_FILE");
  return pg ? StoreKind::Postgres : StoreKind::Sqlite;
}

bool pgRequired() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" makes PostgreSQL cases mandatory.
  return ci && std::string(ci) == "true";
}

PgCluster* PgCluster::shared() {
  static std::unique_ptr<PgCluster> cluster;
  static std::once_flag once;
  // Runs once per program. A failed start leaves cluster null with its reason saved, and later
  // calls return null without trying again.
  std::call_once(once, [] {
    // new rather than make_unique, because the constructor is private.
    std::unique_ptr<PgCluster> c(new PgCluster());
    try {
      c->start();
      cluster = std::move(c);
    } catch (const std::exception& e) {
      errorText() = e.what();
    }
  });
  return cluster.get();
}

const std::string& PgCluster::startError() { return errorText(); }

// The test run's cluster when ctest started one (its URL file named by
// DRAVONA_TEST_PG_URL_FILE), else one of this program's own.
void PgCluster::start() {
  // A cluster started by ctest is only used: dir_ stays empty, so the destructor leaves it
  // running.
  if (const char* file = std::getenv("DRAVONA_TEST_PG_URL_FILE")) {
    base_ = readFirstLine(file);
    if (base_.empty()) throw std::runtime_error(std::string("no cluster URL in ") + file);
    return;
  }
  // Otherwise a new temporary folder holds the cluster. The script's output goes to a log beside
  // the folder, removed only on success so a failure can be read.
  char tmpl[] = "/tmp/dravona-pg-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  std::string cmd = std::string(SCRIPT) + " start " + dir_ + " >" + dir_ + ".log 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    throw std::runtime_error("the cluster script failed (see " + dir_ + ".log)");
  }
  std::remove((dir_ + ".log").c_str());
  // The script leaves the cluster's base URL as the first line of the url file.
  base_ = readFirstLine(dir_ + "/url");
}

PgCluster::~PgCluster() {
  // Stops only a cluster this program started.
  if (dir_.empty()) return;
  std::string cmd = std::string(SCRIPT) + " stop " + dir_ + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cluster %s not stopped\n", dir_.c_str());
}

std::string PgCluster::freshDatabase() {
  static std::atomic<int> counter{0};
  const std::string& base = base_;
  // Process id plus a per-process counter, so test programs sharing one cluster, and repeated
  // calls within one program, never pick the same name.
  std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  // base ends in '/', so appending "postgres" connects to that database to issue CREATE DATABASE.
  PGconn* c = PQconnectdb((base + "postgres").c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  if (!error.empty()) throw std::runtime_error("CREATE DATABASE failed: " + error);
  return base + name;
}

void PgCluster::dropDatabase(const std::string& url) {
  // Splits at the last '/', undoing freshDatabase's base + name.
  std::string name = url.substr(url.rfind('/') + 1);
  std::string base = url.substr(0, url.rfind('/') + 1);
  PGconn* c = PQconnectdb((base + "postgres").c_str());
  if (PQstatus(c) == CONNECTION_OK) {
    // FORCE ends sessions still connected; the result is cleared without being checked.
    PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str()));
  }
  PQfinish(c);
}

namespace {

// When the whole program runs on PostgreSQL, its cluster starts before the first test; if it
// cannot, every test fails under CI and is skipped elsewhere, with the reason.
class PgEnvironment final : public ::testing::Environment {
 public:
  // GTEST_FAIL returns from SetUp, so the skip after it is reached only when CI is not "true".
  void SetUp() override {
    if (PgCluster::shared()) return;
    if (pgRequired()) {
      GTEST_FAIL() << "PostgreSQL cluster did not start: " << PgCluster::startError();
    }
    GTEST_SKIP() << "PostgreSQL cluster did not start: " << PgCluster::startError();
  }
};

// Registered during static initialisation and only for PostgreSQL runs, so SQLite runs never start
// a cluster.
[[maybe_unused]] ::testing::Environment* const pgEnvironment =
    storeUnderTest() == StoreKind::Postgres ? ::testing::AddGlobalTestEnvironment(new PgEnvironment)
                                            : nullptr;

}  // namespace

}  // namespace dravona::server::testing
