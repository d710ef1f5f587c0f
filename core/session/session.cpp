/*
 * Keeps the session and this device's credential. resolve() turns the stored token and a /me read
 * into anonymous, offline or authenticated state, falling back to the replica's cached policy
 * snapshot when the server cannot answer. Each resolution takes a sequence number, and publish()
 * drops states whose number is no longer the latest. State and device status sit behind mu_, and
 * listeners get snapshots outside it. Sign-in, sign-up and shop switching store a token, adopt the
 * server's device credential and reload; concurrent refreshes share one request.
 */
#include "core/session/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/domain/dates.h"
#include "core/domain/json_fields.h"
#include "core/session/device_name.h"
#include "core/sync/sync_cycle.h"

namespace dravona {

namespace {

json anonymousState() { return json{{"status", "anonymous"}}; }
json offlineState(const char* reason) { return json{{"status", "offline"}, {"reason", reason}}; }

// owner is true only when the member is literally true; any other value, or none, gives false.
json sessionFields(const json& src) {
  return {
      {"userId", memberOrNull(src, "userId")}, {"tenantId", memberOrNull(src, "tenantId")},
      {"roleId", memberOrNull(src, "roleId")}, {"tokoName", memberOrNull(src, "tokoName")},
      {"role", memberOrNull(src, "role")},     {"owner", memberOrNull(src, "owner") == json(true)}};
}

json policiesOf(const json& src) {
  json p = memberOrNull(src, "policies");
  return p.is_array() ? p : json::array();
}

// emailVerified is true whenever emailVerifiedAt is present and not null. hasPassword is true
// unless the server says false explicitly.
json authenticatedFromMe(const json& me) {
  return {{"status", "authenticated"},
          {"source", "server"},
          {"capturedAt", nullptr},
          {"emailVerified", !memberOrNull(me, "emailVerifiedAt").is_null()},
          {"hasPassword", memberOrNull(me, "hasPassword") != json(false)},
          {"email", memberOrNull(me, "email")},
          {"name", memberOrNull(me, "name")},
          {"impersonating", false},
          {"session", sessionFields(me)},
          {"policies", policiesOf(me)},
          {"tourSeenAt", memberOrNull(me, "tourSeenAt")},
          {"onboarding", memberOrNull(me, "onboarding")},
          {"demo", memberOrNull(me, "demo")},
          {"migrasi", memberOrNull(me, "migrasi")}};
}

// The subset kept in the replica as the policy snapshot. authenticatedFromCache reads it back
// offline, and findLocalCredential matches its email.
json cacheFromMe(const json& me) {
  return {{"userId", memberOrNull(me, "userId")},
          {"tenantId", memberOrNull(me, "tenantId")},
          {"roleId", memberOrNull(me, "roleId")},
          {"role", memberOrNull(me, "role")},
          {"owner", memberOrNull(me, "owner") == json(true)},
          {"name", memberOrNull(me, "name")},
          {"email", memberOrNull(me, "email")},
          {"tokoName", memberOrNull(me, "tokoName")},
          {"policies", policiesOf(me)},
          {"tourSeenAt", memberOrNull(me, "tourSeenAt")},
          {"demo", memberOrNull(me, "demo")}};
}

// Offline state built from the snapshot. email stays null although the snapshot holds one.
// Verification and password are assumed true, and onboarding and migrasi are null because the
// snapshot never stores them.
json authenticatedFromCache(const json& snap) {
  return {{"status", "authenticated"},
          {"source", "cache"},
          {"capturedAt", memberOrNull(snap, "capturedAt")},
          {"emailVerified", true},
          {"hasPassword", true},
          {"email", nullptr},
          {"name", memberOrNull(snap, "name")},
          {"impersonating", false},
          {"session", sessionFields(snap)},
          {"policies", policiesOf(snap)},
          {"tourSeenAt", memberOrNull(snap, "tourSeenAt")},
          {"onboarding", nullptr},
          {"demo", memberOrNull(snap, "demo")},
          {"migrasi", nullptr}};
}

void logLine(const char* text) { std::fprintf(stderr, "%s\n", text); }
void logLine(const char* text, const std::exception& e) {
  std::fprintf(stderr, "%s: %s\n", text, e.what());
}

// Trims surrounding whitespace and lowercases ASCII letters; input that is all whitespace gives
// "".
std::string normalizeEmail(const std::string& email) {
  size_t a = email.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = email.find_last_not_of(" \t\r\n");
  std::string out = email.substr(a, b - a + 1);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool contains(const std::string& text, const char* needle) {
  return text.find(needle) != std::string::npos;
}

// Only a positive integer counts as a slot. Zero, negatives, non-integers and a missing member
// give nothing.
std::optional<int64_t> positiveSlot(const json& device) {
  json s = memberOrNull(device, "slot");
  if (!s.is_number_integer() || s.get<int64_t>() <= 0) return std::nullopt;
  return s.get<int64_t>();
}

}  // namespace

json DeviceStatus::toJson(int64_t nowMs) const {
  return {{"deviceId", deviceId ? json(*deviceId) : json()},
          {"slot", slot ? json(*slot) : json()},
          {"name", name},
          {"lastMeAt", lastMeAt ? json(*lastMeAt) : json()},
          {"registered", registered()},
          {"grace", graceJson(graceStatus(lastMeAt, nowMs))},
          {"blocked", blocked ? json(*blocked) : json()},
          {"persistedAtRegistration",
           persistedAtRegistration ? json(*persistedAtRegistration) : json()}};
}

// Failed, and any value outside the named cases, both fall through to "failed".
const char* refreshStatusText(RefreshStatus status) {
  switch (status) {
    case RefreshStatus::Refreshed:
      return "refreshed";
    case RefreshStatus::Offline:
      return "offline";
    case RefreshStatus::Dead:
      return "dead";
    case RefreshStatus::Unregistered:
      return "unregistered";
    case RefreshStatus::Failed:
      break;
  }
  return "failed";
}

// Each status adds only its own fields: role when refreshed, reason and message when dead, and
// error when failed.
json RefreshOutcome::toJson() const {
  json j{{"status", refreshStatusText(status)}};
  if (status == RefreshStatus::Refreshed) j["role"] = role;
  if (status == RefreshStatus::Dead) {
    j["reason"] = reason;
    j["message"] = message;
  }
  if (status == RefreshStatus::Failed) j["error"] = message;
  return j;
}

SessionService::SessionService(SessionDeps deps)
    : deps_(std::move(deps)), clock_(deps_.clock ? *deps_.clock : systemClock()) {
  // The state reads loading until the first resolution publishes.
  state_ = json{{"status", "loading"}};
}

void SessionService::installApiHooks() {
  // The hooks hold only a weak pointer, so the API client does not keep the service alive; each
  // hook does nothing once it is gone. weak_from_this needs the service to be owned by a
  // shared_ptr, so this must be called after such construction.
  std::weak_ptr<SessionService> weak = weak_from_this();
  deps_.api->setDeviceIdProvider([weak]() -> std::optional<std::string> {
    auto self = weak.lock();
    return self ? self->currentDeviceId() : std::nullopt;
  });
  deps_.api->setUnauthorizedHandler([weak] {
    if (auto self = weak.lock()) self->recoverFromUnauthorized();
  });
  deps_.api->setApiGateHandler([weak](const GateSignal& signal) {
    auto self = weak.lock();
    if (!self) return;
    // Signals other than session-revoked go to onGate. A revocation toasts and signs out
    // asynchronously, but only while authenticated and not already signing out. Without runAsync,
    // the sign-out never runs.
    if (signal.type != "session-revoked") {
      if (self->deps_.hooks.onGate) self->deps_.hooks.onGate(signal);
      return;
    }
    if (self->state().value("status", "") != "authenticated" || self->signingOut_) return;
    if (self->deps_.hooks.toast) self->deps_.hooks.toast("error", SESSION_REVOKED_TOAST);
    auto job = [weak] {
      if (auto s = weak.lock()) s->signOut();
    };
    if (self->deps_.hooks.runAsync) self->deps_.hooks.runAsync(job);
  });
  deps_.api->setReadOnlyNotice([weak](const std::string& message) {
    auto self = weak.lock();
    if (self && self->deps_.hooks.toast) self->deps_.hooks.toast("error", message);
  });
}

// --- state and publishing ---

json SessionService::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

DeviceStatus SessionService::device() const {
  std::lock_guard lock(mu_);
  return device_;
}

std::optional<std::string> SessionService::currentDeviceId() const {
  std::lock_guard lock(mu_);
  return device_.deviceId;
}

int64_t SessionService::pendingRecords() const {
  try {
    // With no open replica, or when counting throws, pending reads as 0.
    if (auto db = deps_.replicas->getOpenReplica()) return countOutstanding(*db);
  } catch (const std::exception&) {
  }
  return 0;
}

// State and device are copied under one lock, so the view is built from a consistent pair without
// holding the mutex.
json SessionService::snapshot() const {
  json st;
  DeviceStatus dev;
  {
    std::lock_guard lock(mu_);
    st = state_;
    dev = device_;
  }
  int64_t now = clock_.nowMs();
  GraceStatus grace = graceStatus(dev.lastMeAt, now);
  std::string status = st.value("status", "loading");
  std::string view = status;
  json notice = nullptr;
  int64_t pending = 0;
  if (status == "authenticated") {
    pending = pendingRecords();
    bool fromCache = st.value("source", "") == "cache";
    // An authenticated session shows "locked" only when it comes from the cache and grace has run
    // out, otherwise "ready". Other statuses pass through as the view.
    view = fromCache && grace.locked ? "locked" : "ready";
    if (graceNoticeVisible(dev.lastMeAt, now, readGraceNoticeDismissed(*deps_.device))) {
      notice = {{"daysOffline", grace.daysOffline}, {"daysLeft", grace.daysLeft}};
    }
  }
  return {{"session", st},
          {"device", dev.toJson(now)},
          {"view", view},
          {"graceNotice", notice},
          {"pending", pending}};
}

int SessionService::subscribe(Listener fn) { return listeners_.add(std::move(fn)); }

void SessionService::unsubscribe(int id) { listeners_.remove(id); }

void SessionService::notify() {
  // lastGrace_ is recorded even when nobody listens, so rederive() compares against the figures of
  // the latest notify.
  std::vector<Listener> targets = listeners_.snapshot();
  {
    std::lock_guard lock(mu_);
    lastGrace_ = graceStatus(device_.lastMeAt, clock_.nowMs());
  }
  if (targets.empty()) return;
  json snap = snapshot();
  for (const auto& l : targets) l(snap);
}

// Sequence numbers grow by one per resolution; the highest issued is the only one allowed to
// publish.
int64_t SessionService::nextResolution() { return ++latest_; }

bool SessionService::isLatest(int64_t seq) const { return latest_.load() == seq; }

void SessionService::publish(int64_t seq, json state) {
  {
    std::lock_guard lock(mu_);
    // The check is made under mu_ together with the write, so a stale state cannot land. For
    // example, if refresh A takes 5 and refresh B then takes 6, A's state is dropped even when A
    // finishes last.
    if (latest_.load() != seq) return;
    state_ = std::move(state);
  }
  notify();
}

void SessionService::publishNow(json state) { publish(nextResolution(), std::move(state)); }

// Notifies only when the grace figures differ from those at the last notify, such as when another
// offline day begins.
void SessionService::rederive() {
  bool changed;
  {
    std::lock_guard lock(mu_);
    changed = graceStatus(device_.lastMeAt, clock_.nowMs()) != lastGrace_;
  }
  if (changed) notify();
}

void SessionService::startSync(const std::string& tenantId) {
  if (deps_.hooks.startSync) deps_.hooks.startSync(tenantId);
}

void SessionService::stopSync() {
  if (deps_.hooks.stopSync) deps_.hooks.stopSync();
}

// --- resolution ---

json SessionService::refresh() {
  int64_t seq = nextResolution();
  {
    std::lock_guard lock(mu_);
    // running_ lists in-flight resolutions for reloadSession's wait. The seq is removed even after
    // a failure, which returns the current state.
    running_.insert(seq);
  }
  json out;
  try {
    out = resolve(seq);
  } catch (const std::exception& e) {
    logLine("[session] resolution failed", e);
    out = state();
  }
  {
    std::lock_guard lock(mu_);
    running_.erase(seq);
  }
  resolvedCv_.notify_all();
  return out;
}

json SessionService::reloadSession() {
  // mine is at most the number this refresh takes. The wait then also covers any newer refresh
  // started meanwhile, so the returned state is the one from the latest resolution at or after
  // this call.
  int64_t mine = latest_.load() + 1;
  refresh();
  std::unique_lock lock(mu_);
  resolvedCv_.wait(lock, [&] { return running_.empty() || *running_.rbegin() < mine; });
  return state_;
}

std::shared_ptr<ReplicaDB> SessionService::openQuietly(const std::string& tenantId) {
  try {
    return deps_.replicas->openReplica(tenantId);
  } catch (const std::exception& e) {
    logLine("[session] could not open the replica — running online-only", e);
    return nullptr;
  }
}

json SessionService::resolve(int64_t seq) {
  auto token = deps_.api->tokens().get();
  if (!token) {
    publish(seq, anonymousState());
    return anonymousState();
  }
  std::optional<std::string> tenantId = tokenTenantId(*token);
  ApiResult me = deps_.api->result("/me", {.skipGlobalUnauthorized = true});
  // On a 401, the tenant's replica is opened first because doRefresh reads the device credential
  // from the open replica. /me is retried once only if the refresh succeeded.
  if (!me.ok && me.error->kind == ApiErrorKind::Unauthorized) {
    if (tenantId && deps_.replicas->hasReplicaFor(*tenantId)) openQuietly(*tenantId);
    if (refreshDeviceToken().status == RefreshStatus::Refreshed) {
      me = deps_.api->result("/me", {.skipGlobalUnauthorized = true});
    }
  }
  if (me.ok) return resolveOnline(seq, me.data);

  ApiErrorKind kind = me.error->kind;
  // The server still refuses: drop the token, clear the cached policy, stop sync and go anonymous.
  // If a newer resolution has started, nothing is changed and the current state is returned.
  if (kind == ApiErrorKind::Unauthorized || kind == ApiErrorKind::Forbidden) {
    if (!isLatest(seq)) return state();
    deps_.api->tokens().clear();
    if (tenantId)
      deps_.replicas->withReplica(*tenantId, [](ReplicaDB& db) {
        clearPolicySnapshot(db);
        return true;
      });
    stopSync();
    publish(seq, anonymousState());
    return anonymousState();
  }
  // Any other failure, such as network or server errors, keeps an authenticated state but marks it
  // as cached. onboarding and migrasi, which the cache lacks, are dropped. With no authenticated
  // state yet, the offline path decides.
  json current = state();
  if (current.value("status", "") == "authenticated") {
    if (current.value("source", "") == "server") {
      current["source"] = "cache";
      current["onboarding"] = nullptr;
      current["migrasi"] = nullptr;
    }
    publish(seq, current);
    return current;
  }
  return resolveOffline(seq, tenantId);
}

json SessionService::resolveOnline(int64_t seq, const json& me) {
  json st = authenticatedFromMe(me);
  // A stale resolution returns its state but skips caching, device work and sync.
  if (!isLatest(seq)) return st;
  std::string tenantId = textOr(me, "tenantId");
  std::shared_ptr<ReplicaDB> db = tenantId.empty() ? nullptr : openQuietly(tenantId);
  if (db) {
    std::optional<Pending> pending;
    {
      std::lock_guard lock(mu_);
      // The pending sign-in result is taken out only when a replica is open, so it is adopted
      // once. With no replica, it waits for a later resolution.
      pending.swap(pending_);
    }
    try {
      if (pending) adoptDeviceCredential(tenantId, pending->email, pending->device);
      setPolicySnapshot(*db, cacheFromMe(me), clock_);
      touchLastMeAt(*db, clock_);
    } catch (const std::exception& e) {
      logLine("[session] could not cache the session", e);
    }
  }
  try {
    hydrateDevice();
  } catch (const std::exception& e) {
    logLine("[session] could not hydrate the device store", e);
  }
  // Checked again because the steps above take time, and a newer resolution may have begun
  // meanwhile.
  if (!isLatest(seq)) return st;
  if (!tenantId.empty()) startSync(tenantId);
  publish(seq, st);
  return st;
}

json SessionService::resolveOffline(int64_t seq, const std::optional<std::string>& tenantId) {
  // "no-replica" covers a token without a tenant, no local replica, or one that fails to open.
  // "no-session" covers a snapshot that is missing, unreadable or for another tenant.
  if (!tenantId || !deps_.replicas->hasReplicaFor(*tenantId)) {
    publish(seq, offlineState("no-replica"));
    return offlineState("no-replica");
  }
  auto db = openQuietly(*tenantId);
  if (!db) {
    publish(seq, offlineState("no-replica"));
    return offlineState("no-replica");
  }
  std::optional<json> snap;
  try {
    snap = getPolicySnapshot(*db);
  } catch (const std::exception& e) {
    logLine("[session] could not read the cached session", e);
  }
  if (!snap || textOr(*snap, "tenantId") != *tenantId) {
    publish(seq, offlineState("no-session"));
    return offlineState("no-session");
  }
  try {
    hydrateDevice();
  } catch (const std::exception& e) {
    logLine("[session] could not hydrate the device store", e);
  }
  json st = authenticatedFromCache(*snap);
  if (!isLatest(seq)) return st;
  startSync(*tenantId);
  publish(seq, st);
  return st;
}

// --- device credential ---

DeviceStatus SessionService::hydrateDevice() {
  // Reads the currently open replica; with none, the fields stay empty. blocked is carried over
  // because the replica does not store it.
  DeviceStatus s;
  if (auto db = deps_.replicas->getOpenReplica()) {
    s.deviceId = getDeviceId(*db);
    s.slot = getDeviceSlot(*db);
    s.name = readRaw(*db, "deviceName").value_or("");
    s.lastMeAt = getLastMeAt(*db);
    s.persistedAtRegistration = getPersistGranted(*db);
  }
  {
    std::lock_guard lock(mu_);
    s.blocked = device_.blocked;
    device_ = s;
  }
  notify();
  return s;
}

void SessionService::setBlocked(std::optional<std::string> reason) {
  std::lock_guard lock(mu_);
  device_.blocked = std::move(reason);
}

void SessionService::noteDeviceRefused(const std::string& message) {
  // Only messages containing these words mark the device. Other messages leave blocked untouched
  // and notify no one.
  if (contains(message, "dicabut")) {
    setBlocked("revoked");
  } else if (contains(message, "perangkat")) {
    setBlocked("unknown");
  } else {
    return;
  }
  notify();
}

void SessionService::noteDeviceAccepted() {
  {
    std::lock_guard lock(mu_);
    // Listeners are notified only when a block was actually cleared.
    if (!device_.blocked) return;
    device_.blocked.reset();
  }
  notify();
}

std::string SessionService::adoptDeviceCredential(const std::string& tenantId,
                                                  const std::string& email, const json& device) {
  auto db = deps_.replicas->openReplica(tenantId);
  // The tenant hint is written before the credential is inspected, so a later sign-in with this
  // email finds this tenant even when no credential is kept.
  writeTenantHint(*deps_.device, email, tenantId);
  std::string id = textOr(device, "deviceId");
  // The return value names the outcome: "absent", "fresh", "unusable" or "reused".
  if (id.empty()) {
    hydrateDevice();
    return "absent";
  }
  std::string secret = textOr(device, "secret");
  std::optional<int64_t> slot = positiveSlot(device);
  std::string name = deviceNameFor(textOr(device, "name"), "");
  std::optional<DeviceCredential> stored = getDeviceCredential(*db);

  // A secret means the server issued a credential. It is stored only with a positive slot.
  if (!secret.empty()) {
    if (!slot) {
      logLine("[device] credential without a slot — not stored");
      hydrateDevice();
      return "absent";
    }
    // A re-issued secret for the same slot must not restart numbering: the notas already
    // printed under that slot would be issued again.
    bool restart =
        memberOrNull(device, "fresh") != json(false) && !(stored && stored->slot == *slot);
    // The credential and the counter reset go through the same write call, so they land together.
    // Example: stored slot 3 with new slot 3 keeps the counter, new slot 4 resets it, and fresh
    // false never resets.
    db->write([&] {
      setDeviceCredential(*db, {.id = id, .secret = secret, .slot = *slot, .name = name});
      if (restart) resetNotaCounter(*db);
    });
    setPersistGranted(*db, true);  // the replica is a file on this device's disk
    setBlocked(std::nullopt);
    hydrateDevice();
    return "fresh";
  }
  // Without a secret, the reply reuses the stored credential and must name the same id. Otherwise
  // the stored one is cleared.
  if (!stored || stored->id != id) {
    logLine("[device] reuse response does not match the stored credential — reminting next login");
    clearDeviceCredential(*db);
    hydrateDevice();
    return "unusable";
  }
  // The server may update slot and name; the stored secret is kept.
  if (slot) stored->slot = *slot;
  if (!name.empty()) stored->name = name;
  setDeviceCredential(*db, *stored);
  setBlocked(std::nullopt);
  hydrateDevice();
  return "reused";
}

RefreshOutcome SessionService::refreshDeviceToken() {
  // Single flight: the first caller runs doRefresh, and concurrent callers wait on the shared
  // future for the same outcome. Exceptions become a Failed outcome, so waiters always receive a
  // value. refreshing_ is reset before set_value, so a later call starts a new refresh.
  std::unique_lock lock(refreshMu_);
  if (refreshing_) {
    auto shared = *refreshing_;
    lock.unlock();
    return shared.get();
  }
  std::promise<RefreshOutcome> promise;
  refreshing_ = promise.get_future().share();
  lock.unlock();
  RefreshOutcome outcome;
  try {
    outcome = doRefresh();
  } catch (const std::exception& e) {
    outcome = {.status = RefreshStatus::Failed, .message = e.what()};
  }
  lock.lock();
  refreshing_.reset();
  lock.unlock();
  promise.set_value(outcome);
  return outcome;
}

RefreshOutcome SessionService::doRefresh() {
  auto db = deps_.replicas->getOpenReplica();
  std::optional<DeviceCredential> cred = db ? getDeviceCredential(*db) : std::nullopt;
  // With no open replica or no stored credential, the server is not contacted.
  if (!cred) return {.status = RefreshStatus::Unregistered};
  ApiResult r = deps_.api->result("/auth/refresh",
                                  {.method = "POST",
                                   .body = json{{"deviceId", cred->id}, {"secret", cred->secret}},
                                   .token = "",
                                   .skipGlobalUnauthorized = true});
  if (r.ok) {
    std::string token = textOr(r.data, "token");
    if (token.empty())
      return {.status = RefreshStatus::Failed, .message = "Jawaban server tidak lengkap."};
    deps_.api->tokens().set(token);
    touchLastMeAt(*db, clock_);
    json device = memberOrNull(r.data, "device");
    // Slot and name updates apply only when the reply names the stored device.
    if (textOr(device, "deviceId") == cred->id) {
      if (auto slot = positiveSlot(device)) cred->slot = *slot;
      if (std::string name = textOr(device, "name"); !name.empty()) cred->name = name;
      setDeviceCredential(*db, *cred);
    }
    setBlocked(std::nullopt);
    hydrateDevice();
    return {.status = RefreshStatus::Refreshed, .token = token, .role = textOr(r.data, "role")};
  }
  ApiErrorKind kind = r.error->kind;
  // Transport failures leave the credential in place for a later retry.
  if (kind == ApiErrorKind::Network || kind == ApiErrorKind::Timeout ||
      kind == ApiErrorKind::Canceled) {
    return {.status = RefreshStatus::Offline};
  }
  if (kind == ApiErrorKind::Unauthorized) {
    std::string message = r.error->what();
    // The reason is read from the message text. The credential is then cleared, so the next login
    // asks for a fresh slot.
    std::string reason = contains(message, "dicabut")       ? "revoked"
                         : contains(message, "kedaluwarsa") ? "expired"
                                                            : "unknown";
    clearDeviceCredential(*db);
    setBlocked(reason);
    hydrateDevice();
    return {.status = RefreshStatus::Dead, .reason = reason, .message = message};
  }
  return {.status = RefreshStatus::Failed, .message = r.error->what()};
}

std::optional<DeviceCredential> SessionService::findLocalCredential(const std::string& emailIn) {
  std::string email = normalizeEmail(emailIn);
  // Candidates come in order: tenants hinted for this email, then local replicas whose cached
  // email matches, then the only local replica when there is exactly one. Duplicates are skipped,
  // and the first candidate holding a credential wins.
  std::vector<std::string> candidates;
  auto add = [&](const std::string& t) {
    if (std::find(candidates.begin(), candidates.end(), t) == candidates.end()) {
      candidates.push_back(t);
    }
  };
  std::vector<std::string> local = deps_.replicas->listReplicaTenants();
  auto has = [&](const std::string& t) {
    return std::find(local.begin(), local.end(), t) != local.end();
  };
  for (const auto& [hinted, tenantId] : readTenantHints(*deps_.device)) {
    if (hinted == email && has(tenantId)) add(tenantId);
  }
  for (const auto& t : local) {
    auto snapEmail = deps_.replicas->withReplica(t, [](ReplicaDB& db) {
      auto snap = getPolicySnapshot(db);
      return snap ? normalizeEmail(textOr(*snap, "email")) : std::string();
    });
    if (snapEmail && !email.empty() && *snapEmail == email) add(t);
  }
  if (local.size() == 1) add(local.front());
  for (const auto& t : candidates) {
    auto cred =
        deps_.replicas->withReplica(t, [](ReplicaDB& db) { return getDeviceCredential(db); });
    // withReplica wraps getDeviceCredential's optional in its own, so both layers must hold a
    // value.
    if (cred && *cred) return *cred;
  }
  return std::nullopt;
}

json SessionService::deviceLoginPayload(const std::string& email, const std::string& name,
                                        const std::string& userAgent) {
  // The caller's user agent is preferred; an empty one falls back to the program's.
  std::string deviceName = deviceNameFor(name, userAgent.empty() ? deps_.userAgent : userAgent);
  try {
    if (auto cred = findLocalCredential(email)) {
      return {{"deviceId", cred->id}, {"secret", cred->secret}, {"name", deviceName}};
    }
  } catch (const std::exception& e) {
    // A lookup failure sends only the name, so the server mints a new credential.
    logLine("[device] credential lookup failed — asking for a fresh slot", e);
  }
  return {{"name", deviceName}};
}

// --- sign-in and shops ---

json SessionService::finishSignIn(const json& reply, const std::string& email) {
  std::string token = textOr(reply, "token");
  if (token.empty()) throw ApiError(502, ApiErrorKind::Server, "Jawaban server tidak lengkap.");
  deps_.api->tokens().set(token);
  {
    std::lock_guard lock(mu_);
    // The email and the reply's device wait here until resolveOnline adopts them with the replica
    // open.
    pending_ = Pending{email, memberOrNull(reply, "device")};
  }
  json st = reloadSession();
  std::string status = st.value("status", "");
  if (status == "authenticated") return st;
  // An offline result reads as a network error. Anything else that is not authenticated reads as
  // unauthorized.
  if (status == "offline") throw ApiError(0, ApiErrorKind::Network, SIGN_IN_OFFLINE_MESSAGE);
  throw ApiError(401, ApiErrorKind::Unauthorized, SESSION_UNLOADABLE_MESSAGE);
}

namespace {
// The sign-in screens' wording for a refused or unanswered sign-in request.
ApiError signInError(ApiError e, bool wrongLoginOn401) {
  // Status 0 means no reply arrived. A 401 reads as a wrong login only for sign-in; sign-up passes
  // false and keeps the server's text. timeoutMs is copied across separately.
  std::string message = e.status == 0                        ? NO_REPLY_MESSAGE
                        : e.status == 401 && wrongLoginOn401 ? WRONG_LOGIN_MESSAGE
                                                             : std::string(e.what());
  ApiError out(e.status, e.kind, message, e.body);
  out.timeoutMs = e.timeoutMs;
  return out;
}
}  // namespace

json SessionService::signIn(const std::string& email, const std::string& password,
                            const std::string& name, const std::string& userAgent) {
  json body{{"email", email},
            {"password", password},
            {"device", deviceLoginPayload(email, name, userAgent)}};
  ApiResult r = deps_.api->result("/auth/login", {.method = "POST",
                                                  .body = body,
                                                  .token = "",
                                                  .sendDeviceId = false,
                                                  .skipGlobalUnauthorized = true});
  if (!r.ok) throw signInError(*r.error, true);
  return finishSignIn(r.data, email);
}

json SessionService::signUp(const std::string& name, const std::string& email,
                            const std::string& password, const std::string& tokoName,
                            const std::string& phone, const std::string& deviceName,
                            const std::string& userAgent) {
  std::string ua = userAgent.empty() ? deps_.userAgent : userAgent;
  json body{{"name", name},         {"email", email},
            {"password", password}, {"tokoName", tokoName},
            {"phone", phone},       {"device", {{"name", deviceNameFor(deviceName, ua)}}}};
  ApiResult r = deps_.api->result("/auth/register", {.method = "POST",
                                                     .body = body,
                                                     .token = "",
                                                     .sendDeviceId = false,
                                                     .skipGlobalUnauthorized = true});
  if (!r.ok) throw signInError(*r.error, false);
  return finishSignIn(r.data, email);
}

void SessionService::endLocally(const std::optional<std::string>& tenantId) {
  deps_.api->tokens().clear();
  {
    std::lock_guard lock(mu_);
    pending_.reset();
    // Clearing the flag cancels a scheduled trailing verify read, which checks it before running.
    trailingVerifyRead_ = false;
  }
  stopSync();
  if (tenantId)
    deps_.replicas->withReplica(*tenantId, [](ReplicaDB& db) {
      clearPolicySnapshot(db);
      return true;
    });
  publishNow(anonymousState());
}

json SessionService::signOut() {
  // While set, a session-revoked signal arriving during sign-out is ignored.
  signingOut_ = true;
  auto token = deps_.api->tokens().get();
  std::optional<std::string> tenantId = token ? tokenTenantId(*token) : std::nullopt;
  // The tenant comes from the token, else from the replica that is open.
  if (!tenantId) tenantId = deps_.replicas->openReplicaTenantId();
  stopSync();
  // With records still waiting the replica stays whole, so nothing is lost.
  if (tenantId) discardReplicaOnSignOut(*deps_.replicas, *tenantId);
  endLocally(tenantId);
  // The replica closes after endLocally has cleared its policy snapshot. hydrateDevice then finds
  // no open replica and empties the device status.
  deps_.replicas->closeReplica();
  hydrateDevice();
  signingOut_ = false;
  return state();
}

json SessionService::landSession(const json& reply) {
  std::string token = textOr(reply, "token");
  std::string tenantId = textOr(reply, "tenantId");
  if (token.empty() || tenantId.empty()) {
    throw ApiError(502, ApiErrorKind::Server, "Jawaban server tidak lengkap.");
  }
  // The new token belongs to the device the reply names, not to the one open until now.
  std::string deviceId = textOr(memberOrNull(reply, "device"), "deviceId");
  // /me is read with the new token and named device before anything local changes. Sync is stopped
  // and the token swapped only after it returns.
  json me = deps_.api->call("/me", {.token = token,
                                    .deviceId = deviceId,
                                    .sendDeviceId = !deviceId.empty(),
                                    .skipGlobalUnauthorized = true});
  stopSync();
  deps_.api->tokens().set(token);
  try {
    // Replica failures are logged, and the session reloads online-only.
    deps_.replicas->switchTenant(tenantId);
    adoptDeviceCredential(tenantId, textOr(me, "email"), memberOrNull(reply, "device"));
  } catch (const std::exception& e) {
    logLine("[toko] switched tenant without a replica — running online-only", e);
  }
  return reloadSession();
}

json SessionService::switchToko(const std::string& tenantId) {
  if (tenantId.empty()) throw ApiError(422, ApiErrorKind::Verdict, "Toko belum dipilih.");
  // The target tenant's stored credential is reused, read from the open replica or another local
  // one. Without one, only the name is sent, so the server mints a credential.
  json device{{"name", deviceNameFor("", deps_.userAgent)}};
  try {
    std::optional<DeviceCredential> cred;
    if (deps_.replicas->openReplicaTenantId() == tenantId) {
      if (auto db = deps_.replicas->getOpenReplica()) cred = getDeviceCredential(*db);
    } else if (deps_.replicas->hasReplicaFor(tenantId)) {
      cred = deps_.replicas
                 ->withReplica(tenantId, [](ReplicaDB& db) { return getDeviceCredential(db); })
                 .value_or(std::nullopt);
    }
    if (cred) {
      device["deviceId"] = cred->id;
      device["secret"] = cred->secret;
    }
  } catch (const std::exception& e) {
    logLine("[toko] could not read the target replica credential — minting", e);
  }
  json reply =
      deps_.api->call("/tenants/switch", {.method = "POST",
                                          .body = json{{"tenantId", tenantId}, {"device", device}},
                                          .sendDeviceId = false});
  return landSession(reply);
}

std::string SessionService::createToko(const std::string& name) {
  json body{{"name", name}, {"device", {{"name", deviceNameFor("", deps_.userAgent)}}}};
  json reply = deps_.api->call("/tenants", {.method = "POST", .body = body, .sendDeviceId = false});
  // The caller gets the reply's shop name; the reloaded session state is discarded here.
  landSession(reply);
  return textOr(reply, "tokoName");
}

json SessionService::listMemberships() {
  json reply = deps_.api->call("/memberships");
  json list = memberOrNull(reply, "memberships");
  return list.is_array() ? list : json::array();
}

// --- account ---

json SessionService::verifyEmail(const std::string& token) {
  json reply =
      deps_.api->call("/auth/verify-email", {.method = "POST", .body = json{{"token", token}}});
  // The local state is marked verified without another read of /me.
  markEmailVerified();
  return reply;
}

json SessionService::resendVerification() {
  return deps_.api->call("/auth/verify-email/resend", {.method = "POST"});
}

void SessionService::requestPasswordReset(const std::string& email) {
  deps_.api->call("/auth/password/lupa", {.method = "POST",
                                          .body = json{{"email", normalizeEmail(email)}},
                                          .token = "",
                                          .skipGlobalUnauthorized = true});
}

json SessionService::setPasswordWithToken(const std::string& token, const std::string& password) {
  return deps_.api->call("/auth/password/atur",
                         {.method = "POST",
                          .body = json{{"token", token}, {"password", password}},
                          .token = "",
                          .skipGlobalUnauthorized = true});
}

void SessionService::updateOwnName(const std::string& name) {
  deps_.api->call("/me", {.method = "PATCH", .body = json{{"name", name}}});
  reloadSession();
}

json SessionService::sendOwnPasswordLink() {
  return deps_.api->call("/me/password/kirim", {.method = "POST"});
}

void SessionService::markEmailVerified() {
  {
    std::lock_guard lock(mu_);
    // A no-op unless authenticated and still unverified.
    if (state_.value("status", "") != "authenticated" || state_.value("emailVerified", false)) {
      return;
    }
    state_["emailVerified"] = true;
  }
  notify();
}

void SessionService::noteWindowFocus() {
  std::weak_ptr<SessionService> weak = weak_from_this();
  int64_t now = clock_.nowMs();
  bool readNow = false;
  bool scheduleTrailing = false;
  int64_t wait = 0;
  {
    std::lock_guard lock(mu_);
    // Runs only while authenticated with an unverified email; a missing emailVerified counts as
    // verified.
    if (state_.value("status", "") != "authenticated" || state_.value("emailVerified", true)) {
      return;
    }
    // At most one read per VERIFY_REREAD_MS. A focus x ms after the last read schedules one
    // trailing read after VERIFY_REREAD_MS − x. Further focuses in the window add nothing while
    // that read is pending.
    if (lastVerifyReadMs_ < 0 || now - lastVerifyReadMs_ >= VERIFY_REREAD_MS) {
      lastVerifyReadMs_ = now;
      readNow = true;
    } else if (!trailingVerifyRead_) {
      trailingVerifyRead_ = true;
      scheduleTrailing = true;
      wait = VERIFY_REREAD_MS - (now - lastVerifyReadMs_);
    }
  }
  auto reread = [weak] {
    if (auto self = weak.lock()) self->refresh();
  };
  if (readNow && deps_.hooks.runAsync) deps_.hooks.runAsync(reread);
  if (scheduleTrailing && deps_.hooks.runAfter) {
    deps_.hooks.runAfter(wait, [weak] {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mu_);
        // endLocally clears the flag, so a read scheduled before sign-out is dropped. A read that
        // does run restarts the window.
        if (!self->trailingVerifyRead_) return;
        self->trailingVerifyRead_ = false;
        self->lastVerifyReadMs_ = self->clock_.nowMs();
      }
      if (self->deps_.hooks.runAsync)
        self->deps_.hooks.runAsync([weak] {
          if (auto s = weak.lock()) s->refresh();
        });
    });
  }
}

