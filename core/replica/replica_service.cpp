// One service set per AppContext, and the bridge events it raises.
#include "core/replica/replica_service.h"

#include <map>
#include <mutex>

#include "core/domain/errors.h"

namespace dravona {

namespace {
// A set belongs to the context at its address with the same loop, bridge and folder; a new
// context at the address of an ended one (tests) gets a fresh set.
struct Entry {
  const CoreLoop* loop = nullptr;
  const Bridge* bridge = nullptr;
  std::filesystem::path dataDir;
  std::unique_ptr<ReplicaService> service;
};
std::recursive_mutex servicesMu;
std::map<const AppContext*, Entry>& services() {
  static std::map<const AppContext*, Entry> all;
  return all;
}
}  // namespace

ReplicaService::ReplicaService(AppContext& ctx)
    : replicas(std::make_shared<ReplicaRegistry>(ctx.dataDir)),
      device(std::make_shared<DeviceStore>(ctx.dataDir)),
      flags(*device),
      telemetry(*device, ctx.clock, {{"platform", ctx.platform}, {"version", CLIENT_VERSION}}),
      readModels(
          *replicas, [&ctx](std::function<void()> task) { ctx.loop.post(std::move(task)); },
          [&ctx](const json& update) { ctx.bridge.emit(READ_MODEL_EVENT, update); }) {
  flags.restoreStoredFlags();
  replicas->observe([this, &ctx] {
    auto shop = replicas->openReplicaTenantId();
    ctx.bridge.emit(REPLICA_CHANGED_EVENT, {{"tenantId", shop ? json(*shop) : json()}});
  });
}

ReplicaService& replicaService(AppContext& ctx) {
  std::lock_guard lock(servicesMu);
  Entry& e = services()[&ctx];
  if (!e.service || e.loop != &ctx.loop || e.bridge != &ctx.bridge || e.dataDir != ctx.dataDir) {
    e.service.reset();
    e.loop = &ctx.loop;
    e.bridge = &ctx.bridge;
    e.dataDir = ctx.dataDir;
    e.service = std::make_unique<ReplicaService>(ctx);
  }
  return *e.service;
}

std::shared_ptr<ReplicaDB> requireOpenReplica(AppContext& ctx) {
  auto db = replicaService(ctx).replicas->getOpenReplica();
  if (!db)
    throw UserError("Data toko belum dibuka di perangkat ini.", json{{"code", "no_replica"}});
  return db;
}

}  // namespace dravona
