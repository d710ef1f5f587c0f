// The replica, the device store and what hangs on them, one set per running program (per
// AppContext): created by registerReplicaCommands, reached by other subsystems through
// replicaService(ctx).
//
//   ReplicaService& rs = replicaService(ctx);
//   auto db = rs.replicas->openReplica(shopId);         // on the core loop
//   DeviceTokenStore tokens(*rs.device);                 // the signed-in token
// The session shares these same registry and device store (one of each per program), so the
// read models see the replica the session opened.
//   rs.telemetry.queueEvent("sale.created", {...});
// Read-model results and replica changes are pushed to every UI as bridge events:
//   "read_model"  {"subscription", "model", "status", "value" | "error"}
//   REPLICA_CHANGED_EVENT ("dravona:replica-changed")  {"tenantId": id or null}
#pragma once

#include <memory>

#include "core/bridge/context.h"
#include "core/prefs/device_prefs.h"
#include "core/prefs/device_store.h"
#include "core/prefs/telemetry.h"
#include "core/replica/read_models.h"
#include "core/replica/registry.h"

namespace dravona {

inline constexpr const char* READ_MODEL_EVENT = "read_model";

struct ReplicaService {
  explicit ReplicaService(AppContext& ctx);
  std::shared_ptr<ReplicaRegistry> replicas;
  std::shared_ptr<DeviceStore> device;
  FlagStore flags;
  TelemetryQueue telemetry;
  ReadModelHub readModels;
};

// The program's service set; created on first use.
ReplicaService& replicaService(AppContext& ctx);
// The open replica, or UserError "Data toko belum dibuka di perangkat ini." when none is.
std::shared_ptr<ReplicaDB> requireOpenReplica(AppContext& ctx);

}  // namespace dravona