void SessionService::dismissGraceNotice() {
  writeGraceNoticeDismissed(*deps_.device, clock_.nowMs());
  notify();
}

void SessionService::recoverFromUnauthorized() {
  // exchange lets only one recovery run. Later 401s during it are ignored, and the flag is reset
  // even after an exception.
  if (recovering_.exchange(true)) return;
  std::weak_ptr<SessionService> weak = weak_from_this();
  auto job = [weak] {
    auto self = weak.lock();
    if (!self) return;
    try {
      RefreshOutcome o = self->refreshDeviceToken();
      // A refreshed token re-resolves the session, and a dead or missing credential ends it
      // locally. Offline and failed outcomes leave the session as it is.
      if (o.status == RefreshStatus::Refreshed) {
        self->refresh();
      } else if (o.status == RefreshStatus::Dead || o.status == RefreshStatus::Unregistered) {
        auto token = self->deps_.api->tokens().get();
        self->endLocally(token ? tokenTenantId(*token) : std::nullopt);
      }
    } catch (const std::exception& e) {
      logLine("[session] could not recover from a 401", e);
    }
    self->recovering_ = false;
  };
  if (deps_.hooks.runAsync) {
    deps_.hooks.runAsync(job);
  } else {
    // Without runAsync, the job runs on the calling thread.
    job();
  }
}

}  // namespace dravona
