/*
 * Registers each handler of the printer table on the bridge under "plugin:printer|" plus its name,
 * all sharing one environment of the worker pool and options. A wrapper answers a malformed
 * payload as bad_arguments with the offending field. The options come from defaults, widened for
 * LAN tests by an environment variable.
 */
#include "plugins/printer/src/lib.h"

#include <cstdlib>
#include <cstring>

#include "plugins/printer/src/commands.h"
#include "plugins/printer/src/models.h"

namespace dravona::printer {

const std::vector<std::string>& printerCommandNames() {
  // Built once from the handler table, so names and handlers never diverge.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [name, handler] : pluginHandlers()) out.push_back(name);
    return out;
  }();
  return names;
}

void registerPrinterPlugin(AppContext& ctx, PrinterPluginOptions options) {
  auto env = std::make_shared<PluginEnv>(PluginEnv{ctx.workers, std::move(options)});
  for (const auto& [name, handler] : pluginHandlers()) {
    // Only BadPayload is caught here; failures inside worker jobs are answered by the handlers
    // themselves.
    ctx.bridge.add("plugin:printer|" + name, [env, handler](const json& args, Reply reply) {
      try {
        handler(env, args, reply);
      } catch (const BadPayload& e) {
        reply.fail("Argumen perintah tidak sah.",
                   json{{"code", "bad_arguments"}, {"field", e.field()}});
      }
    });
  }
}

PrinterPluginOptions printerOptionsFromEnvironment() {
  PrinterPluginOptions o;
  const char* loopback = std::getenv("DRAVONA_TEST_PRINTER_LOOPBACK");
  // Only the exact value "1" enables it; any other value keeps the default LAN rule.
  if (loopback && std::strcmp(loopback, "1") == 0) o.lan.allow = isShopOrLoopback;
  return o;
}

}  // namespace dravona::printer
