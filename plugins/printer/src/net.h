// The LAN transport: one job to a network printer's raw TCP port (9100 by convention), only
// ever to an address on the shop's own network.
//
//   JobOutcome err = printLan("192.168.1.50", 9100, bytes);
//   LanOptions test;  test.allow = isShopOrLoopback;     // tests print to a loopback listener
//   printLan("127.0.0.1", port, bytes, test);
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "plugins/printer/src/error.h"

namespace dravona::printer {

// Private IPv4 ranges, link-local, carrier-grade shared space; IPv6 unique-local and
// link-local; an IPv4-mapped IPv6 address by its IPv4 part. Loopback and public addresses are
// not the shop's.
bool isShopNetwork(const sockaddr* address);
// The shop network and loopback: the policy of tests, which listen on 127.0.0.1 or ::1.
bool isShopOrLoopback(const sockaddr* address);

struct LanOptions {
  std::function<bool(const sockaddr*)> allow = isShopNetwork;
  int connectTimeoutMs = 3000;  // per resolved address
  int writeTimeoutMs = 5000;    // per blocked write
  int drainTimeoutMs = 300;     // reading what the printer says after the job
};

inline constexpr size_t LAN_CHUNK = 1024;

JobOutcome printLan(const std::string& host, uint16_t port, std::span<const uint8_t> bytes,
                    const LanOptions& options = {});

// A blank, a tab or a line end (codes 9 to 13).
bool isWhiteSpace(char c);
// A trimmed copy: white space off both ends.
std::string trimmed(const std::string& text);
// The text between double quotes, as the sentences name a host or a queue.
std::string inQuotes(const std::string& text);
// True for a control character: codes below 32, 127, or (UTF-8 encoded) 128 to 159.
bool hasControlCharacter(const std::string& text);

}  // namespace dravona::printer
