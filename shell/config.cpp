/*
 * Builds the program's single configuration record once, from compiled-in defaults and build-time
 * macros that a build may override. The record's content-security policy is assembled here, with
 * connect-src naming the default API's origin, the object-store and asset origins and the IPC
 * endpoints. originOf is the helper that trims a URL down to that origin.
 */
#include "shell/config.h"

#include "core/bridge/context.h"
#include "shell/window_icon.h"

#ifndef DRAVONA_APP_IDENTIFIER
#define DRAVONA_APP_IDENTIFIER "id.dravona.pos"
#endif
#ifndef DRAVONA_ASSETS_ORIGIN
#define DRAVONA_ASSETS_ORIGIN "https://assets.dravona.id"
#endif
#ifndef DRAVONA_OBJECT_STORE_ORIGIN
#define DRAVONA_OBJECT_STORE_ORIGIN "https://*.objects.dravona.id"
#endif
#ifndef DRAVONA_UPDATER_ENDPOINT
#define DRAVONA_UPDATER_ENDPOINT "https://download.dravona.id/latest.json"
#endif
#ifndef DRAVONA_UPDATER_PUBKEY
#define DRAVONA_UPDATER_PUBKEY ""
#endif

namespace dravona {

std::string originOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  auto end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

const AppConfig& appConfig() {
  // A function-local static built by an immediately run lambda: it is initialised once, on the
  // first call, and every caller gets the same record.
  static const AppConfig cfg = [] {
    AppConfig c;
    c.version = CLIENT_VERSION;
    c.identifier = DRAVONA_APP_IDENTIFIER;
    c.updater.endpoints = {DRAVONA_UPDATER_ENDPOINT};
    c.updater.pubkey = DRAVONA_UPDATER_PUBKEY;
    c.windowIcon = windowIconPng();
#ifdef DRAVONA_DEV_SERVER
    c.devServer = "http://localhost:6004";
#endif
    // Only the origin of API_BASE_DEFAULT is used, so its path is dropped; a base without a scheme
    // adds nothing but a space.
    std::string connect = "'self' " + originOf(API_BASE_DEFAULT) + " " +
                          DRAVONA_OBJECT_STORE_ORIGIN + " " + DRAVONA_ASSETS_ORIGIN +
                          " ipc: http://ipc.localhost";
    // Kept as ordered pairs so the directives come out in this order.
    c.csp = {{"default-src", "'self'"},    {"base-uri", "'self'"},
             {"script-src", "'self'"},     {"style-src", "'self' 'unsafe-inline'"},
             {"font-src", "'self' data:"}, {"img-src", "'self' data: blob: https:"},
             {"connect-src", connect},     {"object-src", "'none'"},
             {"frame-ancestors", "'none'"}};
    return c;
  }();
  return cfg;
}

}  // namespace dravona
