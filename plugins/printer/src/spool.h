// The system spooler transport: the print queues of CUPS listed with `lpstat`, and one job
// submitted raw to a queue with `lp`. The tools are run by absolute path with a fixed argument
// list (never through a shell), in the C locale, and within a bounded time.
//
//   Listing<SystemPrinter> queues = listSystemPrinters();
//   JobOutcome err = printSpool("Kasir 1", bytes);
//   SpoolTools fake{"/tmp/t/lpstat", "/tmp/t/lp", 500};   // tests: fake tools, short wait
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

struct SpoolTools {
  std::string lpstat = "/usr/bin/lpstat";
  std::string lp = "/usr/bin/lp";
  int timeoutMs = 20000;  // the longest a tool may take before its job fails
};

inline constexpr const char* CUPS_MISSING_MESSAGE =
    "Layanan cetak sistem (CUPS) tidak ditemukan di komputer ini.";

// The trimmed queue name; "Pilih printer sistem dulu." when empty; "\"{queue}\" bukan nama
// printer sistem yang sah." when longer than 256 bytes, starting with "-" or holding a control
// character.
std::variant<std::string, PrinterError> checkQueue(const std::string& queue);
// The queue names of `lpstat -e`: trimmed non-empty lines without white space.
std::vector<std::string> parseLpstatE(const std::string& output);
// The queue after "system default destination:" in `lpstat -d`, if any.
std::optional<std::string> parseLpstatD(const std::string& output);

Listing<SystemPrinter> listSystemPrinters(const SpoolTools& tools = {});
JobOutcome printSpool(const std::string& queue, std::span<const uint8_t> bytes,
                      const SpoolTools& tools = {});

// One run of a tool: started or not, its exit, what it wrote, what went wrong on the way.
struct ToolRun {
  bool started = false;
  bool timedOut = false;
  bool exitedOk = false;
  std::string out;                        // standard output, when captured
  std::string err;                        // standard error (the first 64 KB)
  std::optional<std::string> writeError;  // feeding standard input failed
  std::optional<std::string> waitError;   // waiting for the tool failed
};

// Runs `path` with `args` (argv[1..]) and LC_ALL=C, feeding `input` to its standard input when
// given (else standard input is empty), serving its input and both outputs together so it
// never waits on us, and killing it after `timeoutMs`.
ToolRun runTool(const std::string& path, const std::vector<std::string>& args,
                std::optional<std::span<const uint8_t>> input, bool captureOut, int timeoutMs);

}  // namespace dravona::printer
