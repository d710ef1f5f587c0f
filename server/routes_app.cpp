// Application configuration (the gates) and telemetry.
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

// Telemetry comes from a signed-in device (the till queues it until then) and is braked per
// device: a count and bytes per window, 429 with the time to wait beyond that.
json telemetry(Call& c) {
  if (c.who.deviceId.empty()) {
    throw HttpError(401, "Sesi tidak berlaku lagi, silakan masuk lagi.", "unauthorized");
  }
  if (!c.body.is_object())
    throw HttpError(400, "Isi permintaan tidak dapat dibaca.", "bad_request");
  int64_t now = c.ctx.nowMs();
  if (int64_t wait = c.ctx.brakes.telemetry.waitMs(c.who.deviceId, now)) {
    throw rateLimited("Terlalu banyak data telemetri. Coba lagi nanti.", wait);
  }
  c.ctx.brakes.telemetry.record(c.who.deviceId, now, static_cast<int64_t>(c.bodyBytes));
  c.ctx.store->write(
      [&](StoreTx& tx) { tx.addTelemetry(c.who.tenantId, c.who.deviceId, c.body, c.ctx.now()); });
  return {{"ok", true}};
}

}  // namespace

void registerAppRoutes(Router& r, ServerContext& ctx) {
  (void)ctx;
  r.add("GET", "/app/config", Access::PUBLIC, appConfig);
  r.add("POST", "/telemetry", Access::SIGNED, telemetry,
        {.maxBodyBytes = TELEMETRY_MAX_BYTES, .tokenBeforeBody = true});
}

}  // namespace dravona::server
