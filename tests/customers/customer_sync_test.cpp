// The customer screen's commands in the whole program, signed up to a shop of the reference
// server: a new customer goes to the server with its own id, or through the outbox when the
// server cannot be reached (also when the reply was lost after the server stored it: the push
// then finds the customer there and takes it once); a refusal queues nothing; editing needs the
// server; bulk actions pull once and say when only some went through; activating sends only the
// flag, so another device's edit survives.
#include <gtest/gtest.h>

#include "core/domain/ids.h"
#include "core/outbox/outbox_store.h"
#include "core/platform/sync_log.h"
#include "core/replica/read_models.h"
#include "sync/program.h"
#include "sync/server_process.h"

namespace dravona {
namespace {

// Members are built in order: the log sink is silenced first and the old one kept, and the server
// exists before the program, which is given its base address and a folder of its own.
struct Shop {
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  testing::ServerProcess server;
  std::filesystem::path dir = testing::makeSyncTempDir();
  testing::Program program{dir / "till", server.base()};

  Shop() {
    // Signing up creates the shop and this till's device; the process id makes the e-mail differ
    // between test processes, and the first sync fills the replica.
    BridgeResult up =
        call("sign_up", {{"name", "Pemilik"},
                         {"email", "pelanggan" + std::to_string(::getpid()) + "@contoh.id"},
                         {"password", "rahasia-123"},
                         {"tokoName", "Toko Maju"},
                         {"phone", "0812"},
                         {"deviceName", "Kasir 1"}});
    EXPECT_TRUE(up.ok) << up.error.dump();
    sync();
  }
  ~Shop() {
    // The program stops before its folder is removed; the error_code form of remove_all reports
    // failure instead of throwing from the destructor, and the old log sink is restored.
    program.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    setSyncLogSink(quiet);
  }
  BridgeResult call(const std::string& command, const json& args = json::object()) {
    return program.call(command, args);
  }
  void sync() {
    BridgeResult r = call("sync_now");
    ASSERT_TRUE(r.ok) << r.error.dump();
  }
  ReplicaDB& db() { return *program.app->services.replicas->getOpenReplica(); }
  json model(const char* name, const json& args) { return findReadModel(name)->run(db(), args); }
  json list(const json& args = json::object()) { return model("loadCustomers", args)["rows"]; }
  // Saves a new customer and answers its id.
  std::string add(const std::string& name, const std::string& phone = "") {
    BridgeResult r = call("customer_save", {{"draft", {{"name", name}, {"phone", phone}}}});
    EXPECT_TRUE(r.ok) << r.error.dump();
    // Answers an empty id when the reply carries none.
    return r.value.value("id", "");
  }
  // Goes to the server directly, past the replica and the outbox, to act as another device.
  json serverCall(const std::string& path, const std::string& method, const json& body) {
    return program.app->services.api->call(path, {.method = method, .body = body});
  }
};

std::vector<std::string> namesOf(const json& rows) {
  std::vector<std::string> out;
  for (const json& r : rows) out.push_back(r["name"]);
  return out;
}

TEST(CustomerSync, ANewCustomerIsStoredOnTheServerWithItsOwnIdAndShowsItsSales) {
  Shop shop;
  // The name is trimmed when stored, the id is a UUID made on the till, and the outbox stays empty
  // because the server took the customer at once.
  BridgeResult saved =
      shop.call("customer_save", {{"draft", {{"name", " Bu Sari "}, {"phone", "0812-3456-7890"}}}});
  ASSERT_TRUE(saved.ok) << saved.error.dump();
  EXPECT_EQ(saved.value["toast"], "Pelanggan tersimpan");
  EXPECT_FALSE(saved.value["queued"].get<bool>());
  std::string id = saved.value["id"];
  EXPECT_TRUE(isUuid(id));
  EXPECT_TRUE(outboxQueue(shop.db()).empty());
  shop.sync();

  json sale = testing::serviceSale(20000);
  sale["customerId"] = id;
  sale["pickedUpDate"] = nullptr;
  // The only payment is 5000 on a 20000 sale, so 15000 stays outstanding and the sale is Pending.
  sale["payments"][0]["amount"] = 5000;
  ASSERT_TRUE(shop.call("outbox_enqueue_sale", {{"sale", sale}}).ok);

  json rows = shop.list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], id);
  EXPECT_EQ(rows[0]["name"], "Bu Sari");
  EXPECT_EQ(rows[0]["notas"], 1);
  EXPECT_EQ(rows[0]["outstandingText"], "Rp 15.000");
  EXPECT_TRUE(rows[0]["syncChip"].is_null()) << "the customer itself is on the server";

