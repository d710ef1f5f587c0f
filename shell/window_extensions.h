// The window's two extensions, registered into the bridge before the window exists: the
// updater ("plugin:updater|...") and the printer plugin ("plugin:printer|...").
//
//   registerWindowExtensions(ctx, appConfig());
//   auto window = createAppWindow(ctx, files, appConfig());
#pragma once

#include "core/bridge/context.h"
#include "shell/config.h"

namespace dravona {

void registerWindowExtensions(AppContext& ctx, const AppConfig& config);

// The printer plugin's eleven commands, with the options of the running program.
void registerPrinterExtension(AppContext& ctx);

}  // namespace dravona
