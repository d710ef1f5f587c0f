// Reading typed numbers (see entry.h).
#include "core/domain/entry.h"

#include <charconv>

#include "core/domain/format.h"
#include "core/domain/json_fields.h"
#include "core/domain/money.h"
#include "core/domain/text.h"

namespace dravona {

namespace {

const char* NOT_A_NUMBER_MONEY = "Masukkan angka, misalnya 1.500.";
const char* NOT_A_NUMBER_QTY = "Masukkan angka, misalnya 2 atau 2,5.";
const char* BAD_GROUPING =
    "Titik hanya untuk pemisah ribuan, misalnya 1.500; desimal memakai koma.";
const char* NEGATIVE = "Angka tidak boleh negatif.";
const char* MONEY_DECIMALS = "Jumlah uang tidak memakai angka desimal.";
const char* QTY_DECIMALS = "Paling banyak tiga angka di belakang koma.";
const char* TOO_LARGE = "Angka terlalu besar.";

// True only for a non-empty run of ASCII digits, so an empty group or empty decimals fail.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The pieces of a typed number once it is split; whole keeps its leading zeros until the number is
// parsed.
struct Parts {
  bool negative = false;
  std::string whole;     // digits without separators
  std::string decimals;  // digits after the comma
  bool hasComma = false;
};

// Splits "-1.234,5" into sign, whole digits and decimals; the error sentence when it is not a
// number written the Indonesian way.
std::optional<const char*> split(std::string_view s, Parts& out, const char* notANumber) {
  // The sign is taken first, and blanks after it are trimmed, so "- 5" reads as -5.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    out.negative = s.front() == '-';
    s = trimBlanks(s.substr(1));
  }
  // Only the first comma splits the text. Everything after it must be digits, so "1,2,3" is not a
  // number.
  size_t comma = s.find(',');
  std::string_view whole = s.substr(0, comma);
  if (comma != std::string_view::npos) {
    out.hasComma = true;
    std::string_view dec = s.substr(comma + 1);
    if (!allDigits(dec)) return notANumber;
    out.decimals = std::string(dec);
  }
  if (whole.empty()) {
    if (!out.hasComma) return notANumber;
    // Only a comma with nothing before it gets a 0; an empty text without a comma is not a number.
    whole = "0";  // ",5" reads as 0,5
  }
  // Walks the dot-separated groups. A first group followed by a dot has 1–3 digits, and every
  // later group has exactly 3. "1.234.567" gives whole "1234567", "12.34" is a grouping error, and
  // "1234" with no dots passes as one group.
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t dot = whole.find('.', start);
    std::string_view group = whole.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // An empty group (a leading dot, "1..2") or a bad later group gets the grouping sentence. A
    // non-digit in the first group means the text is not a number at all.
    if (!allDigits(group)) return group.empty() || !first ? BAD_GROUPING : notANumber;
    // Every group after a thousands point has exactly three digits.
    if (!first && group.size() != 3) return BAD_GROUPING;
    if (first && dot != std::string_view::npos && group.size() > 3) return BAD_GROUPING;
    out.whole += group;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
    first = false;
  }
  return std::nullopt;
}

// A failed reading has no value and keeps the text as the user typed it, so the field is not
// rewritten.
EntryReading failed(std::string_view typed, const char* why) {
  return {std::nullopt, std::string(typed), std::string(why)};
}

}  // namespace

EntryReading readMoneyEntry(std::string_view typed, bool allowNegative) {
  std::string_view s = trimBlanks(typed);
  // An "Rp" or "rp" prefix is dropped, with the blanks after it, before the number is read.
  if (s.size() >= 2 && (s.substr(0, 2) == "Rp" || s.substr(0, 2) == "rp"))
    s = trimBlanks(s.substr(2));
  // An empty field is not an error: the default reading has no value, no text and no error.
  if (s.empty()) return {};
  Parts p;
  if (auto why = split(s, p, NOT_A_NUMBER_MONEY)) return failed(typed, *why);
  if (p.hasComma) return failed(typed, MONEY_DECIMALS);
  if (p.negative && !allowNegative) return failed(typed, NEGATIVE);
  // A figure the commands' field readers would refuse is refused here already.
  int64_t v = 0;
  auto [end, ec] = std::from_chars(p.whole.data(), p.whole.data() + p.whole.size(), v);
  // from_chars fails on anything beyond int64, and the limit is exclusive, so both cases give
  // TOO_LARGE.
  if (ec != std::errc() || v >= MONEY_FIELD_LIMIT) return failed(typed, TOO_LARGE);
  // The sign is applied after the limit check, so negative amounts have the same bound.
  int64_t value = p.negative ? -v : v;
  return {value, groupThousands(value), std::nullopt};
}

EntryReading readQtyEntry(std::string_view typed, bool allowNegative) {
  std::string_view s = trimBlanks(typed);
  if (s.empty()) return {};
  Parts p;
  if (auto why = split(s, p, NOT_A_NUMBER_QTY)) return failed(typed, *why);
  // More than three decimals are refused before parsing, so thousandths never need rounding.
  if (p.decimals.size() > 3) return failed(typed, QTY_DECIMALS);
  if (p.negative && !allowNegative) return failed(typed, NEGATIVE);
  // The rebuilt text always carries a comma, with empty decimals when none were typed.
  std::optional<Qty> q = Qty::parse(p.whole + "," + p.decimals);
  // The limit is compared in thousandths. With a limit of N units, the largest accepted quantity
  // is just under N*QTY_SCALE milli.
  if (!q || q->milli >= QTY_FIELD_LIMIT * QTY_SCALE) return failed(typed, TOO_LARGE);
  int64_t milli = p.negative ? -q->milli : q->milli;
  return {milli, formatQty(Qty::fromMilli(milli)), std::nullopt};
}

}  // namespace dravona
