// Device management: the shop's devices, renaming, revoking and restoring them.
#include "server/accounts.h"
#include "server/policies.h"
#include "server/routes.h"

namespace dravona::server {

namespace {
const char* NOT_ALLOWED = "Peran Anda tidak punya izin untuk mengelola perangkat.";

// The owner passes every check; any other role needs the key in its policies, or the call ends in
// 403.
void requirePolicy(const Call& c, const char* key) {
  if (c.who.role != ROLE_OWNER && !roleCan(c.who.policies, key)) {
    throw HttpError(403, NOT_ALLOWED, "forbidden");
  }
}

// The device comes from the path's first capture. A device of another shop answers the same 404 as
// a missing one, so the answer does not tell the two apart.
DeviceRec deviceOfShop(Call& c, StoreTx& tx) {
  auto d = tx.device(c.pathParam(1));
  if (!d || d->tenantId != c.who.tenantId) {
    throw HttpError(404, "Perangkat tidak ditemukan.", "not_found");
  }
  return *d;
}

// Empty text goes out as JSON null.
json textOrNull(const std::string& s) { return s.empty() ? json() : json(s); }

json listDevices(Call& c) {
  requirePolicy(c, "setting:device:list");
  json list = json::array();
  c.ctx.store->read([&](StoreTx& tx) {
    // Revoked devices are listed too. userName is null when the device's user row is gone.
    for (const auto& d : tx.devicesOfTenant(c.who.tenantId)) {
      auto u = tx.userById(d.userId);
      list.push_back({{"id", d.id},
                      {"name", d.name},
                      {"slot", d.slot},
                      {"userName", u ? json(u->name) : json()},
                      {"lastSeenAt", textOrNull(d.lastSeenAt)},
                      {"lastSyncedAt", textOrNull(d.lastSyncedAt)},
                      {"pendingCount", d.pendingCount},
                      {"revokedAt", textOrNull(d.revokedAt)},
                      {"isCurrent", d.id == c.who.deviceId}});
    }
  });
  return {{"devices", list}};
}

json setRevoked(Call& c, bool revoked) {
  requirePolicy(c, "setting:device:update");
  c.ctx.store->write([&](StoreTx& tx) {
    DeviceRec d = deviceOfShop(c, tx);
    // A repeated revoke keeps the first revokedAt, while a restore clears it whatever it held. The
    // device is written back in both cases.
    if (revoked && d.revokedAt.empty()) d.revokedAt = c.ctx.now();
    if (!revoked) d.revokedAt.clear();
    tx.putDevice(d);
  });
  return {{"ok", true}};
}

json renameDevice(Call& c) {
  c.objectBody();
  std::string name = c.text("name");
  // cutText changes a name only when it is longer than DEVICE_NAME_MAX, so comparing the cut name
  // with the name refuses over-long names as well as empty ones.
  if (name.empty() || cutText(name, DEVICE_NAME_MAX) != name) {
    throw HttpError(422, "Nama perangkat wajib diisi (maks 40 karakter).");
  }
  c.ctx.store->write([&](StoreTx& tx) {
    DeviceRec d = deviceOfShop(c, tx);
    // Renaming the caller's own device needs no policy. The check runs after the lookup, so a
    // missing device answers 404 before any 403.
    if (d.id != c.who.deviceId) requirePolicy(c, "setting:device:update");
    d.name = name;
    tx.putDevice(d);
  });
  return {{"ok", true}};
}
}  // namespace

void registerDeviceRoutes(Router& r, ServerContext& ctx) {
  (void)ctx;
  r.add("GET", "/devices", Access::SHOP, listDevices);
  // Revoke and restore share setRevoked and differ only in the flag.
  r.add("POST", R"(/devices/([^/]+)/revoke)", Access::SHOP,
        [](Call& c) { return setRevoked(c, true); });
  r.add("POST", R"(/devices/([^/]+)/restore)", Access::SHOP,
        [](Call& c) { return setRevoked(c, false); });
  r.add("PATCH", R"(/devices/([^/]+))", Access::SHOP, renameDevice);
}

}  // namespace dravona::server
