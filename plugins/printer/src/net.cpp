/*
 * Sends one print job over raw TCP. printLan trims and checks the host text, resolves it with
 * getaddrinfo, keeps only the addresses the allow policy accepts, and tries them in order with a
 * bounded connect. The first connection gets TCP_NODELAY and a send time-out. The bytes then go
 * out through writeChunked in LAN_CHUNK pieces, the write side is shut down, and the printer's
 * reply is drained before the socket closes. isShopNetwork and isShopOrLoopback are the two
 * policies given to LanOptions.allow, and the text helpers are shared with the other transports
 * for checking and quoting user input.
 */
#include "plugins/printer/src/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "plugins/printer/src/chunk.h"

namespace dravona::printer {

namespace {

bool inRange(uint32_t a, uint32_t base, int bits) {
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
  return (a & mask) == (base & mask);
}

// Builds a host-order address, e.g. ip4(192, 168, 1, 50) = 0xC0A80132.
constexpr uint32_t ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

// Takes a host-order address; callers convert with ntohl first.
bool isShopIPv4(uint32_t a) {
  return inRange(a, ip4(10, 0, 0, 0), 8) || inRange(a, ip4(172, 16, 0, 0), 12) ||
         inRange(a, ip4(192, 168, 0, 0), 16) || inRange(a, ip4(169, 254, 0, 0), 16) ||
         inRange(a, ip4(100, 64, 0, 0), 10);
}

// An IPv4-mapped IPv6 address is ::ffff:a.b.c.d: ten zero bytes, two 0xff bytes, then the IPv4
// address in the last four bytes.
std::optional<uint32_t> mappedIPv4(const in6_addr& a) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a.s6_addr, prefix, 12) != 0) return std::nullopt;
  return ip4(a.s6_addr[12], a.s6_addr[13], a.s6_addr[14], a.s6_addr[15]);
}

// Owns one descriptor and closes it on destruction; copying is deleted so the descriptor is never
// closed twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Connects within the time-out; the errno of the failure otherwise (ETIMEDOUT when it ran out).
int connectWithin(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
  // Non-blocking mode makes connect return EINPROGRESS at once instead of waiting on the system's
  // own connect time-out.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, addr, len);
  if (rc != 0 && errno != EINPROGRESS) return errno;
  if (rc != 0) {
    const int64_t deadline = steadyMs() + timeoutMs;
    for (;;) {
      pollfd p{fd, POLLOUT, 0};
      // The remaining time is recomputed on each pass, so an EINTR retry never extends the total
      // wait past the deadline.
      int left = static_cast<int>(std::max<int64_t>(0, deadline - steadyMs()));
      int n = ::poll(&p, 1, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return ETIMEDOUT;
      break;
    }
    // Writability alone does not mean success; SO_ERROR holds the connect's real outcome, e.g.
    // ECONNREFUSED.
    int err = 0;
    socklen_t errLen = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) return errno;
    if (err != 0) return err;
  }
  // Blocking mode comes back only on success, so the later sends block and the SO_SNDTIMEO
  // time-out governs them; on failure the caller drops the socket.
  fcntl(fd, F_SETFL, flags);
  return 0;
}

