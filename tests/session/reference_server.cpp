/*
 * Runs the reference server binary as a child process, with a fresh temporary data folder and a
 * loopback listen address of port 0. The constructor reads the child's combined output until the
 * server announces its port, then hands the pipe to a detached thread that drains it until EOF.
 * stop sends SIGTERM and waits for the child, and it does nothing once pid_ is -1. The destructor
 * stops the child before removing the data folder.
 */
#include "session/reference_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace dravona {

std::string makeTempDir(const char* prefix) {
  // mkdtemp replaces the trailing six X characters in place, so on success pattern holds the path
  // of the folder it created.
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string ReferenceServer::binary() {
  // An empty DRAVONA_SERVER_BIN counts as unset and falls through to the build's own binary.
  if (const char* b = std::getenv("DRAVONA_SERVER_BIN"); b && *b) return b;
  return std::string(DRAVONA_BINARY_DIR) + "/dravona-server";
}

ReferenceServer::ReferenceServer() : dataDir_(makeTempDir("dravona-server-")) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::string bin = binary();
  pid_ = ::fork();
  // In the child, stdout and stderr both go to the pipe, so the announcement is seen whichever
  // stream carries it. _exit(127) is reached only when execl fails.
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(bin.c_str(), bin.c_str(), "--data", dataDir_.c_str(), "--listen", "127.0.0.1:0",
            "--test-hooks", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The server announces "... siap di http://127.0.0.1:PORT ..." once it listens.
  std::string text;
  char buf[256];
  const std::string marker = "siap di http://127.0.0.1:";
  auto announced = [&] {
    size_t at = text.find(marker);
    return at != std::string::npos && text.find('\n', at) != std::string::npos;
  };
  // Reading stops once the marker and a newline after it have arrived, so the port digits are
  // complete. EOF or a read error ends the loop early, and the marker check below then reports
  // failure.
  while (!announced()) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  size_t at = text.find(marker);
  if (at == std::string::npos) {
    ::close(out[0]);
    stop();
    throw std::runtime_error("reference server did not start: " + text);
  }
  // atoi parses the digits right after the marker and stops at the first non-digit.
  port_ = std::atoi(text.c_str() + at + marker.size());
  // Keep draining the server's output so it never blocks on a full pipe.
  int fd = out[0];
  std::thread([fd] {
    char sink[512];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::close(fd);
  }).detach();
}

ReferenceServer::~ReferenceServer() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dataDir_, ec);
}

void ReferenceServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace dravona
