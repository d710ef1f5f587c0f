// Registration of the window's extensions, in start-up order: updater, then printer.
#include "shell/window_extensions.h"

#include "shell/updater_commands.h"
#include "shell/window_bridge.h"

namespace dravona {

void registerPrinterPlaceholder(AppContext& ctx) {
  const std::string prefix = extensionCommand("printer", "");
  for (const auto& name : grantedExtensionCommands()) {
    if (name.rfind(prefix, 0) != 0) continue;
    ctx.bridge.add(name, [](const json&, Reply reply) {
      reply.fail("Fitur printer belum tersedia pada versi program ini.",
                 json{{"code", "not_available"}});
    });
  }
}

void registerWindowExtensions(AppContext& ctx, const AppConfig& config) {
  registerUpdaterCommands(ctx, updaterSettingsFrom(config));
  registerPrinterPlaceholder(ctx);
}

}  // namespace dravona
