// How the session shows the grace window: its figures for the UI, how often they are
// re-derived, and the notice shown before the lock.
//
//   json g = graceJson(graceStatus(getLastMeAt(db), clock.nowMs()));
//   if (graceNoticeVisible(lastMeAt, now, readGraceNoticeDismissed(device))) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/prefs/device_prefs.h"

namespace dravona {

inline constexpr int64_t DAY_MS = 86'400'000;
// How often the grace figures are re-derived while the program runs.
inline constexpr int64_t GRACE_REDERIVE_MS = 60'000;

// {daysOffline, daysLeft, warn, locked}
nlohmann::json graceJson(const GraceStatus& g);

// Whether the shell shows the "re-sign-in soon" notice: from the warning day until the lock,
// unless it was dismissed at the same day count (it returns when the count grows).
// `dismissedAtMs` < 0 means never dismissed.
bool graceNoticeVisible(const std::optional<std::string>& lastMeAt, int64_t nowMs,
                        int64_t dismissedAtMs);

}  // namespace dravona
