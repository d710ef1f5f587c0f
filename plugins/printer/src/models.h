// The printer plugin's records: the argument records its commands take (inside the one named
// argument `payload`), the result records they answer, and the strict decoding of both the
// payload and the job's Base64 `data`.
//
//   LanPrintRequest r = decodeLanPrint(args);          // throws BadPayload naming the field
//   JobBytes job = decodeJobData(r.data);              // the bytes, or the plugin's error
//   if (job.error) return reply.fail(job.error->text());
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugins/printer/src/error.h"

namespace dravona::printer {

using json = nlohmann::json;

struct PrintRequest {
  std::string address;
  std::string data;
};
struct UsbPrintRequest {
  int32_t vendorId = 0;
  int32_t productId = 0;
  std::string data;
};
struct UsbTarget {
  int32_t vendorId = 0;
  int32_t productId = 0;
};
struct PrintPageRequest {
  std::string jobName;
  bool landscape = false;
};
struct LanPrintRequest {
  std::string host;
  uint16_t port = 0;
  std::string data;
};
struct SpoolPrintRequest {
  std::string queue;
  std::string data;
};
struct SerialPrintRequest {
  std::string path;
  uint32_t baud = 0;
  std::string data;
};

struct SerialPortEntry {
  std::string path;
  std::string label;
};
struct SystemPrinter {
  std::string name;
  bool isDefault = false;
};

// A payload missing or of the wrong shape; `field` names the first offending key
// ("payload", "payload.port").
class BadPayload : public std::runtime_error {
 public:
  explicit BadPayload(std::string field)
      : std::runtime_error("bad payload: " + field), field_(std::move(field)) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

// Each reads args.payload: an object whose fields have exactly the record's JSON types (a text
// is a string, a number an integer within the field's range, a flag a boolean). Unknown keys
// are ignored. Throws BadPayload.
PrintRequest decodePrint(const json& args);
UsbPrintRequest decodeUsbPrint(const json& args);
UsbTarget decodeUsbTarget(const json& args);
PrintPageRequest decodePrintPage(const json& args);
LanPrintRequest decodeLanPrint(const json& args);
SpoolPrintRequest decodeSpoolPrint(const json& args);
SerialPrintRequest decodeSerialPrint(const json& args);

// The largest job the plugin takes. Larger data is refused before it is decoded.
inline constexpr size_t MAX_JOB_BYTES = 4 * 1024 * 1024;
inline constexpr const char* JOB_TOO_LARGE_MESSAGE =
    "Data cetak terlalu besar (lebih dari 4 MB). Kirim pekerjaan cetak yang lebih kecil.";
inline constexpr const char* BAD_BASE64_MESSAGE = "Data cetak rusak (bukan base64).";

// Standard Base64 (RFC 4648 alphabet, padding required, no white space, unused bits zero);
// nothing when the text is anything else.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text);

struct JobBytes {
  std::vector<uint8_t> bytes;
  std::optional<PrinterError> error;
};
// The job's bytes from its `data`: too large, or not Base64, is the plugin's error.
JobBytes decodeJobData(std::string_view data);

json toJson(const std::vector<SerialPortEntry>& ports);   // { ports: [{path, label}] }
json toJson(const std::vector<SystemPrinter>& printers);  // { printers: [{name, isDefault}] }

}  // namespace dravona::printer
