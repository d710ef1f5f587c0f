/*
 * Implements the production clock with system_clock as epoch milliseconds, the local UTC offset
 * via localtime_r, and one function-static SystemClock returned by systemClock.
 */
#include "core/platform/clock.h"

#include <chrono>
#include <ctime>

namespace dravona {

int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemClock::utcOffsetMinutes(int64_t atMs) const {
  std::time_t t = static_cast<std::time_t>(atMs / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is in seconds east of UTC, so 25200 gives 420 minutes.
  return static_cast<int>(local.tm_gmtoff / 60);
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace dravona
