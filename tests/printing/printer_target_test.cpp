/*
 * Tests turning a stored printer address into a transport, a display text and a plugin command
 * with its JSON payload. Each table case passes through printerTarget, describeTarget and
 * pluginCallFor in that order, and the expected payload always gains a data field. An address with
 * a valid tcp:, serial:, spool: or usb: form takes that transport; anything else is treated as
 * Bluetooth and passed whole. The remaining tests cover typed LAN addresses, lenient reading of
 * the saved printer list with active and drawer printer lookup, and the cash-drawer rules.
 */
#include <gtest/gtest.h>

#include "core/printing/escpos.h"
#include "core/printing/printer_target.h"

namespace dravona {
namespace {

using json = nlohmann::json;

TEST(PrinterTargetTest, AddressesByPrefix) {
  struct Case {
    std::string address;
    Transport transport;
    std::string described;
    std::string command;
    json payload;  // without data
  };
  // IPv6 hosts are written in brackets but stored without them. A serial path may itself contain
  // colons, because only the last colon separates the baud. USB ids are stored in decimal and
  // shown as hex: 1046 is 0416 and 20497 is 5011.
  const Case cases[] = {
      {"tcp:[fe80::1]:9100",
       Transport::Tcp,
       "LAN [fe80::1]:9100",
       "print_lan",
       {{"host", "fe80::1"}, {"port", 9100}}},
      {"tcp:192.168.1.50:9101",
       Transport::Tcp,
       "LAN 192.168.1.50:9101",
       "print_lan",
       {{"host", "192.168.1.50"}, {"port", 9101}}},
      {"serial:/dev/ttyUSB0:9600",
       Transport::Serial,
       "Serial /dev/ttyUSB0 · 9600 bps",
       "print_serial",
       {{"path", "/dev/ttyUSB0"}, {"baud", 9600}}},
      {"serial:/dev/serial/by-id/a:b:115200",
       Transport::Serial,
       "Serial /dev/serial/by-id/a:b · 115200 bps",
       "print_serial",
       {{"path", "/dev/serial/by-id/a:b"}, {"baud", 115200}}},
      {"spool:Kasir Depan",
       Transport::Spool,
       "Printer sistem · Kasir Depan",
       "print_spool",
       {{"queue", "Kasir Depan"}}},
      {"usb:1046:20497",
       Transport::Usb,
       "USB 0416:5011",
       "print_usb",
       {{"vendorId", 1046}, {"productId", 20497}}},
      // Malformed prefixed addresses fall through to Bluetooth with the whole text.
      {"tcp:192.168.1.50",
       Transport::Bluetooth,
       "tcp:192.168.1.50",
       "print",
       {{"address", "tcp:192.168.1.50"}}},
      {"tcp:[]:9100", Transport::Bluetooth, "tcp:[]:9100", "print", {{"address", "tcp:[]:9100"}}},
      {"tcp:10.0.0.1:70000",
       Transport::Bluetooth,
       "tcp:10.0.0.1:70000",
       "print",
       {{"address", "tcp:10.0.0.1:70000"}}},
      {"tcp:10.0.0.1:0",
       Transport::Bluetooth,
       "tcp:10.0.0.1:0",
       "print",
       {{"address", "tcp:10.0.0.1:0"}}},
      {"spool:", Transport::Bluetooth, "spool:", "print", {{"address", "spool:"}}},
      {"serial::9600",
       Transport::Bluetooth,
       "serial::9600",
       "print",
       {{"address", "serial::9600"}}},
      {"usb:12:x", Transport::Bluetooth, "usb:12:x", "print", {{"address", "usb:12:x"}}},
      {"00:11:22:33:44:55",
       Transport::Bluetooth,
       "00:11:22:33:44:55",
       "print",
       {{"address", "00:11:22:33:44:55"}}},
  };
  // The Bluetooth fall-through cases lack a port, have empty brackets, use ports 70000 or 0, have
  // an empty queue or path, or have a non-numeric id.
  for (const auto& c : cases) {
    PrinterTarget t = printerTarget(c.address);
    EXPECT_EQ(t.transport, c.transport) << c.address;
    EXPECT_EQ(describeTarget(t), c.described) << c.address;
    // The data string is expected in the payload exactly as given.
    PluginCall call = pluginCallFor(t, "G0A=");
    json expected = c.payload;
    expected["data"] = "G0A=";
    EXPECT_EQ(call.command, c.command) << c.address;
    EXPECT_EQ(call.payload, expected) << c.address;
  }
  // The default port is 9100, and an IPv6 host gets brackets whether or not it already had them.
  EXPECT_EQ(tcpAddress("[fe80::1]"), "tcp:[fe80::1]:9100");
  EXPECT_EQ(tcpAddress("192.168.1.50", 9101), "tcp:192.168.1.50:9101");
  // The default speed is 9600.
  EXPECT_EQ(serialAddress("/dev/ttyUSB0"), "serial:/dev/ttyUSB0:9600");
  // A bare IPv6 host round-trips through the bracketed address back to the plain host.
  EXPECT_EQ(printerTarget(tcpAddress("fe80::1", 9100)).host, "fe80::1");
}

TEST(PrinterTargetTest, LanInputAsTyped) {
  struct Case {
    const char* text;
    bool ok;
    std::string host;
    int64_t port;
    std::string error;
  };
  // Input is trimmed and the port defaults to 9100; a bare IPv6 address takes no port. Rejected
  // inputs are a scheme, a slash, inner spaces, a missing or non-numeric port, a port outside
  // 1..65535, a dotted IPv4 with an octet over 255, only three parts, leading zeros, and a
  // hostname starting with '-' or containing '_'.
  const Case cases[] = {
      {" 192.168.1.50 ", true, "192.168.1.50", 9100, ""},
      {"192.168.1.50:9101", true, "192.168.1.50", 9101, ""},
      {"[fe80::1]:9101", true, "fe80::1", 9101, ""},
      {"[fe80::1]", true, "fe80::1", 9100, ""},
      {"fe80::1", true, "fe80::1", 9100, ""},
      {"printer-kasir.local", true, "printer-kasir.local", 9100, ""},
      {"", false, "", 0, "Isi alamat IP printer, mis. 192.168.1.50."},
      {"http://192.168.1.50", false, "", 0,
       "Tulis alamat IP saja, mis. 192.168.1.50 atau 192.168.1.50:9100."},
      {"192.168.1.50/24", false, "", 0,
       "Tulis alamat IP saja, mis. 192.168.1.50 atau 192.168.1.50:9100."},
      {"192.168 .1.50", false, "", 0,
       "Tulis alamat IP saja, mis. 192.168.1.50 atau 192.168.1.50:9100."},
      {"192.168.1.50:abc", false, "", 0, "Port printer harus angka, umumnya 9100."},
      {"192.168.1.50:", false, "", 0, "Port printer harus angka, umumnya 9100."},
      {"192.168.1.50:0", false, "", 0, "Port printer harus antara 1 dan 65535 (umumnya 9100)."},
      {"192.168.1.50:65536", false, "", 0, "Port printer harus antara 1 dan 65535 (umumnya 9100)."},
      {"192.168.1.256", false, "", 0,
       "\"192.168.1.256\" bukan alamat IP yang lengkap, mis. 192.168.1.50."},
      {"192.168.1", false, "", 0, "\"192.168.1\" bukan alamat IP yang lengkap, mis. 192.168.1.50."},
      {"192.168.1.0050", false, "", 0,
       "\"192.168.1.0050\" bukan alamat IP yang lengkap, mis. 192.168.1.50."},
      {"-printer.local", false, "", 0, "\"-printer.local\" bukan alamat printer yang sah."},
      {"printer_kasir", false, "", 0, "\"printer_kasir\" bukan alamat printer yang sah."},
  };
  // Host and port are checked only for accepted input, and the error text only for rejected input.
  for (const auto& c : cases) {
    LanInput in = parseLanInput(c.text);
    EXPECT_EQ(in.ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(in.host, c.host) << c.text;
      EXPECT_EQ(in.port, c.port) << c.text;
    } else {
      EXPECT_EQ(in.error, c.error) << c.text;
    }
  }
}

TEST(PrinterTargetTest, SavedPrintersReadLeniently) {
  // Entries with an empty or missing address, non-objects and repeated addresses are expected to
  // be dropped, keeping the first of each address. Values of the wrong type fall back to defaults,
  // so the string "true" reads as false and "42" gives no column count.
  json stored = json::array({
      {{"address", "tcp:10.0.0.5:9100"},
       {"name", "Kasir"},
       {"otomatis", true},
       {"columns", 42},
       {"drawer", "ya"},
       {"drawerPin", 5}},
      {{"address", ""}, {"name", "kosong"}},
      {{"name", "tanpa alamat"}},
      "bukan objek",
      {{"address", "tcp:10.0.0.5:9100"}, {"name", "duplikat"}},
      {{"address", "spool:Gudang"},
       {"otomatis", "true"},
       {"columns", "42"},
       {"drawer", "selalu"},
       {"drawerPin", 1}},
  });
  auto list = parsePrinterList(stored);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Kasir");
  EXPECT_TRUE(list[0].otomatis);
  EXPECT_EQ(list[0].columns, 42);
  EXPECT_EQ(list[0].drawer, DrawerMode::Off);
  EXPECT_EQ(list[0].drawerPin, 0);
  // The unknown drawer value "ya" reads as Off with pin 0, while "selalu" and pin 1 are kept.
  EXPECT_EQ(list[1].name, "");
  EXPECT_FALSE(list[1].otomatis);
  EXPECT_EQ(list[1].columns, std::nullopt);
  EXPECT_EQ(list[1].drawer, DrawerMode::Selalu);
  EXPECT_EQ(list[1].drawerPin, 1);
  // A single object instead of an array is read as a one-entry list.
  EXPECT_EQ(parsePrinterList(json{{"address", "spool:A"}}).size(), 1u);
  // A printer without a name is displayed as "printer".
  EXPECT_EQ(printerDisplayName(list[1]), "printer");

  // The active printer, and the one the drawer hangs on.
  EXPECT_EQ(activePrinterOf(list, "spool:Gudang")->address, "spool:Gudang");
  // An active address that is not in the list falls back to the first saved printer, and an empty
  // list gives nullopt.
  EXPECT_EQ(activePrinterOf(list, "spool:Hilang")->address, "tcp:10.0.0.5:9100");
  EXPECT_EQ(activePrinterOf({}, std::nullopt), std::nullopt);
  // The drawer printer is the one whose drawer is not Off, even when another printer is active.
  // Once none has a drawer, nothing is returned.
  EXPECT_EQ(drawerPrinterOf(list, "tcp:10.0.0.5:9100")->address, "spool:Gudang");
  list[1].drawer = DrawerMode::Off;
  EXPECT_EQ(drawerPrinterOf(list, std::nullopt), std::nullopt);
}

TEST(PrinterTargetTest, DrawerPolicyAndKick) {
  json qris = json::array({{{"method", "QRIS"}, {"amount", 20000}}});
  json tunai = json::array(
      {{{"method", "QRIS"}, {"amount", 5000}}, {{"method", "CASH"}, {"amount", 15000}}});
  json zeroCash = json::array({{{"method", "CASH"}, {"amount", 0}}});
  // Only a CASH payment with a positive amount counts as cash.
  EXPECT_FALSE(notaHasTunai(qris));
  EXPECT_TRUE(notaHasTunai(tunai));
  EXPECT_FALSE(notaHasTunai(zeroCash));
  // Tunai opens the drawer only for cash, Selalu always opens it, and Off never does.
  EXPECT_FALSE(drawerWanted(DrawerMode::Tunai, notaHasTunai(qris)));
  EXPECT_TRUE(drawerWanted(DrawerMode::Selalu, notaHasTunai(qris)));
  EXPECT_TRUE(drawerWanted(DrawerMode::Tunai, true));
  EXPECT_FALSE(drawerWanted(DrawerMode::Off, true));

  SavedPrinter p;
  p.address = "tcp:10.0.0.5:9100";
  // A default SavedPrinter has its drawer off, so there is no kick.
  EXPECT_EQ(kickFor(p), std::nullopt);
  p.drawer = DrawerMode::Tunai;
  p.drawerPin = 1;
  EXPECT_EQ(*kickFor(p), EscPos().drawerKick(1).bytes());
  std::vector<uint8_t> job = {0x1b, 0x40, 'A'};
  // The kick bytes are placed before the job's own bytes; nullopt returns the job unchanged.
  std::vector<uint8_t> both = withDrawerKick(job, kickFor(p));
  std::vector<uint8_t> expected = EscPos().drawerKick(1).bytes();
  expected.insert(expected.end(), job.begin(), job.end());
  EXPECT_EQ(both, expected);
  EXPECT_EQ(withDrawerKick(job, std::nullopt), job);

  // Blank text is replaced by PRINTER_SILENT_MESSAGE, other text passes through unchanged, and
  // laciGagal adds its prefix to the result.
  EXPECT_EQ(printerErrorMessage("  "), PRINTER_SILENT_MESSAGE);
  EXPECT_EQ(printerErrorMessage("Port x tidak ada."), "Port x tidak ada.");
  EXPECT_EQ(laciGagal(""), std::string("Laci tidak terbuka: ") + PRINTER_SILENT_MESSAGE);
}

}  // namespace
}  // namespace dravona
