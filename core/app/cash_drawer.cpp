// The drawer reading shared by the cash screen and the dashboard (see cash_drawer.h).
#include "core/app/cash_drawer.h"

#include "core/api/api_error.h"
#include "core/app/server_commands.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/prefs/meta_store.h"
#include "core/sync/pull.h"

namespace dravona {

// Reads every row of the four tables, soft-deleted ones included, since deriveDrawer receives them
// exactly as the replica holds them.
DrawerInputs drawerInputsOf(ReplicaDB& db) {
  DrawerInputs in;
  for (const json& r : db.all("cashCounts")) in.counts.push_back(cashCountFromJson(r));
  for (const json& r : db.all("cashEntries")) in.entries.push_back(cashEntryFromJson(r));
  for (const json& r : db.all("sales")) in.sales.push_back(saleFromJson(r));
  for (const json& r : db.all("purchasePayments"))
    in.purchasePayments.push_back(purchasePaymentFromJson(r));
  return in;
}

// Backfill "all" is checked before the anchor, so a drawer that was never counted is still covered
// when every sale was fetched. Otherwise, an anchor with a missing instant cannot be placed on a
// day, and the answer is false.
bool replicaCoversAnchor(ReplicaDB& db, const DrawerState& device, const Clock& clock) {
  auto backfill = getSalesBackfill(db);
  if (backfill && *backfill == "all") return true;
  if (!device.anchor) return false;
  int64_t ms = instantOf(device.anchorAt);
  if (ms == INSTANT_MISSING) return false;
  std::string day = businessDate(ms, clock);
  // The backfill day and the anchor's business day are compared as strings, so a backfill that
  // starts on or before the anchor's day covers it.
  if (backfill && *backfill <= day) return true;
  return replicaWindowCovers(day, REPLICA_WINDOW_DAYS, businessDate(clock.nowMs(), clock));
}

DrawerReading readDrawer(const AppServices& s, DrawerAsk ask) {
  auto db = s.requireOpenReplica();
  DrawerReading r;
  r.state = deriveDrawer(drawerInputsOf(*db));
  r.needsServer = !replicaCoversAnchor(*db, r.state, s.ctx.clock);
  // Device never touches the network, and Auto stays local when covered. needsServer is still
  // filled in, so a first paint can tell a recap is due.
  if (ask == DrawerAsk::Device || (ask == DrawerAsk::Auto && !r.needsServer)) return r;
  try {
    r.state = drawerFromRecap(callServer(s, "/cash-summary"));
    r.fromServer = true;
  } catch (const ApiError&) {
    r.warning = DRAWER_FALLBACK_WARNING;
  } catch (const UserError&) {
    r.warning = DRAWER_FALLBACK_WARNING;
  }
  return r;
}

}  // namespace dravona
