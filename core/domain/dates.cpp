/*
 * Converts between civil dates, day counts since 1970-01-01 and millisecond instants, and reads
 * and prints the "YYYY-MM-DD" and ISO-8601 texts. daysFromCivil and civilFromDays carry the
 * arithmetic: dayText prints a day count through civilFromDays, while instantOf and addDays first
 * check their text with digits and validDate and then turn it into a day count with daysFromCivil.
 * A business day shifts the instant by the clock's UTC offset before flooring it to a day, while
 * isoOf and instantOf stay in UTC.
 */
#include "core/domain/dates.h"

#include <cstdio>

namespace dravona {

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day ends the year: 2024-02-29 becomes y 2023 with day-of-year (153*11+2)/5+29-1 = 365.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The negative branch makes the division floor for years
  // before 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year. The 153/5 step gives the running month lengths from March without
  // a table: March is 0 and April is 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The final shift makes 1970-01-01 give 0. That date gives y 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 4*146097+135080 = 719468.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // This is the inverse: day 0 is moved to 0000-03-01 and then floored into 400-year eras.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Year within the era, after removing the leap days that fall every 4, 100 and 400 years.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

namespace {
// Rounds toward minus infinity, so an instant before 1970 lands on the previous day: floorDiv(-1,
// 86400000) is -1 (1969-12-31), where plain division gives 0.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string dayText(int64_t days) {
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

// Reads exactly n decimal digits starting at pos. It returns false, leaving out unchanged, when
// the text is too short or any character is not a digit.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool validDate(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= len[m - 1] + (m == 2 && leap ? 1 : 0);
}
}  // namespace

std::string businessDate(int64_t ms, const Clock& clock) {
  // Local time is UTC plus the offset in force at that instant. With an offset of 420 minutes,
  // 2026-08-24T17:00Z becomes 00:00 local and so business day "2026-08-25".
  int64_t local = ms + static_cast<int64_t>(clock.utcOffsetMinutes(ms)) * 60000;
  return dayText(floorDiv(local, 86400000));
}

std::string todayISO(const Clock& clock) { return businessDate(clock.nowMs(), clock); }

std::string isoOf(int64_t ms) {
  // Because of the floor, rem is always in [0, 86400000), so the hour, minute and second fields
  // stay non-negative even before 1970.
  int64_t days = floorDiv(ms, 86400000);
  int64_t rem = ms - days * 86400000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d.%03dZ", dayText(days).c_str(),
                static_cast<int>(rem / 3600000), static_cast<int>(rem / 60000 % 60),
                static_cast<int>(rem / 1000 % 60), static_cast<int>(rem % 1000));
  return buf;
}

std::string nowIso(const Clock& clock) { return isoOf(clock.nowMs()); }

int64_t instantOf(std::string_view s) {
  int y, mo, d;
  if (s.size() < 10 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || !validDate(y, mo, d)) {
    return INSTANT_MISSING;
  }
  int64_t ms = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400000;
  if (s.size() == 10) return ms;  // a bare date is midnight UTC
  // Seconds and the fraction are optional and default to 0.
  int h, mi, se = 0, frac = 0;
  if ((s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, h) || s.size() < 16 || s[13] != ':' ||
      !digits(s, 14, 2, mi) || h > 23 || mi > 59) {
    return INSTANT_MISSING;
  }
  size_t p = 16;
  if (p < s.size() && s[p] == ':') {
    if (!digits(s, p + 1, 2, se) || se > 60) return INSTANT_MISSING;
    p += 3;
    if (p < s.size() && s[p] == '.') {
      size_t start = ++p;
      int scale = 100;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        // Only the first three fraction digits count; more are read but ignored. ".5" gives 500 ms
        // and ".1234" gives 123.
        if (p - start < 3) frac += (s[p] - '0') * scale, scale /= 10;
        ++p;
      }
      if (p == start) return INSTANT_MISSING;
    }
  }
  ms += static_cast<int64_t>(h) * 3600000 + mi * 60000 + se * 1000 + frac;
  if (p == s.size()) return ms;  // no zone: taken as UTC
  if (s[p] == 'Z' && p + 1 == s.size()) return ms;
  if ((s[p] == '+' || s[p] == '-') && s.size() == p + 6 && s[p + 3] == ':') {
    int oh, om;
    if (!digits(s, p + 1, 2, oh) || !digits(s, p + 4, 2, om)) return INSTANT_MISSING;
    int64_t off = (static_cast<int64_t>(oh) * 60 + om) * 60000;
    // A positive offset means local time is ahead of UTC, so it is subtracted: 10:00+07:00 is
    // 03:00Z.
    return s[p] == '+' ? ms - off : ms + off;
  }
  return INSTANT_MISSING;
}

std::string addDays(std::string_view day, int n) {
  int y, m, d;
  if (day.size() != 10 || !digits(day, 0, 4, y) || !digits(day, 5, 2, m) || !digits(day, 8, 2, d) ||
      !validDate(y, m, d)) {
    return {};
  }
  // n may be negative. For example, "2024-02-28" plus 1 gives "2024-02-29", and "2024-03-01" minus
  // 1 gives the same day.
  return dayText(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + n);
}

}  // namespace dravona
