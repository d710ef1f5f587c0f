// Plain text helpers (see text.h).
#include "core/domain/text.h"

#include <algorithm>

namespace dravona {

// The result views the argument's storage, so it is valid only while that storage lives; empty or
// all-blank text gives an empty view.
std::string_view trimBlanks(std::string_view text) {
  const char* blanks = " \t\r\n\f\v";
  size_t a = text.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  size_t b = text.find_last_not_of(blanks);
  return text.substr(a, b - a + 1);
}

// Counts every byte that is not of the form 10xxxxxx, so "Ñ", two bytes, counts as 1.
size_t charCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Only bytes A–Z change, so multibyte UTF-8 sequences stay intact.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace dravona
