// A throw-away PostgreSQL cluster for the server tests (scripts/pg-test-cluster.sh: initdb in a
// temporary folder, a free loopback port, the socket in that folder, run as `nobody` under
// root). ctest starts one for the whole run; a test program run by hand starts its own and
// removes it when it ends.
//
//   PgCluster* pg = PgCluster::shared();        // nullptr when it could not start
//   std::string url = pg->freshDatabase();      // an empty database of its own
//
// Tests choose the store with DRAVONA_TEST_STORE=postgres (see storeUnderTest). When the
// cluster cannot start, the PostgreSQL cases fail under CI=true and are skipped elsewhere.
#pragma once

#include <memory>
#include <string>

namespace dravona::server::testing {

enum class StoreKind { Sqlite, Postgres };

// The store the server tests run against in this process.
StoreKind storeUnderTest();

class PgCluster {
 public:
  // The cluster of this test program, started on first use; nullptr when it cannot start
  // (startError() says why).
  static PgCluster* shared();
  static const std::string& startError();

  ~PgCluster();
  // Creates a new, empty database and returns its URL.
  std::string freshDatabase();
  // Drops a database freshDatabase made, closing what is still connected to it.
  void dropDatabase(const std::string& url);

 private:
  PgCluster() = default;
  void start();
  std::string dir_;   // set when this program started the cluster (and stops it)
  std::string base_;  // postgres://…/ to which a database name is appended
};

// For a test that needs PostgreSQL: the cluster, or a failure (CI) / skip (elsewhere) with
// the reason. Use as: PG_CLUSTER_OR_SKIP(pg);
#define PG_CLUSTER_OR_SKIP(var)                                                        \
  PgCluster* var = PgCluster::shared();                                                \
  if (!var) {                                                                          \
    if (::dravona::server::testing::pgRequired()) {                                    \
      GTEST_FAIL() << "PostgreSQL cluster did not start: " << PgCluster::startError(); \
    }                                                                                  \
    GTEST_SKIP() << "PostgreSQL cluster did not start: " << PgCluster::startError();   \
  }

// Whether PostgreSQL cases must run (CI=true): then a cluster that cannot start fails them.
bool pgRequired();

}  // namespace dravona::server::testing
