/*
 * Turns the bridge's argument objects into the printer plugin's request structs and checks a job's
 * base64 data. Every decoder reads the object under "payload" and throws BadPayload naming the
 * first field that is missing, of the wrong JSON type or out of range. The registration wrapper
 * turns that into a bad_arguments reply. decodeJobData caps the text length, then decodes strict
 * padded base64 into the bytes a transport writes. The toJson overloads shape listings into the
 * objects the page reads.
 */
#include "plugins/printer/src/models.h"

#include <array>
#include <limits>

namespace dravona::printer {

namespace {

const json& payloadOf(const json& args) {
  // A non-object argument and a missing or non-object payload are all reported as the field
  // "payload".
  if (!args.is_object()) throw BadPayload("payload");
  auto it = args.find("payload");
  if (it == args.end() || !it->is_object()) throw BadPayload("payload");
  return *it;
}

std::string textOf(const json& p, const char* name) {
  auto it = p.find(name);
  if (it == p.end() || !it->is_string()) throw BadPayload(std::string("payload.") + name);
  return it->get<std::string>();
}

// A non-negative number may be stored as unsigned, so it is compared against max as uint64 and
// never wraps; min is not checked there because every caller's min is at most 0. For example, a
// baud of 4294967295 passes against the uint32 maximum.
int64_t integerOf(const json& p, const char* name, int64_t min, int64_t max) {
  auto it = p.find(name);
  if (it == p.end() || !it->is_number_integer()) {
    throw BadPayload(std::string("payload.") + name);
  }
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(max)) throw BadPayload(std::string("payload.") + name);
    return static_cast<int64_t>(u);
  }
  int64_t v = it->get<int64_t>();
  if (v < min || v > max) throw BadPayload(std::string("payload.") + name);
  return v;
}

// Only a real JSON boolean is accepted; 0, 1 or "true" are refused.
bool flagOf(const json& p, const char* name) {
  auto it = p.find(name);
  if (it == p.end() || !it->is_boolean()) throw BadPayload(std::string("payload.") + name);
  return it->get<bool>();
}

constexpr int64_t I32_MIN = std::numeric_limits<int32_t>::min();
constexpr int64_t I32_MAX = std::numeric_limits<int32_t>::max();

int32_t i32Of(const json& p, const char* name) {
  return static_cast<int32_t>(integerOf(p, name, I32_MIN, I32_MAX));
}

// Accepts only the standard alphabet; URL-safe characters, whitespace and '=' give -1 and fail the
// decode.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

PrintRequest decodePrint(const json& args) {
  const json& p = payloadOf(args);
  return {textOf(p, "address"), textOf(p, "data")};
}

UsbPrintRequest decodeUsbPrint(const json& args) {
  const json& p = payloadOf(args);
  return {i32Of(p, "vendorId"), i32Of(p, "productId"), textOf(p, "data")};
}

UsbTarget decodeUsbTarget(const json& args) {
  const json& p = payloadOf(args);
  return {i32Of(p, "vendorId"), i32Of(p, "productId")};
}

PrintPageRequest decodePrintPage(const json& args) {
  const json& p = payloadOf(args);
  return {textOf(p, "jobName"), flagOf(p, "landscape")};
}

LanPrintRequest decodeLanPrint(const json& args) {
  const json& p = payloadOf(args);
  // The 0..65535 check makes the uint16 cast exact.
  return {textOf(p, "host"), static_cast<uint16_t>(integerOf(p, "port", 0, 65535)),
          textOf(p, "data")};
}

SpoolPrintRequest decodeSpoolPrint(const json& args) {
  const json& p = payloadOf(args);
  return {textOf(p, "queue"), textOf(p, "data")};
}

SerialPrintRequest decodeSerialPrint(const json& args) {
  const json& p = payloadOf(args);
  return {textOf(p, "path"),
          static_cast<uint32_t>(integerOf(p, "baud", 0, std::numeric_limits<uint32_t>::max())),
          textOf(p, "data")};
}

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  // Unpadded text is refused by this length check. An empty text passes and decodes to zero bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::array<int, 4> v{};
    int padding = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[at + i]);
      // '=' is padding only in the last two positions of the final group; anywhere else it is an
      // invalid character.
      if (c == '=' && last && i >= 2) {
        v[i] = 0;
        ++padding;
        continue;
      }
      // For example "QQ=A" is refused here.
      if (padding > 0) return std::nullopt;  // a character after '='
      v[i] = base64Value(c);
      if (v[i] < 0) return std::nullopt;
    }
    const uint32_t n =
        (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // Bits that no byte uses must be zero: one text, one byte string.
    if ((padding == 1 && (n & 0xFF)) || (padding == 2 && (n & 0xFFFF))) return std::nullopt;
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return out;
}

JobBytes decodeJobData(std::string_view data) {
  // The longest base64 text that can hold MAX_JOB_BYTES bytes; longer text is refused before any
  // decoding is spent on it.
  if (data.size() > 4 * ((MAX_JOB_BYTES + 2) / 3)) {
    return {{}, PrinterError::sentence(JOB_TOO_LARGE_MESSAGE)};
  }
  auto bytes = decodeBase64(data);
  if (!bytes) return {{}, PrinterError::sentence(BAD_BASE64_MESSAGE)};
  return {std::move(*bytes), std::nullopt};
}

json toJson(const std::vector<SerialPortEntry>& ports) {
  json list = json::array();
  // Each listing is wrapped in an object ({"ports": [...]}, {"printers": [...]}), so an empty
  // listing is still an object holding an empty array.
  for (const auto& p : ports) list.push_back({{"path", p.path}, {"label", p.label}});
  return json{{"ports", std::move(list)}};
}

json toJson(const std::vector<SystemPrinter>& printers) {
  json list = json::array();
  for (const auto& p : printers) list.push_back({{"name", p.name}, {"isDefault", p.isDefault}});
  return json{{"printers", std::move(list)}};
}

}  // namespace dravona::printer
