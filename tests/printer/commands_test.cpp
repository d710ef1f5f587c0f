// The plugin's commands as the page reaches them: through the bridge, on its workers.
#include <gtest/gtest.h>

#include "core/bridge/context.h"
#include "core/printing/text_layout.h"
#include "plugins/printer/src/lib.h"
#include "printer_fixture.h"

namespace dravona::printer {
namespace {

// Registers the printer plugin on a real bridge with two workers, allowing LAN hosts through
// isShopOrLoopback so loopback test printers can be reached.
class PluginTest : public ::testing::Test {
 protected:
  CoreLoop loop;
  WorkerPool workers{2};
  Bridge bridge{loop};
  AppContext ctx{"/nonexistent", "desktop-linux", loop, workers, bridge, systemClock()};

  void SetUp() override {
    PrinterPluginOptions o;
    o.lan.allow = isShopOrLoopback;
    registerPrinterPlugin(ctx, o);
  }
  void TearDown() override {
    workers.join();
    loop.stop();
  }
  // Commands are addressed as "plugin:printer|" plus their name; invokeBlocking waits until the
  // command has produced its result.
  BridgeResult call(const std::string& name, json args) {
    return bridge.invokeBlocking("plugin:printer|" + name, std::move(args));
  }
};

TEST_F(PluginTest, ElevenCommandsAndTheAndroidOnlyOnes) {
  EXPECT_EQ(printerCommandNames().size(), 11u);
  const std::string android = "Printer Bluetooth dan USB hanya tersedia di aplikasi Android.";
  struct Case {
    const char* name;
    json args;
  };
  const Case cases[] = {
      {"list_devices", json::object()},
      {"list_usb_devices", json::object()},
      {"print", {{"payload", {{"address", "00:11:22:33:44:55"}, {"data", "G0A="}}}}},
      {"print_usb", {{"payload", {{"vendorId", 1046}, {"productId", 20497}, {"data", ""}}}}},
      {"request_usb_permission", {{"payload", {{"vendorId", 1}, {"productId", 2}}}}},
      {"print_page", {{"payload", {{"jobName", "Nota"}, {"landscape", false}}}}},
  };
  // On this "desktop-linux" context, each of these commands fails with the same Android-only
  // message.
  for (const auto& c : cases) {
    BridgeResult r = call(c.name, c.args);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error["message"], android) << c.name;
  }
  // The argument is decoded first, even where the answer is always the same.
  BridgeResult bad = call("print_page", {{"payload", {{"jobName", "Nota"}}}});
  // A missing field is still reported as bad_arguments with its dotted path, before the fixed
  // answer; a name outside the plugin gets unknown_command.
  EXPECT_EQ(bad.error["code"], "bad_arguments");
  EXPECT_EQ(bad.error["field"], "payload.landscape");
  EXPECT_EQ(call("hapus_printer", json::object()).error["code"], "unknown_command");
}

TEST_F(PluginTest, BadDataIsReportedBeforeTheAddressIsLookedAt) {
  testing::LoopbackPrinter printer;
  const std::string bad = "Data cetak rusak (bukan base64).";
  // Each transport command gets data that is not Base64, together with an otherwise questionable
  // target: a public host with a port, port 0, an empty path, baud 1, a queue beginning with '-'.
  // The data error comes back every time, and zero accepts show the listener was never contacted.
  EXPECT_EQ(call("print_lan",
                 {{"payload", {{"host", "127.0.0.1"}, {"port", printer.port()}, {"data", "%%%"}}}})
                .error["message"],
            bad);
  EXPECT_EQ(call("print_lan", {{"payload", {{"host", "8.8.8.8:1"}, {"port", 0}, {"data", "%%%"}}}})
                .error["message"],
            bad);
  EXPECT_EQ(call("print_serial", {{"payload", {{"path", ""}, {"baud", 1}, {"data", "A"}}}})
                .error["message"],
            bad);
  EXPECT_EQ(
      call("print_spool", {{"payload", {{"queue", "-x"}, {"data", "Zh=="}}}}).error["message"],
      bad);
  EXPECT_EQ(printer.accepts(), 0);
}

TEST_F(PluginTest, LanJobThroughTheCommandArrivesExactly) {
  testing::LoopbackPrinter printer;
  std::vector<uint8_t> job = {0x1b, 0x70, 0x00, 0x19, 0xfa, 0x1b, 0x40, 'O', 'K', '\n'};
  BridgeResult r =
      call("print_lan",
           {{"payload",
             {{"host", "127.0.0.1"}, {"port", printer.port()}, {"data", bytesToBase64(job)}}}});
  // A successful LAN print answers ok with a null value; the listener then must have received the
  // job bytes exactly.
  EXPECT_TRUE(r.ok) << r.error.dump();
  EXPECT_TRUE(r.value.is_null());
  ASSERT_TRUE(printer.waitDone());
  EXPECT_EQ(printer.received(), job);
}

TEST_F(PluginTest, TransportErrorsComeBackAsTheirSentences) {
  // The empty data decodes, so the transport's own check rejects baud 14400; its sentence comes
  // back under error code "printer", not bad_arguments.
  BridgeResult r =
      call("print_serial", {{"payload", {{"path", "/dev/tty"}, {"baud", 14400}, {"data", ""}}}});
  EXPECT_EQ(r.error["message"],
            "Kecepatan 14400 bukan kecepatan printer serial (umumnya 9600 atau 115200).");
  EXPECT_EQ(r.error["code"], "printer");
}

}  // namespace
}  // namespace dravona::printer
