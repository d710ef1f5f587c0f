/*
 * Shapes a grace status as the UI's JSON and decides when the re-sign-in notice is shown.
 */
#include "core/session/grace.h"

namespace dravona {

nlohmann::json graceJson(const GraceStatus& g) {
  return {{"daysOffline", g.daysOffline},
          {"daysLeft", g.daysLeft},
          {"warn", g.warning},
          {"locked", g.locked}};
}

bool graceNoticeVisible(const std::optional<std::string>& lastMeAt, int64_t nowMs,
                        int64_t dismissedAtMs) {
  if (!lastMeAt) return false;
  GraceStatus now = graceStatus(lastMeAt, nowMs);
  if (!now.warning || now.locked) return false;
  if (dismissedAtMs < 0) return true;
  // The notice returns once the offline day count grows past the count at dismissal: dismissed on
  // day 5, it stays hidden until day 6.
  return graceStatus(lastMeAt, dismissedAtMs).daysOffline < now.daysOffline;
}

}  // namespace dravona
