// The serial transport: the list of serial ports with labels a cashier recognises, and one job
// written to a chosen port at a chosen speed (8N1, no flow control, exclusive, 3-second
// time-outs). Only a serial terminal device is ever written: a path naming a file, a pipe or
// another kind of device is refused before anything is sent.
//
//   Listing<SerialPortEntry> ports = listSerialPorts();
//   JobOutcome err = printSerial("/dev/ttyUSB0", 9600, bytes);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "plugins/printer/src/error.h"
#include "plugins/printer/src/models.h"

namespace dravona::printer {

inline constexpr size_t SERIAL_CHUNK = 1024;

enum class PortKind { Usb, Pci, Bluetooth, Other };

struct PortInfo {
  std::string name;
  PortKind kind = PortKind::Other;
  int vendorId = 0;
  int productId = 0;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
};

// "Printer Maker POS-58 · USB 0416:5011", "USB · 0416:5011", "Port serial (PCI)",
// "Bluetooth", "Port serial".
std::string labelOf(const PortInfo& port);
// Drops "/dev/tty.X" when "/dev/cu.X" is also listed; keeps the order.
std::vector<std::string> dedupeCallout(const std::vector<std::string>& paths);
// The listed ports, deduplicated and labelled, in the order given.
std::vector<SerialPortEntry> serialEntries(const std::vector<PortInfo>& ports);
// The trimmed path, or "Pilih port serial dulu." when it is empty or holds a control character.
std::variant<std::string, PrinterError> checkPath(const std::string& path);

Listing<SerialPortEntry> listSerialPorts();

struct SerialOptions {
  int timeoutMs = 3000;  // a blocked write, and the flush at the end
};

JobOutcome printSerial(const std::string& path, uint32_t baud, std::span<const uint8_t> bytes,
                       const SerialOptions& options = {});

}  // namespace dravona::printer
