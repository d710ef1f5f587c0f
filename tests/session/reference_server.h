// The real reference shop server as a child process on a free loopback port, for tests.
//
//   ReferenceServer server;            // started, data in a fresh temp folder
//   server.base();                     // "http://127.0.0.1:PORT"
//   server.stop();                     // SIGTERM, waited for
#pragma once

#include <sys/types.h>

#include <string>

namespace dravona {

class ReferenceServer {
 public:
  ReferenceServer();
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  bool running() const { return pid_ > 0; }
  void stop();

  // The server program: $DRAVONA_SERVER_BIN, else the one of this build.
  static std::string binary();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dataDir_;
};

// A fresh private temporary folder.
std::string makeTempDir(const char* prefix);

}  // namespace dravona
