// The request pipeline (see http.h).
#include "server/http.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "core/json/parse.h"
#include "server/crypto.h"
#include "server/gates.h"
#include "server/policies.h"

namespace dravona::server {

namespace {
const char* SESSION_INVALID = "Sesi tidak berlaku lagi, silakan masuk lagi.";
const char* SESSION_REVOKED = "Sesi akun ini diakhiri. Silakan masuk lagi.";
const char* READ_ONLY = "Mode lihat saja";
const char* BAD_BODY = "Isi permintaan tidak dapat dibaca.";
const char* BODY_TOO_DEEP = "Isi permintaan terlalu bertingkat dan tidak dapat dibaca.";
const char* BODY_TOO_LARGE = "Isi permintaan terlalu besar.";

HttpError unauthorized() { return HttpError(401, SESSION_INVALID, "unauthorized"); }
HttpError sessionRevoked() { return HttpError(401, SESSION_REVOKED, "session_revoked"); }

// Only a case-sensitive "Bearer " prefix followed by at least one character yields a token;
// anything else gives empty text, which callers treat as no token.
std::string bearerToken(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return {};
  return h.substr(prefix.size());
}

std::string claimText(const json& c, const char* k) {
  auto it = c.find(k);
  return it != c.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trimmed(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}
}  // namespace

const json& Call::objectBody() const {
  // Any body that is not a JSON object, such as an array or a single value, is refused with 400.
  if (!body.is_object()) throw HttpError(400, BAD_BODY, "bad_request");
  return body;
}

// text() trims spaces, tabs and line breaks while rawText() keeps them; both give empty text for a
// non-object body, a missing field or a non-string value.
std::string Call::text(const char* field) const { return trimmed(rawText(field)); }

std::string Call::rawText(const char* field) const {
  if (!body.is_object()) return {};
  auto it = body.find(field);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // Invalid UTF-8 in strings is replaced instead of throwing while dumping, and no-store keeps
  // replies out of caches.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

HttpError rateLimited(const std::string& message, int64_t waitMs) {
  return HttpError(429, message, "rate_limited", {{"retryAfterSec", retryAfterSec(waitMs)}});
}

void sendError(httplib::Response& res, const HttpError& e) {
  // Extra fields are copied first and error and code are set after them, so those two override any
  // same-named extra keys; Retry-After is set only from an integer retryAfterSec.
  json body = e.extra.is_object() ? e.extra : json::object();
  if (auto it = body.find("retryAfterSec"); it != body.end() && it->is_number_integer()) {
    res.set_header("Retry-After", std::to_string(it->get<int64_t>()));
  }
  body["error"] = e.what();
  if (!e.code.empty()) body["code"] = e.code;
  sendJson(res, e.status, body);
}

void ConnectionWorkers::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (stopping_) return;
  jobs_.push_back(std::move(fn));
  // A thread starts only while queued jobs outnumber idle workers and fewer than max_ threads
  // exist; otherwise one waiting worker is woken. Once stopping, new jobs are dropped.
  if (idle_ < jobs_.size() && threads_.size() < max_) {
    threads_.emplace_back([this] { work(); });
  } else {
    cv_.notify_one();
  }
}

void ConnectionWorkers::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, nothing left
    auto fn = std::move(jobs_.front());
    jobs_.pop_front();
    // The lock is released while a job runs so others can queue and take jobs; when stopping,
    // workers still drain the queue before returning.
    lock.unlock();
    fn();
    lock.lock();
  }
}

void ConnectionWorkers::shutdown() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // Workers are woken only after stopping_ was set under the lock, so none goes back to waiting;
  // every started thread is then joined.
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

size_t ConnectionWorkers::threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void applyConnectionLimits(httplib::Server& http, size_t maxWorkers) {
  http.new_task_queue = [maxWorkers] { return new ConnectionWorkers(maxWorkers); };
  http.set_payload_max_length(JSON_BYTES_MAX);
  http.set_read_timeout(5, 0);
  http.set_write_timeout(10, 0);
  // An idle keep-alive connection gives its worker back after 2 s.
  http.set_keep_alive_timeout(2);
  http.set_keep_alive_max_count(50);
  // Headers and body are separate writes: without this a reply's body waits for the client's
  // delayed acknowledgement.
  http.set_tcp_nodelay(true);
}

