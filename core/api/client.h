// The API client: every request to the shop server goes through ApiClient::result.
//
// It adds the identity headers, the bearer token and the device id, enforces a deadline,
// reads the reply (JSON, text or nothing), turns every failure into an ApiError, refuses
// writes under a read-only token before they leave the device, and reports gate signals and
// unauthorized replies to installed hooks. It never retries; callers decide by the error's
// kind. result() never throws; call() is the throwing form. Calls block: run them on a worker.
//
//   ApiClient api({.baseUrl = "https://toko.example/api", .platform = "desktop-linux"},
//                 std::make_shared<CurlTransport>(), tokens);
//   ApiResult r = api.result("/me");
//   if (!r.ok && isOfflineError(*r.error)) ...
//   json toko = api.call("/tenants", {.method = "POST", .body = json{{"name", "Toko Maju"}}});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/api/api_error.h"
#include "core/api/http.h"
#include "core/api/token.h"
#include "core/api/url.h"
#include "core/platform/observer_list.h"

namespace dravona {

inline constexpr int64_t DEFAULT_TIMEOUT_MS = 15000;
inline constexpr int64_t SYNC_TIMEOUT_MS = 45000;
inline constexpr const char* READ_ONLY_MESSAGE = "Mode lihat saja";

struct ApiOptions {
  std::string method = "GET";
  std::optional<json> body{};  // sent as JSON text (even a null); absent: no body
  Query query{};
  HttpHeaders headers{};  // applied after the identity headers, so they may replace them
  // Absent: the token store's token; empty: no authorization; else this token.
  std::optional<std::string> token{};
  std::optional<std::string> deviceId{};  // an explicit device id
  bool sendDeviceId = true;
  int64_t timeoutMs = DEFAULT_TIMEOUT_MS;  // 0 or less: no deadline
  std::shared_ptr<CancelSignal> signal{};
  // Keeps this call's 401 away from the unauthorized handler and the read-only notice quiet.
  bool skipGlobalUnauthorized = false;
};

struct ApiResult {
  bool ok = false;
  int status = 0;
  json data;  // the parsed reply on success (null when it had no body)
  std::optional<ApiError> error;
  json body;                           // the parsed reply on failure
  std::optional<HttpHeaders> headers;  // none when no reply arrived
};

// "toko-frozen" {reason, message, since}, "update-required" {minVersion, downloadUrl,
// message}, "session-revoked" {}; missing or empty fields are null.
struct GateSignal {
  std::string type;
  json fields = json::object();
};

// The gate signal a reply carries, if any.
std::optional<GateSignal> gateSignalFor(int status, const json& body);
// A reply body: nothing for 204/205 and empty text, parsed JSON, else the text itself.
json readBody(int status, const std::string& text);
// The platform name sent as X-App-Platform, from the program's platform.
std::string apiPlatformFor(const std::string& programPlatform);
// The API base of this build ($DRAVONA_API_BASE overrides it, e.g. for tests).
std::string configuredApiBase();

struct ApiConfig {
  std::string baseUrl{};
  std::string platform = "web";
  std::string version = DRAVONA_CLIENT_VERSION;
};

class ApiClient {
 public:
  using UnauthorizedHandler = std::function<void()>;
  using GateHandler = std::function<void(const GateSignal&)>;
  using DeviceIdProvider = std::function<std::optional<std::string>()>;
  using MeObserver = std::function<void(const json&)>;
  using NoticeHandler = std::function<void(const std::string& message)>;

  ApiClient(ApiConfig config, std::shared_ptr<HttpTransport> transport,
            std::shared_ptr<TokenStore> tokens);

  ApiResult result(const std::string& path, const ApiOptions& options = {}) const;
  // The data of a successful call; throws its ApiError otherwise.
  json call(const std::string& path, const ApiOptions& options = {}) const;

  std::string url(const std::string& path, const Query& query = {}) const;
  TokenStore& tokens() const { return *tokens_; }
  const ApiConfig& config() const { return config_; }
  // False when the configured base is not https or http to this computer.
  bool baseAccepted() const { return base_.has_value(); }

  void setDeviceIdProvider(DeviceIdProvider fn);
  void setUnauthorizedHandler(UnauthorizedHandler fn);
  void setApiGateHandler(GateHandler fn);
  void setReadOnlyNotice(NoticeHandler fn);
  // Observers of every successful GET "/me"; returns the unsubscribe function.
  std::function<void()> onMeResponse(MeObserver fn);

 private:
  std::optional<std::string> deviceIdFor(const ApiOptions& o) const;
  void reportGate(int status, const json& body) const;
  void notifyMe(const json& data) const;

  ApiConfig config_;
  std::optional<std::string> base_;
  std::shared_ptr<HttpTransport> transport_;
  std::shared_ptr<TokenStore> tokens_;
  mutable std::mutex mu_;
  DeviceIdProvider deviceId_;
  UnauthorizedHandler unauthorized_;
  GateHandler gate_;
  NoticeHandler notice_;
  ObserverList<const json&> meObservers_;
};

}  // namespace dravona
