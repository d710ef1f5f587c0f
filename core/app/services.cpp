// The composition of the program's services, in the order each needs the one before.
#include "core/app/services.h"

#include "core/domain/errors.h"
#include "core/session/device_name.h"

namespace dravona {

namespace {

// A failed server call answers with its sentence and its status, kind and code.
std::optional<BridgeResult> apiErrorValue(const std::exception& error) {
  // Only an `ApiError` yields a value, carrying its sentence and its JSON form. Any other
  // exception gets nothing from this mapper.
  const auto* api = dynamic_cast<const ApiError*>(&error);
  if (!api) return std::nullopt;
  return BridgeResult::failure(api->what(), api->toJson());
}

std::shared_ptr<ApiClient> makeApi(const AppContext& ctx, DeviceStore& device) {
  // The token store layers the device-backed store over an in-memory one.
  auto tokens = std::make_shared<LayeredTokenStore>(std::make_shared<DeviceTokenStore>(device),
                                                    std::make_shared<MemoryTokenStore>());
  return std::make_shared<ApiClient>(
      ApiConfig{.baseUrl = configuredApiBase(), .platform = ctx.platform},
      std::make_shared<CurlTransport>(), tokens);
}

SessionHooks sessionHooks(AppContext& ctx, const std::shared_ptr<BridgeLink>& link,
                          const std::shared_ptr<GateState>& gates,
                          const std::shared_ptr<std::weak_ptr<SyncService>>& syncSlot,
                          const std::weak_ptr<TelemetryFlusher>& flusher) {
  WorkerPool& workers = ctx.workers;
  CoreLoop& loop = ctx.loop;
  SessionHooks hooks;
  hooks.runAsync = [&workers](std::function<void()> job) { workers.submit(std::move(job)); };
  // The delay runs as a loop timer, but the job itself runs on a worker. The timer lambda is not
  // mutable, so the job is submitted as a copy.
  hooks.runAfter = [&loop, &workers](int64_t ms, std::function<void()> job) {
    loop.postAfter(ms, [&workers, job = std::move(job)] { workers.submit(job); });
  };
  // The gate state is updated before the event is emitted. The payload is the signal's fields plus
  // `type`, which overwrites any `type` field already there.
  hooks.onGate = [link, gates](const GateSignal& g) {
    gates->applySignal(g);
    json payload = g.fields;
    payload["type"] = g.type;
    link->emit("gate", payload);
  };
  hooks.toast = [link](const std::string& kind, const std::string& message) {
    link->emit("toast", json{{"kind", kind}, {"message", message}});
  };
  // The session starts and stops the sync engine and the telemetry flushes of the open shop.
  hooks.startSync = [syncSlot, flusher](const std::string& tenantId) {
    // `syncSlot` is only filled once the sync service has been built, and both locks fail once
    // their targets are gone. In either case the start or stop is skipped.
    if (auto sync = syncSlot->lock()) sync->start(tenantId);
    if (auto f = flusher.lock()) f->start();
  };
  hooks.stopSync = [syncSlot, flusher] {
    if (auto sync = syncSlot->lock()) sync->stop();
    if (auto f = flusher.lock()) f->stop();
  };
  return hooks;
}

// Each hook holds the session weakly. Once the session is gone, `deviceId` answers `nullopt`,
// `refreshToken` answers false and the notes do nothing.
DeviceHooks deviceHooks(const std::weak_ptr<SessionService>& session, TelemetrySink telemetry) {
  return {
      .deviceId = [session]() -> std::optional<std::string> {
        auto sp = session.lock();
        return sp ? sp->currentDeviceId() : std::nullopt;
      },
      .refreshToken =
          [session] {
            auto sp = session.lock();
            // Only the `Refreshed` status counts as success; every other status returns false.
            return sp && sp->refreshDeviceToken().status == RefreshStatus::Refreshed;
          },
      .noteDeviceRefused =
          [session](const std::string& message) {
            if (auto sp = session.lock()) sp->noteDeviceRefused(message);
          },
      .noteDeviceAccepted =
          [session] {
            if (auto sp = session.lock()) sp->noteDeviceAccepted();
          },
      .telemetry = std::move(telemetry),
  };
}

// Re-derives the grace figures every minute, on the loop, from the context's clock.
void armGraceTimer(CoreLoop& loop, std::weak_ptr<SessionService> weak) {
  loop.postAfter(GRACE_REDERIVE_MS, [&loop, weak] {
    auto session = weak.lock();
    if (!session) return;
    // The timer re-arms itself after each rederive, and the chain ends at the first tick after the
    // session is gone.
    session->rederive();
    armGraceTimer(loop, weak);
  });
}

}  // namespace

void BridgeLink::emit(const std::string& event, const json& payload) {
  // Shares the mutex with `detach`, so once `detach` returns, no emit can reach the bridge.
  std::lock_guard lock(mu);
  if (bridge) bridge->emit(event, payload);
}

void BridgeLink::detach() {
  std::lock_guard lock(mu);
  bridge = nullptr;
}

// Members are built in their declaration order. `flags`, `telemetry` and `readModels` rely on
// `device`, `replicas` and `link` already existing, and `telemetrySink` calls into `telemetry`
// through `this`.
AppServices::AppServices(AppContext& c)
    : ctx(c),
      link(std::make_shared<BridgeLink>()),
      device(std::make_shared<DeviceStore>(ctx.dataDir)),
      replicas(std::make_shared<ReplicaRegistry>(ctx.dataDir)),
      flags(*device),
      telemetry(*device, ctx.clock, {{"platform", ctx.platform}, {"version", CLIENT_VERSION}}),
      telemetrySink([this](const std::string& name, const json& details) {
        telemetry.queueEvent(name, details);
      }),
      readModels(
          *replicas, [&c](std::function<void()> task) { c.loop.post(std::move(task)); },
          [link = link](const json& update) { link->emit(READ_MODEL_EVENT, update); }),
      api(makeApi(ctx, *device)) {
  // Until this line, every emit through the link goes nowhere.
  link->bridge = &ctx.bridge;
  ctx.bridge.setErrorMapper("api", apiErrorValue);
  flags.restoreStoredFlags();
  // Each change to the registry announces the open shop's id, or null when none is open.
  replicas->observe([this] {
    auto shop = replicas->openReplicaTenantId();
    link->emit(REPLICA_CHANGED_EVENT, {{"tenantId", shop ? json(*shop) : json()}});
  });

  CoreLoop& loop = ctx.loop;
  telemetryFlusher = std::make_shared<TelemetryFlusher>(TelemetryFlusherDeps{
      .queue = telemetry,
      .api = api,
      .clock = ctx.clock,
      .timers = std::make_shared<LoopTimerHost>(loop),
      .post = [&loop](std::function<void()> fn) { loop.post(std::move(fn)); },
      .runAsync = [&c](std::function<void()> job) { c.workers.submit(std::move(job)); },
  });
  telemetryFlusher->listenToQueue();

  gates = std::make_shared<GateState>(
      GateStateDeps{.platform = api->config().platform, .telemetry = telemetrySink});
  gates->subscribe([l = link] { l->emit("gate_state", json::object()); });
  api->onMeResponse([g = gates](const json& me) { g->applyMeBody(me); });

  // The slot stays empty until the end of the constructor: the session's hooks need it before the
  // sync service exists, and the sync service needs the session's device hooks.
  auto syncSlot = std::make_shared<std::weak_ptr<SyncService>>();
  session = std::make_shared<SessionService>(SessionDeps{
      .api = api,
      .replicas = replicas,
      .device = device,
      .clock = &ctx.clock,
      .userAgent = programUserAgent(ctx.platform),
      .hooks = sessionHooks(ctx, link, gates, syncSlot, telemetryFlusher),
  });
  // The session's API hooks are installed before its subscriber, so the first snapshot already
  // reflects them.
  session->installApiHooks();
  session->subscribe([l = link, g = gates](const json& snapshot) {
    // Signing out clears a frozen shop's screen.
    if (snapshot.value("session", json::object()).value("status", "") == "anonymous") {
      g->clearFrozen();
    }
    l->emit("session", snapshot);
  });

  std::shared_ptr<ReplicaRegistry> registry = replicas;
  sync = std::make_shared<SyncService>(SyncServiceDeps{
      .loop = ctx.loop,
      .workers = ctx.workers,
      .clock = ctx.clock,
      .api = api,
      .replicaFor = [registry](const std::string& tenantId) -> std::shared_ptr<ReplicaDB> {
        // A replica is handed out only for the shop that is open now. A request for any other
        // tenant gets null.
        if (registry->openReplicaTenantId() != tenantId) return nullptr;
        return registry->getOpenReplica();
      },
      .device = deviceHooks(session, telemetrySink),
      .announceGate =
          [l = link, g = gates](const json& gate) {
            g->applyAppGate(gate);
            l->emit("app_gate", gate);
          },
      .emit = [l = link](const std::string& event,
                         const json& payload) { l->emit(event, payload); },
  });
  *syncSlot = sync;
}

AppServices::~AppServices() {
  // Detaching first means no job or timer finishing during the joins can emit to the bridge.
  link->detach();
  // Jobs and timers use these services: let the workers finish, then the loop, first.
  ctx.workers.join();
  ctx.loop.join();
}

void AppServices::start() {
  // The session is refreshed on a worker through a weak pointer, so the job does nothing if the
  // session has gone.
  ctx.workers.submit([weak = std::weak_ptr<SessionService>(session)] {
    if (auto s = weak.lock()) s->refresh();
  });
  armGraceTimer(ctx.loop, session);
}

std::shared_ptr<ReplicaDB> AppServices::requireOpenReplica() const {
  // `requireOpenReplica` returns the open replica or throws the `no_replica` error; the
  // open-replica pointer is fetched afresh on every call.
  auto db = replicas->getOpenReplica();
  if (!db)
    throw UserError("Data toko belum dibuka di perangkat ini.", json{{"code", "no_replica"}});
  return db;
}

}  // namespace dravona
