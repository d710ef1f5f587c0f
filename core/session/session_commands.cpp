// Bridge commands of sign-in, the session, the device credential and the account pages, and
// the "session" event that publishes every change of the session to the UI.
#include <map>
#include <mutex>

#include "core/bridge/args.h"
#include "core/bridge/context.h"
#include "core/domain/errors.h"
#include "core/replica/replica_service.h"
#include "core/session/device_name.h"
#include "core/session/services.h"

namespace dravona {

namespace {

// Area tag handed to onWorker with every worker job of these commands.
inline constexpr const char* LOG_AREA = "[session]";

// Guards g_services; makeServices runs while this is held, so two first calls for one context
// cannot build two service sets.
std::mutex g_servicesMu;
// Weak slots, so an entry does not keep its services alive; a slot whose services have gone is
// rebuilt on the next sessionServices call, and entries are never erased.
std::map<const AppContext*, std::weak_ptr<SessionServices>> g_services;

// A failed server call answers with its sentence and its status, kind and code.
std::optional<BridgeResult> apiErrorValue(const std::exception& error) {
  // Only an ApiError is mapped; any other exception gives nullopt, leaving it unmapped by this
  // mapper.
  const auto* api = dynamic_cast<const ApiError*>(&error);
  if (!api) return std::nullopt;
  return BridgeResult::failure(api->what(), api->toJson());
}

// Builds the session's services in dependency order: API client, gate state, telemetry flusher,
// session, then sync. Callbacks capture the shared link, gates or weak pointers rather than the
// services object, so none of them keeps the services alive.
std::shared_ptr<SessionServices> makeServices(AppContext& ctx) {
  // Registered again on every build, under the same "api" name.
  ctx.bridge.setErrorMapper("api", apiErrorValue);
  auto s = std::make_shared<SessionServices>();
  // The link holds a raw bridge pointer behind its own mutex; the destructor clears it, so emits
  // from late callbacks are then dropped.
  s->link = std::make_shared<BridgeLink>();
  s->link->bridge = &ctx.bridge;
  std::shared_ptr<BridgeLink> link = s->link;
  // One registry and one device store per program, shared with the read models.
  s->device = replicaService(ctx).device;
  // Tokens go through a layered store made of a device-backed store and an in-memory one.
  auto tokens = std::make_shared<LayeredTokenStore>(std::make_shared<DeviceTokenStore>(*s->device),
                                                    std::make_shared<MemoryTokenStore>());
  s->api = std::make_shared<ApiClient>(
      ApiConfig{.baseUrl = configuredApiBase(), .platform = ctx.platform},
      std::make_shared<CurlTransport>(), tokens);
  s->replicas = replicaService(ctx).replicas;
  TelemetryQueue& queue = replicaService(ctx).telemetry;
  // The queue is captured by reference and belongs to the replica service of this context, so it
  // must outlive every telemetry call.
  s->telemetry = [&queue](const std::string& name, const json& details) {
    queue.queueEvent(name, details);
  };
  WorkerPool& workers = ctx.workers;
  CoreLoop& loop = ctx.loop;
  SessionHooks hooks;
  hooks.runAsync = [&workers](std::function<void()> job) { workers.submit(std::move(job)); };
  // Delayed jobs wait on the loop, then hop to the worker pool, so the job itself never runs on
  // the loop.
  hooks.runAfter = [&loop, &workers](int64_t ms, std::function<void()> job) {
    loop.postAfter(ms, [&workers, job = std::move(job)] { workers.submit(job); });
  };
  s->gates = std::make_shared<GateState>(
      GateStateDeps{.platform = s->api->config().platform, .telemetry = s->telemetry});
  std::shared_ptr<GateState> gates = s->gates;
  // The payload is empty: a listener learns only that the gate state changed and must read it
  // again.
  gates->subscribe([link] { link->emit("gate_state", json::object()); });
  // Every /me response body updates the gate state.
  s->api->onMeResponse([gates](const json& me) { gates->applyMeBody(me); });
  // The signal is applied to the gate state before the UI hears of it; the payload is the signal's
  // fields plus its type, and that type overwrites any "type" field already present.
  hooks.onGate = [link, gates](const GateSignal& g) {
    gates->applySignal(g);
    json payload = g.fields;
    payload["type"] = g.type;
    link->emit("gate", payload);
  };
  hooks.toast = [link](const std::string& kind, const std::string& message) {
    link->emit("toast", json{{"kind", kind}, {"message", message}});
  };
  s->telemetryFlusher = std::make_shared<TelemetryFlusher>(TelemetryFlusherDeps{
      .queue = queue,
      .api = s->api,
      .clock = ctx.clock,
      .timers = std::make_shared<LoopTimerHost>(loop),
      .post = [&loop](std::function<void()> fn) { loop.post(std::move(fn)); },
      .runAsync = hooks.runAsync,
  });
  s->telemetryFlusher->listenToQueue();
  // The session starts and stops the sync engine and the telemetry flushes of the open shop.
  auto syncSlot = std::make_shared<std::weak_ptr<SyncService>>();
  // Weak, because the hooks live inside the session, which the services own alongside the flusher.
  std::weak_ptr<TelemetryFlusher> flusher = s->telemetryFlusher;
  hooks.startSync = [syncSlot, flusher](const std::string& tenantId) {
    if (auto sync = syncSlot->lock()) sync->start(tenantId);
    if (auto f = flusher.lock()) f->start();
  };
  hooks.stopSync = [syncSlot, flusher] {
    if (auto sync = syncSlot->lock()) sync->stop();
    if (auto f = flusher.lock()) f->stop();
  };
  s->session = std::make_shared<SessionService>(SessionDeps{
      .api = s->api,
      .replicas = s->replicas,
      .device = s->device,
      .clock = &ctx.clock,
      .userAgent = programUserAgent(ctx.platform),
      .hooks = hooks,
  });
  // Installed before subscribing, once the session exists.
  s->session->installApiHooks();
  s->session->subscribe([link, gates](const json& snapshot) {
    // Signing out clears a frozen shop's screen.
    if (snapshot.value("session", json::object()).value("status", "") == "anonymous") {
      // Cleared before the snapshot is emitted, so the UI's next read of the gate state has no
      // frozen shop.
      gates->clearFrozen();
    }
    link->emit("session", snapshot);
  });

  // Weak, because the sync service owned by the same services holds these callbacks.
  std::weak_ptr<SessionService> session = s->session;
  std::shared_ptr<ReplicaRegistry> replicas = s->replicas;
  s->sync = std::make_shared<SyncService>(SyncServiceDeps{
      .loop = ctx.loop,
      .workers = ctx.workers,
      .clock = ctx.clock,
      .api = s->api,
      .replicaFor = [replicas](const std::string& tenantId) -> std::shared_ptr<ReplicaDB> {
        // Only the open replica is handed out, and only when its tenant matches; a sync for any
        // other shop gets nullptr.
        if (replicas->openReplicaTenantId() != tenantId) return nullptr;
        return replicas->getOpenReplica();
      },
      .device =
          {
              .deviceId = [session]() -> std::optional<std::string> {
                auto sp = session.lock();
                // No device id once the session is gone.
                return sp ? sp->currentDeviceId() : std::nullopt;
              },
              .refreshToken =
                  [session] {
                    auto sp = session.lock();
                    // True only for the exact status "refreshed"; any other status, or a destroyed
                    // session, counts as a failed refresh.
                    return sp && sp->refreshDeviceToken().status == "refreshed";
                  },
              .noteDeviceRefused =
                  [session](const std::string& message) {
                    if (auto sp = session.lock()) sp->noteDeviceRefused(message);
                  },
              .noteDeviceAccepted =
                  [session] {
                    if (auto sp = session.lock()) sp->noteDeviceAccepted();
                  },
              .telemetry = s->telemetry,
          },
      .announceGate =
          [link, gates](const json& gate) {
            // The gate state is updated before the UI is told.
            gates->applyAppGate(gate);
            link->emit("app_gate", gate);
          },
      .emit = [link](const std::string& event, const json& payload) { link->emit(event, payload); },
  });
  *syncSlot = s->sync;
  return s;
}

// Re-derives the grace figures every minute, on the loop, from the context's clock.
void armGraceTimer(CoreLoop& loop, std::weak_ptr<SessionService> weak) {
  // The timer re-arms itself after each run; the chain ends at the first tick after the session is
  // destroyed, when the weak lock fails. The loop is captured by reference and must outlive the
  // chain.
  loop.postAfter(GRACE_REDERIVE_MS, [&loop, weak] {
    auto session = weak.lock();
    if (!session) return;
    session->rederive();
    armGraceTimer(loop, weak);
  });
}

}  // namespace

void BridgeLink::emit(const std::string& event, const json& payload) {
  // Holding mu means the destructor cannot clear the pointer in the middle of an emit.
  std::lock_guard lock(mu);
  if (bridge) bridge->emit(event, payload);
}

SessionServices::~SessionServices() {
  if (!link) return;
  // Lock order is the link's mutex only; after this, emits through any callback's copy of the link
  // do nothing.
  std::lock_guard lock(link->mu);
  link->bridge = nullptr;
}

// At most one live service set per context; it is built lazily and lives while any caller holds
// the returned pointer.
std::shared_ptr<SessionServices> sessionServices(AppContext& ctx) {
  std::lock_guard lock(g_servicesMu);
  // operator[] inserts an empty weak slot for a new context, which then fails to lock and triggers
  // a build.
  std::weak_ptr<SessionServices>& slot = g_services[&ctx];
  auto s = slot.lock();
  if (!s) {
    s = makeServices(ctx);
    slot = s;
  }
  return s;
}

// The command lambdas hold the session by shared_ptr, and has_signed_in_on_this_device holds the
// whole services object, so the bridge's command table keeps them alive.
void registerSessionCommands(AppContext& ctx) {
  auto services = sessionServices(ctx);
  auto session = services->session;
  Bridge& b = ctx.bridge;
  // Raw context pointer captured by the async commands for onWorker; the bridge that owns the
  // commands is a member of this context.
  AppContext* c = &ctx;

  // addSync commands answer at once on the caller's thread; add commands get a Reply and pass the
  // job and the reply to onWorker.
  b.addSync("session_state", [session](const json&) { return session->snapshot(); });
  b.add("session_refresh", [c, session](const json&, Reply reply) {
    onWorker(*c, LOG_AREA, reply, [session] {
      session->reloadSession();
      return session->snapshot();
    });
  });
  b.add("sign_in", [c, session](const json& a, Reply reply) {
    // Required arguments are read before any work is queued, so a missing field fails the command
    // without starting a worker job.
    std::string email = requiredTextArg(a, "email", "Email wajib diisi.");
    std::string password = requiredTextArg(a, "password", "Kata sandi wajib diisi.");
    std::string name = textArg(a, "deviceName");
    std::string ua = textArg(a, "userAgent");
    // [=] copies the strings and the session pointer into the job, because the argument object is
    // not kept after the handler returns.
    onWorker(*c, LOG_AREA, reply, [=] {
      session->signIn(email, password, name, ua);
      return session->snapshot();
    });
  });
  b.add("sign_up", [c, session](const json& a, Reply reply) {
    std::string name = requiredTextArg(a, "name", "Nama wajib diisi.");
    std::string email = requiredTextArg(a, "email", "Email wajib diisi.");
    std::string password = requiredTextArg(a, "password", "Kata sandi wajib diisi.");
    std::string toko = requiredTextArg(a, "tokoName", "Nama toko wajib diisi.");
    std::string phone = textArg(a, "phone");
    std::string device = textArg(a, "deviceName");
    std::string ua = textArg(a, "userAgent");
    onWorker(*c, LOG_AREA, reply, [=] {
      session->signUp(name, email, password, toko, phone, device, ua);
      return session->snapshot();
    });
  });
  b.add("sign_out", [c, session](const json&, Reply reply) {
    onWorker(*c, LOG_AREA, reply, [session] {
      session->signOut();
      return session->snapshot();
    });
  });
  b.add("switch_toko", [c, session](const json& a, Reply reply) {
    std::string tenantId = requiredTextArg(a, "tenantId", "Toko belum dipilih.");
    onWorker(*c, LOG_AREA, reply, [=] {
      session->switchToko(tenantId);
      return session->snapshot();
    });
  });
  b.add("create_toko", [c, session](const json& a, Reply reply) {
    std::string name = requiredTextArg(a, "name", "Nama toko wajib diisi.");
    // Answers with the name returned by createToko, not a session snapshot.
    onWorker(*c, LOG_AREA, reply, [=] { return json{{"tokoName", session->createToko(name)}}; });
  });
  b.add("list_memberships", [c, session](const json&, Reply reply) {
    onWorker(*c, LOG_AREA, reply, [session] {
      return json{{"memberships", session->listMemberships()}};
    });
  });
  b.add("verify_email", [c, session](const json& a, Reply reply) {
    std::string token = requiredTextArg(a, "token", "Tautan verifikasi tidak lengkap.");
    onWorker(*c, LOG_AREA, reply, [=] { return session->verifyEmail(token); });
  });
  b.add("resend_verification", [c, session](const json&, Reply reply) {
    onWorker(*c, LOG_AREA, reply, [session] { return session->resendVerification(); });
  });
  b.add("request_password_reset", [c, session](const json& a, Reply reply) {
    std::string email = requiredTextArg(a, "email", "Email wajib diisi.");
    onWorker(*c, LOG_AREA, reply, [=] {
      session->requestPasswordReset(email);
      // The answer carries only ok, whatever the email.
      return json{{"ok", true}};
    });
  });
  b.add("set_password_with_token", [c, session](const json& a, Reply reply) {
    std::string token = requiredTextArg(a, "token", "Tautan atur kata sandi tidak lengkap.");
    std::string password = requiredTextArg(a, "password", "Kata sandi wajib diisi.");
    onWorker(*c, LOG_AREA, reply, [=] { return session->setPasswordWithToken(token, password); });
  });
  b.add("update_own_name", [c, session](const json& a, Reply reply) {
    std::string name = requiredTextArg(a, "name", "Nama wajib diisi.");
    onWorker(*c, LOG_AREA, reply, [=] {
      session->updateOwnName(name);
      return session->snapshot();
    });
  });
  b.add("send_own_password_link", [c, session](const json&, Reply reply) {
    onWorker(*c, LOG_AREA, reply, [session] { return session->sendOwnPasswordLink(); });
  });
  b.add("refresh_device_token", [c, session](const json&, Reply reply) {
    // The refresh result's own JSON is the answer, not a snapshot.
    onWorker(*c, LOG_AREA, reply, [session] { return session->refreshDeviceToken().toJson(); });
  });
  b.addSync("device_status",
            [c, session](const json&) { return session->device().toJson(c->clock.nowMs()); });
  b.addSync("has_signed_in_on_this_device",
            [services](const json&) { return json(hasSignedInOnThisDevice(*services->device)); });
  b.addSync("session_window_focus", [session](const json&) {
    session->noteWindowFocus();
    return json{{"ok", true}};
  });
  b.addSync("grace_notice_dismiss", [session](const json&) {
    session->dismissGraceNotice();
    return session->snapshot();
  });

  // Start-up: resolve the session once (a one-shot command-line call does not need it).
  if (ctx.platform != "cli") {
    // Weak, so a queued start-up refresh neither keeps the session alive nor runs after it is
    // gone.
    ctx.workers.submit([weak = std::weak_ptr<SessionService>(session)] {
      if (auto s = weak.lock()) s->refresh();
    });
    // The shared session is converted to the weak pointer the timer chain holds.
    armGraceTimer(ctx.loop, session);
  }
}

}  // namespace dravona
