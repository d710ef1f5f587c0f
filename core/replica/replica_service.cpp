// One service set per AppContext, and the bridge events it raises.
#include "core/replica/replica_service.h"

#include <map>
#include <mutex>

#include "core/domain/errors.h"

namespace dravona {

namespace {
std::mutex servicesMu;
std::map<const AppContext*, std::unique_ptr<ReplicaService>>& services() {
  static std::map<const AppContext*, std::unique_ptr<ReplicaService>> all;
  return all;
}
}  // namespace

ReplicaService::ReplicaService(AppContext& ctx)
    : replicas(ctx.dataDir),
      device(ctx.dataDir),
      flags(device),
      telemetry(device, ctx.clock, {{"platform", ctx.platform}, {"version", CLIENT_VERSION}}),
      readModels(
          replicas, [&ctx](std::function<void()> task) { ctx.loop.post(std::move(task)); },
          [&ctx](const json& update) { ctx.bridge.emit(READ_MODEL_EVENT, update); }) {
  flags.restoreStoredFlags();
  replicas.observe([this, &ctx] {
    auto shop = replicas.openReplicaTenantId();
    ctx.bridge.emit(REPLICA_CHANGED_EVENT, {{"tenantId", shop ? json(*shop) : json()}});
  });
}

ReplicaService& replicaService(AppContext& ctx) {
  std::lock_guard lock(servicesMu);
  auto& slot = services()[&ctx];
  // A context at the address of an earlier one (tests) gets its own fresh set.
  if (!slot || slot->replicas.replicaDir() != ctx.dataDir / "replica") {
    slot = std::make_unique<ReplicaService>(ctx);
  }
  return *slot;
}

ReplicaService& createReplicaService(AppContext& ctx) {
  std::lock_guard lock(servicesMu);
  auto& slot = services()[&ctx];
  slot.reset();
  slot = std::make_unique<ReplicaService>(ctx);
  return *slot;
}

std::shared_ptr<ReplicaDB> requireOpenReplica(AppContext& ctx) {
  auto db = replicaService(ctx).replicas.getOpenReplica();
  if (!db)
    throw UserError("Data toko belum dibuka di perangkat ini.", json{{"code", "no_replica"}});
  return db;
}

}  // namespace dravona