  json detail = shop.model("loadCustomer", {{"id", id}});
  ASSERT_EQ(detail["sales"].size(), 1u);
  EXPECT_EQ(detail["sales"][0]["status"], "Pending");
  EXPECT_EQ(detail["sales"][0]["remainingText"], "Rp 15.000");
  // An id no customer has gives null, not an error.
  EXPECT_TRUE(shop.model("loadCustomer", {{"id", newId()}}).is_null());
}

TEST(CustomerSync, AReplyLostAfterTheServerStoredTheCustomerIsPushedOnceWithTheSameId) {
  Shop shop;
  // The server stores the first customer request and drops its reply, so the till gets no answer
  // and queues the customer.
  shop.server.hook("drop-after-commit", {{"path", "/customers"}, {"count", 1}});
  BridgeResult saved = shop.call("customer_save", {{"draft", {{"name", "Pak Budi"}}}});
  ASSERT_TRUE(saved.ok) << saved.error.dump();
  EXPECT_EQ(saved.value["toast"],
            "Pelanggan tersimpan \xE2\x80\x94 menunggu koneksi untuk sinkron");
  std::string id = saved.value["id"];
  // Shown at once, under the id it keeps.
  json rows = shop.list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], id);

  // The push finds the customer already on the server under that id, marks the record synced and
  // leaves one row, not two.
  shop.sync();
  auto record = getOutboxRecord(shop.db(), id);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ((*record)["state"], "synced") << record->dump();
  EXPECT_EQ(namesOf(shop.list()), std::vector<std::string>{"Pak Budi"});
  EXPECT_TRUE(shop.list()[0]["syncChip"].is_null());
}

TEST(CustomerSync, OfflineACustomerIsQueuedAndAnEditIsRefused) {
  Shop shop;
  std::string known = shop.add("Bu Ani");
  shop.sync();
  // Stopping the server makes the till offline: a new customer is queued and shown unsynced, while
  // an edit of a known one is refused.
  shop.server.stop();

  BridgeResult saved = shop.call("customer_save", {{"draft", {{"name", "Mas Joko"}}}});
  ASSERT_TRUE(saved.ok) << saved.error.dump();
  EXPECT_TRUE(saved.value["queued"].get<bool>());
  json rows = shop.list();
  EXPECT_EQ(namesOf(rows), (std::vector<std::string>{"Bu Ani", "Mas Joko"}));
  EXPECT_TRUE(rows[0]["syncChip"].is_null());
  EXPECT_EQ(rows[1]["syncChip"]["label"], "Belum sinkron");

  BridgeResult edit =
      shop.call("customer_save", {{"id", known}, {"draft", {{"name", "Bu Ani Lestari"}}}});
  ASSERT_FALSE(edit.ok);
  EXPECT_EQ(edit.error["message"], "Perlu koneksi internet");
  // Lifetime figures still answer offline, flagged as not online.
  BridgeResult lifetime = shop.call("customer_lifetime", {{"id", known}});
  ASSERT_TRUE(lifetime.ok);
  EXPECT_FALSE(lifetime.value["online"].get<bool>());

  // Once the server is back, the sync pushes the queued customer and its chip goes away.
  shop.server.start();
  shop.sync();
  auto record = getOutboxRecord(shop.db(), saved.value["id"]);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ((*record)["state"], "synced");
  EXPECT_TRUE(shop.list()[1]["syncChip"].is_null());
}

