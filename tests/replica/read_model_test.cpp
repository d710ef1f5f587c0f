// Read models: what they return, and which writes wake which subscriptions.
#include <deque>

#include "core/replica/read_models.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using namespace dravona::testing;

namespace {

// A hub whose posted work runs when the test says so, collecting what it pushes.
class Hub : public TempDataDir {
 protected:
  // The hub gets a poster and a pusher. Posted work waits in queue until settle runs it, so each
  // step below sees only what one change caused, and every pushed update lands in pushed.
  void SetUp() override {
    TempDataDir::SetUp();
    replicas = std::make_unique<ReplicaRegistry>(dataDir);
    hub = std::make_unique<ReadModelHub>(
        *replicas, [this](std::function<void()> f) { queue.push_back(std::move(f)); },
        [this](const json& u) { pushed.push_back(u); });
  }
  // The hub was built on *replicas, so it is destroyed first, then the registry, and only then is
  // the directory removed.
  void TearDown() override {
    hub.reset();
    replicas.reset();
    TempDataDir::TearDown();
  }
  // Runs the posted tasks; returns what was pushed, by model name.
  std::map<std::string, json> settle() {
    // Tasks posted while the queue is draining also run, because the loop checks the queue again
    // after each task.
    while (!queue.empty()) {
      auto f = std::move(queue.front());
      queue.pop_front();
      f();
    }
    std::map<std::string, json> out;
    // Results are keyed by model name, so several pushes for one model keep only the last. The
    // size of a result counts models woken, not pushes.
    for (const json& u : pushed) out[u["model"]] = u;
    pushed.clear();
    return out;
  }
  std::unique_ptr<ReplicaRegistry> replicas;
  std::unique_ptr<ReadModelHub> hub;
  std::deque<std::function<void()>> queue;
  std::vector<json> pushed;
};

// Collects one string field from each row in row order, so comparisons check the order too.
std::vector<std::string> field(const json& rows, const char* name) {
  std::vector<std::string> out;
  for (const json& r : rows) out.push_back(r[name].get<std::string>());
  return out;
}

}  // namespace

TEST_F(Hub, AWriteWakesOnlyItsReaders) {
  hub->subscribe("loadCategories", {});
  hub->subscribe("loadBrands", {});
  hub->subscribe("loadOpenBills", {});
  // Subscribing posts a first run of each model; with no replica open, each reports "loading".
  auto first = settle();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first["loadCategories"]["status"], "loading");  // no replica open yet

  // Opening a replica re-runs every subscription, and each now reports "ready" with an empty list.
  auto db = replicas->openReplica(SHOP_A);
  auto opened = settle();
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened["loadCategories"]["status"], "ready");
  EXPECT_EQ(opened["loadCategories"]["value"], json::array());

  // An item row wakes loadBrands alone, the model whose rows carry item counts.
  db->put("items", row("i1", {{"brandId", "b1"}}));
  auto afterItem = settle();
  EXPECT_EQ(afterItem.size(), 1u);
  EXPECT_TRUE(afterItem.count("loadBrands"));

  db->put("categories", row("c1", {{"name", "Minuman"}}));
  auto afterCategory = settle();
  EXPECT_EQ(afterCategory.size(), 2u);  // categories and brands (which shows category names)
  EXPECT_FALSE(afterCategory.count("loadOpenBills"));

  // runs() counts model executions. A rolled-back transaction announces nothing, so neither the
  // pushes nor the run count change.
  int64_t runs = hub->runs();
  EXPECT_THROW(db->write([&] {
    db->put("openBills", row("b1"));
    throw std::runtime_error("batal");
  }),
               std::runtime_error);
  EXPECT_TRUE(settle().empty());  // a rollback wakes nobody
  EXPECT_EQ(hub->runs(), runs);

  // Two rows in one transaction cost one re-run. Open bills come newest updatedAt first: b2 at
  // 11:00 before b1 at 10:00.
  db->write([&] {  // many writes in one transaction: one re-run
    db->put("openBills", row("b1", {{"updatedAt", "2026-08-24T10:00:00.000Z"}}));
    db->put("openBills", row("b2", {{"updatedAt", "2026-08-24T11:00:00.000Z"}}));
  });
  auto bills = settle();
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(field(bills["loadOpenBills"]["value"], "id"), (std::vector<std::string>{"b2", "b1"}));
  EXPECT_EQ(hub->runs(), runs + 1);
}

TEST_F(Hub, ClosingAndSwitchingRerunsEverything) {
  auto a = replicas->openReplica(SHOP_A);
  a->put("users", row("u1", {{"name", "Ani"}}));
  // The returned id is what unsubscribe takes later.
  int64_t id = hub->subscribe("loadUsers", {});
  EXPECT_EQ(settle()["loadUsers"]["value"].size(), 1u);
  // Switching to shop B re-runs the model on B's replica, which has no users.
  replicas->switchTenant(SHOP_B);
  EXPECT_EQ(settle()["loadUsers"]["value"], json::array());
  a.reset();
  replicas->closeReplica();
  // With no replica open, the model is back to "loading".
  EXPECT_EQ(settle()["loadUsers"]["status"], "loading");
  hub->unsubscribe(id);
  replicas->openReplica(SHOP_A);
  // Once the model is unsubscribed, reopening pushes nothing. An unknown model name is refused at
  // subscribe with ReplicaError.
  EXPECT_TRUE(settle().empty());
  EXPECT_THROW(hub->subscribe("loadNothing", {}), ReplicaError);
}

