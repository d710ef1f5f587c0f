// The cash screen's commands in the whole program against the real server: an entry written
// offline shows at once and syncs, the count is taken against the server's recap and records
// the difference, entries before it lock, a late entry of another till lands locked, a recap
// that cannot be had falls back with its warning, and every write checks the user's keys.
#include <gtest/gtest.h>

#include "core/app/cash_drawer.h"
#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "core/platform/sync_log.h"
#include "sync/program.h"
#include "sync/server_process.h"

namespace dravona {
namespace {

// Used both for the owner's sign-in and as the password of the staff user created below.
const char* PASSWORD = "rahasia-123";
// Compared exactly against refusals for a locked entry.
const char* LOCKED =
    "Catatan sebelum hitungan terakhir terkunci \xE2\x80\x94 sudah terhitung dalam selisih "
    "hitungan itu.";

// One program run in its own temporary directory, signed in and synced by its constructor.
struct Till {
  std::filesystem::path dir = testing::makeSyncTempDir();
  testing::Program program;

  // A failed sign-in is recorded with EXPECT, so construction still carries on to the first sync.
  Till(const std::string& base, const std::string& email) : program(dir, base) {
    BridgeResult in =
        call("sign_in", {{"email", email}, {"password", PASSWORD}, {"deviceName", "Kasir Kas"}});
    EXPECT_TRUE(in.ok) << in.error.dump();
    sync();
  }
  // Stops the program before removing its directory; the error_code form keeps a failed removal
  // from throwing in the destructor.
  ~Till() {
    program.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  BridgeResult call(const std::string& command, const json& args = json::object()) {
    return program.call(command, args);
  }
  // Records a failure but still returns the value, so the test goes on.
  json ok(const std::string& command, const json& args = json::object()) {
    BridgeResult r = call(command, args);
    EXPECT_TRUE(r.ok) << command << ": " << r.error.dump();
    return r.value;
  }
  // Returns the refusal's message, or "" when the error carries none.
  std::string refused(const std::string& command, const json& args) {
    BridgeResult r = call(command, args);
    EXPECT_FALSE(r.ok) << command;
    return r.error.value("message", "");
  }
  // A cycle that was already running when a write was queued may end before pushing it: sync
  // until a cycle leaves nothing behind.
  void sync() {
    // At most five cycles, each expected to end "ok"; it returns early once nothing is
    // outstanding, and after five it returns without any further check.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(call("sync_now").value["status"], "ok");
      if (call("sync_summary").value["summary"].value("outstanding", 0) == 0) return;
    }
  }
  json page() { return ok("kas_page", {{"query", json::object()}}); }
};

// Members are built in order: the log sink is silenced first, then the server starts and the
// owner's device registers a shop with its database inside dir.
struct Shop {
  // setSyncLogSink returns the sink it replaces, which the destructor puts back.
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  testing::ServerProcess server;
  std::filesystem::path dir = testing::makeSyncTempDir();
  testing::Device owner = testing::Device::registerShop(server, dir / "owner.db");

