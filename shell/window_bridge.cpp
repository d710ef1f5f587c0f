// The window's bridge transport shared by every back end: origin and grant checks, message
// decoding and event scripts.
#include "shell/window_bridge.h"

#include <algorithm>

#include "core/domain/errors.h"
#include "plugins/printer/src/lib.h"

namespace dravona {

namespace {
const std::string PLUGIN_PREFIX = "plugin:";

// Builds a failed BridgeResult in the same JSON form as bridge answers, with a code in its details
// beside the Indonesian message so the page can tell the reasons apart.
json refusal(const std::string& message, const char* code) {
  return BridgeResult::failure(message, json{{"code", code}}).toJson();
}
}  // namespace

std::string appOrigin() { return std::string(APP_SCHEME) + "://" + APP_HOST; }

std::optional<std::string> appPathOf(std::string_view url) {
  std::string origin = appOrigin();
  // The comparison is exact and case-sensitive.
  if (url.size() < origin.size() || url.substr(0, origin.size()) != origin) return std::nullopt;
  std::string_view rest = url.substr(origin.size());
  // "dravona://application/" or "dravona://app.evil/" share the prefix but not the origin.
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "/";
  return std::string(rest);
}

std::string pageOriginFor(const AppConfig& config, bool dev) {
  if (!dev) return appOrigin();
  if (config.devServer.empty()) {
    throw UserError(
        "Opsi --dev hanya ada pada build pengembangan (DRAVONA_DEV_SERVER=ON). Program ini "
        "selalu memakai antarmuka yang tersimpan di dalamnya.");
  }
  return config.devServer;
}

std::string extensionCommand(std::string_view extension, std::string_view command) {
  return PLUGIN_PREFIX + std::string(extension) + "|" + std::string(command);
}

const std::vector<std::string>& grantedExtensionCommands() {
  // Built once on first call, and the function-local static makes that initialisation thread-safe.
  // The four updater commands come first, then every name the printer plugin reports.
  static const std::vector<std::string> granted = [] {
    std::vector<std::string> out;
    for (const char* c : {"check", "download", "install", "download_and_install"}) {
      out.push_back(extensionCommand("updater", c));
    }
    for (const auto& c : printer::printerCommandNames()) {
      out.push_back(extensionCommand("printer", c));
    }
    return out;
  }();
  return granted;
}

bool isGranted(std::string_view command) {
  // Any non-empty command without the "plugin:" prefix is granted. A prefixed one is granted only
  // on an exact match, so "plugin:updater|check" passes and "plugin:updater|Check" does not.
  if (command.substr(0, PLUGIN_PREFIX.size()) != PLUGIN_PREFIX) return !command.empty();
  const auto& granted = grantedExtensionCommands();
  return std::find(granted.begin(), granted.end(), command) != granted.end();
}

void dispatchPageMessage(Bridge& bridge, std::string_view pageOrigin, std::string_view pageUrl,
                         const json& message, std::function<void(json answer)> done) {
  // An empty pageOrigin refuses every message. The origin checked is that of the URL the web view
  // reports; nothing in the message itself is consulted for it.
  if (pageOrigin.empty() || originOf(std::string(pageUrl)) != pageOrigin) {
    return done(refusal("Halaman dari asal lain tidak boleh memakai jembatan program.",
                        "forbidden_origin"));
  }
  // Each refusal returns right after calling done, so done is never called a second time.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    return done(refusal("Permintaan perintah tidak sah.", "bad_request"));
  }
  std::string cmd = message["cmd"].get<std::string>();
  if (!isGranted(cmd)) {
    return done(refusal("Perintah tidak diizinkan untuk jendela ini: " + cmd, "not_granted"));
  }
  // A missing args becomes an empty object; args of any other type reach the bridge unchanged.
  json args = message.contains("args") ? message["args"] : json::object();
  // done is moved into the callback, so the bridge's answer is its only remaining caller.
  bridge.invoke(cmd, std::move(args),
                [done = std::move(done)](BridgeResult r) { done(r.toJson()); });
}

std::string eventScript(const std::string& event, const json& payload) {
  // A compact dump with non-ASCII escaped. E.g. eventScript("sync_status", {"n":1}) gives
  // window.__dravonaEvent&&window.__dravonaEvent("sync_status",{"n":1}); the && turns the script
  // into a no-op when the page has no listener.
  auto literal = [](const json& j) { return j.dump(-1, ' ', true); };
  return "window.__dravonaEvent&&window.__dravonaEvent(" + literal(json(event)) + "," +
         literal(payload) + ");";
}

}  // namespace dravona
