// Serve mode: the program without a window. The embedded UI and the bridge are served on
// 127.0.0.1 for a browser (how end-to-end tests drive the program).
//
// Only the launching user may call the bridge: the printed URL carries a per-launch secret;
// opening it sets a same-site cookie and the page receives the secret to send with every
// bridge call. Requests whose Host or Origin is not this server are refused (no other page,
// and no rebinding of a name to 127.0.0.1, reaches the bridge).
//
//   ServeServer server(ctx, files, {.port = 0});
//   int port = server.start();          // listening
//   std::puts(server.url().c_str());    // http://127.0.0.1:PORT/?token=...
//   ...  server.stop();
#pragma once

#include <memory>
#include <string>

#include "core/bridge/context.h"
#include "shell/web_content.h"

namespace dravona {

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
};

// Paths of the bridge over HTTP.
inline constexpr const char* BRIDGE_INVOKE_PATH = "/__dravona/invoke";
inline constexpr const char* BRIDGE_EVENTS_PATH = "/__dravona/events";
inline constexpr const char* BRIDGE_TOKEN_HEADER = "X-Dravona-Token";
// The largest bridge call taken over HTTP (a photo or a spreadsheet travels as text).
inline constexpr size_t BRIDGE_BODY_MAX = 32 * 1024 * 1024;

class ServeServer {
 public:
  ServeServer(AppContext& ctx, const WebFiles& files, ServeOptions options);
  ~ServeServer();
  ServeServer(const ServeServer&) = delete;
  ServeServer& operator=(const ServeServer&) = delete;

  // Binds and starts serving on a background thread; returns the port, or -1.
  int start();
  void stop();
  int port() const;
  const std::string& secret() const;
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Equal-time comparison for secrets.
bool secretEquals(const std::string& a, const std::string& b);

}  // namespace dravona
