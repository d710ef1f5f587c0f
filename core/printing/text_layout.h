// Fixed-column text for thermal paper: the conversion to the printer's 7-bit character set and
// the layout helpers every receipt, test page and label on a receipt printer is built with.
//
// The printer prints one fixed-width font, so a line is a count of character columns. Every
// helper converts its text with `asciiOf` first and measures the converted text, so a
// character that prints as several ("…" prints as "...") can never push a line past the paper:
//
//   wrapText("Kopi susu gula aren", 10)        -> {"Kopi susu", "gula aren"}
//   twoColumns("  Diskon", "-Rp 500", 20)      -> {"  Diskon     -Rp 500"}
//   centerText("LUNAS", 11)                    -> "   LUNAS"
//   rule(5, true)                              -> "====="
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravona {

// The text with every character the printer cannot print replaced: the fixed substitutions
// (dashes, curly quotes, "…", "×", a few accented vowels) and "?" for any other code point
// outside 32..126. Walks code points, so a character outside the basic plane (or one
// malformed UTF-8 sequence) becomes a single "?".
std::string asciiOf(std::string_view text);
// True when every byte is printable ASCII (32..126), so `asciiOf` would change nothing.
bool isPrintable(std::string_view text);

// Lines of at most `width` columns (indent included). Line breaks split the text into pieces
// that wrap on their own; runs of white space collapse; a word longer than the line is cut.
std::vector<std::string> wrapText(std::string_view text, int width, std::string_view indent = "");

// The left text wrapped (keeping its leading spaces as the indent), with the right text flush
// against the right edge of the last line, or on a line of its own when it does not fit.
std::vector<std::string> twoColumns(std::string_view left, std::string_view right, int width);

// The text with floor((width - length) / 2) spaces in front; none behind.
std::string centerText(std::string_view text, int width);

// A full-width line of "-" (or "=" when `doubled`).
std::string rule(int width, bool doubled = false);

// One number per pair of digits: "123456" -> {12, 34, 56}; a trailing single digit counts alone.
std::vector<int> pairValues(std::string_view digits);

// Standard Base64 (with padding) of a byte array: how a print job crosses the bridge.
std::string bytesToBase64(const std::vector<uint8_t>& bytes);

}  // namespace dravona
