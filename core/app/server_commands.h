// What the commands that work through the shop server share: such a command runs whole on a
// worker (the permission check, the arguments and the call), and a write asks for the tables it
// changed to be pulled again.
//
//   constexpr char LOG_AREA[] = "[promo]";
//   json promoDelete(AppServices& s, const json& a) {
//     callServer(s, "/promos/" + encodePathSegment(id), "DELETE");
//     pullAfterWrite(s, {"promos"});
//     return json::object();
//   }
//   registerCommands(ctx.bridge, services, {{"promo_delete", onServer<promoDelete, LOG_AREA>}});
// callServer throws the server's ApiError; a command's failure is logged under its area.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/services.h"
#include "core/bridge/context.h"

namespace dravona {

json callServer(const AppServices& s, const std::string& path, const std::string& method = "GET",
                std::optional<json> body = std::nullopt);

// A pull of just these tables, after the current cycle (on the core loop).
void pullAfterWrite(const AppServices& s, std::vector<std::string> tables);

template <json (*command)(AppServices&, const json&), const char* area>
void onServer(AppServices& s, const json& a, Reply reply) {
  onWorker(s.ctx, area, std::move(reply), [&s, a] { return command(s, a); });
}

}  // namespace dravona
