// The print path of a signed-in till: printers saved on the device, a sale rung up through the
// outbox, and its struk printed to a network printer (a loopback listener standing in for one)
// with the drawer pulse by the printer's policy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "core/domain/ids.h"
#include "core/platform/sync_log.h"
#include "core/printing/escpos.h"
#include "plugins/printer/src/lib.h"
#include "printer_fixture.h"
#include "sync/program.h"
#include "sync/server_process.h"

namespace dravona {
namespace {

using printer::testing::LoopbackPrinter;

// Each Till starts a sync server process, registers a shop owner on it and runs a Program in a
// temp directory. Members are initialised in declaration order, so the server exists before the
// owner registers and the program points at it. The constructor registers the printer plugin with
// loopback allowed, signs in and syncs once; the destructor stops the program, deletes the
// directory ignoring errors and puts the saved log sink back.
struct Till {
  // Holds the sink that setSyncLogSink returns while it installs a no-op, and the destructor puts
  // it back.
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  dravona::testing::ServerProcess server;
  std::filesystem::path dir = dravona::testing::makeSyncTempDir();
  dravona::testing::Device owner = dravona::testing::Device::registerShop(server, dir / "o.db");
  dravona::testing::Program program{dir / "till", server.base()};

  // The owner, or with `staffKeys` a staff member whose role holds those keys.
  explicit Till(std::optional<std::vector<std::string>> staffKeys = std::nullopt) {
    // For staff, the owner creates a role and a user with that role and the owner's password. The
    // pid in the email keeps test processes from colliding. grant skips the refresh because the
    // till is not signed in yet.
    std::string email = owner.email, password = owner.password;
    if (staffKeys) {
      roleId =
          owner.api->call("/roles", {.method = "POST", .body = json{{"name", "Uji Laci"}}})["id"];
      email = "kasir" + std::to_string(::getpid()) + "@contoh.id";
      owner.api->call(
          "/users",
          {.method = "POST",
           .body = json{
               {"email", email}, {"name", "Kasir"}, {"password", password}, {"roleId", roleId}}});
      grant(*staffKeys, false);
    }
    printer::PrinterPluginOptions o;
    o.lan.allow = printer::isShopOrLoopback;
    printer::registerPrinterPlugin(*program.ctx, o);
    BridgeResult in =
        call("sign_in", {{"email", email}, {"password", password}, {"deviceName", "Kasir 1"}});
    EXPECT_TRUE(in.ok) << in.error.dump();
    // The first sync must report ok before a test uses the till.
    EXPECT_EQ(call("sync_now").value["status"], "ok");
  }
  ~Till() {
    program.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    setSyncLogSink(quiet);
  }
  BridgeResult call(const std::string& command, const json& args = json::object()) {
    return program.call(command, args);
  }
  // PUT replaces the role's whole policy list, and by default the session is refreshed so the
  // signed-in till sees the new keys.
  void grant(const std::vector<std::string>& keys, bool refresh = true) {
    owner.api->call("/roles/" + roleId + "/policies",
                    {.method = "PUT", .body = json{{"policies", keys}}});
    if (refresh) {
      EXPECT_TRUE(call("session_refresh").ok);
    }
  }
  std::string roleId;
  // Enqueues a service sale of 15000 through the outbox under a fresh id, with the first payment's
  // method replaced, and returns that id.
  std::string sale(const std::string& method) {
    json s = dravona::testing::serviceSale(15000);
    s["id"] = newId();
    s["payments"][0]["method"] = method;
    BridgeResult r = call("outbox_enqueue_sale", {{"sale", s}});
    EXPECT_TRUE(r.ok) << r.error.dump();
    return s["id"];
  }
};

// The exact pulse bytes EscPos builds for a drawer pin, used as the expected job or job prefix.
std::vector<uint8_t> kick(int pin) { return EscPos().drawerKick(pin).bytes(); }

bool startsWith(const std::vector<uint8_t>& job, const std::vector<uint8_t>& head) {
  return job.size() >= head.size() && std::equal(head.begin(), head.end(), job.begin());
}

TEST(PrintPath, AutomaticStrukCarriesTheDrawerPulseFirstInOneJob) {
  Till till;
  LoopbackPrinter lan;
  const std::string address = "tcp:127.0.0.1:" + std::to_string(lan.port());
  BridgeResult pick = till.call("printer_pick", {{"address", address}, {"name", "Kasir Depan"}});
  ASSERT_TRUE(pick.ok) << pick.error.dump();
  EXPECT_EQ(pick.value["active"], address);
  EXPECT_EQ(pick.value["printers"][0]["description"],
            "LAN 127.0.0.1:" + std::to_string(lan.port()));
  // Auto print with the cash-only drawer on pin 1 makes a cash sale print without a dialog.
  ASSERT_TRUE(
      till.call("printer_update",
                {{"address", address}, {"otomatis", true}, {"drawer", "tunai"}, {"drawerPin", 1}})
          .ok);

  std::string saleId = till.sale("CASH");
  // The change of 5000 is shown in the message as "Rp 5.000", followed by the printer's saved
  // name.
  BridgeResult printed = till.call("print_after_sale", {{"saleId", saleId}, {"change", 5000}});
  ASSERT_TRUE(printed.ok) << printed.error.dump();
  EXPECT_EQ(printed.value["status"], "printed");
  EXPECT_EQ(printed.value["message"], "Kembalian Rp 5.000 · struk dikirim ke Kasir Depan");
  ASSERT_TRUE(lan.waitDone());
  EXPECT_EQ(lan.accepts(), 1);
  std::vector<uint8_t> job = lan.received();
  // Exactly one connection and one job, which begins with the pulse for pin 1.
  ASSERT_TRUE(startsWith(job, kick(1)));
  // After the pulse comes the struk itself, starting with the printer's reset.
  EXPECT_EQ(job[kick(1).size()], 0x1b);
  EXPECT_EQ(job[kick(1).size() + 1], 0x40);
}

TEST(PrintPath, NoCashNoPulseAndNoAutoPrintMeansTheDialog) {
  Till till;
  LoopbackPrinter lan;
  const std::string address = "tcp:127.0.0.1:" + std::to_string(lan.port());
  ASSERT_TRUE(till.call("printer_pick", {{"address", address}}).ok);
  // The printer is picked without a name, and the update sets no pin, so the pulse expected later
  // is kick(0).
  ASSERT_TRUE(till.call("printer_update", {{"address", address}, {"drawer", "tunai"}}).ok);

  // QRIS only: the drawer stays shut, and without auto print the UI shows its dialog.
  BridgeResult qris = till.call("print_after_sale", {{"saleId", till.sale("QRIS")}});
  EXPECT_EQ(qris.value, json({{"status", "dialog"}}));
  EXPECT_EQ(lan.accepts(), 0);

  // Cash: the pulse goes alone, then the dialog.
  BridgeResult cash = till.call("print_after_sale", {{"saleId", till.sale("CASH")}});
  EXPECT_EQ(cash.value, json({{"status", "dialog"}}));
  ASSERT_TRUE(lan.waitDone());
  EXPECT_EQ(lan.received(), kick(0));

  // A sale id the outbox does not hold gets status "cleared".
  EXPECT_EQ(till.call("print_after_sale", {{"saleId", newId()}}).value["status"], "cleared");
}

TEST(PrintPath, FailedAutomaticPrintFallsBackToTheDialogWithTheReason) {
  Till till;
  const uint16_t port = printer::testing::closedLoopbackPort();
  const std::string address = "tcp:127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(till.call("printer_pick", {{"address", address}, {"name", "Kasir"}}).ok);
  ASSERT_TRUE(till.call("printer_update", {{"address", address}, {"otomatis", true}}).ok);
  // A refused auto print still answers ok: the status falls back to the dialog and the transport's
  // sentence is passed along.
  BridgeResult r = till.call("print_after_sale", {{"saleId", till.sale("CASH")}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["status"], "dialog");
  EXPECT_EQ(r.value["error"], "Printer 127.0.0.1:" + std::to_string(port) +
                                  " menolak sambungan. Periksa nomor port (umumnya 9100).");

  // The drawer test reports the same transport sentence behind its own prefix.
  BridgeResult test = till.call("printer_test_drawer", {{"address", address}});
  EXPECT_EQ(test.error["message"], "Laci tidak terbuka: Printer 127.0.0.1:" + std::to_string(port) +
                                       " menolak sambungan. Periksa nomor port (umumnya 9100).");
}

TEST(PrintPath, TestPageAndManualDrawer) {
  Till till;
  LoopbackPrinter lan;
  const std::string address = "tcp:127.0.0.1:" + std::to_string(lan.port());
  ASSERT_TRUE(till.call("printer_pick", {{"address", address}, {"name", "Kasir"}}).ok);
  // The test page reports success with the printer's saved name, and some bytes reach the
  // listener.
  BridgeResult page = till.call("printer_test_page");
  ASSERT_TRUE(page.ok) << page.error.dump();
  EXPECT_EQ(page.value["message"], "Halaman tes dikirim ke Kasir");
  ASSERT_TRUE(lan.waitDone());
  EXPECT_FALSE(lan.received().empty());

  // No drawer on any saved printer: nothing to open.
  EXPECT_EQ(till.call("drawer_open_manual").error["message"],
            "Belum ada printer dengan laci kas. Atur di Pengaturan → Printer.");
}

TEST(PrintPath, ManualDrawerOpeningNeedsItsPermission) {
  // A staff role holding only sale:list:create; the printer's drawer opens on every sale.
  Till till(std::vector<std::string>{"sale:list:create"});
  LoopbackPrinter lan;
  const std::string address = "tcp:127.0.0.1:" + std::to_string(lan.port());
  ASSERT_TRUE(till.call("printer_pick", {{"address", address}, {"name", "Kasir"}}).ok);
  ASSERT_TRUE(till.call("printer_update", {{"address", address}, {"drawer", "selalu"}}).ok);

  BridgeResult refused = till.call("drawer_open_manual");
  EXPECT_EQ(refused.error["message"], "Peran Anda tidak punya izin untuk ini.");
  // The wait gives any connection the refused command might still make time to arrive before
  // accepts is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(lan.accepts(), 0);
  // Without the permission the drawer still opens by itself after a cash nota.
  EXPECT_EQ(till.call("drawer_after_sale", {{"saleId", till.sale("CASH")}}).value["opened"], true);
  ASSERT_TRUE(lan.waitDone());
  EXPECT_EQ(lan.received(), kick(0));

  // Adding sale:drawer:open refreshes the session, so the manual opening now goes through; it is
  // the second connection the listener sees.
  till.grant({"sale:list:create", "sale:drawer:open"});
  BridgeResult opened = till.call("drawer_open_manual");
  ASSERT_TRUE(opened.ok) << opened.error.dump();
  EXPECT_EQ(opened.value["message"], "Laci dibuka lewat Kasir");
  EXPECT_EQ(lan.accepts(), 2);
}

TEST(PrintPath, PickingReplacesTheChosenPrinterUnlessAdding) {
  Till till;
  // Picking a spool queue saves it under the address "spool:Kasir", which the update then targets.
  ASSERT_TRUE(till.call("printer_pick", {{"queue", "Kasir"}}).ok);
  ASSERT_TRUE(till.call("printer_update", {{"address", "spool:Kasir"},
                                           {"otomatis", true},
                                           {"columns", 42},
                                           {"drawer", "selalu"},
                                           {"drawerPin", 1}})
                  .ok);
  // In place: the new printer takes the chosen one's preferences, drawer included.
  json replaced = till.call("printer_pick", {{"path", "/dev/ttyUSB0"}, {"baud", 19200}}).value;
  ASSERT_EQ(replaced["printers"].size(), 1u);
  EXPECT_EQ(replaced["printers"][0], json({{"address", "serial:/dev/ttyUSB0:19200"},
                                           {"name", ""},
                                           {"otomatis", true},
                                           {"columns", 42},
                                           {"drawer", "selalu"},
                                           {"drawerPin", 1},
                                           {"description", "Serial /dev/ttyUSB0 · 19200 bps"},
                                           {"displayName", "Serial /dev/ttyUSB0 · 19200 bps"},
                                           {"transport", "serial"},
                                           {"path", "/dev/ttyUSB0"},
                                           {"baud", 19200}}));
  // Added alongside: a new printer without the drawer, and it becomes the chosen one.
  json added = till.call("printer_pick", {{"lan", "192.168.1.50"}, {"adding", true}}).value;
  // The LAN pick defaults to port 9100, takes a generated name and becomes active, and the drawer
  // stays with the serial printer.
  ASSERT_EQ(added["printers"].size(), 2u);
  EXPECT_EQ(added["active"], "tcp:192.168.1.50:9100");
  EXPECT_EQ(added["printers"][1]["name"], "Printer LAN 192.168.1.50");
  EXPECT_EQ(added["printers"][1]["drawer"], "off");
  EXPECT_EQ(added["printers"][1]["otomatis"], true);
  // The drawer stays on the serial printer.
  EXPECT_EQ(added["drawerPrinter"], "serial:/dev/ttyUSB0:19200");
  // Picking a saved printer keeps the list.
  EXPECT_EQ(till.call("printer_pick", {{"path", "/dev/ttyUSB0"}, {"baud", 19200}})
                .value["printers"]
                .size(),
            2u);
  // The paper's own width is stored as no choice at all.
  json widths =
      till.call("printer_update", {{"address", "tcp:192.168.1.50:9100"}, {"columns", 48}}).value;
  EXPECT_TRUE(widths["printers"][1]["columns"].is_null());
}

TEST(PrintPath, SavedPortsTheComputerNoLongerShowsStayListedWithANote) {
  Till till;
  // This serial path is not present on the machine, but picking it still saves it.
  BridgeResult pick =
      till.call("printer_pick", {{"path", "/dev/ttyDravonaTiada"}, {"baud", 115200}});
  ASSERT_TRUE(pick.ok) << pick.error.dump();
  EXPECT_EQ(pick.value["printers"][0]["description"], "Serial /dev/ttyDravonaTiada · 115200 bps");
  BridgeResult sources = till.call("printer_sources");
  ASSERT_TRUE(sources.ok) << sources.error.dump();
  json ports = sources.value["serialPorts"];
  ASSERT_FALSE(ports.empty());
  // The saved path is appended last to the listed serial ports with a note instead of being
  // dropped.
  EXPECT_EQ(ports.back()["path"], "/dev/ttyDravonaTiada");
  EXPECT_EQ(ports.back()["note"],
            "Port ini tidak terbaca sekarang. Colokkan kabelnya, lalu tekan Muat ulang.");

  // Printing to it says the port is not there.
  BridgeResult page = till.call("printer_test_page");
  EXPECT_EQ(page.error["message"],
            "Port /dev/ttyDravonaTiada tidak ada. Colokkan kabelnya, lalu tekan Muat ulang.");
  // A typed LAN address that is not one is refused with the picker's sentence; nothing saved.
  EXPECT_EQ(till.call("printer_pick", {{"lan", "192.168.1.300"}}).error["message"],
            "\"192.168.1.300\" bukan alamat IP yang lengkap, mis. 192.168.1.50.");
  EXPECT_EQ(till.call("printer_state").value["printers"].size(), 1u);
}

}  // namespace
}  // namespace dravona
