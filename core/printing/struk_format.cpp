// Text forms of amounts, dates and payment methods on a struk.
#include "core/printing/struk_format.h"

#include <cstdio>

#include "core/domain/dates.h"
#include "core/domain/format.h"

namespace dravona {

namespace {
// Indexed by month minus one in formatLongDate, so month 8 reads "Agustus".
constexpr const char* MONTHS[] = {"Januari",   "Februari", "Maret",    "April",
                                  "Mei",       "Juni",     "Juli",     "Agustus",
                                  "September", "Oktober",  "November", "Desember"};
}  // namespace

std::string money(int64_t n) {
  if (n >= 0) return formatIDR(n);
  // This relies on formatIDR putting "Rp -" in the first four characters of a negative amount;
  // those four become "Rp " and the sign goes in front.
  return "-" + formatIDR(n).replace(0, 4, "Rp ");  // "Rp -5.000" -> "-Rp 5.000"
}

std::string formatLongDate(std::string_view iso) {
  std::string day(iso.substr(0, 10));
  // A day that addDays cannot step by zero days counts as not a date, so the stoi calls below only
  // ever parse a checked YYYY-MM-DD.
  if (addDays(day, 0).empty()) return std::string(iso);
  const int y = std::stoi(day.substr(0, 4)), m = std::stoi(day.substr(5, 2));
  const int d = std::stoi(day.substr(8, 2));
  return std::to_string(d) + " " + MONTHS[m - 1] + " " + std::to_string(y);
}

std::string formatClock(std::string_view instant, const Clock& clock) {
  const int64_t ms = instantOf(instant);
  if (ms == INSTANT_MISSING) return "";
  // The offset is in minutes, so it is multiplied by 60000 to match the instant's milliseconds.
  int64_t local = ms + static_cast<int64_t>(clock.utcOffsetMinutes(ms)) * 60000;
  // The second modulo keeps the result in 0..1439 for instants before 1970: local = -60000 gives
  // -1, then 1439, printed as "23.59".
  int64_t minuteOfDay = ((local / 60000) % 1440 + 1440) % 1440;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d.%02d", static_cast<int>(minuteOfDay / 60),
                static_cast<int>(minuteOfDay % 60));
  return buf;
}

std::string lineQtyLabel(Qty qty, const std::optional<std::string>& unitName) {
  std::string out = formatQty(qty);
  if (unitName && !unitName->empty()) out += " " + *unitName;
  return out;
}

}  // namespace dravona
