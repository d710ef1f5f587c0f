/*
 * Exercises LAN printing: the shop-network classifier at the edges of each address range, and
 * printLan against loopback listeners for exact delivery, empty jobs, host and port validation,
 * and refused, unanswered and reset connections. The tests that must reach loopback pass
 * loopbackPolicy, while calls without options get the default, which refuses loopback hosts.
 * printLan returns an empty outcome on success and an error carrying its user-facing sentence on
 * failure.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "plugins/printer/src/net.h"
#include "printer_fixture.h"

namespace dravona::printer {
namespace {

using testing::LoopbackPrinter;

// Parses the text as IPv4 and then as IPv6 into a zeroed sockaddr_storage, setting the family only
// when a parse succeeds. Unparsable text records a test failure and still classifies an address
// whose family is zero.
bool shop(const char* text) {
  sockaddr_storage s{};
  if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&s)->sin_addr) == 1) {
    s.ss_family = AF_INET;
  } else if (inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&s)->sin6_addr) == 1) {
    s.ss_family = AF_INET6;
  } else {
    ADD_FAILURE() << "not an address: " << text;
  }
  return isShopNetwork(reinterpret_cast<sockaddr*>(&s));
}

TEST(ShopNetworkTest, EveryRangeAtItsEdges) {
  struct Case {
    const char* address;
    bool shop;
  };
  // Each shop range is probed at its first and last address and at the neighbours just outside:
  // 10/8, 172.16/12, 192.168/16, 169.254/16, 100.64/10, fc00::/7 and fe80::/10. Loopback,
  // unspecified, broadcast and public addresses are not shop. An IPv4-mapped IPv6 address is
  // judged by its IPv4 part, while the ::a.b.c.d form is not.
  const Case cases[] = {
      {"9.255.255.255", false},
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"11.0.0.0", false},
      {"172.15.255.255", false},
      {"172.16.0.0", true},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"192.167.255.255", false},
      {"192.168.0.0", true},
      {"192.168.255.255", true},
      {"192.169.0.0", false},
      {"169.253.255.255", false},
      {"169.254.0.0", true},
      {"169.254.255.255", true},
      {"169.255.0.0", false},
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.100.1.1", true},
      {"100.127.255.255", true},
      {"100.128.0.1", false},
      {"127.0.0.1", false},
      {"8.8.8.8", false},
      {"0.0.0.0", false},
      {"255.255.255.255", false},
      {"fbff:ffff::1", false},
      {"fc00::", true},
      {"fdff:ffff::1", true},
      {"fe00::1", false},
      {"fe7f:ffff::1", false},
      {"fe80::", true},
      {"febf:ffff::1", true},
      {"fec0::", false},
      {"::1", false},
      {"::", false},
      {"2001:4860::8888", false},
      {"::ffff:192.168.1.50", true},
      {"::ffff:8.8.8.8", false},
      {"::ffff:127.0.0.1", false},
      {"::192.168.1.50", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shop(c.address), c.shop) << c.address;
}

// The short connect and write timeouts keep the failing-connection tests quick.
LanOptions loopbackPolicy() {
  LanOptions o;
  o.allow = isShopOrLoopback;
  o.connectTimeoutMs = 500;
  o.writeTimeoutMs = 1000;
  return o;
}

// Uses (i * 7 + 3) % 256, so the bytes run 3, 10, 17, and so on. Since 7 and 256 share no factor,
// all 256 values appear before the pattern repeats, and dropped or reordered bytes change the
// received sequence.
std::vector<uint8_t> sampleJob(size_t n) {
  std::vector<uint8_t> job(n);
  for (size_t i = 0; i < n; ++i) job[i] = static_cast<uint8_t>((i * 7 + 3) % 256);
  return job;
}

TEST(LanTest, JobArrivesByteForByte) {
  for (bool ipv6 : {false, true}) {
    LoopbackPrinter printer(ipv6);
    const auto job = sampleJob(5000);
    // The IPv6 host is given in brackets with surrounding spaces, so the job arrives only if
    // printLan trims the text and strips the brackets.
    const std::string host = ipv6 ? " [::1] " : "127.0.0.1";
    EXPECT_FALSE(printLan(host, printer.port(), job, loopbackPolicy())) << host;
    ASSERT_TRUE(printer.waitDone());
    EXPECT_EQ(printer.received(), job) << host;
  }
}

TEST(LanTest, EmptyJobConnectsAndSendsNothing) {
  LoopbackPrinter printer;
  // Even an empty job opens exactly one connection.
  EXPECT_FALSE(printLan("127.0.0.1", printer.port(), {}, loopbackPolicy()));
  ASSERT_TRUE(printer.waitDone());
  EXPECT_EQ(printer.accepts(), 1);
  EXPECT_TRUE(printer.received().empty());
}

TEST(LanTest, LoopbackIsNotTheShopNetworkAndIsNeverContacted) {
  LoopbackPrinter printer;
  for (const char* host : {"127.0.0.1", "[::1]", "localhost"}) {
    JobOutcome err = printLan(host, printer.port(), sampleJob(10));
    ASSERT_TRUE(err) << host;
    // The message quotes the host with its brackets removed.
    std::string shown = std::string(host) == "[::1]" ? "::1" : host;
    EXPECT_EQ(err->text(), "\"" + shown +
                               "\" bukan alamat di jaringan toko. Printer LAN harus beralamat "
                               "lokal, mis. 192.168.1.50.");
  }
  EXPECT_EQ(printer.accepts(), 0);
}

TEST(LanTest, HostAndPortAreCheckedBeforeTheResolver) {
  struct Case {
    const char* host;
    uint16_t port;
    const char* message;
  };
  const Case cases[] = {
      {"   ", 9100, "Alamat IP printer masih kosong."},
      {"192.168.1.50:9100", 9100,
       "\"192.168.1.50:9100\" bukan alamat printer. Tulis alamat IP saja, mis. 192.168.1.50."},
      {"[]", 9100, "\"\" bukan alamat printer. Tulis alamat IP saja, mis. 192.168.1.50."},
      {"printer/kasir", 9100,
       "\"printer/kasir\" bukan alamat printer. Tulis alamat IP saja, mis. 192.168.1.50."},
      {"admin@10.0.0.1", 9100,
       "\"admin@10.0.0.1\" bukan alamat printer. Tulis alamat IP saja, mis. 192.168.1.50."},
      {"10.0.0.1 x", 9100,
       "\"10.0.0.1 x\" bukan alamat printer. Tulis alamat IP saja, mis. 192.168.1.50."},
      {"10.0.0.1", 0, "Port printer harus antara 1 dan 65535 (umumnya 9100)."},
  };
  for (const auto& c : cases) {
    JobOutcome err = printLan(c.host, c.port, sampleJob(3));
    ASSERT_TRUE(err) << c.host;
    EXPECT_EQ(err->text(), c.message);
  }
}

TEST(LanTest, RefusedPortIsToldApart) {
  // Nothing listens on this port, so the connect is refused at once rather than timing out.
  const uint16_t port = testing::closedLoopbackPort();
  JobOutcome err = printLan("127.0.0.1", port, sampleJob(3), loopbackPolicy());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "Printer 127.0.0.1:" + std::to_string(port) +
                             " menolak sambungan. Periksa nomor port (umumnya 9100).");
}

TEST(LanTest, PrinterThatNeverAnswersIsToldApart) {
  // A listener whose queue is full drops further connection requests unanswered, as a printer
  // that is switched off does.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(fd, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  // The pause lets the three filler connects occupy the queue before printLan tries, so its
  // connect gets no answer within the 500 ms connect timeout.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string port = std::to_string(ntohs(a.sin_port));
  JobOutcome err = printLan("127.0.0.1", ntohs(a.sin_port), sampleJob(3), loopbackPolicy());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "Printer 127.0.0.1:" + port +
                             " tidak menjawab. Pastikan printer menyala dan satu jaringan dengan "
                             "perangkat ini.");
  for (int c : fillers) ::close(c);
  ::close(fd);
}

TEST(LanTest, PrinterThatDropsTheJobFailsWithoutKillingTheProgram) {
  // The signal stays at its default action: a SIGPIPE raised by the send would end the test.
  signal(SIGPIPE, SIG_DFL);
  LoopbackPrinter printer(false, LoopbackPrinter::Mode::ResetAtOnce);
  // The 4 MiB job keeps the write going after the listener resets the connection; only the prefix
  // is compared because the system's error text follows it.
  JobOutcome err = printLan("127.0.0.1", printer.port(), sampleJob(4 << 20), loopbackPolicy());
  ASSERT_TRUE(err);
  const std::string prefix =
      "Pengiriman ke printer 127.0.0.1:" + std::to_string(printer.port()) + " terputus: ";
  EXPECT_EQ(err->text().substr(0, prefix.size()), prefix) << err->text();
}

}  // namespace
}  // namespace dravona::printer
