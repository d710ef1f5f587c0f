// The running program's connection to its shop server: the API client, the replica registry,
// the device-wide store and the session, made once per AppContext by the session commands.
//
//   auto s = sessionServices(ctx);
//   s->api->result("/sync/pull", {.timeoutMs = SYNC_TIMEOUT_MS});
#pragma once

#include <memory>
#include <mutex>

#include "core/api/client.h"
#include "core/bridge/context.h"
#include "core/prefs/device_store.h"
#include "core/prefs/telemetry_flusher.h"
#include "core/replica/registry.h"
#include "core/session/gate_state.h"
#include "core/session/session.h"
#include "core/sync/sync_service.h"

namespace dravona {

// The bridge as seen from workers that may outlive it at shutdown: emits go nowhere once
// the services are gone.
struct BridgeLink {
  std::mutex mu;
  Bridge* bridge = nullptr;
  void emit(const std::string& event, const json& payload);
};

struct SessionServices {
  ~SessionServices();
  std::shared_ptr<BridgeLink> link;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<ReplicaRegistry> replicas;
  std::shared_ptr<DeviceStore> device;
  std::shared_ptr<SessionService> session;
  std::shared_ptr<SyncService> sync;
  TelemetrySink telemetry;                             // the program's telemetry queue
  std::shared_ptr<TelemetryFlusher> telemetryFlusher;  // runs while a shop is signed in
  std::shared_ptr<GateState> gates;                    // the server's gates for this window
};

// The services of this context, made on first use; they live as long as the context's
// bridge keeps the session commands.
std::shared_ptr<SessionServices> sessionServices(AppContext& ctx);

}  // namespace dravona
