// Commands about the program itself and the shared value rules the UI needs.
#include "core/app/app.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/ids.h"
#include "core/domain/money.h"

namespace dravona {

void registerAppCommands(AppContext& ctx) {
  ctx.bridge.addSync("app_info", [&ctx](const json&) {
    return json{{"productName", PRODUCT_NAME},  {"version", CLIENT_VERSION},
                {"platform", ctx.platform},     {"apiBase", API_BASE_DEFAULT},
                {"today", todayISO(ctx.clock)}, {"now", nowIso(ctx.clock)}};
  });
}

namespace {
int64_t argInt(const json& args, const char* name) {
  const json& v = args.at(name);
  if (!v.is_number_integer()) {
    throw UserError(std::string("Nilai '") + name + "' harus bilangan bulat.");
  }
  return v.get<int64_t>();
}

Qty argQty(const json& args, const char* name) {
  const json& v = args.at(name);
  if (v.is_number()) return Qty::fromDouble(v.get<double>());
  if (v.is_string()) {
    if (auto q = Qty::parse(v.get<std::string>())) return *q;
  }
  throw UserError(std::string("Nilai '") + name + "' bukan jumlah yang sah.");
}
}  // namespace

void registerValueCommands(AppContext& ctx) {
  Bridge& b = ctx.bridge;
  b.addSync("new_id", [](const json&) { return json{{"id", newId()}}; });
  b.addSync("is_uuid", [](const json& a) { return json(isUuid(a.at("text").get<std::string>())); });
  b.addSync("format_idr", [](const json& a) { return json(formatIDR(argInt(a, "amount"))); });
  b.addSync("format_idr_kurung",
            [](const json& a) { return json(formatIDRKurung(argInt(a, "amount"))); });
  b.addSync("format_qty", [](const json& a) { return json(formatQty(argQty(a, "qty"))); });
  b.addSync("format_bytes", [](const json& a) { return json(formatBytes(argInt(a, "bytes"))); });
  b.addSync("qty_times_idr", [](const json& a) {
    Qty q = argQty(a, "qty");
    int64_t p = argInt(a, "price");
    if (a.contains("per")) return json(qtyTimesIDRPer(q, p, argInt(a, "per")));
    return json(qtyTimesIDR(q, p));
  });
  b.addSync("business_date", [&ctx](const json&) {
    return json{{"today", todayISO(ctx.clock)}, {"now", nowIso(ctx.clock)}};
  });
}

}  // namespace dravona
