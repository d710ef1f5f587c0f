// Small helpers the benchmark programs share: a scratch folder, the process's peak memory and
// a loopback socket.
//
//   auto dir = benchTempDir("syncbench");        // /tmp/dravona-syncbench-XXXXXX
//   resetPeakRss(); run(); int64_t kb = peakRssKb();
//   sockaddr_in at; int fd = boundLoopbackSocket(at);   // port chosen by the system
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dravona::bench {

inline std::filesystem::path benchTempDir(const std::string& name) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / ("dravona-" + name + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data());
}

// Peak resident set size (kB) since the start or the last reset.
inline int64_t peakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return 0;
}
inline void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A TCP socket bound to 127.0.0.1 on a port the system picks; `at` receives the address.
inline int boundLoopbackSocket(sockaddr_in& at) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t len = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
  return fd;
}

}  // namespace dravona::bench
