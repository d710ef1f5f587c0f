// Brakes on guessing and flooding: a count (and optionally bytes) per key in a fixed window.
// Sign-in is braked per account and per address, telemetry per device.
//
//   WindowLimiter logins({.windowMs = 15 * 60'000, .maxCount = 10});
//   if (int64_t wait = logins.waitMs(email, now)) throw tooMany(wait);
//   if (!passwordOk) logins.record(email, now);
//
// Thread-safe; keys whose window has passed are swept as the table grows.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace dravona::server {

class WindowLimiter {
 public:
  struct Rule {
    int64_t windowMs = 60'000;
    int64_t maxCount = 10;
    int64_t maxBytes = 0;  // 0: bytes are not limited
  };
  explicit WindowLimiter(Rule rule) : rule_(rule) {}

  // Milliseconds until the key may try again; 0 when it may now.
  int64_t waitMs(const std::string& key, int64_t nowMs) const;
  // Counts one attempt of the key (of `bytes` bytes) in its current window.
  void record(const std::string& key, int64_t nowMs, int64_t bytes = 0);

 private:
  struct Window {
    int64_t startMs = 0;
    int64_t count = 0;
    int64_t bytes = 0;
  };
  void sweep(int64_t nowMs);

  Rule rule_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Window> windows_;
};

// The brakes one server shares between its routes.
struct Brakes {
  // Failed sign-ins: per account (normalised e-mail) and per caller address.
  WindowLimiter loginAccount{{.windowMs = 15 * 60'000, .maxCount = 10}};
  WindowLimiter loginAddress{{.windowMs = 15 * 60'000, .maxCount = 30}};
  // Wrong discount passwords at the till: per user of a shop and per shop.
  WindowLimiter discountUser{{.windowMs = 15 * 60'000, .maxCount = 10}};
  WindowLimiter discountShop{{.windowMs = 15 * 60'000, .maxCount = 30}};
  // Telemetry batches per device: the till flushes every 30 s and after errors.
  WindowLimiter telemetry{{.windowMs = 10 * 60'000, .maxCount = 120, .maxBytes = 2 * 1024 * 1024}};
};

// Whole seconds (at least 1) for a Retry-After header.
int64_t retryAfterSec(int64_t waitMs);

}  // namespace dravona::server
