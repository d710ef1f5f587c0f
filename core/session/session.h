// The session: who is signed in, to which shop, from the server or from the cached copy, and
// the device's own credential in that shop's replica (id, secret, slot, name).
//
// Every method that talks to the server blocks: call it from a worker, never from the core
// loop. State is guarded here; the replica classes serialise their own calls. Resolutions
// overlap freely but only the latest publishes ("latest wins"); token refreshes and the
// recovery after a 401 are single-flight.
//
//   SessionService session(deps);
//   session.subscribe([](const json& snapshot) { bridge.emit("session", snapshot); });
//   json state = session.signIn("ani@toko.id", "rahasia123", "Kasir depan");
//   session.refreshDeviceToken();   // {"status": "refreshed", "token": ..., "role": ...}
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api/client.h"
#include "core/platform/clock.h"
#include "core/platform/observer_list.h"
#include "core/prefs/device_prefs.h"
#include "core/prefs/device_store.h"
#include "core/prefs/meta_store.h"
#include "core/replica/registry.h"
#include "core/session/grace.h"

namespace dravona {

using json = nlohmann::json;

inline constexpr int64_t VERIFY_REREAD_MS = 5000;
inline constexpr const char* SIGN_IN_OFFLINE_MESSAGE = "Tidak dapat menghubungi server";
inline constexpr const char* SESSION_UNLOADABLE_MESSAGE =
    "Sesi tidak dapat dimuat — silakan masuk lagi";
inline constexpr const char* WRONG_LOGIN_MESSAGE = "Email atau kata sandi salah.";
inline constexpr const char* NO_REPLY_MESSAGE = "Tidak dapat menghubungi server — coba lagi";
inline constexpr const char* SESSION_REVOKED_TOAST = "Sesi akun ini diakhiri. Silakan masuk lagi.";

// The device's status, read from the open replica.
struct DeviceStatus {
  std::optional<std::string> deviceId;
  std::optional<int64_t> slot;
  std::string name;
  std::optional<std::string> lastMeAt;
  std::optional<std::string> blocked;  // "revoked", "expired", "unknown"
  std::optional<bool> persistedAtRegistration;
  bool registered() const { return deviceId.has_value() && slot.has_value(); }
  // With `registered` and `grace` derived at `nowMs`. The secret is never part of it.
  json toJson(int64_t nowMs) const;
};

enum class RefreshStatus { Refreshed, Offline, Dead, Unregistered, Failed };
// "refreshed", "offline", "dead", "unregistered", "failed": the status's text in JSON.
const char* refreshStatusText(RefreshStatus status);

struct RefreshOutcome {
  RefreshStatus status = RefreshStatus::Failed;
  std::string token{};  // when refreshed (never sent to the UI)
  std::string role{};
  std::string reason{};   // when dead: "revoked", "expired", "unknown"
  std::string message{};  // when dead: the server's message; when failed: the error's
  json toJson() const;    // without the token
};

// Blocking work the session hands to others: the sync scheduler and the wipe on sign-out.
struct SessionHooks {
  std::function<void(const std::string& tenantId)> startSync;
  std::function<void()> stopSync;
  // Runs `job` on a worker (the recovery after a 401 must not block the failing call).
  std::function<void(std::function<void()>)> runAsync;
  // Runs `job` after `ms` (the trailing verification re-read).
  std::function<void(int64_t ms, std::function<void()>)> runAfter;
  // Gate signals other than "session-revoked", for the application gates.
  std::function<void(const GateSignal&)> onGate;
  // A toast for the UI: kind ("error", "info", "success") and the message.
  std::function<void(const std::string& kind, const std::string& message)> toast;
};

struct SessionDeps {
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<ReplicaRegistry> replicas;
  std::shared_ptr<DeviceStore> device;
  const Clock* clock = nullptr;
  std::string userAgent;  // for the default device name
  SessionHooks hooks;
};

class SessionService : public std::enable_shared_from_this<SessionService> {
 public:
  using Listener = std::function<void(const json& snapshot)>;
  explicit SessionService(SessionDeps deps);

  // Installs the device-id provider, the unauthorized handler and the gate handler.
  void installApiHooks();

