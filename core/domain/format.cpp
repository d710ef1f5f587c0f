/*
 * Turns rupiah, quantities, byte counts, instants and business days into display text, all built
 * on one digit-grouping helper that works on an unsigned magnitude, with the minus sign added
 * separately. Quantities split their thousandths into whole units and a comma fraction. Instants
 * are shifted by the device clock's UTC offset before being cut into day, month name, year and
 * time.
 */
#include "core/domain/format.h"

#include <cmath>

#include "core/domain/dates.h"

namespace dravona {

namespace {
std::string groupDigits(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  // Takes the first one to three digits so the rest splits evenly in threes: 1250000 has 7 digits,
  // so lead is 1, giving "1", then ".250" and ".000".
  size_t lead = digits.size() % 3;
  if (lead == 0) lead = 3;
  out.append(digits, 0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) {
    out += '.';
    out.append(digits, i, 3);
  }
  return out;
}

uint64_t magnitude(int64_t n) {
  // Adds one to n before negating and adds it back after the cast, so INT64_MIN, whose negation
  // does not fit in int64, still yields its magnitude 2^63.
  return n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
}
}  // namespace

std::string groupThousands(int64_t n) { return (n < 0 ? "-" : "") + groupDigits(magnitude(n)); }

std::string formatIDR(int64_t rupiah) { return "Rp " + groupThousands(rupiah); }

std::string formatIDRKurung(int64_t rupiah) {
  if (rupiah < 0) return "(Rp " + groupDigits(magnitude(rupiah)) + ")";
  return formatIDR(rupiah);
}

std::string formatQty(Qty q) {
  uint64_t a = magnitude(q.milli);
  // Example: milli -1000500 gives a = 1000500, so the whole part 1000 is grouped as "1.000", and f
  // = 500.
  std::string out = (q.milli < 0 ? "-" : "") + groupDigits(a / QTY_SCALE);
  uint64_t f = a % QTY_SCALE;
  if (f != 0) {
    // Always writes three digits with leading zeros, so 50 thousandths is "050", trimmed to "05",
    // and 500 trims to "5", giving "1.000,5".
    std::string dec = {static_cast<char>('0' + f / 100), static_cast<char>('0' + (f / 10) % 10),
                       static_cast<char>('0' + f % 10)};
    while (!dec.empty() && dec.back() == '0') dec.pop_back();
    out += ',' + dec;
  }
  return out;
}

std::string formatQty(double q) { return formatQty(Qty::fromDouble(q)); }

std::string formatBytes(int64_t bytes) {
  // Below 1024 it gives exact bytes, below 1 MiB whole KB rounded half up, from 100 MB whole MB,
  // and in between one decimal: 1572864 bytes is 1.5 MB, tenths 15, "1,5 MB".
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) {
    return std::to_string(roundHalfUp(static_cast<double>(bytes) / 1024.0)) + " KB";
  }
  double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb >= 100) return std::to_string(roundHalfUp(mb)) + " MB";
  int64_t tenths = roundHalfUp(mb * 10);
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
}

namespace {
const char* SHORT_MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "Mei", "Jun",
                              "Jul", "Agu", "Sep", "Okt", "Nov", "Des"};
}  // namespace

std::string localDateTimeText(std::string_view instant, const Clock& clock) {
  int64_t ms = instantOf(instant);
  if (ms == INSTANT_MISSING) return "";
  // The local wall time written as if it were UTC.
  std::string local = isoOf(ms + static_cast<int64_t>(clock.utcOffsetMinutes(ms)) * 60000);
  // Fixed offsets into the ISO text: year at 0, month at 5, day at 8, hour at 11, minute at 14.
  // stoi drops the day's leading zero.
  return std::to_string(std::stoi(local.substr(8, 2))) + " " +
         SHORT_MONTHS[std::stoi(local.substr(5, 2)) - 1] + " " + local.substr(0, 4) + " " +
         local.substr(11, 2) + "." + local.substr(14, 2);
}

std::string shortDayText(std::string_view day) {
  // A text that does not come back unchanged from addDays(day, 0) is answered with "" before any
  // substring is parsed.
  if (day.size() != 10 || addDays(day, 0) != day) return "";
  return std::to_string(std::stoi(std::string(day.substr(8, 2)))) + " " +
         SHORT_MONTHS[std::stoi(std::string(day.substr(5, 2))) - 1] + " " +
         std::string(day.substr(0, 4));
}

}  // namespace dravona
