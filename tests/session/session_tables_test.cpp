// Table tests of the session's pure rules: the grace notice and the default device name.
#include <gtest/gtest.h>

#include "core/domain/dates.h"
#include "core/session/device_name.h"
#include "core/session/grace.h"

using namespace dravona;

namespace {
// Used as the grace stamp, so every case below counts its days from this instant.
const int64_t T0 = 1'780'000'000'000;  // a fixed instant
// isoOf turns epoch milliseconds into the timestamp string that the grace rule reads.
std::string stampAt(int64_t ms) { return isoOf(ms); }
}  // namespace

TEST(GraceNotice, ShownFromDayFiveUntilLockAndReturnsWhenCountGrows) {
  std::string stamp = stampAt(T0);
  struct Case {
    int64_t now;
    // -1 means the notice was never dismissed.
    int64_t dismissedAt;
    bool visible;
  } cases[] = {
      {T0 + 4 * DAY_MS, -1, false},
      {T0 + 5 * DAY_MS, -1, true},
      {T0 + 5 * DAY_MS + 10, T0 + 5 * DAY_MS, false},  // dismissed on day 5
      {T0 + 6 * DAY_MS, T0 + 5 * DAY_MS, true},        // the count grew
      {T0 + 6 * DAY_MS + 1, T0 + 6 * DAY_MS, false},
      {T0 + 7 * DAY_MS, -1, false},  // locked: the lock screen, not the notice
  };
  // A dismissal hides the notice only until the day count grows: dismissed on day 5, it is back on
  // day 6, and from day 7 it is not shown at all.
  for (const auto& c : cases) {
    EXPECT_EQ(graceNoticeVisible(stamp, c.now, c.dismissedAt), c.visible) << c.now;
  }
  // Without a stamp there is no grace period, so the notice is never shown.
  EXPECT_FALSE(graceNoticeVisible(std::nullopt, T0 + 6 * DAY_MS, -1));
}

TEST(DefaultDeviceName, FromUserAgent) {
  struct Case {
    const char* ua;
    const char* name;
  } cases[] = {
      {"Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", "iPad"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "iPhone"},
      {"Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0)", "iPhone"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile Safari", "HP Android"},
      {"Mozilla/5.0 (Linux; Android 13; SM-X200) Safari", "Tablet Android"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "PC Windows"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "Mac"},
      {"Mozilla/5.0 (X11; Linux x86_64)", "PC Linux"},
      {"MOZILLA/5.0 (X11; LINUX X86_64)", "PC Linux"},
      {"curl/8.0", ""},
      {"", ""},
  };
  // Matching ignores case, as the upper-case agent shows, and an unrecognized or empty agent gives
  // an empty name.
  for (const auto& c : cases) EXPECT_EQ(defaultDeviceName(c.ua), c.name) << c.ua;
  // A given name is trimmed and wins over the agent; an empty one falls back to the default
  // derived from the agent.
  EXPECT_EQ(deviceNameFor("  Kasir depan ", "Linux"), "Kasir depan");
  EXPECT_EQ(deviceNameFor("", "X11; Linux"), "PC Linux");
  std::string longName;
  for (int i = 0; i < 45; ++i) longName += "\xC3\xA9";             // 45 two-byte characters
  // The cap counts characters, not bytes: 45 two-byte characters are cut to 80 bytes, so no
  // character is split.
  EXPECT_EQ(deviceNameFor(longName, ""), longName.substr(0, 80));  // 40 characters kept
}