  // --- state ---
  json state() const;
  DeviceStatus device() const;
  // { "session", "device", "view" ("loading", "anonymous", "offline", "locked", "ready"),
  //   "graceNotice" (null or {daysOffline, daysLeft, pending}), "pending" }
  json snapshot() const;
  int subscribe(Listener fn);
  void unsubscribe(int id);

  // --- resolution ---
  // Resolves the session (the latest started resolution wins) and returns its state.
  json refresh();
  // Resolves, then waits until no newer resolution runs; the state then.
  json reloadSession();
  // Re-derives the grace figures from the clock; publishes when they changed.
  void rederive();

  // --- sign-in ---
  // Failures of the sign-in request carry the sign-in screen's sentences: a 401 "Email atau
  // kata sandi salah.", no reply "Tidak dapat menghubungi server — coba lagi", else the
  // server's message. `userAgent` (the browser's, when known) names the device by default.
  json signIn(const std::string& email, const std::string& password, const std::string& name,
              const std::string& userAgent = "");
  json signUp(const std::string& name, const std::string& email, const std::string& password,
              const std::string& tokoName, const std::string& phone, const std::string& deviceName,
              const std::string& userAgent = "");
  json signOut();
  json switchToko(const std::string& tenantId);
  std::string createToko(const std::string& name);
  json listMemberships();

  // --- device credential ---
  RefreshOutcome refreshDeviceToken();
  // "fresh", "reused", "unusable", "absent".
  std::string adoptDeviceCredential(const std::string& tenantId, const std::string& email,
                                    const json& device);
  DeviceStatus hydrateDevice();
  void noteDeviceRefused(const std::string& message);
  void noteDeviceAccepted();
  std::optional<DeviceCredential> findLocalCredential(const std::string& email);
  json deviceLoginPayload(const std::string& email, const std::string& name,
                          const std::string& userAgent = "");
  std::optional<std::string> currentDeviceId() const;

  // --- account ---
  json verifyEmail(const std::string& token);
  json resendVerification();
  void requestPasswordReset(const std::string& email);
  json setPasswordWithToken(const std::string& token, const std::string& password);
  void updateOwnName(const std::string& name);
  json sendOwnPasswordLink();
  void markEmailVerified();
  // The window regained focus or became visible: re-reads an unverified session, at most
  // once per VERIFY_REREAD_MS (a request inside the interval schedules one trailing re-read).
  void noteWindowFocus();
  void dismissGraceNotice();

  // The global unauthorized handler: one recovery at a time.
  void recoverFromUnauthorized();

 private:
  struct Pending {
    std::string email;
    json device;
  };
  int64_t nextResolution();
  bool isLatest(int64_t seq) const;
  void publish(int64_t seq, json state);
  void publishNow(json state);
  void notify();
  json resolve(int64_t seq);
  json resolveOnline(int64_t seq, const json& me);
  json resolveOffline(int64_t seq, const std::optional<std::string>& tenantId);
  std::shared_ptr<ReplicaDB> openQuietly(const std::string& tenantId);
  RefreshOutcome doRefresh();
  void endLocally(const std::optional<std::string>& tenantId);
  json landSession(const json& reply);
  json finishSignIn(const json& reply, const std::string& email);
  void stopSync();
  void startSync(const std::string& tenantId);
  void setBlocked(std::optional<std::string> reason);
  int64_t pendingRecords() const;

  SessionDeps deps_;
  const Clock& clock_;
  mutable std::mutex mu_;
  json state_;
  DeviceStatus device_;
  GraceStatus lastGrace_;
  std::optional<Pending> pending_;
  std::atomic<int64_t> latest_{0};
  ObserverList<const json&> listeners_;

  std::mutex refreshMu_;
  std::optional<std::shared_future<RefreshOutcome>> refreshing_;
  std::atomic<bool> recovering_{false};
  std::atomic<bool> signingOut_{false};
  int64_t lastVerifyReadMs_ = -1;
  bool trailingVerifyRead_ = false;
  std::condition_variable resolvedCv_;
  std::set<int64_t> running_;
};

}  // namespace dravona
