// Printer addresses and saved receipt printers: one address text names a printer and its
// transport by prefix ("tcp:", "spool:", "serial:", "usb:", else a Bluetooth address); the
// saved records carry the printer's preferences (auto print, columns, cash drawer). Pure rules,
// no I/O: the print path (core/app) sends the bytes through the printer plugin.
//
//   PrinterTarget t = printerTarget("tcp:[fe80::1]:9100");   // tcp, host fe80::1, port 9100
//   describeTarget(t);                                        // "LAN [fe80::1]:9100"
//   PluginCall c = pluginCallFor(t, bytesToBase64(job));      // "print_lan", {host, port, data}
//   LanInput in = parseLanInput("192.168.1.50");              // ok, port 9100
//   auto p = parsePrinter(stored);                            // nothing when unreadable
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravona {

inline constexpr uint16_t DEFAULT_LAN_PORT = 9100;
inline constexpr uint32_t DEFAULT_SERIAL_BAUD = 9600;
// The speeds a serial printer is driven at; the printer plugin refuses any other.
inline constexpr uint32_t SERIAL_BAUD_CHOICES[] = {1200,  2400,  4800,   9600,  19200,
                                                   38400, 57600, 115200, 230400};

enum class Transport { Bluetooth, Usb, Tcp, Spool, Serial };
const char* transportName(Transport t);  // "bluetooth", "usb", "tcp", "spool", "serial"

struct PrinterTarget {
  Transport transport = Transport::Bluetooth;
  int64_t vendorId = 0, productId = 0;  // usb
  std::string host;                     // tcp, without brackets
  int64_t port = 0;                     // tcp
  std::string queue;                    // spool
  std::string path;                     // serial
  int64_t baud = 0;                     // serial
  std::string address;                  // bluetooth: the whole text
};

std::string usbAddress(int64_t vendorId, int64_t productId);
std::string tcpAddress(std::string_view host, int64_t port = DEFAULT_LAN_PORT);
std::string spoolAddress(std::string_view queue);
std::string serialAddress(std::string_view path, int64_t baud = DEFAULT_SERIAL_BAUD);

PrinterTarget printerTarget(std::string_view address);
std::string describeTarget(const PrinterTarget& t);

// The plugin command and its `payload` that print `data` (Base64) to the target.
struct PluginCall {
  std::string command;  // "print_lan", ...
  nlohmann::json payload;
};
PluginCall pluginCallFor(const PrinterTarget& t, const std::string& data);

// The transports of a platform: none for "web", bluetooth/usb/tcp for "android", tcp/spool/
// serial for the desktop platforms.
std::vector<Transport> transportsOf(std::string_view platform);

enum class DrawerMode { Off, Tunai, Selalu };
const char* drawerModeName(DrawerMode m);  // "off", "tunai", "selalu"

struct SavedPrinter {
  std::string address;
  std::string name;
  bool otomatis = false;
  std::optional<int64_t> columns;
  DrawerMode drawer = DrawerMode::Off;
  int drawerPin = 0;  // 0: connector pin 2, 1: pin 5
};

// A stored entry; nothing when its address is not a non-empty text. Other fields fall back
// to their defaults one by one.
std::optional<SavedPrinter> parsePrinter(const nlohmann::json& stored);
nlohmann::json printerJson(const SavedPrinter& p);
// An array (or one object as a one-element list); unreadable entries skipped, a repeated
// address keeps its first entry.
std::vector<SavedPrinter> parsePrinterList(const nlohmann::json& stored);

// The printer with the chosen address, else the first saved, else nothing.
std::optional<SavedPrinter> activePrinterOf(const std::vector<SavedPrinter>& list,
                                            const std::optional<std::string>& chosen);
// The active printer when it has a drawer, else the first saved printer that has one.
std::optional<SavedPrinter> drawerPrinterOf(const std::vector<SavedPrinter>& list,
                                            const std::optional<std::string>& chosen);
// {name} in the messages: the printer's name, or "printer" when it has none.
std::string printerDisplayName(const SavedPrinter& p);

// Some payment is CASH with a positive amount.
bool notaHasTunai(const nlohmann::json& payments);
bool drawerWanted(DrawerMode mode, bool hasTunai);

// The drawer pulse for a pin with the default timing; kickFor: none when the drawer is off.
std::vector<uint8_t> drawerKickBytes(int pin);
std::optional<std::vector<uint8_t>> kickFor(const SavedPrinter& p);
// The kick followed by the job, in one job.
std::vector<uint8_t> withDrawerKick(std::vector<uint8_t> job,
                                    const std::optional<std::vector<uint8_t>>& kick);

inline constexpr const char* PRINTER_SILENT_MESSAGE =
    "Printer tidak menjawab. Pastikan printer menyala dan tersambung (Bluetooth, kabel, atau "
    "jaringan yang sama).";
// A non-blank error text as it is, else the default sentence.
std::string printerErrorMessage(std::string_view error);
// "Laci tidak terbuka: " + printerErrorMessage(error).
std::string laciGagal(std::string_view error);

struct LanInput {
  bool ok = false;
  std::string host;
  int64_t port = DEFAULT_LAN_PORT;
  std::string error;
};
// What the cashier typed into the LAN field: "192.168.1.50", "192.168.1.50:9101",
// "[fe80::1]:9101", "printer-kasir.local".
LanInput parseLanInput(std::string_view text);

}  // namespace dravona
