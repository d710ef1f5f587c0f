// Application configuration (the gates) and telemetry.
#include "server/crypto.h"
#include "server/gates.h"
#include "server/routes.h"

namespace dravona::server {

namespace {
constexpr size_t TELEMETRY_MAX_BYTES = 256 * 1024;

json appConfig(Call& c) {
  GateSettings g;
  c.ctx.store->read([&](StoreTx& tx) { g = readGateSettings(tx); });
  std::string platform = c.query("platform");
  std::string version = c.query("version");
  if (version.empty()) version = c.req.get_header_value("X-App-Version");
  return appGateFor(g, platform, version, c.ctx.now());
}

// Telemetry is accepted from anyone (it is sent before sign-in too); a valid token only
// labels the batch with its shop and device.
json telemetry(Call& c) {
  if (c.req.body.size() > TELEMETRY_MAX_BYTES) {
    throw HttpError(413, "Data telemetri terlalu besar.", "too_large");
  }
  if (c.bodyUnreadable || c.body.is_null()) {
    throw HttpError(400, "Isi permintaan tidak dapat dibaca.", "bad_request");
  }
  std::string tenantId, deviceId;
  std::string auth = c.req.get_header_value("Authorization");
  if (auth.rfind("Bearer ", 0) == 0) {
    if (auto claims = verifyToken(auth.substr(7), c.ctx.signingKey)) {
      tenantId = claims->value("tid", "");
      deviceId = claims->value("did", "");
    }
  }
  c.ctx.store->write(
      [&](StoreTx& tx) { tx.addTelemetry(tenantId, deviceId, c.body, c.ctx.now()); });
  return {{"ok", true}};
}
}  // namespace

void registerAppRoutes(Router& r, ServerContext& ctx) {
  (void)ctx;
  r.add("GET", "/app/config", Access::PUBLIC, appConfig);
  r.add("POST", "/telemetry", Access::PUBLIC, telemetry);
}

}  // namespace dravona::server