TEST_F(Hub, AFailingModelReportsItsError) {
  auto db = replicas->openReplica(SHOP_A);
  // The model's failure reaches the subscriber as status "error" with a generic message, instead
  // of escaping from settle.
  hub->subscribe("loadItemMovements", {});  // itemId missing
  auto r = settle()["loadItemMovements"];
  EXPECT_EQ(r["status"], "error");
  EXPECT_EQ(r["error"]["message"], "Data tidak dapat dibaca dari perangkat ini.");
}

// What the replica's read models return.
class Models : public Hub {
 protected:
  // Runs a model directly on the open replica through findReadModel, bypassing the hub and its
  // queue.
  json run(const std::string& model, const json& args = json::object()) {
    return findReadModel(model)->run(*db, args);
  }
  void SetUp() override {
    Hub::SetUp();
    db = replicas->openReplica(SHOP_A);
  }
  void TearDown() override {
    db.reset();
    Hub::TearDown();
  }
  std::shared_ptr<ReplicaDB> db;
};

// Deleted rows are left out and names sort without regard to case, so "snack" comes after "Bumbu"
// and "aqua" before "Zebra". The categoryName of "aqua" is looked up from categoryId c2, and its
// itemCount counts i1 and i2 but not the deleted i3.
TEST_F(Models, ListsSkipDeletedRowsAndSortByName) {
  db->putMany("categories", {row("c1", {{"name", "snack"}}), row("c2", {{"name", "Air"}}),
                             row("c3", {{"name", "Beras"}, {"deletedAt", "2026-01-01T00:00:00Z"}}),
                             row("c4", {{"name", "Bumbu"}})});
  db->putMany("brands", {row("b1", {{"name", "Zebra"}, {"categoryId", "c2"}}),
                         row("b2", {{"name", "aqua"}, {"categoryId", "c2"}}),
                         row("b3", {{"name", "Gone"}, {"deletedAt", "2026-01-01T00:00:00Z"}})});
  db->putMany("items", {row("i1", {{"brandId", "b2"}}), row("i2", {{"brandId", "b2"}}),
                        row("i3", {{"brandId", "b2"}, {"deletedAt", "2026-01-01T00:00:00Z"}})});
  EXPECT_EQ(field(run("loadCategories"), "name"),
            (std::vector<std::string>{"Air", "Bumbu", "snack"}));
  json brands = run("loadBrands");
  ASSERT_EQ(brands.size(), 2u);
  EXPECT_EQ(brands[0]["name"], "aqua");
  EXPECT_EQ(brands[0]["categoryName"], "Air");
  EXPECT_EQ(brands[0]["itemCount"], 2);
  EXPECT_EQ(brands[1]["itemCount"], 0);
}

TEST_F(Models, OrderedListsAndSingleValues) {
  db->putMany("cashCategories",
              {row("k1", {{"direction", "MASUK"}, {"jenis", "MODAL"}, {"name", "Setoran"}}),
               row("k2", {{"direction", "KELUAR"}, {"jenis", "PINJAMAN"}, {"name", "Cicilan"}}),
               row("k3", {{"direction", "KELUAR"}, {"jenis", "BEBAN"}, {"name", "listrik"}}),
               row("k4", {{"direction", "KELUAR"}, {"jenis", "BEBAN"}, {"name", "Air"}})});
  // The expected order puts the three KELUAR rows first, the two BEBAN rows before PINJAMAN, and
  // "Air" before "listrik".
  EXPECT_EQ(field(run("loadCashCategories"), "id"),
            (std::vector<std::string>{"k4", "k3", "k2", "k1"}));
  db->putMany("cashCounts",
              {row("n1", {{"number", 1}, {"countedCash", 50000}, {"expected", 52000}}),
               row("n2", {{"number", 2}, {"countedCash", 10000}, {"expected", 10000}})});
  // The highest number comes first. difference is countedCash minus expected, so n1 gives 50000 −
  // 52000 = −2000.
  json counts = run("loadCashCounts");
  EXPECT_EQ(counts[0]["number"], 2);
  EXPECT_EQ(counts[1]["difference"], -2000);
  db->putMany("doviBriefings",
              {row("d1", {{"day", "2026-08-23"}}), row("d2", {{"day", "2026-08-24"}})});
  // The briefing model returns a single row, the one with the latest day; a purchase looked up by
  // an unknown id gives null.
  EXPECT_EQ(run("loadDoviBriefing")["id"], "d2");
  EXPECT_TRUE(run("loadPurchase", {{"id", "none"}}).is_null());
  db->putMany("paymentAccounts",
              {row("a1", {{"name", "BCA"}, {"deletedAt", "2026-01-01T00:00:00Z"}})});
  // The name map keeps deleted accounts, while the account list drops them.
  EXPECT_EQ(run("loadPaymentAccountNames"), (json{{"a1", "BCA"}}));  // deleted ones included
  EXPECT_EQ(run("loadPaymentAccounts"), json::array());
  db->putMany("stockMovements",
              {row("m1", {{"itemId", "A"}, {"occurredAt", "2026-08-02T00:00:00.000Z"}}),
               row("m2", {{"itemId", "B"}, {"occurredAt", "2026-08-01T00:00:00.000Z"}}),
               row("m3", {{"itemId", "A"}, {"occurredAt", "2026-08-01T00:00:00.000Z"}})});
  // Only item A's movements are returned, oldest first: m3 (08-01) before m1 (08-02).
  EXPECT_EQ(field(run("loadItemMovements", {{"itemId", "A"}}), "id"),
            (std::vector<std::string>{"m3", "m1"}));
}