TEST(CustomerSync, ARefusalByTheServerQueuesNothing) {
  Shop shop;
  // A category this shop does not have: the server refuses with its sentence.
  BridgeResult saved =
      shop.call("customer_save", {{"draft", {{"name", "Bu Sari"}, {"categoryId", newId()}}}});
  ASSERT_FALSE(saved.ok);
  EXPECT_EQ(saved.error["message"], "Kategori pelanggan tidak ditemukan.");
  EXPECT_TRUE(outboxQueue(shop.db()).empty());
  EXPECT_TRUE(shop.list().empty());

  // The form's own checks refuse before anything is sent.
  BridgeResult bad =
      shop.call("customer_save", {{"draft", {{"name", "X"}, {"identityNumber", "12345"}}}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.error["problems"]["identityNumber"],
            "No. identitas hanya boleh angka (6\xE2\x80\x93"
            "20 digit)");
}

TEST(CustomerSync, ABulkDeleteThatPartlyFailsSaysSoAndKeepsWhatFailed) {
  Shop shop;
  std::string a = shop.add("Ani"), b = shop.add("Budi"), c = shop.add("Citra");
  // Only the first delete request for b fails with 503, so a and c go; the reply reports the
  // partial failure, and after a sync only b is left.
  shop.server.hook("fail", {{"path", "/customers/" + b}, {"nth", 1}, {"status", 503}});
  BridgeResult r = shop.call("customer_delete", {{"ids", {a, b, c}}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["message"], "Sebagian pelanggan gagal dihapus");
  shop.sync();
  EXPECT_EQ(namesOf(shop.list()), std::vector<std::string>{"Budi"});

  r = shop.call("customer_delete", {{"ids", {b}}});
  ASSERT_TRUE(r.ok) << r.error.dump();
  EXPECT_EQ(r.value["toast"], "1 pelanggan dihapus");
}

TEST(CustomerSync, DeactivatingSendsOnlyTheFlagSoAnotherDevicesEditStays) {
  Shop shop;
  std::string a = shop.add("Ani", "0812"), b = shop.add("Budi");
  shop.sync();
  // Another device renames Ani; this one has not pulled it yet.
  shop.serverCall("/customers/" + a, "PATCH", {{"name", "Ani Rahma"}, {"phone", "0813"}});

  // Only the active flag is sent, so the name and phone changed on the server stay and show after
  // the pull.
  BridgeResult off = shop.call("customer_set_active", {{"ids", {a, b}}, {"active", false}});
  ASSERT_TRUE(off.ok) << off.error.dump();
  EXPECT_EQ(off.value["toast"], "2 pelanggan dinonaktifkan");
  EXPECT_EQ(off.value["hint"],
            "Buka \"Filter\" dan centang \"Tampilkan pelanggan non-aktif\" untuk melihatnya lagi");
  shop.sync();
  json shown = shop.model("loadCustomers", json::object());
  EXPECT_TRUE(shown["rows"].empty());
  // The default list hides inactive customers and reports how many it hid.
  EXPECT_EQ(shown["hiddenInactive"], 2);
  json all = shop.list({{"showInactive", true}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["name"], "Ani Rahma");
  EXPECT_EQ(all[0]["phone"], "0813");
  EXPECT_FALSE(all[0]["active"].get<bool>());

  BridgeResult on = shop.call("customer_set_active", {{"ids", {a}}, {"active", true}});
  ASSERT_TRUE(on.ok) << on.error.dump();
  EXPECT_EQ(on.value["toast"], "1 pelanggan diaktifkan kembali");
}

TEST(CustomerSync, TheListSearchesAndFlagsSharedPhones) {
  Shop shop;
  shop.add("Sari Dewi", "0812-3456-7890");
  shop.add("Budi Santoso", "081234567890");
  shop.add("Citra", "+62 813 1111 2222");
  shop.sync();
  json rows = shop.list();
  ASSERT_EQ(rows.size(), 3u);
  // The first and third rows share one number's digits; the middle row's number is another.
  EXPECT_TRUE(rows[0]["duplicatePhone"].get<bool>());   // Budi
  EXPECT_FALSE(rows[1]["duplicatePhone"].get<bool>());  // Citra
  EXPECT_TRUE(rows[2]["duplicatePhone"].get<bool>());   // Sari
  // A phone query finds the phone first; a name query ranks by name.
  EXPECT_EQ(namesOf(shop.list({{"query", "0813111"}})), std::vector<std::string>{"Citra"});
  EXPECT_EQ(namesOf(shop.list({{"query", "sari"}})), std::vector<std::string>{"Sari Dewi"});
}

TEST(CustomerSync, WritesNeedThePermissionEvenWhenTheScreenOffersThem) {
  Shop shop;
  std::string a = shop.add("Ani");
  ASSERT_TRUE(shop.call("sign_out").ok);
  // After signing out every write is refused with code forbidden; the arguments carry both ids and
  // a draft, so each command receives the input it reads.
  for (const char* command : {"customer_save", "customer_set_active", "customer_delete"}) {
    BridgeResult r = shop.call(command, {{"ids", {a}}, {"draft", {{"name", "Ani"}}}});
    ASSERT_FALSE(r.ok) << command;
    EXPECT_EQ(r.error.value("code", ""), "forbidden") << command << r.error.dump();
  }
}

}  // namespace
}  // namespace dravona
