/*
 * Implements the printer fixtures: a temporary folder that is removed with its contents on
 * destruction, a loopback TCP listener that collects what clients send, and a pseudo-terminal
 * pair. LoopbackPrinter binds port 0 so the kernel picks a free port, then reads the chosen port
 * back with getsockname. After that it starts serve() on its own thread. The destructor sets
 * stop_, shuts the socket and joins before closing it. serve() and received() share bytes_ under
 * mu_, while accepts_ and done_ are atomics read without the lock. PtyPair keeps its own raw-mode
 * slave descriptor open, so bytes written to the slave reach the master unchanged.
 */
#include "printer_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace dravona::printer::testing {

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable buffer, and
  // path_ is set only after it succeeds.
  std::string tmpl = (std::filesystem::temp_directory_path() / "dravona-printer-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LoopbackPrinter::LoopbackPrinter(bool ipv6, Mode mode) : mode_(mode) {
  fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin6_port);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ::listen(fd_, 8);
  // The thread starts only after bind and listen, so port() is valid as soon as the constructor
  // returns.
  thread_ = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
  // Because stop_ is set first, serve() leaves its loop at the next check, at most about 50 ms
  // later because its poll times out.
  stop_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  // Joining before close means serve() never polls or accepts on a closed descriptor.
  thread_.join();
  ::close(fd_);
}

void LoopbackPrinter::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // Timeouts and poll errors both just loop back to recheck stop_.
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    ++accepts_;
    // ResetAtOnce reads up to 1024 bytes and discards them, so nothing from such a connection ever
    // lands in bytes_.
    if (mode_ == Mode::ResetAtOnce) {
      char first[1024];
      (void)!::read(c, first, sizeof first);
      // SO_LINGER on with a zero timeout makes close() abort the connection with a reset instead
      // of an orderly shutdown.
      linger l{1, 0};
      setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(c);
      // Reset connections also count toward done_, so waitDone() returns true for them too.
      ++done_;
      continue;
    }
    char buf[4096];
    // Connections are served one at a time, so a second client stays in the backlog until the
    // first one reaches end of stream.
    for (;;) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      // The lock is taken per chunk, so received() can see part of a job while a connection is
      // still being read.
      std::lock_guard<std::mutex> lock(mu_);
      bytes_.insert(bytes_.end(), buf, buf + n);
    }
    ::close(c);
    ++done_;
  }
}

std::vector<uint8_t> LoopbackPrinter::received() {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy made under the lock, never a reference to bytes_.
  return bytes_;
}

bool LoopbackPrinter::waitDone(int limitMs) {
  // Checks done_ every 10 ms; the default 5000 gives up to 500 checks. It is true once any
  // connection has finished, not only the latest one.
  for (int waited = 0; waited < limitMs; waited += 10) {
    if (done_ > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

PtyPair::PtyPair() {
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("pty");
  }
  // ptsname returns a static buffer, so the name is copied into slave_ straight away.
  slave_ = ::ptsname(master_);
  // Raw on the slave side too, so the bytes pass unchanged.
  slaveKeep_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  // cfmakeraw turns off echo, line editing and newline translation, so job bytes are not altered
  // on their way to the master.
  tcgetattr(slaveKeep_, &t);
  cfmakeraw(&t);
  tcsetattr(slaveKeep_, TCSANOW, &t);
}

PtyPair::~PtyPair() {
  // The -1 checks let closeMaster() and the destructor both run without closing a descriptor
  // twice.
  if (slaveKeep_ >= 0) ::close(slaveKeep_);
  if (master_ >= 0) ::close(master_);
}

void PtyPair::closeMaster() {
  ::close(master_);
  // The hang-up test uses this to cut the far end while a job is still being written.
  master_ = -1;
}

std::vector<uint8_t> PtyPair::read(size_t count, int idleMs) {
  std::vector<uint8_t> out;
  char buf[4096];
  // Each read takes up to 4096 bytes, so the result can be longer than count. For example, asking
  // for 2048 can return 4096.
  while (out.size() < count) {
    pollfd p{master_, POLLIN, 0};
    // The idle timeout restarts on every wait, so a steady trickle can keep this loop running
    // longer than idleMs in total.
    if (::poll(&p, 1, idleMs) <= 0) break;
    ssize_t n = ::read(master_, buf, sizeof buf);
    // End of file or a read error ends the loop with what has arrived so far.
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void writeScript(const std::filesystem::path& path, const std::string& body) {
  // The temporary ofstream is flushed and closed at the end of this statement, before chmod makes
  // the script executable.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

std::string readFile(const std::filesystem::path& path) {
  // Binary mode returns the bytes exactly as stored.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace dravona::printer::testing
