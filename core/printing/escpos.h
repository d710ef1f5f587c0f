// The ESC/POS builder: every byte a receipt printer receives from Dravona (receipts, test
// pages, cash-drawer pulses) is appended here, in order, and handed on unchanged.
//
//   EscPos p;
//   p.init().align(Align::Center).bold(true).line("TOKO MAJU").bold(false).feed(3).cut();
//   printJob(bytesToBase64(p.bytes()));
//
// Text passes through `asciiOf`, so the printer never receives a byte above 126 from text and
// no code page is ever selected. A builder serves one job and is then thrown away.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravona {

inline constexpr uint8_t ESC = 27;
inline constexpr uint8_t GS = 29;
inline constexpr uint8_t LF = 10;

enum class Align : uint8_t { Left = 0, Center = 1, Right = 2 };
// "left", "center", "right"; anything else is left.
Align alignOf(std::string_view name);
const char* alignName(Align a);

struct BarcodeOptions {
  double height = 60;    // dots, 1..255
  double module = 2;     // module width, 2..6
  bool readable = true;  // the digits printed below the bars
};

class EscPos {
 public:
  EscPos& init();
  // Each value masked to 0..255.
  EscPos& raw(std::initializer_list<int> values);
  EscPos& raw(const std::vector<uint8_t>& values);
  EscPos& align(Align a);
  EscPos& bold(bool on);
  // Width and height multipliers, each 1..8.
  EscPos& size(int width, int height);
  EscPos& line(std::string_view text = "");
  EscPos& lines(const std::vector<std::string>& texts);
  // Feeds n lines (0..255).
  EscPos& feed(int n);
  // "EAN13" for a 13-digit EAN-13; any other type is Code 128. Data the symbology cannot carry
  // adds nothing.
  EscPos& barcode(std::string_view data, std::string_view type, const BarcodeOptions& options = {});
  // The cash-drawer pulse on connector pin 0 (pin 2) or 1 (pin 5), times in milliseconds.
  EscPos& drawerKick(int pin = 0, int onMs = 50, int offMs = 250);
  // Feed to the cutter and cut partially.
  EscPos& cut();

  // Room for n bytes, so a job of known size is built without regrowing.
  EscPos& reserve(size_t n) {
    parts_.reserve(n);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return parts_; }
  std::vector<uint8_t> take() { return std::move(parts_); }

 private:
  std::vector<uint8_t> parts_;
};

// The payload of the Code 128 print command: "{C" + digit pairs for an even run of digits,
// else "{B" + the characters; none for empty text or a character outside 32..126.
std::optional<std::vector<uint8_t>> escposCode128Payload(std::string_view data);

}  // namespace dravona
