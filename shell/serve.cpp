/*
 * Runs a loopback HTTP server that gives a local browser the embedded UI, the bridge command
 * endpoint and a server-sent event stream. start registers the routes, subscribes to core events,
 * binds, and runs the httplib listener on its own thread; stop undoes these steps. Access rests on
 * one random secret per server: the printed URL carries it as ?token, servePage trades it for an
 * HttpOnly cookie, pages requested with that cookie receive it in a meta tag, and bridge calls
 * must send it in BRIDGE_TOKEN_HEADER. Core events go from the bridge through broadcast into
 * per-client queues, which each stream's HTTP thread drains.
 */
#include "shell/serve.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "core/json/parse.h"
#include "core/platform/random.h"
#include "shell/config.h"

namespace dravona {

// Lengths that differ return false at once; otherwise the XOR of every byte pair is ORed into
// diff, so the loop covers all bytes instead of stopping at the first mismatch, and diff stays
// zero only when every byte matches.
bool secretEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

namespace {

// One connected event stream: events queue here until the HTTP thread writes them.
struct EventClient {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> frames;
  // Set when the stream ends or the server stops; the content provider then returns false, which
  // ends the response.
  bool closed = false;
};

// Splits the Cookie header on ';', strips leading spaces and returns the text after the first
// "name=" prefix. For "a=1; dravona_8080=xyz" and the name dravona_8080 it returns "xyz";
// "dravona_80801=..." does not match because '=' must follow the name directly. It returns empty
// when the cookie is absent.
std::string cookieValue(const httplib::Request& req, const std::string& name) {
  std::string cookies = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < cookies.size()) {
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(pos, end - pos);
    size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

const char* BODY_TOO_LARGE = "Permintaan terlalu besar.";
const char* BODY_TOO_DEEP = "Permintaan terlalu bertingkat dan tidak dapat dibaca.";

// Every error has the same JSON shape, {"ok":false,"error":{"message":...}}, with the status code
// set separately.
void sendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json{{"ok", false}, {"error", {{"message", message}}}}.dump(),
                  "application/json");
}

// A refusal sent while the body is still unread: the connection cannot carry another request.
void refuseUnread(httplib::Response& res, int status, const std::string& message) {
  res.set_header("Connection", "close");
  sendError(res, status, message);
}

}  // namespace

struct ServeServer::Impl {
  AppContext& ctx;
  const WebFiles& files;
  ServeOptions options;
  // A new secret is drawn for each server, so URLs and cookies from an earlier run no longer
  // match.
  std::string secret = randomHex(32);
  httplib::Server http;
  std::thread thread;
  // Stays -1 until binding succeeds; it is atomic because request handlers on the HTTP threads
  // read it.
  std::atomic<int> port{-1};
  // 0 means "not subscribed"; stop unsubscribes only once and then resets it.
  int listener = 0;
  std::mutex clientsMu;
  std::vector<std::shared_ptr<EventClient>> clients;

  Impl(AppContext& c, const WebFiles& f, ServeOptions o)
      : ctx(c), files(f), options(std::move(o)) {}

  // The port is part of the name because browsers do not scope cookies by port, so servers on
  // different ports of the same host keep separate cookies.
  std::string cookieName() const { return "dravona_" + std::to_string(port.load()); }

