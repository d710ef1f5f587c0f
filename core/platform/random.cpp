/*
 * Fills buffers from getrandom, looping because one call may return fewer bytes than asked,
 * retrying on EINTR and aborting on any other error; randomHex then writes each byte as two
 * lower-case hex digits.
 */
#include "core/platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace dravona {

void secureRandomBytes(uint8_t* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = getrandom(buf + done, len - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
}

std::string randomHex(size_t bytes) {
  static const char* HEX = "0123456789abcdef";
  std::string raw(bytes, '\0');
  secureRandomBytes(reinterpret_cast<uint8_t*>(raw.data()), bytes);
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    // High nibble first, so byte 0xA7 becomes "a7".
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

}  // namespace dravona
