/*
 * Every request goes through ApiClient::result. It builds the headers (identity, the caller's
 * overrides, the bearer token, the content type, the device id) and answers read-only writes or a
 * refused base locally. Otherwise it arms a deadline and hands the request to the transport. A
 * missing reply becomes a timeout, abort or network error. A reply is parsed, passed to the gate
 * and unauthorized hooks, then returned as data on 2xx or as errorFor's error. The hooks live
 * under mu_ and are copied out before being called, so a hook runs without the lock and may
 * install a new hook.
 */
#include "core/api/client.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "core/json/parse.h"

namespace dravona {

namespace {
// Gives null for a non-object body, a missing field, a non-string value or an empty string. So
// gate fields are always either null or non-empty text.
json nonEmptyOrNull(const json& body, const char* field) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(field);
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty()) return nullptr;
  return *it;
}

// Drops the query so that "/me?x=1" still counts as "/me", and logs carry no query text.
std::string pathOnly(const std::string& path) {
  size_t q = path.find('?');
  return q == std::string::npos ? path : path.substr(0, q);
}

// Well above the largest page or report the server sends; a larger reply is not taken apart.
constexpr size_t API_REPLY_JSON_MAX = 64 * 1024 * 1024;

const char* BASE_REFUSED_MESSAGE =
    "Alamat server tidak diizinkan: hanya https, atau http ke komputer ini.";
}  // namespace

// 423 and 401 need a specific body code. 426 signals regardless of body, and its message falls
// back to the `error` field. The is_object checks come before json::value, which throws on
// non-objects.
std::optional<GateSignal> gateSignalFor(int status, const json& body) {
  if (status == 423 && body.is_object() && body.value("code", json()) == "toko_frozen") {
    return GateSignal{"toko-frozen",
                      {{"reason", nonEmptyOrNull(body, "reason")},
                       {"message", nonEmptyOrNull(body, "message")},
                       {"since", nonEmptyOrNull(body, "since")}}};
  }
  if (status == 426) {
    json message = nonEmptyOrNull(body, "message");
    if (message.is_null()) message = nonEmptyOrNull(body, "error");
    return GateSignal{"update-required",
                      {{"minVersion", nonEmptyOrNull(body, "minVersion")},
                       {"downloadUrl", nonEmptyOrNull(body, "downloadUrl")},
                       {"message", message}}};
  }
  if (status == 401 && body.is_object() && body.value("code", json()) == "session_revoked") {
    return GateSignal{"session-revoked", json::object()};
  }
  return std::nullopt;
}

json readBody(int status, const std::string& text) {
  // 204 and 205 give null even when text arrives.
  if (status == 204 || status == 205 || text.empty()) return nullptr;
  // A reply too large or too deep to take apart safely is kept as text, like one that is not
  // JSON: callers find no object in it and report the reply as unreadable.
  JsonRead read = readJson(text, {.maxBytes = API_REPLY_JSON_MAX});
  if (read.ok()) return std::move(read.value);
  return text;
}

// Known names pass through unchanged. Anything else, e.g. "cli", becomes desktop-macos on Apple
// builds and desktop-linux elsewhere.
std::string apiPlatformFor(const std::string& programPlatform) {
  if (programPlatform == "web" || programPlatform.rfind("desktop-", 0) == 0 ||
      programPlatform == "android") {
    return programPlatform;
  }
#ifdef __APPLE__
  return "desktop-macos";
#else
  return "desktop-linux";  // the command line runs the desktop program headless
#endif
}

std::string configuredApiBase() {
  // An empty environment variable is ignored, the same as an unset one.
  if (const char* env = std::getenv("DRAVONA_API_BASE"); env && *env) return env;
  return DRAVONA_API_BASE;
}

ApiClient::ApiClient(ApiConfig config, std::shared_ptr<HttpTransport> transport,
                     std::shared_ptr<TokenStore> tokens)
    : config_(std::move(config)),
      base_(normalizeApiBase(config_.baseUrl)),
      transport_(std::move(transport)),
      tokens_(std::move(tokens)) {
  // A refused base leaves base_ empty. It is logged once here, and every later result() fails with
  // a Client error before sending.
  if (!base_) std::fprintf(stderr, "[api] %s\n", BASE_REFUSED_MESSAGE);
}

std::string ApiClient::url(const std::string& path, const Query& query) const {
  // With a refused base, the path is built against an empty base.
  return buildUrl(base_.value_or(""), path, query);
}

