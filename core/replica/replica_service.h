// The replica, the device store and what hangs on them, one set per running program (per
// AppContext): created by registerReplicaCommands, reached by other subsystems through
// replicaService(ctx).
//
//   ReplicaService& rs = replicaService(ctx);
//   auto db = rs.replicas.openReplica(shopId);          // on the core loop
//   DeviceTokenStore tokens(rs.device);                  // the signed-in token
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
  ReplicaRegistry replicas;
  DeviceStore device;
  FlagStore flags;
  TelemetryQueue telemetry;
  ReadModelHub readModels;
};

// The program's service set; created on first use.
ReplicaService& replicaService(AppContext& ctx);
// A fresh set for ctx, replacing any earlier one (registerReplicaCommands calls it).
ReplicaService& createReplicaService(AppContext& ctx);
// The open replica, or UserError "Data toko belum dibuka di perangkat ini." when none is.
std::shared_ptr<ReplicaDB> requireOpenReplica(AppContext& ctx);

}  // namespace dravona
