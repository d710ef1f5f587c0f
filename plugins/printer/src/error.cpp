/*
 * Produces a printer error's page text: each of the three platform-refusal kinds has a fixed
 * sentence, and only a Sentence error uses its own stored text.
 */
#include "plugins/printer/src/error.h"

namespace dravona::printer {

std::string PrinterError::text() const {
  switch (kind_) {
    case Kind::Unsupported:
      return "Printer Bluetooth dan USB hanya tersedia di aplikasi Android.";
    case Kind::SpoolUnsupported:
      return "Printer sistem hanya tersedia di aplikasi Windows dan macOS.";
    case Kind::SerialUnsupported:
      return "Port serial hanya tersedia di aplikasi Windows dan macOS.";
    case Kind::Sentence:
      break;
  }
  return text_;
}

}  // namespace dravona::printer
