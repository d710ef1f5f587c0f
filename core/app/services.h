// The program's services, built once and in order for one running core: the device store,
// the replica registry and what hangs on it (flags, the telemetry queue, the read models), the
// API client, the telemetry flushes, the session and the sync engine. The bridge commands
// reach them only through this record.
//
//   AppServices services(ctx);                           // once per running core
//   auto db = services.replicas->openReplica(shopId);    // on the core loop
//   services.session->snapshot();
//   services.telemetry.queueEvent("sale.created", {...});
// Events to every UI:
//   "read_model"  {"subscription", "model", "status", "value" | "error"}
//   REPLICA_CHANGED_EVENT ("dravona:replica-changed")  {"tenantId": id or null}
//   "session", "gate", "app_gate", "toast" and the sync engine's events.
// The services end after the context's workers and loop have finished: the destructor stops
// both, so no job or timer outlives what it uses.
#pragma once

#include <memory>
#include <mutex>

#include "core/api/client.h"
#include "core/bridge/context.h"
#include "core/prefs/device_prefs.h"
#include "core/prefs/device_store.h"
#include "core/prefs/telemetry.h"
#include "core/prefs/telemetry_flusher.h"
#include "core/replica/read_models.h"
#include "core/replica/registry.h"
#include "core/session/gate_state.h"
#include "core/session/session.h"
#include "core/sync/sync_service.h"

namespace dravona {

inline constexpr const char* READ_MODEL_EVENT = "read_model";

// The bridge as seen from workers and timers that may outlive it at shutdown: emits go
// nowhere once it is detached.
struct BridgeLink {
  std::mutex mu;
  Bridge* bridge = nullptr;
  void emit(const std::string& event, const json& payload);
  void detach();
};

struct AppServices {
  explicit AppServices(AppContext& ctx);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // The open replica, or UserError "Data toko belum dibuka di perangkat ini." (code
  // "no_replica") when none is.
  std::shared_ptr<ReplicaDB> requireOpenReplica() const;
  // Resolves the session once and arms the grace timer: the running program, not a one-shot
  // command-line call.
  void start();

  AppContext& ctx;
  std::shared_ptr<BridgeLink> link;
  std::shared_ptr<DeviceStore> device;
  std::shared_ptr<ReplicaRegistry> replicas;
  FlagStore flags;
  TelemetryQueue telemetry;
  TelemetrySink telemetrySink;  // into `telemetry`
  ReadModelHub readModels;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<TelemetryFlusher> telemetryFlusher;  // runs while a shop is signed in
  std::shared_ptr<SessionService> session;
  std::shared_ptr<SyncService> sync;
  std::shared_ptr<GateState> gates;  // the server's gates for this window
};

}  // namespace dravona
