// What every window back end shares: the page's own origin under the program's scheme, the
// commands the `main` window is granted, how a message posted by the page becomes a bridge
// call, and how an event is delivered into the page.
//
// The page posts {cmd, args} to the script message handler named BRIDGE_HANDLER and gets
// {ok: true, value} or {ok: false, error: {message, ...}} back. Extension commands are
// addressed "plugin:" + extension + "|" + command, e.g. "plugin:updater|check".
//
//   std::string origin = pageOriginFor(appConfig(), dev);  // "dravona://app" unless --dev
//   dispatchPageMessage(bridge, origin, webViewUrl, message, [](json answer) { reply(answer); });
//   view.evaluate(eventScript("sync_status", payload));
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/bridge.h"
#include "shell/config.h"

namespace dravona {

inline constexpr const char* APP_SCHEME = "dravona";
inline constexpr const char* APP_HOST = "app";
inline constexpr const char* BRIDGE_HANDLER = "dravona";

// "dravona://app": the origin of every page the window shows.
std::string appOrigin();
// The path ("/laporan/penjualan") of a URL of the app's own origin, without query or
// fragment; nullopt for a URL of any other origin.
std::optional<std::string> appPathOf(std::string_view url);

// The one origin whose pages the window shows and lets use the bridge: the app origin, or
// with `dev` the development server of a build that has one (config.devServer). Throws
// UserError with the Indonesian refusal when `dev` is asked of a build without it.
std::string pageOriginFor(const AppConfig& config, bool dev);

// "plugin:" + extension + "|" + command.
std::string extensionCommand(std::string_view extension, std::string_view command);
// The extension commands of the window's capability: the updater's and the printer plugin's.
const std::vector<std::string>& grantedExtensionCommands();
// True for the core's own commands (no "plugin:" address) and the granted extension commands.
bool isGranted(std::string_view command);

// Answers one message the page posted. Messages from a page outside `pageOrigin`, of the
// wrong shape, or naming a command that is not granted are refused here and never reach the
// bridge. `done` is called exactly once, from whichever thread answers.
void dispatchPageMessage(Bridge& bridge, std::string_view pageOrigin, std::string_view pageUrl,
                         const json& message, std::function<void(json answer)> done);

// A script that hands one event to the page's listener (window.__dravonaEvent). The values
// are JSON literals with every non-ASCII character escaped, never spliced text.
std::string eventScript(const std::string& event, const json& payload);

}  // namespace dravona
