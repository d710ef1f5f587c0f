// The shop's promotions written from the back office: create (answers the new id), change and
// delete, each checked against "promo:list:write". Rows are stored in the promo's own shape
// (the core's promo record), so a field the shop did not send reads as absent, never as junk;
// a deletion keeps the row with deletedAt set, so tills drop it at their next pull.
#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "core/domain/promo.h"
#include "server/policies.h"
#include "server/routes.h"

namespace dravona::server {

namespace {

constexpr const char* WRITE_KEY = "promo:list:write";

// The promo of the request body, checked; 400 with the reason otherwise.
json promoRow(const Call& c) {
  const json& body = c.objectBody();
  if (!body.contains("type") || !promoTypeOf(body.value("type", std::string()))) {
    throw HttpError(400, "Jenis promo tidak dikenal.", "invalid_payload");
  }
  Promo p = promoFromJson(body);
  if (p.name.empty()) throw HttpError(400, "Nama promo wajib diisi", "invalid_payload");
  int64_t start = instantOf(p.startsAt), end = instantOf(p.endsAt);
  if (start == INSTANT_MISSING || end == INSTANT_MISSING) {
    throw HttpError(400, "Tanggal mulai dan tanggal berakhir wajib diisi", "invalid_payload");
  }
  if (end < start) {
    throw HttpError(400, "Tanggal berakhir tidak boleh sebelum tanggal mulai", "invalid_payload");
  }
  return promoPayload(p);
}

json stored(json row, const std::string& id, const std::string& now) {
  row["id"] = id;
  row["updatedAt"] = now;
  row["deletedAt"] = nullptr;
  return row;
}

StoredRow livePromo(const Call& c, StoreTx& tx, const std::string& id) {
  auto r = tx.row(c.who.tenantId, "promos", id);
  if (!r || !r->data.value("deletedAt", json()).is_null()) {
    throw HttpError(404, "Promo tidak ditemukan.", "not_found");
  }
  return *r;
}

json createPromo(Call& c) {
  requireKey(c.who, WRITE_KEY);
  json row = promoRow(c);
  std::string id = newId();
  c.ctx.store->write(
      [&](StoreTx& tx) { tx.putRow(c.who.tenantId, "promos", id, stored(row, id, c.ctx.now())); });
  return {{"id", id}};
}

json patchPromo(Call& c) {
  requireKey(c.who, WRITE_KEY);
  json row = promoRow(c);
  std::string id = c.pathParam(1);
  c.ctx.store->write([&](StoreTx& tx) {
    livePromo(c, tx, id);
    tx.putRow(c.who.tenantId, "promos", id, stored(row, id, c.ctx.now()));
  });
  return {{"id", id}};
}

json deletePromo(Call& c) {
  requireKey(c.who, WRITE_KEY);
  std::string id = c.pathParam(1);
  c.ctx.store->write([&](StoreTx& tx) {
    json row = livePromo(c, tx, id).data;
    row["updatedAt"] = c.ctx.now();
    row["deletedAt"] = c.ctx.now();
    tx.putRow(c.who.tenantId, "promos", id, row);
  });
  return json::object();
}

}  // namespace

void registerPromoRoutes(Router& r, ServerContext&) {
  r.add("POST", "/promos", Access::SHOP, createPromo);
  r.add("PATCH", R"(/promos/([^/]+))", Access::SHOP, patchPromo);
  r.add("DELETE", R"(/promos/([^/]+))", Access::SHOP, deletePromo);
}

}  // namespace dravona::server
