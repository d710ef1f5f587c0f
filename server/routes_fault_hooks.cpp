// Fault hooks for the sync tests, under "/__test/". Registered only when the server was
// started with the test flag on a loopback address.
#include "core/domain/json_fields.h"
#include "server/gates.h"
#include "server/routes.h"

namespace dravona::server {

namespace {
// The field is read as money and narrowed to int. The fallback is used when the field is absent.
int number(const json& body, const char* k, int fallback) {
  return static_cast<int>(moneyOr(body, k, fallback));
}

// The 404 here carries no error code, unlike the shop routes.
TenantRec tenantOrThrow(StoreTx& tx, const std::string& id) {
  auto t = tx.tenant(id);
  if (!t) throw HttpError(404, "Toko tidak ditemukan.");
  return *t;
}
}  // namespace

// Every hook is PUBLIC: none of them checks a key, a role or a shop.
void registerTestRoutes(Router& r, ServerContext& ctx) {
  (void)ctx;
  r.add("POST", "/__test/fail", Access::PUBLIC, [](Call& c) {
    const json& b = c.objectBody();
    // The failure is armed for the given path, with nth defaulting to 1 and status to 503.
    c.ctx.hooks.armFail(textOr(b, "path"), number(b, "nth", 1), number(b, "status", 503));
    return json{{"ok", true}};
  });
  r.add("POST", "/__test/delay", Access::PUBLIC, [](Call& c) {
    const json& b = c.objectBody();
    // The delay defaults to 1000 ms.
    c.ctx.hooks.armDelay(textOr(b, "path"), number(b, "ms", 1000));
    return json{{"ok", true}};
  });
  r.add("POST", "/__test/drop-after-commit", Access::PUBLIC, [](Call& c) {
    const json& b = c.objectBody();
    // The number of dropped answers defaults to 1.
    c.ctx.hooks.armDropAfterCommit(textOr(b, "path"), number(b, "count", 1));
    return json{{"ok", true}};
  });
  r.add("POST", "/__test/clear", Access::PUBLIC, [](Call& c) {
    c.ctx.hooks.clear();
    return json{{"ok", true}};
  });
  r.add("POST", "/__test/freeze", Access::PUBLIC, [](Call& c) {
    const json& b = c.objectBody();
    c.ctx.store->write([&](StoreTx& tx) {
      TenantRec t = tenantOrThrow(tx, textOr(b, "tenantId"));
      // frozen defaults to true. When true, the reason and message are stored (null if absent)
      // with since set to now. When false, null is stored, which unfreezes the shop.
      t.frozen = b.value("frozen", true) ? json{{"reason", b.value("reason", json())},
                                                {"message", b.value("message", json())},
                                                {"since", c.ctx.now()}}
                                         : json();
      tx.putTenant(t);
    });
    return json{{"ok", true}};
  });
  r.add("POST", "/__test/bump-epoch", Access::PUBLIC, [](Call& c) {
    const json& b = c.objectBody();
    int64_t epoch = 0;
    c.ctx.store->write([&](StoreTx& tx) {
      TenantRec t = tenantOrThrow(tx, textOr(b, "tenantId"));
      // The tenant's epoch and the tenantSettings copy are bumped in one write. When the shop has
      // no settings row, one holding only tenantId is created to carry it.
      t.replicaEpoch += 1;
      epoch = t.replicaEpoch;
      tx.putTenant(t);
      auto row = tx.row(t.id, "tenantSettings", t.id);
      json data = row ? row->data : json{{"tenantId", t.id}};
      data["replicaEpoch"] = epoch;
      tx.putRow(t.id, "tenantSettings", t.id, data);
    });
    return json{{"replicaEpoch", epoch}};
  });
  r.add("POST", "/__test/revoke-device", Access::PUBLIC, [](Call& c) {
    const json& b = c.objectBody();
    c.ctx.store->write([&](StoreTx& tx) {
      // Unlike the device routes, this hook ignores the shop and overwrites revokedAt on every
      // call.
      auto d = tx.device(textOr(b, "deviceId"));
      if (!d) throw HttpError(404, "Perangkat tidak ditemukan.");
      d->revokedAt = c.ctx.now();
      tx.putDevice(*d);
    });
    return json{{"ok", true}};
  });
  r.add("POST", "/__test/gate", Access::PUBLIC, [](Call& c) {
    const json& b = c.objectBody();
    c.ctx.store->write([&](StoreTx& tx) {
      // Only the fields present in the body change; the others keep their stored values.
      GateSettings g = readGateSettings(tx);
      if (b.contains("minVersion")) g.minVersion = textOr(b, "minVersion");
      if (b.contains("currentVersion")) g.currentVersion = textOr(b, "currentVersion");
      if (b.contains("downloadUrl")) g.downloadUrl = textOr(b, "downloadUrl");
      if (b.contains("message")) g.message = textOr(b, "message");
      writeGateSettings(tx, g);
    });
    return json{{"ok", true}};
  });
}

}  // namespace dravona::server
