// A sale, its promo row, its outbox record and the nota counter are one durable transaction:
// a process killed in the middle of it leaves all of them or none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "core/domain/nota_format.h"
#include "core/prefs/meta_store.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using namespace dravona::testing;

namespace {

// What the till writes for one sale; `midway` runs after every row is written, before commit.
void writeSale(ReplicaDB& db, int i, const std::function<void()>& midway) {
  db.write(
      [&] {
        NotaNumber n = nextNotaNumber(db, "SR", std::nullopt, "2026-08-24");
        std::string id = "sale-" + std::to_string(i);
        db.put("sales",
               {{"id", id},
                {"nota", n.nota},
                {"orderDate", "2026-08-24"},
                {"items", json::array({{{"id", id + "-l1"}, {"qty", 1}, {"price", 5000}}})}});
        db.put("salePromos", {{"id", id + "-p"}, {"saleId", id}, {"amount", 500}});
        db.outboxAppend({{"recordId", id},
                         {"state", "pending"},
                         {"attempts", 0},
                         {"event", {{"kind", "sale.create"}}}});
        if (midway) midway();
      },
      Durability::Full);
}

class Crash : public TempDataDir {
 protected:
  void SetUp() override {
    TempDataDir::SetUp();
    ReplicaRegistry r(dataDir);
    setDeviceCredential(*r.openReplica(SHOP_A), {"dev-1", "secret", 2, "Kasir"});
  }

  // Forks a till that runs `body` on the shop's replica and reports through `fd`.
  pid_t startTill(int fd, const std::function<void(ReplicaDB&, int)>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
      try {
        ReplicaRegistry r(dataDir);
        body(*r.openReplica(SHOP_A), fd);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    return pid;
  }

  static void kill9(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  // Every sale has its promo row and its outbox record, the counter equals the number of
  // sales, and the notas run 1..n without a gap.
  void expectConsistent(ReplicaDB& db, int64_t atLeast) {
    auto sales = db.all("sales");
    EXPECT_GE(static_cast<int64_t>(sales.size()), atLeast);
    EXPECT_EQ(getNotaCounter(db), static_cast<int64_t>(sales.size()));
    EXPECT_EQ(db.count("salePromos"), static_cast<int64_t>(sales.size()));
    EXPECT_EQ(countOutstanding(db), static_cast<int64_t>(sales.size()));
    std::set<std::string> notas;
    for (const json& s : sales) {
      notas.insert(s["nota"].get<std::string>());
      EXPECT_EQ(db.outboxRecords(std::nullopt, s["id"].get<std::string>()).size(), 1u);
    }
    for (int64_t i = 1; i <= static_cast<int64_t>(sales.size()); ++i) {
      EXPECT_TRUE(notas.count(composeNota("SR", 2, i))) << i;
    }
  }
};

}  // namespace

TEST_F(Crash, KilledInsideTheTransactionLeavesNothing) {
  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  pid_t till = startTill(pipeFd[1], [](ReplicaDB& db, int fd) {
    writeSale(db, 1, nullptr);  // one sale that completes
    writeSale(db, 2, [fd] {
      char c = 'w';
      (void)!::write(fd, &c, 1);  // every row of sale 2 is written, not committed
      ::pause();
    });
  });
  char c = 0;
  ASSERT_EQ(::read(pipeFd[0], &c, 1), 1);
  kill9(till);
  ::close(pipeFd[0]);
  ::close(pipeFd[1]);

  ReplicaRegistry r(dataDir);
  auto db = r.openReplica(SHOP_A);
  EXPECT_TRUE(db->get("sales", "sale-1"));
  EXPECT_FALSE(db->get("sales", "sale-2"));
  EXPECT_FALSE(db->get("salePromos", "sale-2-p"));
  EXPECT_TRUE(db->outboxRecords(std::nullopt, "sale-2").empty());
  EXPECT_EQ(getNotaCounter(*db), 1);
  expectConsistent(*db, 1);
  // The till goes on numbering after the crash without a gap or a repeat.
  writeSale(*db, 2, nullptr);
  EXPECT_EQ((*db->get("sales", "sale-2"))["nota"], "SR-2-00002");
}

TEST_F(Crash, KilledAtRandomMomentsKeepsEverySaleWhole) {
  std::mt19937 rng(20260824);
  int64_t acknowledged = 0;
  for (int round = 0; round < 4; ++round) {
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const int64_t first = acknowledged + 1;
    pid_t till = startTill(pipeFd[1], [first](ReplicaDB& db, int fd) {
      for (int64_t i = first;; ++i) {
        writeSale(db, static_cast<int>(i), nullptr);
        char c = 'c';
        (void)!::write(fd, &c, 1);  // acknowledged only after the commit returned
      }
    });
    // Let a few sales through, then kill at a random moment of the next one.
    int want = 2 + static_cast<int>(rng() % 4);
    for (int k = 0; k < want; ++k) {
      char c = 0;
      ASSERT_EQ(::read(pipeFd[0], &c, 1), 1);
      ++acknowledged;
    }
    ::usleep(rng() % 8000);
    kill9(till);
    ::close(pipeFd[1]);
    char c;
    while (::read(pipeFd[0], &c, 1) == 1) ++acknowledged;
    ::close(pipeFd[0]);

    ReplicaRegistry r(dataDir);
    auto db = r.openReplica(SHOP_A);
    SCOPED_TRACE("round " + std::to_string(round));
    expectConsistent(*db, acknowledged);  // nothing acknowledged is lost, nothing is half
    acknowledged = db->count("sales");
  }
}
