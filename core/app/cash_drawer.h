// The expected cash in the drawer as this device can best tell it: the one function the cash
// screen and the dashboard both read, so they never show two figures.
//
//   DrawerReading r = readDrawer(services, DrawerAsk::Auto);    // on a worker
//   r.state.expected;  r.fromServer;  r.warning;                // warning: "" or the sentence
//
// The device's own figures come from its replica (deriveDrawer). They are complete only when the
// replica holds every sale since the last count: an anchor older than the replica's sales
// window (or a drawer never counted, unless every sale was fetched) needs the server's recap.
// A recap that cannot be had falls back to the device's figures with DRAWER_FALLBACK_WARNING.
#pragma once

#include <string>

#include "core/app/services.h"
#include "core/domain/cash.h"

namespace dravona {

inline constexpr const char* DRAWER_FALLBACK_WARNING =
    "Server tidak bisa dihubungi \xE2\x80\x94 angka di atas dihitung dari data di perangkat ini, "
    "jadi bisa berbeda sedikit dari yang tercatat nanti.";

enum class DrawerAsk {
  Device,  // the replica only, never the network (a screen's first paint)
  Auto,    // the server's recap only when the replica cannot cover the anchor
  Server,  // always the server's recap (the count dialog)
};

struct DrawerReading {
  DrawerState state;
  bool fromServer = false;
  bool needsServer = false;  // the replica's sales do not reach back to the anchor
  std::string warning;       // set when the recap was needed and could not be had
};

// The replica's rows for deriveDrawer.
DrawerInputs drawerInputsOf(ReplicaDB& db);
// Whether the replica holds every sale after the anchor: its sales window (or the reports'
// backfill) reaches back to the anchor's day.
bool replicaCoversAnchor(ReplicaDB& db, const DrawerState& device, const Clock& clock);

// Blocks on the network for Auto and Server: call it on a worker.
DrawerReading readDrawer(const AppServices& s, DrawerAsk ask);

}  // namespace dravona
