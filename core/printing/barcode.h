// Barcodes on items: EAN-13 for a valid EAN-13 number, Code 128 for any other printable
// text, and the shop's own EAN-13 codes in the in-store range (first digit 2).
//
// The encoders turn a code into modules ("1" dark, "0" light, quiet zones excluded) that the
// UI draws as rectangles; printers draw their own bars from the code text.
//
//   encodeBarcode("8991002123458")  -> {"EAN13", <95 modules>, "8991002123458"}
//   encodeBarcode("Rp 5.000")       -> {"CODE128", ..., "Rp 5.000"}   (code set B)
//   generateInternalBarcode(inUse)  -> "2xxxxxxxxxxxc", never one of inUse
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravona {

// Left-half odd and even patterns and the right-half pattern of each digit, and the left-half
// parity pattern chosen by the first digit ("LLLLLL" for 0 … "LGGLGL" for 9).
extern const std::array<const char*, 10> EAN_L;
extern const std::array<const char*, 10> EAN_G;
extern const std::array<const char*, 10> EAN_R;
extern const std::array<const char*, 10> EAN_PARITY;

// Bar/space widths of the Code 128 values 0..105 and of the stop pattern (106), bar first.
extern const std::array<const char*, 107> C128;
inline constexpr int C128_CODE_C = 99;
inline constexpr int C128_START_B = 104;
inline constexpr int C128_START_C = 105;
inline constexpr int C128_STOP = 106;

struct EncodedBarcode {
  std::string symbology;  // "EAN13" or "CODE128"
  std::string modules;
  std::string text;  // the trimmed code
};

// Check digit of twelve digits (weights 1, 3, 1, 3, ... from the left).
int ean13CheckDigit(std::string_view twelveDigits);
// Exactly 13 decimal digits with a correct check digit.
bool isEan13(std::string_view text);
// 95 modules of a valid EAN-13 code.
std::string encodeEan13(std::string_view code);

// Symbol values from the start code to the checksum; none for empty text or a character
// outside 32..126. A run of two or more digits uses code set C (after one digit in set B when
// the count is odd).
std::optional<std::vector<int>> code128Values(std::string_view text);
std::optional<std::string> encodeCode128(std::string_view text);

// The trimmed text as EAN-13 when valid, else Code 128; none when neither can carry it.
std::optional<EncodedBarcode> encodeBarcode(std::string_view text);

// (start, length) of every run of dark modules.
std::vector<std::pair<int, int>> runsOf(std::string_view modules);

// `count` decimal digits.
using DigitSource = std::function<std::string(size_t count)>;
// Digits from the cryptographic random source (each byte modulo 10).
std::string randomDigits(size_t count);

// A new in-store EAN-13 ("2" + eleven digits + check digit) not among `inUse`. Throws
// std::runtime_error "barcode: could not mint a free code" after 100 collisions.
std::string generateInternalBarcode(const std::set<std::string>& inUse,
                                    const DigitSource& digits = randomDigits);

}  // namespace dravona
