// EAN-13 and Code 128 modules, and internal in-store codes.
#include "core/printing/barcode.h"

#include <algorithm>
#include <stdexcept>

#include "core/platform/random.h"

namespace dravona {

// Each EAN table is indexed by digit value, and `encodeEan13` appends its entry as module
// characters. EAN_PARITY, indexed by the first digit, chooses the L or G table for each of the
// next six digits.
const std::array<const char*, 10> EAN_L = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                           "0110001", "0101111", "0111011", "0110111", "0001011"};
const std::array<const char*, 10> EAN_G = {"0100111", "0110011", "0011011", "0100001", "0011101",
                                           "0111001", "0000101", "0010001", "0001001", "0010111"};
const std::array<const char*, 10> EAN_R = {"1110010", "1100110", "1101100", "1000010", "1011100",
                                           "1001110", "1010000", "1000100", "1001000", "1110100"};
const std::array<const char*, 10> EAN_PARITY = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                                "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// Indexed by symbol value. Each entry is a string of bar and space widths, starting with a bar,
// that `appendWidths` expands into modules. C128_STOP selects the stop pattern.
const std::array<const char*, 107> C128 = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

namespace {
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view s) {
  constexpr const char* WS = " \t\n\r\f\v";
  size_t a = s.find_first_not_of(WS);
  // Input made only of whitespace gives an empty view.
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(WS) - a + 1);
}

void appendWidths(std::string& modules, const char* widths) {
  bool dark = true;
  // Widths alternate dark and light, starting dark. For example, "213" becomes "110111".
  for (const char* w = widths; *w; ++w, dark = !dark) {
    modules.append(static_cast<size_t>(*w - '0'), dark ? '1' : '0');
  }
}
}  // namespace

int ean13CheckDigit(std::string_view twelveDigits) {
  int sum = 0;
  // Weights alternate 1 and 3 from the first digit, and at most 12 digits are read, so a 13-digit
  // code's check digit is ignored. For example, "000000000001" sums to 3 and gives (10-3)%10 = 7.
  for (size_t i = 0; i < 12 && i < twelveDigits.size(); ++i) {
    sum += (twelveDigits[i] - '0') * (i % 2 == 0 ? 1 : 3);
  }
  // The outer %10 turns a sum that is a multiple of 10 into 0 rather than 10.
  return (10 - sum % 10) % 10;
}

bool isEan13(std::string_view text) {
  // Length and digits are tested before the check digit is computed.
  return text.size() == 13 && allDigits(text) && ean13CheckDigit(text) == text[12] - '0';
}

// Expects 13 digits and does not check them; `encodeBarcode` reaches it only after `isEan13`
// passes.
std::string encodeEan13(std::string_view code) {
  std::string m = "101";
  // The first digit is not drawn as bars; it only chooses the parity of the left six digits.
  const char* parity = EAN_PARITY[static_cast<size_t>(code[0] - '0')];
  for (size_t i = 1; i <= 6; ++i) {
    const size_t d = static_cast<size_t>(code[i] - '0');
    m += parity[i - 1] == 'L' ? EAN_L[d] : EAN_G[d];
  }
  m += "01010";
  for (size_t i = 7; i <= 12; ++i) m += EAN_R[static_cast<size_t>(code[i] - '0')];
  m += "101";
  return m;
}

std::optional<std::vector<int>> code128Values(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
      return std::nullopt;
    }
  }
  std::vector<int> values;
  // Input of two or more digits uses code set C, two digits per value. Odd lengths send the first
  // digit in set B and then switch. For example, "12345" becomes START_B, '1'-32, CODE_C, 23, 45.
  // A single digit stays in set B.
  if (allDigits(text) && text.size() >= 2) {
    size_t at = 0;
    if (text.size() % 2 == 0) {
      values.push_back(C128_START_C);
    } else {
      values = {C128_START_B, text[0] - 32, C128_CODE_C};
      at = 1;
    }
    for (; at < text.size(); at += 2)
      values.push_back((text[at] - '0') * 10 + (text[at + 1] - '0'));
  } else {
    values.push_back(C128_START_B);
    for (char c : text) values.push_back(c - 32);
  }
  // The start value has weight 1, and each later value is weighted by its position. For example,
  // {START_C, 12, 34} sums to START_C + 12 + 68, and the checksum is that sum mod 103.
  int sum = values[0];
  for (size_t i = 1; i < values.size(); ++i) sum += values[i] * static_cast<int>(i);
  values.push_back(sum % 103);
  return values;
}

std::optional<std::string> encodeCode128(std::string_view text) {
  auto values = code128Values(text);
  if (!values) return std::nullopt;
  std::string modules;
  for (int v : *values) appendWidths(modules, C128[static_cast<size_t>(v)]);
  // The stop pattern follows the checksum symbol.
  appendWidths(modules, C128[C128_STOP]);
  return modules;
}

std::optional<EncodedBarcode> encodeBarcode(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.empty()) return std::nullopt;
  // Any 13 digits with a valid check digit become EAN-13. Other printable ASCII falls to Code 128.
  // The returned text is the trimmed one.
  if (isEan13(t)) return EncodedBarcode{"EAN13", encodeEan13(t), std::string(t)};
  if (auto modules = encodeCode128(t)) {
    return EncodedBarcode{"CODE128", std::move(*modules), std::string(t)};
  }
  return std::nullopt;
}

std::vector<std::pair<int, int>> runsOf(std::string_view modules) {
  // Gives the start and width of each run of '1'. For example, "0110111" gives (1,2) and (4,3).
  std::vector<std::pair<int, int>> runs;
  for (size_t i = 0; i < modules.size();) {
    if (modules[i] != '1') {
      ++i;
      continue;
    }
    size_t end = modules.find_first_not_of('1', i);
    if (end == std::string_view::npos) end = modules.size();
    runs.emplace_back(static_cast<int>(i), static_cast<int>(end - i));
    i = end;
  }
  return runs;
}

std::string randomDigits(size_t count) {
  std::vector<uint8_t> bytes(count);
  secureRandomBytes(bytes.data(), bytes.size());
  std::string out(count, '0');
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>('0' + bytes[i] % 10);
  return out;
}

std::string generateInternalBarcode(const std::set<std::string>& inUse, const DigitSource& digits) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // "2" plus 11 digits plus a computed check digit gives a 13-digit code that `isEan13` accepts.
    std::string code = "2" + digits(11);
    if (code.size() != 12 || !allDigits(code)) {
      throw std::logic_error("barcode: digit source must give decimal digits");
    }
    code += static_cast<char>('0' + ean13CheckDigit(code));
    // A code already in `inUse` is retried, up to 100 times, and then the function throws.
    if (!inUse.count(code)) return code;
  }
  throw std::runtime_error("barcode: could not mint a free code");
}

}  // namespace dravona