// Versions compare segment by segment between dots, reading only digits and skipping other
// characters, with a missing segment as 0: 0.2.32 is above 0.2.4 (32 > 4), 1.2 equals 1.2.0, and
// 1.2-beta equals 1.2.
int compareVersions(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    long x = 0, y = 0;
    while (i < a.size() && a[i] != '.') {
      if (isdigit(static_cast<unsigned char>(a[i]))) x = x * 10 + (a[i] - '0');
      ++i;
    }
    while (j < b.size() && b[j] != '.') {
      if (isdigit(static_cast<unsigned char>(b[j]))) y = y * 10 + (b[j] - '0');
      ++j;
    }
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  return 0;
}

Router::Router(httplib::Server& http, ServerContext& ctx) : http_(http), ctx_(ctx) {}

void Router::add(const std::string& method, const std::string& pattern, Access access, Handler h,
                 RouteOptions options) {
  // Only routes with a body cap or an early token check are remembered for refuseBeforeBody, keyed
  // by method and pattern.
  if (options.maxBodyBytes > 0 || options.tokenBeforeBody) early_[method + " " + pattern] = options;
  if (method == "GET" || method == "DELETE") {
    // The listener reads their bodies only with a declared length, which is checked first.
    auto plain = [this, access, h = std::move(h), options](const httplib::Request& req,
                                                           httplib::Response& res) {
      handle(req, req.body, res, access, h, options);
    };
    if (method == "GET")
      http_.Get(pattern, plain);
    else
      http_.Delete(pattern, plain);
    return;
  }
  // Bodies are read here, not by the listener, so a chunked body meets the same cap as one
  // with a declared length.
  size_t cap = options.maxBodyBytes > 0 ? options.maxBodyBytes : JSON_BYTES_MAX;
  // cap is the route's own limit when set, otherwise JSON_BYTES_MAX. A method other than GET,
  // DELETE, POST, PATCH or PUT gets no handler registered.
  auto fn = [this, access, h = std::move(h), options, cap](const httplib::Request& req,
                                                           httplib::Response& res,
                                                           const httplib::ContentReader& reader) {
    std::string body;
    if (!readCappedBody(req, reader, cap, body, res)) return;
    handle(req, body, res, access, h, options);
  };
  if (method == "POST")
    http_.Post(pattern, fn);
  else if (method == "PATCH")
    http_.Patch(pattern, fn);
  else if (method == "PUT")
    http_.Put(pattern, fn);
}

bool readCappedBody(const httplib::Request& req, const httplib::ContentReader& reader, size_t cap,
                    std::string& body, httplib::Response& res) {
  if (req.is_multipart_form_data()) {
    sendError(res, HttpError(415, BAD_BODY, "unsupported_media_type"));
    return false;
  }
  bool tooLarge = false;
  bool complete = reader([&](const char* data, size_t n) {
    // The cap is checked before appending: with a cap of 1000, chunks of 600 then 500 stop at the
    // second with 413, keeping only the first 600 bytes.
    if (body.size() + n > cap) {
      tooLarge = true;
      return false;
    }
    body.append(data, n);
    return true;
  });
  if (complete) return true;
  // The rest of the body is unread: this connection cannot carry another request.
  res.set_header("Connection", "close");
  // A read that failed without reaching the cap answers 400.
  sendError(res, tooLarge ? HttpError(413, BODY_TOO_LARGE, "body_too_large")
                          : HttpError(400, BAD_BODY, "bad_request"));
  return false;
}

bool Router::refuseBeforeBody(const httplib::Request& req, httplib::Response& res) const {
  auto it = early_.find(req.method + " " + req.path);
  // A request whose method and path have no early entry is checked with default options: the
  // default cap and no token check.
  RouteOptions o = it == early_.end() ? RouteOptions{} : it->second;
  size_t cap = o.maxBodyBytes > 0 ? o.maxBodyBytes : JSON_BYTES_MAX;
  std::optional<HttpError> refusal;
  if (o.tokenBeforeBody && bearerToken(req).empty()) {
    refusal = unauthorized();
  } else if (req.has_header("Content-Length")) {
    std::string declared = req.get_header_value("Content-Length");
    // More than 18 characters is refused as too large without parsing, keeping strtoull far from
    // overflow; text that does not start with digits parses as 0 and passes.
    if (declared.size() > 18 || std::strtoull(declared.c_str(), nullptr, 10) > cap) {
      refusal = HttpError(413, BODY_TOO_LARGE, "body_too_large");
    }
  }
  if (!refusal) return false;
  // The body stays unread: this connection cannot carry another request.
  res.set_header("Connection", "close");
  sendError(res, *refusal);
  return true;
}

