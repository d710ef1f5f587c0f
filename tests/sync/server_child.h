// The dravona-server program of this build as a child process on a loopback port, without
// GoogleTest, so the sync tests and the benchmarks start it the same way. A restart keeps the
// data folder and the port.
//
//   ServerChild server(dir, {"--test-hooks"});
//   server.start();              // waits until it answers; std::runtime_error when it never does
//   server.base();               // "http://127.0.0.1:PORT"
//   server.stop();               // SIGTERM, waited for (also when destroyed)
// Needs DRAVONA_BINARY_DIR (the build folder, which holds dravona-server).
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/api/client.h"
#include "core/api/http.h"
#include "core/api/token.h"

namespace dravona::testing {

// A loopback port free at the time of asking.
inline int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class ServerChild {
 public:
  explicit ServerChild(std::filesystem::path dir, std::vector<std::string> extraArgs = {})
      : dir_(std::move(dir)), args_(std::move(extraArgs)), port_(freeLoopbackPort()) {}
  ~ServerChild() { stop(); }
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& dir() const { return dir_; }
  static std::string binary() { return std::string(DRAVONA_BINARY_DIR) + "/dravona-server"; }

  void start() {
    const std::string bin = binary(), listen = "127.0.0.1:" + std::to_string(port_);
    std::vector<const char*> argv = {bin.c_str(), "--data", dir_.c_str(), "--listen",
                                     listen.c_str()};
    for (const std::string& a : args_) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execv(bin.c_str(), const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ApiClient api({base(), "desktop-linux"}, std::make_shared<CurlTransport>(),
                  std::make_shared<MemoryTokenStore>());
    for (int i = 0; i < 400; ++i) {
      if (api.result("/app/config", {.token = ""}).ok) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    stop();
    throw std::runtime_error("the server did not start: " + bin);
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path dir_;
  std::vector<std::string> args_;
  int port_;
  pid_t pid_ = -1;
};

}  // namespace dravona::testing
