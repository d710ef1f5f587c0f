// Commands about the program itself and the shared value rules the UI needs.
#include "core/app/app.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/dates.h"
#include "core/domain/format.h"
#include "core/domain/ids.h"
#include "core/domain/money.h"

namespace dravona {

namespace {

// Reports the built-in default API base, not a configured one; today and now come from the context
// clock, so a test clock fixes them.
json appInfo(AppContext& ctx, const json&) {
  return json{{"productName", PRODUCT_NAME},  {"version", CLIENT_VERSION},
              {"platform", ctx.platform},     {"apiBase", API_BASE_DEFAULT},
              {"today", todayISO(ctx.clock)}, {"now", nowIso(ctx.clock)}};
}

// The id is wrapped in an object, unlike the format commands, which return a bare JSON value.
json newIdCommand(AppContext&, const json&) { return json{{"id", newId()}}; }

json isUuidCommand(AppContext&, const json& a) { return json(isUuid(textArg(a, "text"))); }

json formatIdr(AppContext&, const json& a) { return json(formatIDR(moneyArg(a, "amount"))); }

json formatIdrKurung(AppContext&, const json& a) {
  return json(formatIDRKurung(moneyArg(a, "amount")));
}

json formatQtyCommand(AppContext&, const json& a) { return json(formatQty(qtyArg(a, "qty"))); }

json formatBytesCommand(AppContext&, const json& a) {
  return json(formatBytes(intArg(a, "bytes")));
}

// When `per` is given, qtyTimesIDRPer receives it together with the quantity and price; otherwise
// qtyTimesIDR is used.
json qtyTimesIdr(AppContext&, const json& a) {
  Qty q = qtyArg(a, "qty");
  int64_t price = moneyArg(a, "price");
  if (auto per = optionalIntArg(a, "per")) return json(qtyTimesIDRPer(q, price, *per));
  return json(qtyTimesIDR(q, price));
}

// The same today and now pair that app_info returns, for callers that need only the date.
json businessDate(AppContext& ctx, const json&) {
  return json{{"today", todayISO(ctx.clock)}, {"now", nowIso(ctx.clock)}};
}

}  // namespace

void registerAppCommands(AppContext& ctx) {
  registerCommands(ctx.bridge, ctx, {{"app_info", appInfo}});
}

// None of these commands reads the replica or the server; each turns its arguments, or the clock,
// into a result.
void registerValueCommands(AppContext& ctx) {
  registerCommands(ctx.bridge, ctx,
                   {
                       {"new_id", newIdCommand},
                       {"is_uuid", isUuidCommand},
                       {"format_idr", formatIdr},
                       {"format_idr_kurung", formatIdrKurung},
                       {"format_qty", formatQtyCommand},
                       {"format_bytes", formatBytesCommand},
                       {"qty_times_idr", qtyTimesIdr},
                       {"business_date", businessDate},
                   });
}

}  // namespace dravona
