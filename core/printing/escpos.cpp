// ESC/POS command bytes.
#include "core/printing/escpos.h"

#include <algorithm>
#include <cmath>

#include "core/domain/money.h"
#include "core/printing/text_layout.h"

namespace dravona {

namespace {
// Saturates instead of wrapping: feed(300) sends 255 and feed(-1) sends 0, because the value is
// clamped before it is narrowed to a byte.
uint8_t clampByte(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<uint8_t>(std::clamp<int64_t>(v, lo, hi));
}

// An empty view counts as all digits here, so callers check the length or emptiness first.
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// JS-style rounding of an option that may arrive as any number (NaN counts as the low end).
int64_t roundOption(double v) { return std::isnan(v) ? 0 : roundHalfUp(std::clamp(v, -1e6, 1e6)); }
}  // namespace

// Matching is exact and case-sensitive, so "Center" or " center" gives Left.
Align alignOf(std::string_view name) {
  if (name == "center") return Align::Center;
  if (name == "right") return Align::Right;
  return Align::Left;
}

const char* alignName(Align a) {
  switch (a) {
    case Align::Center:
      return "center";
    case Align::Right:
      return "right";
    default:
      return "left";
  }
}

// ESC @ resets the printer's modes, so a job starts from the printer's defaults and not from
// whatever the previous job left set.
EscPos& EscPos::init() { return raw({ESC, 64}); }

// Masking keeps only the low byte: 256 becomes 0 and -1 becomes 255.
EscPos& EscPos::raw(std::initializer_list<int> values) {
  for (int v : values) parts_.push_back(static_cast<uint8_t>(v & 0xFF));
  return *this;
}

EscPos& EscPos::raw(const std::vector<uint8_t>& values) {
  parts_.insert(parts_.end(), values.begin(), values.end());
  return *this;
}

// The enum's values 0, 1 and 2 are passed directly as the ESC a argument.
EscPos& EscPos::align(Align a) { return raw({ESC, 97, static_cast<int>(a)}); }

EscPos& EscPos::bold(bool on) { return raw({ESC, 69, on ? 1 : 0}); }

// GS ! takes the width factor minus one in the high nibble and the height factor minus one in the
// low nibble: size(1, 2) sends 0x01, and size(2, 2) sends 0x11.
EscPos& EscPos::size(int width, int height) {
  const int w = std::clamp(width, 1, 8), h = std::clamp(height, 1, 8);
  return raw({GS, 33, (w - 1) * 16 + (h - 1)});
}

// Printable text is copied byte for byte; any other text is converted by asciiOf first. LF ends
// the line in both cases.
EscPos& EscPos::line(std::string_view text) {
  if (isPrintable(text)) {
    parts_.insert(parts_.end(), text.begin(), text.end());
  } else {
    const std::string t = asciiOf(text);
    parts_.insert(parts_.end(), t.begin(), t.end());
  }
  parts_.push_back(LF);
  return *this;
}

EscPos& EscPos::lines(const std::vector<std::string>& texts) {
  for (const auto& t : texts) line(t);
  return *this;
}

EscPos& EscPos::feed(int n) { return raw({ESC, 100, clampByte(n, 0, 255)}); }

// Code set C is used only for an even-length, all-digit text, where each pair of digits becomes
// one byte. An odd count such as "12345" is sent whole in set B.
std::optional<std::vector<uint8_t>> escposCode128Payload(std::string_view data) {
  if (data.empty()) return std::nullopt;
  for (char c : data) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
      return std::nullopt;
    }
  }
  std::vector<uint8_t> payload{'{'};
  if (allDigits(data) && data.size() % 2 == 0) {
    payload.push_back('C');
    for (int v : pairValues(data)) payload.push_back(static_cast<uint8_t>(v));
  } else {
    payload.push_back('B');
    payload.insert(payload.end(), data.begin(), data.end());
  }
  return payload;
}

EscPos& EscPos::barcode(std::string_view data, std::string_view type,
                        const BarcodeOptions& options) {
  // A NaN option rounds to 0 and then clamps up to the low end: height 1 and module 2.
  const uint8_t h = clampByte(roundOption(options.height), 1, 255);
  const uint8_t m = clampByte(roundOption(options.module), 2, 6);
  uint8_t system;
  std::vector<uint8_t> payload;
  if (type == "EAN13") {
    // Only the length and the digits are checked here, not the check digit. Bad data returns
    // before any byte is appended, so the job is left unchanged.
    if (data.size() != 13 || !allDigits(data)) return *this;
    system = 67;
    payload.assign(data.begin(), data.end());
  } else {
    auto p = escposCode128Payload(data);
    if (!p) return *this;
    system = 73;
    payload = std::move(*p);
  }
  // The length goes out in a single byte, so a longer payload cannot be sent and nothing is added.
  if (payload.size() > 255) return *this;
  // These commands set the bar height (GS h), the module width (GS w), the position of the
  // readable digits (GS H: 2 puts them below, 0 hides them) and font A for those digits (GS f 0).
  raw({GS, 104, h, GS, 119, m, GS, 72, options.readable ? 2 : 0, GS, 102, 0});
  // GS k with system 67 prints EAN-13 and with 73 prints Code 128; in both forms an explicit
  // length byte precedes the data.
  raw({GS, 107, system, static_cast<int>(payload.size())});
  return raw(payload);
}

// ESC p counts pulse times in units of 2 ms, so the default 50/250 ms becomes t1 25 and t2 125.
EscPos& EscPos::drawerKick(int pin, int onMs, int offMs) {
  const uint8_t t1 = clampByte(divRoundHalfUp(onMs, 2), 1, 255);
  const uint8_t t2 = clampByte(divRoundHalfUp(offMs, 2), 1, 255);
  return raw({ESC, 112, pin, t1, t2});
}

// GS V 66 0 feeds the paper up to the cutter and then makes a partial cut.
EscPos& EscPos::cut() { return raw({GS, 86, 66, 0}); }

}  // namespace dravona
