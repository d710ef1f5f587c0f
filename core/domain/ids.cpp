/*
 * Builds version-7 UUIDs from a 48-bit millisecond timestamp, a 12-bit counter within that
 * millisecond, and random bits, written as lower-case hex with dashes. The timestamp and counter
 * are chosen under a mutex, so concurrent callers never share a pair. The random tail is filled
 * after the lock is released.
 */
#include "core/domain/ids.h"

#include <array>

#include "core/platform/random.h"

namespace dravona {

IdGenerator::IdGenerator(const Clock& clock, RandomSource random)
    : clock_(clock), random_(std::move(random)) {}

std::string IdGenerator::next() {
  std::array<uint8_t, 16> b{};
  int64_t t;
  int counter;
  {
    std::lock_guard lock(mu_);
    t = clock_.nowMs();
    if (t < lastMs_) t = lastMs_;  // the clock never runs backwards for ids
    if (t == lastMs_) {
      // Once the counter passes 4095 in one millisecond, the generator moves its own time one ms
      // ahead and restarts the counter at 0, so ids keep increasing during bursts.
      if (++counter_ > V7_RAND_A_MAX) {
        lastMs_ = t + 1;
        t = lastMs_;
        counter_ = 0;
      }
    } else {
      lastMs_ = t;
      // A new millisecond starts the counter at a random byte (0 to 255), which leaves at least
      // 3840 steps before it overflows.
      uint8_t seed = 0;
      random_(&seed, 1);
      counter_ = seed;
    }
    counter = counter_;
  }
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>((t >> (8 * (5 - i))) & 0xff);
  // 0x70 puts version 7 in the high nibble above the counter's top four bits; b[8] below gets the
  // variant bits 10.
  b[6] = static_cast<uint8_t>(0x70 | ((counter >> 8) & 0x0f));
  b[7] = static_cast<uint8_t>(counter & 0xff);
  random_(b.data() + 8, 8);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);

  static const char* HEX = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += HEX[b[i] >> 4];
    out += HEX[b[i] & 15];
  }
  return out;
}

std::string newId() {
  static IdGenerator gen(systemClock(), [](uint8_t* buf, size_t n) { secureRandomBytes(buf, n); });
  return gen.next();
}

bool isUuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace dravona
