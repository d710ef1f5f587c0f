/*
 * Turns printer address texts into PrinterTarget records and back, and maps a target to the
 * printer plugin command that carries the print data. Saved printers travel as JSON:
 * parsePrinterList reads the stored list, activePrinterOf and drawerPrinterOf choose among the
 * entries, printerTarget parses the chosen entry's address, and pluginCallFor builds the call. The
 * address builders and printerTarget are meant to round-trip: a colon-bearing host is bracketed so
 * that splitting on the last ':' still finds the port. The drawer helpers and parseLanInput build
 * on the same rules and keep no state between calls.
 */
#include "core/printing/printer_target.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/printing/escpos.h"

namespace dravona {

namespace {

using json = nlohmann::json;

// Unlike the byte-level check in escpos.cpp, this one rejects an empty view.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal integer of at most 18 digits; nothing otherwise.
std::optional<int64_t> integerOf(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  // A lone "-" leaves no digits and is rejected. The 18-digit cap keeps the value at or below
  // 999,999,999,999,999,999, so the loop below cannot overflow int64_t.
  if (!allDigits(digits) || digits.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return negative ? -v : v;
}

// The head and the positive integer after the last ":"; nothing when either is missing.
std::optional<std::pair<std::string, int64_t>> splitTail(std::string_view rest) {
  // The split is at the last ':', so "[fe80::1]:9100" gives head "[fe80::1]" and 9100, and
  // "/dev/ttyUSB0:9600" gives the path and 9600.
  size_t at = rest.rfind(':');
  if (at == std::string_view::npos) return std::nullopt;
  auto tail = rest.substr(at + 1);
  // allDigits rejects a sign, so "-5" fails here, and the check below also refuses 0. "tcp::9100"
  // is refused further down because its head is empty.
  if (!allDigits(tail)) return std::nullopt;
  auto n = integerOf(tail);
  if (!n || *n <= 0) return std::nullopt;
  std::string head(rest.substr(0, at));
  if (head.empty()) return std::nullopt;
  return std::make_pair(head, *n);
}

// A single pair of brackets is removed only when both ends carry one, so "[fe80::1" stays as it
// is.
std::string unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return std::string(host.substr(1, host.size() - 2));
  }
  return std::string(host);
}

// Only the low 16 bits are shown, as four lowercase hex digits: 1208 becomes "04b8".
std::string hex4(int64_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04llx", static_cast<unsigned long long>(v & 0xFFFF));
  return buf;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Each dot-separated label must be non-empty, contain only letters, digits and '-', and not begin
// or end with '-'. "printer-kasir.local" passes; "a..b", "printer." and "-x.local" fail.
bool validHostName(std::string_view host) {
  if (host.empty()) return false;
  size_t start = 0;
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

// Bluetooth, and any value not listed in the switch, falls through to "bluetooth".
const char* transportName(Transport t) {
  switch (t) {
    case Transport::Usb:
      return "usb";
    case Transport::Tcp:
      return "tcp";
    case Transport::Spool:
      return "spool";
    case Transport::Serial:
      return "serial";
    case Transport::Bluetooth:
      break;
  }
  return "bluetooth";
}

// The ids are written in decimal: (1208, 3587) gives "usb:1208:3587", which printerTarget reads
// back.
std::string usbAddress(int64_t vendorId, int64_t productId) {
  return "usb:" + std::to_string(vendorId) + ":" + std::to_string(productId);
}

// Unbracketing first keeps an already-bracketed host from being wrapped twice; ("fe80::1", 9100)
// and ("[fe80::1]", 9100) both give "tcp:[fe80::1]:9100".
std::string tcpAddress(std::string_view host, int64_t port) {
  std::string h = unbracketed(host);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return "tcp:" + h + ":" + std::to_string(port);
}

std::string spoolAddress(std::string_view queue) { return "spool:" + std::string(queue); }

std::string serialAddress(std::string_view path, int64_t baud) {
  return "serial:" + std::string(path) + ":" + std::to_string(baud);
}

// Any prefixed text that fails to parse falls through to Bluetooth with the whole text as its
// address; for example, "tcp:host" has no port and becomes the Bluetooth address "tcp:host".
PrinterTarget printerTarget(std::string_view address) {
  PrinterTarget t;
  if (startsWith(address, "usb:")) {
    std::string_view rest = address.substr(4);
    // The USB ids split at the first colon, so "usb:1208:3587:1" leaves "3587:1" as the product
    // text, which fails to parse.
    size_t at = rest.find(':');
    if (at != std::string_view::npos) {
      auto v = integerOf(rest.substr(0, at));
      auto p = integerOf(rest.substr(at + 1));
      if (v && p) {
        t.transport = Transport::Usb;
        t.vendorId = *v;
        t.productId = *p;
        return t;
      }
    }
  } else if (startsWith(address, "tcp:")) {
    auto split = splitTail(address.substr(4));
    // Port 0 is already refused by splitTail; this check refuses ports above 65535.
    if (split && split->second <= 65535) {
      std::string host = unbracketed(split->first);
      if (!host.empty()) {
        t.transport = Transport::Tcp;
        t.host = host;
        t.port = split->second;
        return t;
      }
    }
  } else if (startsWith(address, "spool:")) {
    // A bare "spool:" with no queue name falls through to Bluetooth.
    if (address.size() > 6) {
      t.transport = Transport::Spool;
      t.queue = std::string(address.substr(6));
      return t;
    }
  } else if (startsWith(address, "serial:")) {
    // The baud rate can be any positive integer here; this parse does not compare it with
    // SERIAL_BAUD_CHOICES.
    auto split = splitTail(address.substr(7));
    if (split) {
      t.transport = Transport::Serial;
      t.path = split->first;
      t.baud = split->second;
      return t;
    }
  }
  t.transport = Transport::Bluetooth;
  t.address = std::string(address);
  return t;
}

std::string describeTarget(const PrinterTarget& t) {
  switch (t.transport) {
    case Transport::Usb:
      return "USB " + hex4(t.vendorId) + ":" + hex4(t.productId);
    case Transport::Tcp: {
      // The host is stored without brackets, so a colon-bearing host is bracketed again for
      // display, as tcpAddress does.
      std::string host = t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
      return "LAN " + host + ":" + std::to_string(t.port);
    }
    case Transport::Spool:
      return "Printer sistem · " + t.queue;
    case Transport::Serial:
      return "Serial " + t.path + " · " + std::to_string(t.baud) + " bps";
    case Transport::Bluetooth:
      break;
  }
  return t.address;
}

// The data text goes into every payload under "data" exactly as given; only the command name and
// the addressing fields differ by transport.
PluginCall pluginCallFor(const PrinterTarget& t, const std::string& data) {
  switch (t.transport) {
    case Transport::Usb:
      return {"print_usb", {{"vendorId", t.vendorId}, {"productId", t.productId}, {"data", data}}};
    case Transport::Tcp:
      return {"print_lan", {{"host", t.host}, {"port", t.port}, {"data", data}}};
    case Transport::Spool:
      return {"print_spool", {{"queue", t.queue}, {"data", data}}};
    case Transport::Serial:
      return {"print_serial", {{"path", t.path}, {"baud", t.baud}, {"data", data}}};
    case Transport::Bluetooth:
      break;
  }
  return {"print", {{"address", t.address}, {"data", data}}};
}

// "android" must match exactly, while any "desktop-" prefix counts as desktop; every other
// platform, "web" included, gets no transports.
std::vector<Transport> transportsOf(std::string_view platform) {
  if (platform == "android") return {Transport::Bluetooth, Transport::Usb, Transport::Tcp};
  if (startsWith(platform, "desktop-")) {
    return {Transport::Tcp, Transport::Spool, Transport::Serial};
  }
  return {};
}

const char* drawerModeName(DrawerMode m) {
  switch (m) {
    case DrawerMode::Tunai:
      return "tunai";
    case DrawerMode::Selalu:
      return "selalu";
    case DrawerMode::Off:
      break;
  }
  return "off";
}

std::optional<SavedPrinter> parsePrinter(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto address = v.find("address");
  if (address == v.end() || !address->is_string() ||
      address->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  SavedPrinter p;
  p.address = address->get<std::string>();
  if (auto n = v.find("name"); n != v.end() && n->is_string()) p.name = n->get<std::string>();
  if (auto o = v.find("otomatis"); o != v.end() && o->is_boolean()) p.otomatis = o->get<bool>();
  if (auto c = v.find("columns"); c != v.end() && c->is_number()) {
    // Any JSON number is read as a double and truncated toward zero, so 32.9 becomes 32. No range
    // check happens here.
    p.columns = static_cast<int64_t>(c->get<double>());
  }
  if (auto d = v.find("drawer"); d != v.end() && d->is_string()) {
    const std::string& mode = d->get_ref<const std::string&>();
    // A drawer text that is not recognised becomes Off.
    p.drawer = mode == "tunai"    ? DrawerMode::Tunai
               : mode == "selalu" ? DrawerMode::Selalu
                                  : DrawerMode::Off;
  }
  // Only a numeric 1 (1.0 included) selects pin 1; the text "1", the number 2 and a missing field
  // all leave pin 0.
  if (auto pin = v.find("drawerPin");
      pin != v.end() && pin->is_number() && pin->get<double>() == 1) {
    p.drawerPin = 1;
  }
  return p;
}

// A missing column count is written as null, and parsePrinter skips a null because it is not a
// number, so the value stays absent when read back.
json printerJson(const SavedPrinter& p) {
  return json{{"address", p.address},
              {"name", p.name},
              {"otomatis", p.otomatis},
              {"columns", p.columns ? json(*p.columns) : json()},
              {"drawer", drawerModeName(p.drawer)},
              {"drawerPin", p.drawerPin}};
}

// Stored JSON that is neither an array nor an object gives an empty list. Duplicates are found by
// a linear search over the addresses kept so far.
std::vector<SavedPrinter> parsePrinterList(const json& stored) {
  std::vector<json> entries;
  if (stored.is_array()) {
    entries.assign(stored.begin(), stored.end());
  } else if (stored.is_object()) {
    entries.push_back(stored);
  }
  std::vector<SavedPrinter> out;
  for (const json& e : entries) {
    auto p = parsePrinter(e);
    if (!p) continue;
    bool seen = std::any_of(out.begin(), out.end(),
                            [&](const SavedPrinter& q) { return q.address == p->address; });
    if (!seen) out.push_back(std::move(*p));
  }
  return out;
}

// A chosen address that matches no entry falls back to the first entry, the same as having no
// choice.
std::optional<SavedPrinter> activePrinterOf(const std::vector<SavedPrinter>& list,
                                            const std::optional<std::string>& chosen) {
  if (chosen) {
    for (const auto& p : list) {
      if (p.address == *chosen) return p;
    }
  }
  if (list.empty()) return std::nullopt;
  return list.front();
}

// The active printer is tried first, so with two drawer printers the chosen one wins over the one
// earlier in the list.
std::optional<SavedPrinter> drawerPrinterOf(const std::vector<SavedPrinter>& list,
                                            const std::optional<std::string>& chosen) {
  auto active = activePrinterOf(list, chosen);
  if (active && active->drawer != DrawerMode::Off) return active;
  for (const auto& p : list) {
    if (p.drawer != DrawerMode::Off) return p;
  }
  return std::nullopt;
}

std::string printerDisplayName(const SavedPrinter& p) {
  return p.name.empty() ? "printer" : p.name;
}

// Non-object entries are skipped. The method must be exactly "CASH" and the amount a number
// greater than zero; the payment's kind is not checked.
bool notaHasTunai(const json& payments) {
  if (!payments.is_array()) return false;
  for (const json& p : payments) {
    if (!p.is_object()) continue;
    auto method = p.find("method");
    auto amount = p.find("amount");
    if (method != p.end() && method->is_string() && *method == "CASH" && amount != p.end() &&
        amount->is_number() && amount->get<double>() > 0) {
      return true;
    }
  }
  return false;
}

// Selalu always opens the drawer, Tunai opens it only when cash was paid, and Off never opens it.
bool drawerWanted(DrawerMode mode, bool hasTunai) {
  return mode == DrawerMode::Selalu || (mode == DrawerMode::Tunai && hasTunai);
}

// This uses drawerKick's defaults of 50 ms on and 250 ms off, which become the bytes ESC p pin 25
// 125.
std::vector<uint8_t> drawerKickBytes(int pin) { return EscPos().drawerKick(pin).take(); }

std::optional<std::vector<uint8_t>> kickFor(const SavedPrinter& p) {
  if (p.drawer == DrawerMode::Off) return std::nullopt;
  return drawerKickBytes(p.drawerPin);
}

// The pulse goes ahead of the receipt bytes, so the drawer is triggered before the receipt prints,
// inside a single job.
std::vector<uint8_t> withDrawerKick(std::vector<uint8_t> job,
                                    const std::optional<std::vector<uint8_t>>& kick) {
  if (!kick) return job;
  std::vector<uint8_t> out = *kick;
  out.insert(out.end(), job.begin(), job.end());
  return out;
}

// Whitespace-only text counts as blank, so an error of "  " shows the default sentence.
std::string printerErrorMessage(std::string_view error) {
  if (trim(error).empty()) return PRINTER_SILENT_MESSAGE;
  return std::string(error);
}

std::string laciGagal(std::string_view error) {
  return "Laci tidak terbuka: " + printerErrorMessage(error);
}

LanInput parseLanInput(std::string_view text) {
  LanInput r;
  const std::string s = trim(text);
  if (s.empty()) {
    r.error = "Isi alamat IP printer, mis. 192.168.1.50.";
    return r;
  }
  size_t scheme = s.find("://");
  bool hasScheme = scheme != std::string::npos && scheme > 0 &&
                   std::all_of(s.begin(), s.begin() + scheme,
                               [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  bool hasSpace = std::any_of(s.begin(), s.end(),
                              [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  if (hasScheme || s.find('/') != std::string::npos || hasSpace) {
    r.error = "Tulis alamat IP saja, mis. 192.168.1.50 atau 192.168.1.50:9100.";
    return r;
  }
  std::string host = s;
  std::optional<std::string> portText;
  // "[fe80::1]:9101" gives host "fe80::1" and port text "9101". Text after ']' that has no leading
  // ':' is taken whole as the port text.
  if (s.front() == '[') {
    size_t close = s.find(']');
    if (close != std::string::npos) {
      host = s.substr(1, close - 1);
      std::string after = s.substr(close + 1);
      if (!after.empty()) portText = after[0] == ':' ? after.substr(1) : after;
    }
  } else if (std::count(s.begin(), s.end(), ':') == 1) {
    size_t at = s.find(':');
    host = s.substr(0, at);
    portText = s.substr(at + 1);
  }
  if (portText) {
    if (!allDigits(*portText)) {
      r.error = "Port printer harus angka, umumnya 9100.";
      return r;
    }
    auto port = integerOf(*portText);
    if (!port || *port < 1 || *port > 65535) {
      r.error = "Port printer harus antara 1 dan 65535 (umumnya 9100).";
      return r;
    }
    r.port = *port;
  }
  const bool numeric = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return c == '.' || (c >= '0' && c <= '9');
  });
  if (numeric) {
    int parts = 0;
    bool good = true;
    size_t start = 0;
    while (good) {
      size_t dot = host.find('.', start);
      std::string part =
          host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      good = !part.empty() && part.size() <= 3 && std::stoi(part) <= 255;
      ++parts;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (!good || parts != 4) {
      r.error = "\"" + host + "\" bukan alamat IP yang lengkap, mis. 192.168.1.50.";
      return r;
    }
  } else if (host.find(':') == std::string::npos && !validHostName(host)) {
    r.error = "\"" + host + "\" bukan alamat printer yang sah.";
    return r;
  }
  // When no port was typed, the port keeps the DEFAULT_LAN_PORT value set in LanInput.
  r.ok = true;
  r.host = host;
  return r;
}

}  // namespace dravona
