// The shared pieces of the commands that work through the shop server (see server_commands.h).
#include "core/app/server_commands.h"

#include "core/sync/scheduler.h"

namespace dravona {

json callServer(const AppServices& s, const std::string& path, const std::string& method,
                std::optional<json> body) {
  return s.api->call(path, {.method = method, .body = std::move(body)});
}

void pullAfterWrite(const AppServices& s, std::vector<std::string> tables) {
  s.sync->onLoop(
      [tables = std::move(tables)](SyncScheduler& sched) { sched.pullAfterWrite(tables); });
}

}  // namespace dravona
