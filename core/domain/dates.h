// Business days and instants.
//
// A business day is the device's local calendar date "YYYY-MM-DD" (compared as text); an
// instant is ISO-8601 UTC with milliseconds, "2026-08-24T15:42:00.000Z".
//   businessDate(clock.nowMs(), clock)  -> "2026-08-24"
//   instantOf("")                        -> INSTANT_MISSING (sorts before every real instant)
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/platform/clock.h"

namespace dravona {

inline constexpr int64_t INSTANT_MISSING = std::numeric_limits<int64_t>::min();

// Local calendar date of the instant `ms` on the device whose clock is given.
std::string businessDate(int64_t ms, const Clock& clock = systemClock());
std::string todayISO(const Clock& clock = systemClock());
// UTC instant text of `ms`.
std::string isoOf(int64_t ms);
std::string nowIso(const Clock& clock = systemClock());
// Milliseconds since the epoch, or INSTANT_MISSING for an empty or unparsable text.
int64_t instantOf(std::string_view text);

// Days since 1970-01-01 of a civil date, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);
// "YYYY-MM-DD" plus n days; empty for an invalid date text.
std::string addDays(std::string_view day, int n);

}  // namespace dravona
