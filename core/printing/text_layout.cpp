// Character conversion and fixed-column layout for receipt printers.
#include "core/printing/text_layout.h"

#include <openssl/evp.h>

#include <algorithm>

namespace dravona {

namespace {

// Lies above U+10FFFF, so it never matches translit or the printable range and asciiOf prints it
// as "?".
constexpr char32_t BAD_SEQUENCE = 0xFFFFFFFF;

// Decodes the code point starting at s[i] and advances i; a malformed sequence yields
// BAD_SEQUENCE and advances by one byte.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Lead bytes C2..DF start two-byte sequences, E0..EF three, F0..F4 four; 80..C1 (continuation
  // bytes and overlong two-byte leads) give 0.
  size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  // Without this, F5..FF would fall into the ">= 0xE0" branch and be read as three-byte leads.
  if (b0 >= 0xF5) len = 0;
  // A sequence cut off by the end of the text is also one bad byte.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return BAD_SEQUENCE;
  }
  // 0x7F >> len keeps the lead byte's payload bits: 0x1F for len 2, 0x0F for 3, 0x07 for 4.
  char32_t cp = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Advancing a single byte lets the offending byte be decoded again as a fresh start.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return BAD_SEQUENCE;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t MIN_FOR_LEN[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and UTF-16
  // surrogates.
  if (cp < MIN_FOR_LEN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return BAD_SEQUENCE;
  }
  i += len;
  return cp;
}

// The fixed substitutions; nullptr when the code point has none.
const char* translit(char32_t cp) {
  switch (cp) {
    case 0x00A0:
      return " ";
    case 0x2212:
    case 0x2013:
    case 0x2014:
      return "-";
    case 0x00B7:
      return ".";
    case 0x2022:
      return "*";
    case 0x2018:
    case 0x2019:
      return "'";
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0x2026:
      return "...";
    case 0x00D7:
      return "x";
    case 0x00E9:
    case 0x00E8:
      return "e";
    case 0x00E1:
      return "a";
    case 0x00F3:
      return "o";
    case 0x00FA:
      return "u";
    case 0x00ED:
      return "i";
    default:
      return nullptr;
  }
}

// White space that separates words (the same set a browser's text wrapping splits on).
bool isSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// The words of one piece of text, each already converted for the printer.
std::vector<std::string> wordsOf(std::string_view piece) {
  std::vector<std::string> words;
  size_t i = 0, start = 0;
  bool inWord = false;
  while (i < piece.size()) {
    const size_t at = i;
    const auto b = static_cast<unsigned char>(piece[i]);
    bool space;
    // ASCII takes the short path; its space set matches isSpace's ASCII part.
    if (b < 0x80) {
      ++i;
      space = b == ' ' || (b >= 0x09 && b <= 0x0D);
    } else {
      space = isSpace(nextCodePoint(piece, i));
    }
    // The word is sliced from the original bytes and converted afterwards, so its size is counted
    // in printer columns.
    if (space && inWord) words.push_back(asciiOf(piece.substr(start, at - start)));
    if (!space && !inWord) start = at;
    inWord = !space;
  }
  if (inWord) words.push_back(asciiOf(piece.substr(start)));
  return words;
}

void wrapPiece(std::string_view piece, size_t avail, const std::string& indent,
               std::vector<std::string>& out) {
  std::string current;
  for (std::string word : wordsOf(piece)) {
    // An over-long word is cut into full-width chunks after flushing the pending line: avail 4 and
    // "abcdefghij" give "abcd" and "efgh", and "ij" carries on as current.
    while (word.size() > avail) {
      if (!current.empty()) {
        out.push_back(indent + current);
        current.clear();
      }
      out.push_back(indent + word.substr(0, avail));
      word.erase(0, avail);
    }
    if (current.empty()) {
      current = std::move(word);
    } else if (current.size() + 1 + word.size() <= avail) {
      current += ' ';
      current += word;
    } else {
      out.push_back(indent + current);
      current = std::move(word);
    }
  }
  // Always pushed, even when empty, so a blank piece between two "\n" yields one indent-only line
  // and wrapText never returns an empty vector; twoColumns depends on that for out.back().
  out.push_back(indent + current);
}

}  // namespace

bool isPrintable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

