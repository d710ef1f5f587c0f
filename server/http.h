// The server's request pipeline: every route is added through Router, which reads the body,
// checks the token and its identity against the request, applies the gates and turns
// HttpError into the error reply {error, code, ...}.
//
//   router.add("GET", "/me", Access::SIGNED, [&](Call& c) { return meReply(c); });
//   throw HttpError(404, "Perangkat tidak ditemukan.");
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/context.h"

namespace dravona::server {

using nlohmann::json;

// An error reply: the status, the Indonesian sentence shown to the user as `error`, an
// optional machine `code`, and any further fields.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& message, std::string code = {},
            json extra = json::object())
      : std::runtime_error(message),
        status(status),
        code(std::move(code)),
        extra(std::move(extra)) {}
  int status;
  std::string code;
  json extra;
};

// Who is calling, taken from a verified token and checked against the store.
struct Identity {
  std::string tenantId;
  std::string userId;
  std::string deviceId;  // empty for a token without a device
  std::string roleId;
  std::string role;
  json policies = json::array();
  bool readOnly = false;
  bool deviceRevoked = false;
  bool deviceUnknown = false;
};

enum class Access {
  PUBLIC,  // no token needed (a token, when sent, is ignored)
  SIGNED,  // a valid token; the shop may be frozen
  SHOP,    // a valid token on a shop that is not frozen
};

struct RouteOptions {
  // The push answers a revoked or unknown device itself (403); other routes end the session.
  bool handlesDeviceRefusal = false;
  // Checked from the headers before the body is read (exact paths only): a declared length
  // above this is a 413 (0: the server-wide cap, checked on every path), and with
  // tokenBeforeBody a request without a bearer token is a 401.
  size_t maxBodyBytes = 0;
  bool tokenBeforeBody = false;
};

struct Call {
  const httplib::Request& req;
  ServerContext& ctx;
  json body;  // the parsed body; null when there is none or it is not JSON
  bool bodyUnreadable = false;
  size_t bodyBytes = 0;
  Identity who;
  // When a handler sets it, this JSON text is the reply and the value returned is ignored.
  std::string preparedReply{};

  std::string pathParam(size_t i) const {
    return req.matches.size() > i ? req.matches[i].str() : "";
  }
  std::string query(const std::string& name) const {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
  }
  bool hasQuery(const std::string& name) const { return req.has_param(name); }
  // The body as an object; a missing or unreadable body is a 400 with a clear message.
  const json& objectBody() const;
  // A text field of the body, trimmed; empty when absent or not a text.
  std::string text(const char* field) const;
  // The same, untrimmed: passwords, secrets and ids are taken as sent.
  std::string rawText(const char* field) const;
};

using Handler = std::function<json(Call&)>;

class Router {
 public:
  Router(httplib::Server& http, ServerContext& ctx);
  void add(const std::string& method, const std::string& pattern, Access access, Handler h,
           RouteOptions options = {});
  // The header checks (the declared length against the cap, the route's options); true when
  // the request was answered.
  bool refuseBeforeBody(const httplib::Request& req, httplib::Response& res) const;

 private:
  void handle(const httplib::Request& req, const std::string& body, httplib::Response& res,
              Access access, const Handler& h, const RouteOptions& options);
  void authenticate(Call& call, Access access, const RouteOptions& options);
  httplib::Server& http_;
  ServerContext& ctx_;
  std::map<std::string, RouteOptions> early_;  // "POST /telemetry" -> options
};

// A 429 telling the caller when to try again (body `retryAfterSec`, header Retry-After).
HttpError rateLimited(const std::string& message, int64_t waitMs);

void sendJson(httplib::Response& res, int status, const json& body);
// Reads a request body through the listener's content reader, at most `cap` bytes; past that
// (or on a broken body) answers 413/400, marks the connection to close and returns false.
bool readCappedBody(const httplib::Request& req, const httplib::ContentReader& reader, size_t cap,
                    std::string& body, httplib::Response& res);
void sendError(httplib::Response& res, const HttpError& e);

// The listener's workers: a thread per connection being served, started when no worker is
// free, up to `maxThreads` (further connections wait their turn). Idle keep-alive connections
// and slow senders each hold a worker until their time-out, so a small fixed pool would let a
// handful of them stall every real request.
class ConnectionWorkers : public httplib::TaskQueue {
 public:
  explicit ConnectionWorkers(size_t maxThreads) : max_(maxThreads) {}
  ~ConnectionWorkers() override { shutdown(); }
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;
  size_t threads() const;

 private:
  void work();
  size_t max_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// Time-outs, keep-alive limits and the worker pool every listener of the program uses.
void applyConnectionLimits(httplib::Server& http, size_t maxWorkers);

// Dotted version texts compared number by number ("0.2.32" < "0.10.0"); missing parts are 0.
int compareVersions(const std::string& a, const std::string& b);

// Installs the checks that run before any route: fault hooks (test flag only), the router's
// header checks and the minimum client version (426).
void installPreRouting(httplib::Server& http, ServerContext& ctx, const Router& router);

}  // namespace dravona::server
