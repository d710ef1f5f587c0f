// Raw TCP to a loopback port, for tests that send what a well-behaved HTTP client would not:
// a body announced and never sent, a request a byte at a time, a connection left idle.
//
//   RawConnection c(port);
//   c.send("POST /telemetry HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\n\r\n");
//   EXPECT_EQ(replyStatus(c.readReply(3000)), 413);   // answered without the body
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace dravona::testing {

class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // What arrives until the peer closes, the headers and their Content-Length of body are in,
  // or `timeoutMs` passes.
  std::string readReply(int timeoutMs) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!complete(got)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  static bool complete(const std::string& got) {
    size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t at = got.find("Content-Length: ");
    if (at == std::string::npos || at > end) return true;
    size_t length = std::stoul(got.substr(at + 16));
    return got.size() >= end + 4 + length;
  }
  int fd_ = -1;
};

// The status of a raw reply ("HTTP/1.1 413 ..." -> 413); 0 when there is none.
inline int replyStatus(const std::string& reply) {
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

// A JSON text nested `depth` arrays deep.
inline std::string nestedArrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace dravona::testing