void Router::handle(const httplib::Request& req, const std::string& body, httplib::Response& res,
                    Access access, const Handler& h, const RouteOptions& options) {
  Call call{req, ctx_, json(), false, body.size(), {}, {}};
  try {
    if (!body.empty()) {
      // Limited before anything copies or dumps the value (both recurse per level).
      JsonRead read = readJson(body);
      // Size and depth failures are answered at once; any other parse failure sets bodyUnreadable
      // and the call goes on to the handler.
      if (read.error == JsonReadError::TooLarge)
        throw HttpError(413, BODY_TOO_LARGE, "body_too_large");
      if (read.error == JsonReadError::TooDeep)
        throw HttpError(400, BODY_TOO_DEEP, "body_too_deep");
      call.body = std::move(read.value);
      call.bodyUnreadable = !read.ok();
    }
    if (access != Access::PUBLIC) authenticate(call, access, options);
    json reply = h(call);
    // Only with test hooks enabled can an armed drop cut the reply; the provider returns false
    // before writing anything, so no reply body is sent.
    if (ctx_.options.testHooks && ctx_.hooks.dropAfterCommit(req.path)) {
      // The work is committed; the caller never hears about it.
      res.set_chunked_content_provider("application/json",
                                       [](size_t, httplib::DataSink&) { return false; });
      return;
    }
    // A handler that filled preparedReply has that text sent unchanged as the 200 body, and its
    // returned value is ignored.
    if (!call.preparedReply.empty()) {
      res.status = 200;
      res.set_header("Cache-Control", "no-store");
      res.set_content(std::move(call.preparedReply), "application/json");
      return;
    }
    sendJson(res, 200, reply.is_null() ? json::object() : reply);
  } catch (const HttpError& e) {
    sendError(res, e);
  } catch (const std::exception& e) {
    std::cerr << "[server] " << req.method << " " << req.path << " failed: " << e.what() << "\n";
    sendError(res, HttpError(500, "Terjadi kesalahan di server. Coba lagi nanti.", "server_error"));
  }
}