  bool hostAllowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string p = std::to_string(port.load());
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  bool originAllowed(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;  // same-origin GETs and non-browser callers
    std::string origin = req.get_header_value("Origin");
    std::string p = std::to_string(port.load());
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  bool hasSession(const httplib::Request& req) const {
    return secretEquals(cookieValue(req, cookieName()), secret);
  }

  void servePage(const httplib::Request& req, httplib::Response& res) {
    if (!hostAllowed(req)) return sendError(res, 403, "Alamat host tidak diizinkan.");
    // A valid token sets the cookie and answers 303 to the same path without the query; a wrong
    // token gets 403 and no cookie.
    if (req.has_param("token")) {
      if (!secretEquals(req.get_param_value("token"), secret)) {
        return sendError(res, 403, "Token sesi tidak sah.");
      }
      // Keep the secret out of the address bar and history: set the cookie, drop the query.
      res.set_header("Set-Cookie",
                     cookieName() + "=" + secret + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect(req.path, 303);
      return;
    }
    bool session = hasSession(req);
    // The secret is inserted before the first "</head>" only when the request carried the session
    // cookie; a page without "</head>" is sent unchanged.
    HtmlTransform addSecret = [&](std::string html) {
      if (!session) return html;
      size_t head = html.find("</head>");
      if (head == std::string::npos) return html;
      html.insert(head, "<meta name=\"dravona-bridge\" content=\"" + secret + "\">");
      return html;
    };
    WebResponse r = resolveWebRequest(files, req.path, appConfig().csp, addSecret);
    res.status = r.status;
    for (const auto& [k, v] : r.headers) {
      // Content-Type is skipped because set_content sets it from r.mime.
      if (k != "Content-Type") res.set_header(k, v);
    }
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(std::move(r.body), r.mime);
  }

  // Only a bridge call carries a body, of at most BRIDGE_BODY_MAX, from this user: anything
  // else is refused from the headers, its body unread. True when the request was answered.
  bool refuseBeforeBody(const httplib::Request& req, httplib::Response& res) const {
    std::string declared = req.get_header_value("Content-Length");
    // A body is present when the request is chunked or declares a non-zero Content-Length; a
    // chunked request has no declared length, passes the size test as 0, and is capped later by
    // the reader in invoke.
    bool hasBody = req.has_header("Transfer-Encoding") || (!declared.empty() && declared != "0");
    if (!hasBody) return false;
    if (req.path != BRIDGE_INVOKE_PATH) {
      refuseUnread(res, 400, "Permintaan tidak sah.");
    } else if (!hostAllowed(req) || !originAllowed(req)) {
      refuseUnread(res, 403, "Permintaan dari asal lain ditolak.");
    } else if (!secretEquals(req.get_header_value(BRIDGE_TOKEN_HEADER), secret)) {
      refuseUnread(res, 403, "Token jembatan tidak sah.");
    } else if (declared.size() > 18 ||
               std::strtoull(declared.c_str(), nullptr, 10) > BRIDGE_BODY_MAX) {
      refuseUnread(res, 413, BODY_TOO_LARGE);
    } else {
      // An acceptable bridge call falls through to routing and reaches invoke.
      return false;
    }
    return true;
  }

  // The caller is checked from the headers alone; only then is the body read, and no more
  // than BRIDGE_BODY_MAX of it.
  void invoke(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) {
    // These checks are repeated here because a POST with no body skips refuseBeforeBody, which
    // returns early when hasBody is false.
    if (!hostAllowed(req) || !originAllowed(req)) {
      return refuseUnread(res, 403, "Permintaan dari asal lain ditolak.");
    }
    if (!secretEquals(req.get_header_value(BRIDGE_TOKEN_HEADER), secret)) {
      return refuseUnread(res, 403, "Token jembatan tidak sah.");
    }
    if (req.is_multipart_form_data()) {
      return refuseUnread(res, 400, "Permintaan perintah tidak sah.");
    }
    std::string text;
    bool tooLarge = false;
    // The reader streams the body in chunks, and returning false stops it, leaving complete false.
    // With a limit of 1000, chunks of 600 and 600 stop at the second one, giving 413.
    bool complete = reader([&](const char* data, size_t n) {
      if (text.size() + n > BRIDGE_BODY_MAX) {
        tooLarge = true;
        return false;
      }
      text.append(data, n);
      return true;
    });
    if (!complete) {
      return refuseUnread(res, tooLarge ? 413 : 400,
                          tooLarge ? BODY_TOO_LARGE : "Permintaan perintah tidak sah.");
    }
    JsonRead read = readJson(text, {.maxBytes = BRIDGE_BODY_MAX});
    // The body has been read completely by now, so this error keeps the connection and uses
    // sendError rather than refuseUnread.
    if (read.error == JsonReadError::TooDeep) return sendError(res, 400, BODY_TOO_DEEP);
    const json& body = read.value;
    if (!read.ok() || !body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
      return sendError(res, 400, "Permintaan perintah tidak sah.");
    }
    // A missing "args" becomes {}; any other value is passed on as it is.
    json args = body.value("args", json::object());
    // The HTTP worker thread stays blocked until the command finishes.
    BridgeResult r = ctx.bridge.invokeBlocking(body["cmd"].get<std::string>(), std::move(args));
    res.set_header("Cache-Control", "no-store");
    res.set_content(r.toJson().dump(), "application/json");
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    if (!hostAllowed(req) || !originAllowed(req)) {
      return sendError(res, 403, "Permintaan dari asal lain ditolak.");
    }
    // Either the session cookie or a ?token query is accepted, because a browser EventSource
    // cannot add custom headers.
    if (!hasSession(req) && !secretEquals(req.get_param_value("token"), secret)) {
      return sendError(res, 403, "Token jembatan tidak sah.");
    }
    // The client is registered before the response starts, so every broadcast from here on is
    // queued for it.
    auto client = std::make_shared<EventClient>();
    {
      std::lock_guard lock(clientsMu);
      clients.push_back(client);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(client->mu);
          if (client->frames.empty() && !client->closed) {
            client->cv.wait_for(lock, std::chrono::seconds(15));
          }
          if (client->closed) return false;
          if (client->frames.empty()) return sink.write(": ping\n\n", 8);
          while (!client->frames.empty()) {
            std::string f = std::move(client->frames.front());
            client->frames.pop_front();
            if (!sink.write(f.data(), f.size())) return false;
          }
          return true;
        },
        [this, client](bool) {
          {
            std::lock_guard lock(client->mu);
            client->closed = true;
          }
          std::lock_guard lock(clientsMu);
          std::erase(clients, client);
        });
    {
      std::lock_guard lock(client->mu);
      // Queued before the provider first runs, so the stream opens with "hello" without waiting.
      client->frames.push_back("event: hello\ndata: {}\n\n");
    }
  }

  void broadcast(const std::string& event, const json& payload) {
    // One unnamed SSE message per event: "sale" with {} becomes data:
    // {"event":"sale","payload":{}} followed by a blank line.
    std::string frame = "data: " + json{{"event", event}, {"payload", payload}}.dump() + "\n\n";
    // Runs on whichever thread the bridge emits from; it always locks clientsMu before each
    // client's mu.
    std::lock_guard lock(clientsMu);
    for (auto& c : clients) {
      {
        std::lock_guard l(c->mu);
        c->frames.push_back(frame);
      }
      c->cv.notify_one();
    }
  }

  // Wakes every waiting provider so it sees closed and returns false; the entries leave clients
  // only through each stream's release callback.
  void closeClients() {
    std::lock_guard lock(clientsMu);
    for (auto& c : clients) {
      {
        std::lock_guard l(c->mu);
        c->closed = true;
      }
      c->cv.notify_all();
    }
  }
};

ServeServer::ServeServer(AppContext& ctx, const WebFiles& files, ServeOptions options)
    : impl_(std::make_unique<Impl>(ctx, files, std::move(options))) {}

// stop can run twice, after an explicit call and again here: the listener is reset to 0 and the
// thread is joined only while joinable.
ServeServer::~ServeServer() { stop(); }

int ServeServer::start() {
  Impl& s = *impl_;
  // Registered with a ContentReader so the body is not read before invoke has checked the headers.
  s.http.Post(BRIDGE_INVOKE_PATH,
              [&s](const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) { s.invoke(req, res, reader); });
  // Runs for every request before any route, so bodies on other paths are refused unread.
  s.http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    return s.refuseBeforeBody(req, res) ? httplib::Server::HandlerResponse::Handled
                                        : httplib::Server::HandlerResponse::Unhandled;
  });
  s.http.set_payload_max_length(BRIDGE_BODY_MAX);
  s.http.set_read_timeout(5, 0);
  s.http.set_keep_alive_timeout(2);
  // A reply goes out in more than one write (headers, then body); with Nagle's algorithm the
  // body waits for the browser's delayed acknowledgement, about 40 ms per command.
  s.http.set_tcp_nodelay(true);
  s.http.Get(BRIDGE_EVENTS_PATH,
             [&s](const httplib::Request& req, httplib::Response& res) { s.events(req, res); });
  // The catch-all comes after the events route; httplib tries GET routes in registration order, so
  // BRIDGE_EVENTS_PATH is matched first.
  s.http.Get(".*",
             [&s](const httplib::Request& req, httplib::Response& res) { s.servePage(req, res); });
  // The subscription is made before binding; if binding fails it stays in place until stop, which
  // the destructor calls.
  s.listener = s.ctx.bridge.subscribe(
      [&s](const std::string& event, const json& payload) { s.broadcast(event, payload); });
  // With port 0, bind_to_any_port returns the chosen port or -1; otherwise a successful
  // bind_to_port yields the requested port.
  int port = s.options.port == 0
                 ? s.http.bind_to_any_port(s.options.host)
                 : (s.http.bind_to_port(s.options.host, s.options.port) ? s.options.port : -1);
  if (port < 0) return -1;
  s.port = port;
  // The listener runs on its own thread; start then polls in 2 ms steps until it is running, so
  // requests and url() work once start returns.
  s.thread = std::thread([&s] { s.http.listen_after_bind(); });
  while (!s.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return port;
}

// Unsubscribing first stops new frames, closing the clients releases threads blocked in their
// providers, and only then are the server stopped and its thread joined.
void ServeServer::stop() {
  Impl& s = *impl_;
  if (s.listener) {
    s.ctx.bridge.unsubscribe(s.listener);
    s.listener = 0;
  }
  s.closeClients();
  s.http.stop();
  if (s.thread.joinable()) s.thread.join();
}

int ServeServer::port() const { return impl_->port.load(); }
const std::string& ServeServer::secret() const { return impl_->secret; }
std::string ServeServer::url() const {
  // The token in this URL is what the first visit trades for the session cookie.
  return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + impl_->secret;
}

}  // namespace dravona