  ~Shop() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    setSyncLogSink(quiet);
  }
  json post(const std::string& path, const json& body) {
    return owner.api->call(path, {.method = "POST", .body = body});
  }
  // A cash entry pushed by another till of the shop.
  void pushEntry(const std::string& kind, int64_t amount, const std::string& at) {
    // The same id names both the event and the entry.
    std::string id = newId();
    json event = {{"id", id},
                  {"kind", "cash-entry.create"},
                  {"entry",
                   {{"id", id},
                    {"kind", kind},
                    {"amount", amount},
                    {"note", "Dari kasir 2"},
                    {"categoryId", nullptr},
                    {"occurredAt", at}}}};
    // Pushed as the owner's device, so the till learns of the entry only through its own sync.
    json r = post(
        "/sync/push",
        {{"deviceId", owner.device["deviceId"]}, {"pending", 0}, {"events", json::array({event})}});
    EXPECT_EQ(r["results"][0]["status"], "accepted") << r.dump();
  }
};

// Walks one till through an offline entry, its sync, a count, the locking that follows, a late
// entry from another till, and edits made after the count.
TEST(CashProgram, EntriesSyncAndTheCountRecordsTheDifferenceThenLocksThem) {
  Shop shop;
  Till till(shop.server.base(), shop.owner.email);
  json first = till.page();
  EXPECT_EQ(first["drawer"]["lastCount"],
            "Belum pernah dihitung \xE2\x80\x94 perkiraan menganggap laci mulai kosong.");
  EXPECT_TRUE(first["entries"]["empty"].get<bool>());

  // A 50000 sale followed by a 10000 cash out gives an expected drawer of 40000.
  till.ok("outbox_enqueue_sale", {{"sale", testing::serviceSale(50000)}});
  json saved =
      till.ok("kas_entry_save",
              {{"kind", "KELUAR"}, {"amount", 10000}, {"note", "Beli galon"}, {"categoryId", ""}});
  EXPECT_EQ(saved["toast"], "Kas Keluar Rp 10.000 dicatat");

  // Shown at once, from the device's own rows, with its chip until it is pushed.
  json page = till.page();
  // 50000 − 10000 = 40000, worked out from the device's own rows before any sync.
  EXPECT_EQ(page["drawer"]["expectedText"], "Rp 40.000");
  ASSERT_EQ(page["entries"]["rows"].size(), 1u);
  EXPECT_EQ(page["entries"]["rows"][0]["note"], "Beli galon");
  EXPECT_EQ(page["entries"]["rows"][0]["amountText"], "\xE2\x88\x92Rp 10.000");
  EXPECT_EQ(page["entries"]["summary"], "1 catatan");

  till.sync();
  // Once pushed, the row carries no sync chip.
  EXPECT_TRUE(till.page()["entries"]["rows"][0]["syncChip"].is_null());
  json recap = till.ok("kas_recap", {{"forCount", true}});
  EXPECT_TRUE(recap["drawer"]["fromServer"].get<bool>());
  EXPECT_TRUE(recap["warning"].is_null());
  EXPECT_EQ(recap["expected"], 40000);
  // No count exists yet, so this one is the first.
  EXPECT_TRUE(recap["firstCount"].get<bool>());
  // Counted 38000 against expected 40000 gives a difference of −2000, a drawer that is short.
  EXPECT_EQ(till.ok("kas_count_check", {{"countedCash", 38000}, {"expected", 40000}})["text"],
            "Selisih \xE2\x88\x92Rp 2.000 \xE2\x80\x94 laci kurang.");

  json counted = till.ok("kas_count_save", {{"countedCash", 38000}, {"note", "kembalian"}});
  EXPECT_EQ(counted["toast"], "KAS-0001 tercatat \xE2\x80\x94 selisih \xE2\x88\x92Rp 2.000.");
  till.sync();

  page = till.page();
  // rfind at position 0 is a prefix check, since the rest of the line varies.
  EXPECT_EQ(page["drawer"]["lastCount"].get<std::string>().rfind(
                "Terakhir dihitung KAS-0001 \xC2\xB7 ", 0),
            0u)
      << page["drawer"]["lastCount"];
  // After the count, the expectation starts from the counted 38000.
  EXPECT_EQ(page["drawer"]["expectedText"], "Rp 38.000");
  ASSERT_EQ(page["counts"].size(), 1u);
  EXPECT_EQ(page["counts"][0]["selisihText"], "\xE2\x88\x92Rp 2.000");
  EXPECT_EQ(page["counts"][0]["line"], "Seharusnya Rp 40.000 \xC2\xB7 dihitung Rp 38.000");
  // Nothing is open since the count, and the one earlier entry is locked.
  EXPECT_EQ(page["entries"]["summary"], "0 catatan sejak hitungan terakhir \xC2\xB7 1 terkunci");
  EXPECT_TRUE(page["entries"]["rows"][0]["locked"].get<bool>());

  // Locked entries are not offered, and refused if asked for anyway.
  std::string lockedId = page["entries"]["rows"][0]["id"];
  EXPECT_EQ(
      till.refused(
          "kas_entry_save",
          {{"id", lockedId}, {"kind", "KELUAR"}, {"amount", 1}, {"note", "x"}, {"categoryId", ""}}),
      LOCKED);
  EXPECT_EQ(till.refused("kas_entry_delete", {{"id", lockedId}}), LOCKED);

  // Another till's entry, dated before the count and synced after it: listed at its own time,
  // locked, and outside the expectation (the count already took the drawer as it was).
  shop.pushEntry("KELUAR", 3000, isoOf(instantOf(nowIso()) - 60 * 60 * 1000));
  till.sync();
  page = till.page();
  // The late entry is left out: the expectation stays at the counted 38000.
  EXPECT_EQ(page["drawer"]["expectedText"], "Rp 38.000");
  EXPECT_EQ(page["entries"]["summary"], "0 catatan sejak hitungan terakhir \xC2\xB7 2 terkunci");
  for (const json& row : page["entries"]["rows"]) EXPECT_TRUE(row["locked"].get<bool>());
  // The server's recap agrees, also leaving the late entry out.
  EXPECT_EQ(till.ok("kas_recap", {{"forCount", true}})["expected"], 38000);

  // A change after the count goes to the server and comes back with the pull.
  till.ok("kas_entry_save",
          {{"kind", "MASUK"}, {"amount", 5000}, {"note", "Tambah uang kecil"}, {"categoryId", ""}});
  till.sync();
  // The test takes the first row to be the entry just added.
  std::string openId = till.page()["entries"]["rows"][0]["id"];
  EXPECT_EQ(till.ok("kas_entry_save", {{"id", openId},
                                       {"kind", "MASUK"},
                                       {"amount", 7000},
                                       {"note", "Tambah uang kecil"},
                                       {"categoryId", ""}})["toast"],
            "Catatan kas diperbarui");
  till.sync();
  // 38000 + 7000 = 45000 after the edit from 5000 to 7000.
  EXPECT_EQ(till.page()["drawer"]["expectedText"], "Rp 45.000");
  EXPECT_EQ(till.ok("kas_entry_delete", {{"id", openId}})["toast"], "Catatan kas dihapus");
  till.sync();
  // Deleting the open entry brings the drawer back to the counted 38000.
  EXPECT_EQ(till.page()["drawer"]["expectedText"], "Rp 38.000");
}

// Stops the server after sign-in, so every step below runs offline.
TEST(CashProgram, WithoutTheServerTheDevicesFiguresShowWithTheWarning) {
  Shop shop;
  Till till(shop.server.base(), shop.owner.email);
  shop.server.stop();

  json saved =
      till.ok("kas_entry_save",
              {{"kind", "MASUK"}, {"amount", 25000}, {"note", "Modal"}, {"categoryId", ""}});
  EXPECT_EQ(saved["toast"], "Kas Masuk Rp 25.000 dicatat");
  json page = till.page();
  EXPECT_EQ(page["drawer"]["expectedText"], "Rp 25.000");
  // An object chip marks the row as not yet pushed.
  EXPECT_TRUE(page["entries"]["rows"][0]["syncChip"].is_object());

  // The recap falls back to the device's figures, marked as not from the server and with the
  // warning.
  json recap = till.ok("kas_recap", {{"forCount", true}});
  EXPECT_EQ(recap["warning"], DRAWER_FALLBACK_WARNING);
  EXPECT_FALSE(recap["drawer"]["fromServer"].get<bool>());
  EXPECT_EQ(recap["expected"], 25000);
  // A count needs the server's recap, so it is refused while offline.
  EXPECT_EQ(till.refused("kas_count_save", {{"countedCash", 25000}}),
            "Tidak dapat menghubungi server \xE2\x80\x94 periksa koneksi.");
}

// Categories are created on the server before the till signs in, so its first sync brings them.
TEST(CashProgram, EntryDialogPreselectsTheDefaultAndRefusesBadEntries) {
  Shop shop;
  auto add = [&](const char* direction, const char* jenis, const char* name) {
    return shop
        .post("/cash-categories",
              {{"direction", direction}, {"jenis", jenis}, {"name", name}})["id"]
        .get<std::string>();
  };
  add("KELUAR", "BEBAN", "Listrik");
  std::string lain = add("KELUAR", "MODAL", "Lain-lain");
  std::string setor = add("KELUAR", "TRANSFER", "Setor ke Bank");
  std::string modal = add("MASUK", "MODAL", "Setoran Modal");
  Till till(shop.server.base(), shop.owner.email);

  // Three of the four categories are KELUAR; the test expects "Lain-lain" preselected, not the
  // first one created.
  json form = till.ok("kas_entry_form", {{"kind", "KELUAR"}});
  EXPECT_EQ(form["title"], "Catat Kas Keluar");
  EXPECT_EQ(form["categoryId"], lain);
  EXPECT_EQ(form["categories"].size(), 3u);
  EXPECT_EQ(form["placeholder"], "Beli galon, bayar parkir\xE2\x80\xA6");
  // Choosing the transfer category changes the title and adds its hint.
  form = till.ok("kas_entry_form", {{"kind", "KELUAR"}, {"categoryId", setor}});
  EXPECT_EQ(form["title"], "Catat Setor ke Bank");
  EXPECT_EQ(form["hint"],
            "Pindah ke rekening \xE2\x80\x94 Uang pindah laci \xE2\x86\x94 rekening. "
            "Bukan pemasukan, bukan pengeluaran.");
  EXPECT_EQ(till.page()["setorCategoryId"], setor);

  struct Case {
    json args;
    const char* message;
  };
  // A zero amount, a note of spaces only, and a MASUK category on a KELUAR entry, each with its
  // own sentence.
  const Case cases[] = {
      {{{"kind", "KELUAR"}, {"amount", 0}, {"note", "x"}, {"categoryId", lain}},
       "Jumlah harus lebih dari 0."},
      {{{"kind", "KELUAR"}, {"amount", 500}, {"note", " "}, {"categoryId", lain}},
       "Untuk apa wajib diisi."},
      {{{"kind", "KELUAR"}, {"amount", 500}, {"note", "x"}, {"categoryId", modal}},
       "Kategori ini untuk Kas Masuk."},
  };
  for (const Case& c : cases) EXPECT_EQ(till.refused("kas_entry_save", c.args), c.message);
  // None of the refused entries was saved.
  EXPECT_TRUE(till.page()["entries"]["empty"].get<bool>());
}

TEST(CashProgram, EveryWriteChecksTheUsersKeys) {
  Shop shop;
  // A role whose only policy is kas:list:read, which lets it see the page but not write.
  std::string roleId = shop.post("/roles", {{"name", "Lihat Kas"}})["id"];
  shop.owner.api->call("/roles/" + roleId + "/policies",
                       {.method = "PUT", .body = json{{"policies", {"kas:list:read"}}}});
  // The process id makes the address differ between test processes.
  std::string staff = "staf" + std::to_string(::getpid()) + "@contoh.id";
  shop.post("/users",
            {{"email", staff}, {"name", "Staf"}, {"password", PASSWORD}, {"roleId", roleId}});
  Till till(shop.server.base(), staff);

  json page = till.page();
  EXPECT_FALSE(page["can"]["create"].get<bool>());
  EXPECT_FALSE(page["can"]["count"].get<bool>());
  // The ids are fresh ones that exist nowhere, and the answer must still be "forbidden", so
  // permission is checked before any lookup.
  const std::pair<const char*, json> writes[] = {
      {"kas_entry_save", {{"kind", "MASUK"}, {"amount", 1000}, {"note", "x"}, {"categoryId", ""}}},
      {"kas_entry_save",
       {{"id", newId()}, {"kind", "MASUK"}, {"amount", 1000}, {"note", "x"}, {"categoryId", ""}}},
      {"kas_entry_delete", {{"id", newId()}}},
      {"kas_count_save", {{"countedCash", 1000}}},
      {"kas_category_save", {{"direction", "MASUK"}, {"jenis", "MODAL"}, {"name", "Modal"}}},
      {"kas_category_delete", {{"id", newId()}}},
  };
  for (const auto& [command, args] : writes) {
    BridgeResult r = till.call(command, args);
    EXPECT_FALSE(r.ok) << command;
    EXPECT_EQ(r.error["code"], "forbidden") << command << r.error.dump();
  }
  // No write got through, so the list stays empty.
  EXPECT_TRUE(till.page()["entries"]["empty"].get<bool>());
}

}  // namespace
}  // namespace dravona
