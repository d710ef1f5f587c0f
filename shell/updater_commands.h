// The updater's bridge commands, addressed "plugin:updater|" + name:
//   check                       -> null, or {rid, version, currentVersion, date, body, rawJson}
//   download {rid, onEvent}     -> null (the verified package is kept for install)
//   install {rid}               -> null
//   download_and_install {rid, onEvent} -> null
// `onEvent` names a channel: progress messages (see UpdateProgress) arrive in the page as the
// event "channel" with payload {"id": onEvent, "message": ...}. A pending update (rid) lives
// from its check until it is installed. The work runs on the worker pool.
#pragma once

#include "core/bridge/context.h"
#include "shell/updater.h"

namespace dravona {

// The event that carries messages of a channel argument to the page.
inline constexpr const char* CHANNEL_EVENT = "channel";

void registerUpdaterCommands(AppContext& ctx, UpdaterSettings settings);

}  // namespace dravona
