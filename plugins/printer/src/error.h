// The printer plugin's error: one of four variants, each with the complete Indonesian sentence
// the page shows unchanged.
//
//   if (path.empty()) return PrinterError::sentence("Pilih port serial dulu.");
//   reply.fail(err.text());
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dravona::printer {

class PrinterError {
 public:
  enum class Kind { Unsupported, Sentence, SpoolUnsupported, SerialUnsupported };

  // Bluetooth, USB and page printing exist only in the Android build.
  static PrinterError unsupported() { return PrinterError(Kind::Unsupported, {}); }
  static PrinterError sentence(std::string text) {
    return PrinterError(Kind::Sentence, std::move(text));
  }
  static PrinterError spoolUnsupported() { return PrinterError(Kind::SpoolUnsupported, {}); }
  static PrinterError serialUnsupported() { return PrinterError(Kind::SerialUnsupported, {}); }

  Kind kind() const { return kind_; }
  std::string text() const;

 private:
  PrinterError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// What a job answers: nothing on success, the error otherwise.
using JobOutcome = std::optional<PrinterError>;

// A listing: the entries, or the error that stopped it.
template <typename T>
struct Listing {
  std::vector<T> entries;
  std::optional<PrinterError> error;
};

}  // namespace dravona::printer
