/*
 * Prints through the system's CUPS tools and lists its queues. listSystemPrinters runs lpstat -e
 * for the queue names and lpstat -d for the default, and marks the name that matches. printSpool
 * checks the queue name and hands the raw bytes to lp. Tool output goes through decodedText before
 * it is parsed or quoted, and each failure becomes a sentence, with lp's own error text preferred
 * when it gave one.
 */
#include "plugins/printer/src/spool.h"

#include <algorithm>
#include <sstream>

#include "plugins/printer/src/net.h"

namespace dravona::printer {

namespace {

std::string decodedText(const std::string& raw) {
  // Invalid UTF-8 sequences become U+FFFD, so the sentence stays valid text for the page.
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. A stray continuation byte, or 0xF8 and above, gives 0.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    bool ok = len > 0 && i + len <= raw.size();
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
    }
    // Lead bytes 0xC0 and 0xC1 only encode overlong forms of ASCII, so they are refused.
    if (ok && len == 2 && c < 0xC2) ok = false;
    // One replacement per bad byte, resuming at the next byte: "\xC3A" becomes U+FFFD then "A".
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(raw, i, len);
    i += len;
  }
  return out;
}

std::string waitedText(int timeoutMs) {
  // Rounds up to whole seconds: 2500 ms reads as 3.
  return "tidak selesai dalam " + std::to_string((timeoutMs + 999) / 1000) + " detik";
}

}  // namespace

std::variant<std::string, PrinterError> checkQueue(const std::string& queue) {
  std::string q = trimmed(queue);
  if (q.empty()) return PrinterError::sentence("Pilih printer sistem dulu.");
  // Refuses names over 256 bytes, names starting with "-", and names holding control characters.
  if (q.size() > 256 || q.front() == '-' || hasControlCharacter(q)) {
    return PrinterError::sentence(inQuotes(q) + " bukan nama printer sistem yang sah.");
  }
  return q;
}

std::vector<std::string> parseLpstatE(const std::string& output) {
  std::vector<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::string t = trimmed(line);
    // One name per line; a line with white space inside is not a bare name and is skipped.
    if (!t.empty() && std::none_of(t.begin(), t.end(), isWhiteSpace)) names.push_back(t);
  }
  return names;
}

std::optional<std::string> parseLpstatD(const std::string& output) {
  const std::string marker = "system default destination:";
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(marker);
    // Takes the text after the marker on the first line that holds it: "system default
    // destination: Kasir" gives "Kasir".
    if (at != std::string::npos) return trimmed(line.substr(at + marker.size()));
  }
  return std::nullopt;
}

Listing<SystemPrinter> listSystemPrinters(const SpoolTools& tools) {
  ToolRun e = runTool(tools.lpstat, {"-e"}, std::nullopt, true, tools.timeoutMs);
  if (!e.started) return {{}, PrinterError::sentence(CUPS_MISSING_MESSAGE)};
  if (e.timedOut) {
    return {{},
            PrinterError::sentence(
                "Layanan cetak sistem (CUPS) tidak menjawab. Coba lagi dengan Muat ulang.")};
  }
  std::optional<std::string> def;
  // A failed or slow -d run only loses the default mark; the listing still succeeds.
  ToolRun d = runTool(tools.lpstat, {"-d"}, std::nullopt, true, tools.timeoutMs);
  if (d.started && !d.timedOut) def = parseLpstatD(decodedText(d.out));
  Listing<SystemPrinter> out;
  for (auto& name : parseLpstatE(decodedText(e.out))) {
    const bool isDefault = def && *def == name;
    out.entries.push_back({std::move(name), isDefault});
  }
  return out;
}

JobOutcome printSpool(const std::string& rawQueue, std::span<const uint8_t> bytes,
                      const SpoolTools& tools) {
  auto checked = checkQueue(rawQueue);
  if (auto* err = std::get_if<PrinterError>(&checked)) return *err;
  const std::string queue = std::get<std::string>(checked);
  ToolRun r =
      runTool(tools.lp, {"-d", queue, "-o", "raw", "-t", "Dravona"}, bytes, false, tools.timeoutMs);
  if (!r.started) return PrinterError::sentence(CUPS_MISSING_MESSAGE);
  if (r.timedOut || r.waitError) {
    return PrinterError::sentence("Antrean " + inQuotes(queue) + " tidak menjawab: " +
                                  (r.timedOut ? waitedText(tools.timeoutMs) : *r.waitError));
  }
  const std::string err = trimmed(decodedText(r.err));
  // On a failed exit, lp's error text comes first, then a write error, then a bare refusal.
  if (!r.exitedOk) {
    if (!err.empty()) {
      return PrinterError::sentence("Printer sistem " + inQuotes(queue) +
                                    " menolak pekerjaan cetak: " + err);
    }
    if (r.writeError) {
      return PrinterError::sentence("Gagal mengirim ke antrean " + inQuotes(queue) + ": " +
                                    *r.writeError);
    }
    return PrinterError::sentence("Printer sistem " + inQuotes(queue) +
                                  " menolak pekerjaan cetak.");
  }
  // A write error fails the job even when lp exited successfully.
  if (r.writeError) {
    return PrinterError::sentence("Gagal mengirim ke antrean " + inQuotes(queue) + ": " +
                                  *r.writeError);
  }
  return std::nullopt;
}

}  // namespace dravona::printer