std::string asciiOf(std::string_view text) {
  // Most text on a receipt is already plain ASCII: copy it through in one step.
  const auto firstOther =
      std::find_if(text.begin(), text.end(), [](char c) { return c < 32 || c > 126; });
  // The leading run of printable ASCII is copied as is.
  std::string out(text.begin(), firstOther);
  if (firstOther == text.end()) return out;
  // The extra 8 bytes leave room for substitutions longer than one character, such as "...".
  out.reserve(text.size() + 8);
  size_t i = static_cast<size_t>(firstOther - text.begin());
  while (i < text.size()) {
    char32_t cp = nextCodePoint(text, i);
    if (const char* sub = translit(cp)) {
      out += sub;
    } else if (cp >= 32 && cp <= 126) {
      out += static_cast<char>(cp);
    } else {
      out += '?';
    }
  }
  return out;
}

std::vector<std::string> wrapText(std::string_view text, int width, std::string_view indent) {
  const std::string ind = asciiOf(indent);
  // At least 1, so the chunking loop in wrapPiece always makes progress even when the indent fills
  // the width.
  const size_t avail = static_cast<size_t>(std::max(1, width - static_cast<int>(ind.size())));
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    // With nl at npos, substr's count is npos and the last piece runs to the end.
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    wrapPiece(piece, avail, ind, out);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<std::string> twoColumns(std::string_view left, std::string_view right, int width) {
  size_t lead = left.find_first_not_of(' ');
  if (lead == std::string_view::npos) lead = left.size();
  // Leading spaces of the left text become the indent; an all-space left text wraps as empty text
  // with that whole indent.
  std::vector<std::string> out = wrapText(left.substr(lead), width, left.substr(0, lead));
  std::string last = std::move(out.back());
  out.pop_back();
  const std::string r = asciiOf(right);
  const size_t w = static_cast<size_t>(std::max(width, 0));
  // At least one space must separate the two: "  Diskon" (8) and "-Rp 500" (7) in 20 columns need
  // 16, so five spaces are padded between them.
  if (last.size() + 1 + r.size() <= w) {
    out.push_back(last + std::string(w - last.size() - r.size(), ' ') + r);
    return out;
  }
  // An empty last line is dropped rather than printed blank above the right text.
  if (!last.empty()) out.push_back(std::move(last));
  // The right text goes right-aligned on its own line, cut to the width when it is wider.
  out.push_back(r.size() >= w ? r.substr(0, w) : std::string(w - r.size(), ' ') + r);
  return out;
}

std::string centerText(std::string_view text, int width) {
  std::string t = asciiOf(text);
  // Text as wide as the width or wider comes back unchanged, not cut.
  if (static_cast<int>(t.size()) >= width) return t;
  // An odd leftover column falls to the right: "LUNAS" in 11 columns gets three spaces in front.
  return std::string(static_cast<size_t>((width - static_cast<int>(t.size())) / 2), ' ') + t;
}

std::string rule(int width, bool doubled) {
  return std::string(static_cast<size_t>(std::max(width, 0)), doubled ? '=' : '-');
}

std::vector<int> pairValues(std::string_view digits) {
  std::vector<int> out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    // Each character is taken as a decimal digit by subtracting '0'.
    int v = digits[i] - '0';
    if (i + 1 < digits.size()) v = v * 10 + (digits[i + 1] - '0');
    out.push_back(v);
  }
  return out;
}

std::string bytesToBase64(const std::vector<uint8_t>& bytes) {
  // Encoded in slices (a multiple of three bytes, so no padding falls mid-stream) to keep
  // every length within the encoder's int arguments however long the job.
  constexpr size_t SLICE = 3 * 32768;
  // Four characters per started group of three bytes, plus one for the NUL EVP_EncodeBlock writes:
  // 5 bytes give 4 * 2 + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  size_t written = 0;
  for (size_t at = 0; at < bytes.size(); at += SLICE) {
    const size_t n = std::min(SLICE, bytes.size() - at);
    // EVP_EncodeBlock returns the characters written without the NUL, so the next slice starts on
    // top of that NUL.
    written +=
        static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                            bytes.data() + at, static_cast<int>(n)));
  }
  // Drops the final NUL; an empty input gives "".
  out.resize(written);
  return out;
}

}  // namespace dravona