// Takes what the printer says after the job, for at most `timeoutMs`, until it closes.
void drain(int fd, int timeoutMs) {
  const int64_t deadline = steadyMs() + timeoutMs;
  char buf[64];
  for (;;) {
    // The deadline is fixed before the loop; each poll waits only for what is left of it.
    int left = static_cast<int>(deadline - steadyMs());
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // The bytes read are discarded; a zero return means the printer closed its side, which ends
    // the drain.
    ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
  }
}

}  // namespace

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string trimmed(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && isWhiteSpace(text[b])) ++b;
  while (e > b && isWhiteSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool hasControlCharacter(const std::string& text) {
  // Bytes are checked one at a time, so any multi-byte UTF-8 character other than those C1 codes
  // passes.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) return true;
    // U+0080..U+009F in UTF-8: 0xC2 0x80..0x9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The cast follows sa_family, so the structure must really be the size its family implies, as
// getaddrinfo results are.
bool isShopNetwork(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return isShopIPv4(ntohl(in->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (auto v4 = mappedIPv4(a)) return isShopIPv4(*v4);
    const bool uniqueLocal = (a.s6_addr[0] & 0xFE) == 0xFC;                        // fc00::/7
    const bool linkLocal = a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80;  // fe80::/10
    return uniqueLocal || linkLocal;
  }
  return false;
}

bool isShopOrLoopback(const sockaddr* address) {
  if (isShopNetwork(address)) return true;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return inRange(ntohl(in->sin_addr.s_addr), ip4(127, 0, 0, 0), 8);
  }
  if (address->sa_family == AF_INET6) {
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  return false;
}

JobOutcome printLan(const std::string& rawHost, uint16_t port, std::span<const uint8_t> bytes,
                    const LanOptions& options) {
  std::string host = trimmed(rawHost);
  if (host.empty()) return PrinterError::sentence("Alamat IP printer masih kosong.");
  // Brackets are stripped so an IPv6 literal written as [fe80::1] reaches getaddrinfo bare.
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const bool badChar =
      host.empty() || hasControlCharacter(host) ||
      std::any_of(host.begin(), host.end(),
                  [](char c) { return isWhiteSpace(c) || c == '/' || c == '@'; }) ||
      std::count(host.begin(), host.end(), ':') == 1;
  if (badChar) {
    return PrinterError::sentence(
        inQuotes(host) + " bukan alamat printer. Tulis alamat IP saja, mis. 192.168.1.50.");
  }
  // Zero is the only out-of-range port a uint16_t can hold.
  if (port == 0) {
    return PrinterError::sentence("Port printer harus antara 1 dan 65535 (umumnya 9100).");
  }
  const std::string where = host + ":" + std::to_string(port);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The service is always the decimal port. The host is not limited to numeric form, so names are
  // resolved too and then filtered by the policy.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    if (found) freeaddrinfo(found);
    return PrinterError::sentence("Alamat printer " + inQuotes(host) +
                                  " tidak dikenal di jaringan ini.");
  }
  // From here the list is freed on every return path.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);

  // Accepted addresses in resolver order; if none is accepted, nothing is contacted.
  std::vector<const addrinfo*> shop;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (options.allow(a->ai_addr)) shop.push_back(a);
  }
  if (shop.empty()) {
    return PrinterError::sentence(
        inQuotes(host) +
        " bukan alamat di jaringan toko. Printer LAN harus beralamat lokal, mis. 192.168.1.50.");
  }

  SigpipeBlock quiet;
  std::unique_ptr<Fd> conn;
  bool refused = false;
  // Each accepted address gets its own connect time-out, so n addresses can take up to n times
  // connectTimeoutMs. A socket that cannot be created is skipped.
  for (const addrinfo* a : shop) {
    auto fd = std::make_unique<Fd>(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0));
    if (fd->fd < 0) continue;
    int err = connectWithin(fd->fd, a->ai_addr, a->ai_addrlen, options.connectTimeoutMs);
    if (err == 0) {
      conn = std::move(fd);
      break;
    }
    // A refusal on any address picks the port sentence over the not-answering one, even if later
    // addresses timed out.
    if (err == ECONNREFUSED) refused = true;
  }
  if (!conn) {
    if (refused) {
      return PrinterError::sentence("Printer " + where +
                                    " menolak sambungan. Periksa nomor port (umumnya 9100).");
    }
    return PrinterError::sentence(
        "Printer " + where +
        " tidak menjawab. Pastikan printer menyala dan satu jaringan dengan perangkat ini.");
  }

  const int fd = conn->fd;
  int one = 1;
  // Milliseconds split into seconds and microseconds: 5000 gives {5, 0} and 2500 gives {2,
  // 500000}.
  timeval tv{options.writeTimeoutMs / 1000, (options.writeTimeoutMs % 1000) * 1000};
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return PrinterError::sentence("Sambungan ke printer " + where +
                                  " gagal disiapkan: " + osErrorText(errno));
  }
  // MSG_NOSIGNAL keeps a closed printer from raising SIGPIPE; the failure comes back as EPIPE
  // instead.
  WriteSome send = [fd](const uint8_t* data, size_t size) -> ssize_t {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    // The send time-out shows as "try again": it is a printer that stopped taking data.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) errno = ETIMEDOUT;
    return n;
  };
  ChunkResult sent = writeChunked(send, bytes, LAN_CHUNK);
  std::optional<std::string> error = sent.error;
  // Shutting down only the write side tells the printer the job is complete while the socket stays
  // open to read its reply.
  if (!error && ::shutdown(fd, SHUT_WR) != 0) error = osErrorText(errno);
  if (error) {
    return PrinterError::sentence("Pengiriman ke printer " + where + " terputus: " + *error);
  }
  // The reply is read before the Fd closes so unread data is not left in the socket at close. The
  // drain never changes the outcome: the job counts as sent.
  drain(fd, options.drainTimeoutMs);
  return std::nullopt;
}

}  // namespace dravona::printer
