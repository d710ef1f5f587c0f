// Registration of the window's extensions, in start-up order: updater, then printer.
#include "shell/window_extensions.h"

#include "plugins/printer/src/lib.h"
#include "shell/updater_commands.h"
#include "shell/window_bridge.h"

namespace dravona {

void registerPrinterExtension(AppContext& ctx) {
  printer::registerPrinterPlugin(ctx, printer::printerOptionsFromEnvironment());
}

void registerWindowExtensions(AppContext& ctx, const AppConfig& config) {
  registerUpdaterCommands(ctx, updaterSettingsFrom(config));
  registerPrinterExtension(ctx);
}

}  // namespace dravona