void Router::authenticate(Call& call, Access access, const RouteOptions& options) {
  std::string token = bearerToken(call.req);
  // Checks run in this order: token present, verifyToken with the signing key, expiry, device
  // header, then the stored user, membership, role, device and shop.
  if (token.empty()) throw unauthorized();
  auto claims = verifyToken(token, ctx_.signingKey);
  if (!claims) throw unauthorized();
  const json& c = *claims;
  int64_t nowSec = ctx_.nowMs() / 1000;
  // exp must be an integer strictly after the current second: a token whose exp equals the current
  // second is already refused.
  if (!c.contains("exp") || !c["exp"].is_number_integer() || c["exp"].get<int64_t>() <= nowSec) {
    throw unauthorized();
  }
  // A token without iat counts as issued at 0, so any revocation time above 0 ends it.
  int64_t iat = c.value("iat", int64_t{0});
  Identity who;
  who.tenantId = claimText(c, "tid");
  who.userId = claimText(c, "uid");
  who.deviceId = claimText(c, "did");
  // A token is read-only when ro is true or it carries a non-empty imp claim.
  who.readOnly = (c.contains("ro") && c["ro"] == true) || !claimText(c, "imp").empty();

  // The device named by the request must be the token's own device.
  std::string headerDevice = call.req.get_header_value("X-Device-Id");
  // Without an X-Device-Id header this check is skipped; a present one must equal the did claim.
  if (!headerDevice.empty() && headerDevice != who.deviceId) {
    throw HttpError(403, "Token ini bukan milik perangkat ini. Silakan masuk lagi.",
                    "device_mismatch");
  }

  std::optional<TenantRec> tenant;
  ctx_.store->read([&](StoreTx& tx) {
    auto user = tx.userById(who.userId);
    if (!user) throw sessionRevoked();
    // Revocation is compared in milliseconds: with iat 1000 s, a revocation at 1000500 ms ends the
    // session, while one at 1000000 ms does not.
    if (user->sessionsRevokedAtMs > iat * 1000) throw sessionRevoked();
    auto m = tx.membership(who.tenantId, who.userId);
    if (!m || !m->active) throw sessionRevoked();
    auto role = tx.role(m->roleId);
    if (!role) throw sessionRevoked();
    who.roleId = role->id;
    who.role = role->name;
    // The owner role gets every policy, whatever its stored policies say.
    who.policies = role->name == ROLE_OWNER ? json(allPolicies()) : role->policies;
    if (!who.deviceId.empty()) {
      auto d = tx.device(who.deviceId);
      // A device missing from the store or registered to another shop is unknown; one with a
      // revokedAt time is revoked. Both are only flagged here.
      if (!d || d->tenantId != who.tenantId)
        who.deviceUnknown = true;
      else if (!d->revokedAt.empty())
        who.deviceRevoked = true;
    }
    tenant = tx.tenant(who.tenantId);
  });
  if (!tenant) throw sessionRevoked();
  // Routes that declare handlesDeviceRefusal receive the flags in the identity and decide
  // themselves; all others end the session.
  if ((who.deviceRevoked || who.deviceUnknown) && !options.handlesDeviceRefusal) {
    throw sessionRevoked();
  }
  if (who.readOnly && call.req.method != "GET") {
    throw HttpError(403, READ_ONLY, "impersonation_read_only");
  }
  // A freeze blocks only SHOP routes; its message falls back to a default when missing or empty,
  // and reason, message and since go out as extra fields, null when absent.
  if (access == Access::SHOP && !tenant->frozen.is_null()) {
    const json& f = tenant->frozen;
    std::string message = f.value("message", std::string("Toko ini sedang dibekukan."));
    json extra = {{"reason", f.value("reason", json())},
                  {"message", f.value("message", json())},
                  {"since", f.value("since", json())}};
    throw HttpError(423, message.empty() ? "Toko ini sedang dibekukan." : message, "toko_frozen",
                    extra);
  }
  call.who = std::move(who);
}

void installPreRouting(httplib::Server& http, ServerContext& ctx, const Router& router) {
  http.set_pre_routing_handler(
      [&ctx, &router](const httplib::Request& req, httplib::Response& res) {
        if (ctx.options.testHooks) {
          // Test faults act first: an armed delay is slept, then an armed failure answers without
          // reaching the route.
          auto before = ctx.hooks.beforeRequest(req.path);
          if (before.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(before.delayMs));
          if (before.failStatus > 0) {
            sendError(res, HttpError(before.failStatus, "Gangguan uji coba.", "test_fault"));
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        if (router.refuseBeforeBody(req, res)) return httplib::Server::HandlerResponse::Handled;
        if (req.method == "GET" && req.has_header("Transfer-Encoding")) {
          // A GET carries no body here; the listener would read a chunked one without a cap.
          res.set_header("Connection", "close");
          sendError(res, HttpError(400, BAD_BODY, "bad_request"));
          return httplib::Server::HandlerResponse::Handled;
        }
        // The version gate applies only when the client sends X-App-Version and the path is not
        // exempt; /app/config stays open so an outdated client can still fetch its gate object.
        std::string version = req.get_header_value("X-App-Version");
        bool exempt = req.path == "/app/config" || req.path == "/telemetry" ||
                      req.path.rfind("/__test/", 0) == 0;
        if (!version.empty() && !exempt) {
          GateSettings g;
          ctx.store->read([&](StoreTx& tx) { g = readGateSettings(tx); });
          if (compareVersions(version, g.minVersion) < 0) {
            sendJson(res, 426, updateRequiredBody(g));
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only an empty body is filled, so replies already written by sendError or sendJson keep their
    // own.
    if (res.body.empty()) {
      json body = {{"error", res.status == 404 ? "Alamat tidak ditemukan."
                                               : "Permintaan tidak dapat diproses."}};
      res.set_content(body.dump(), "application/json");
    }
  });
}

}  // namespace dravona::server
