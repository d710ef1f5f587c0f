// Tokens shaped like the server's, for tests: "header.claims.signature".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace dravona {

// Packs each byte into buf and writes six bits at a time from the top; leftover bits are padded
// with zeros on the right, and no '=' is added. Only the low bits of buf are read, so bits shifted
// off its top do no harm. Example: "a" (0x61) writes 011000 as 'Y', then the two bits left over,
// padded to 010000, as 'Q', giving "YQ".
inline std::string base64Url(const std::string& in) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (unsigned char c : in) {
    buf = (buf << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += A[(buf >> bits) & 63];
    }
  }
  if (bits > 0) out += A[(buf << (6 - bits)) & 63];
  return out;
}

// The first and last segments are fixed strings; only the claims differ between tokens.
inline std::string makeToken(const nlohmann::json& claims) {
  return "eyJhbGciOiJIUzI1NiJ9." + base64Url(claims.dump()) + ".c2ln";
}

}  // namespace dravona