std::optional<std::string> ApiClient::deviceIdFor(const ApiOptions& o) const {
  // An explicit id wins even when sendDeviceId is false. An explicit empty id suppresses the
  // header entirely.
  if (o.deviceId) return o.deviceId->empty() ? std::nullopt : o.deviceId;
  if (!o.sendDeviceId) return std::nullopt;
  DeviceIdProvider provider;
  {
    std::lock_guard lock(mu_);
    provider = deviceId_;
  }
  if (!provider) return std::nullopt;
  // A provider that throws a std::exception, or that returns an empty id, just means no
  // X-Device-Id header.
  try {
    auto id = provider();
    if (id && !id->empty()) return id;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void ApiClient::reportGate(int status, const json& body) const {
  auto signal = gateSignalFor(status, body);
  if (!signal) return;
  GateHandler handler;
  {
    std::lock_guard lock(mu_);
    handler = gate_;
  }
  if (!handler) return;
  // Handler exceptions are logged, not rethrown, so result() keeps its promise never to throw.
  try {
    handler(*signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[api] gate handler threw: %s\n", e.what());
  }
}

void ApiClient::notifyMe(const json& data) const {
  // Each observer's std::exception is logged separately, so the remaining observers still run.
  for (const auto& fn : meObservers_.snapshot()) {
    try {
      fn(data);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[api] /me observer threw: %s\n", e.what());
    }
  }
}

ApiResult ApiClient::result(const std::string& path, const ApiOptions& o) const {
  ApiResult out;
  HttpRequest req;
  req.method = o.method;
  // Identity headers go in first, so the caller's headers can replace them.
  req.headers = {{"X-App-Version", config_.version},
                 {"X-App-Platform", apiPlatformFor(config_.platform)}};
  for (const auto& header : o.headers) {
    // Not a structured binding: clang 14 (the fuzz build) cannot capture one in a lambda.
    const std::string& k = header.first;
    // Matching is case-insensitive. For example, a caller's "x-app-version" removes X-App-Version
    // before being appended.
    std::erase_if(req.headers,
                  [&](const auto& h) { return strcasecmp(h.first.c_str(), k.c_str()) == 0; });
    req.headers.emplace_back(k, header.second);
  }
  // Only when the store's token is used can a 401 reach the unauthorized handler.
  bool storedToken = !o.token.has_value();
  std::optional<std::string> token = storedToken ? tokens_->get() : o.token;
  if (token && token->empty()) token.reset();

  // Any non-GET under a read-only token gets a made-up 403 without touching the network. This
  // check comes before the base check, so it applies even with a refused base.
  // skipGlobalUnauthorized silences only the notice.
  if (o.method != "GET" && token && isReadOnlyToken(*token)) {
    if (!o.skipGlobalUnauthorized) {
      NoticeHandler notice;
      {
        std::lock_guard lock(mu_);
        notice = notice_;
      }
      if (notice) notice(READ_ONLY_MESSAGE);
    }
    out.status = 403;
    out.body = json{{"error", READ_ONLY_MESSAGE}, {"code", "impersonation_read_only"}};
    out.error = ApiError(403, ApiErrorKind::Forbidden, READ_ONLY_MESSAGE, out.body);
    return out;
  }
  if (!base_) {
    // The Client kind makes this failure non-retryable.
    out.error = ApiError(0, ApiErrorKind::Client, BASE_REFUSED_MESSAGE);
    return out;
  }
  if (token) req.headers.emplace_back("Authorization", "Bearer " + *token);
  if (o.body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = o.body->dump();
  }
  if (auto device = deviceIdFor(o)) req.headers.emplace_back("X-Device-Id", *device);
  req.url = url(path, o.query);

  // The deadline's signal also follows o.signal. release() stops the timer before timedOut() is
  // read, so the verdict cannot change afterwards.
  auto deadline = armDeadline(o.timeoutMs, o.signal);
  req.cancel = deadline->signal();
  HttpResponse res = transport_->send(req);
  deadline->release();

  if (!res.replied) {
    // Timeout is tested first, so a deadline that fired wins over a caller cancel.
    if (deadline->timedOut()) {
      out.error = apiTimeoutError(o.timeoutMs);
    } else if (o.signal && o.signal->canceled()) {
      out.error = apiAbortError();
    } else {
      std::fprintf(stderr, "[api] %s %s: %s\n", o.method.c_str(), pathOnly(path).c_str(),
                   res.transportError.c_str());
      out.error = apiNetworkError();
    }
    return out;
  }

  out.status = res.status;
  out.headers = std::move(res.headers);
  json body = readBody(res.status, res.body);
  // Runs for every reply, success included. gateSignalFor only matches 423, 426 and 401.
  reportGate(res.status, body);

  // The handler runs before this call returns. An explicit token's 401 is left to the caller.
  if (res.status == 401 && storedToken && !o.skipGlobalUnauthorized) {
    UnauthorizedHandler handler;
    {
      std::lock_guard lock(mu_);
      handler = unauthorized_;
    }
    if (handler) handler();
  }
  if (res.status >= 200 && res.status <= 299) {
    // The /me observers run before the data is moved into the result.
    if (o.method == "GET" && pathOnly(path) == "/me") notifyMe(body);
    out.ok = true;
    out.data = std::move(body);
    return out;
  }
  // The parsed body is kept both in out.body and in the error's body.
  out.error = errorFor(res.status, body);
  out.body = std::move(body);
  return out;
}

// Throws a copy of the stored ApiError.
json ApiClient::call(const std::string& path, const ApiOptions& options) const {
  ApiResult r = result(path, options);
  if (!r.ok) throw *r.error;
  return r.data;
}

void ApiClient::setDeviceIdProvider(DeviceIdProvider fn) {
  std::lock_guard lock(mu_);
  deviceId_ = std::move(fn);
}

void ApiClient::setUnauthorizedHandler(UnauthorizedHandler fn) {
  std::lock_guard lock(mu_);
  unauthorized_ = std::move(fn);
}

void ApiClient::setApiGateHandler(GateHandler fn) {
  std::lock_guard lock(mu_);
  gate_ = std::move(fn);
}

void ApiClient::setReadOnlyNotice(NoticeHandler fn) {
  std::lock_guard lock(mu_);
  notice_ = std::move(fn);
}

std::function<void()> ApiClient::onMeResponse(MeObserver fn) {
  int id = meObservers_.add(std::move(fn));
  // The returned function captures this, so it must not be called after the client is destroyed.
  return [this, id] { meObservers_.remove(id); };
}

}  // namespace dravona
