// Hashing and token signing with OpenSSL (see crypto.h).
#include "server/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/platform/random.h"

namespace dravona::server {

namespace {
// Maps a 6-bit value to its character. base64UrlDecode uses the same table in reverse, through
// each character's position in it.
const char* B64URL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string pbkdf2(std::string_view password, const std::string& salt, int iterations) {
  // Derives 32 bytes with PBKDF2-HMAC-SHA256. Any OpenSSL failure throws rather than returning a
  // partial result.
  std::string out(32, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &len)) {
    throw std::runtime_error("HMAC failed");
  }
  // OpenSSL reports the MAC length, which is 32 bytes for SHA-256.
  return std::string(reinterpret_cast<char*>(mac), len);
}

std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  // Keeps empty fields and always returns at least one part: "a..b" gives {"a","","b"} and ""
  // gives {""}. The views point into s.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}
}  // namespace

std::string base64UrlEncode(std::string_view bytes) {
  std::string out;
  // The output is unpadded: each 3 bytes become 4 characters, a trailing single byte becomes 2 and
  // a trailing pair becomes 3. For example, a 16-byte salt gives 20 + 2 = 22 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += B64URL[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = at(i) << 16;
    out += B64URL[(v >> 18) & 63];
    out += B64URL[(v >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += B64URL[(v >> 18) & 63];
    out += B64URL[(v >> 12) & 63];
    out += B64URL[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Trailing '=' padding is accepted and ignored. A length of 1 mod 4 cannot come from any number
  // of bytes, so it is rejected.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // The null check stops strchr from matching the table's terminator. Any character outside the
    // table fails the whole decode.
    const char* p = c ? std::strchr(B64URL, c) : nullptr;
    if (!p) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(p - B64URL);
    bits += 6;
    // Every 8 accumulated bits emit one byte, and fewer than 8 bits left at the end are dropped.
    // Only the low bits of acc are read, so bits shifted out of the 32-bit value do not matter.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::string hashPassword(std::string_view password, int iterations) {
  std::string salt(16, '\0');
  secureRandomBytes(reinterpret_cast<uint8_t*>(salt.data()), salt.size());
  // The stored form has four '$'-separated fields: scheme, iteration count, salt and hash, with
  // both binary fields in unpadded base64url.
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + base64UrlEncode(salt) + "$" +
         base64UrlEncode(pbkdf2(password, salt, iterations));
}

bool verifyPassword(std::string_view password, std::string_view stored) {
  auto parts = splitOn(stored, '$');
  // Any other scheme or field count, including an empty stored hash, returns false instead of
  // throwing.
  if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
  int iterations = 0;
  auto [p, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  // The count must lie between 1 and 10,000,000 before pbkdf2 runs with it.
  if (ec != std::errc() || iterations < 1 || iterations > 10'000'000) return false;
  auto salt = base64UrlDecode(parts[2]);
  auto hash = base64UrlDecode(parts[3]);
  if (!salt || !hash || hash->size() != 32) return false;
  // Re-derives with the stored salt and count, then compares through CRYPTO_memcmp.
  return constantTimeEquals(pbkdf2(password, *salt, iterations), *hash);
}

std::string sha256Hex(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  static const char* HEX = "0123456789abcdef";
  std::string out;
  for (unsigned char c : md) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Only a length mismatch returns early. For equal lengths, the comparison takes the same time
  // wherever the bytes differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string signToken(const json& claims, std::string_view key) {
  // The header is fixed. The signature is the HMAC of the encoded header and claims joined by a
  // dot, and is appended as a third part.
  std::string head = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
  std::string body = base64UrlEncode(claims.dump());
  std::string signingInput = head + "." + body;
  return signingInput + "." + base64UrlEncode(hmacSha256(key, signingInput));
}

std::optional<json> verifyToken(std::string_view token, std::string_view key) {
  auto parts = splitOn(token, '.');
  if (parts.size() != 3) return std::nullopt;
  std::string signingInput = std::string(parts[0]) + "." + std::string(parts[1]);
  auto sig = base64UrlDecode(parts[2]);
  // The signature is checked before the claims are decoded, so content that fails the check never
  // reaches the JSON parser.
  if (!sig || !constantTimeEquals(*sig, hmacSha256(key, signingInput))) return std::nullopt;
  auto body = base64UrlDecode(parts[1]);
  if (!body) return std::nullopt;
  // Parsing with exceptions off yields a discarded value for bad JSON. Valid JSON that is not an
  // object, such as an array, is also rejected.
  json claims = json::parse(*body, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
  return claims;
}

}  // namespace dravona::server
