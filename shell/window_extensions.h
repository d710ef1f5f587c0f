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

// Until the printer plugin is built in, its eleven commands answer that printing is not yet
// available, so the page gets a clear sentence instead of an unknown command.
void registerPrinterPlaceholder(AppContext& ctx);

}  // namespace dravona
