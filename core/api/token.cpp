/*
 * Reads claims from a three-part sign-in token, and keeps tokens in memory or in two layered
 * stores. tokenClaims splits the token on its dots, base64-decodes the middle part and parses it
 * as a JSON object; the other two parts are not examined. isReadOnlyToken and tokenTenantId each
 * read one claim from that result and give a negative answer whenever it fails.
 */
#include "core/api/token.h"

namespace dravona {

namespace {
// Accepts both the URL-safe and the standard alphabet. Padding is appended first, so unpadded
// input works; a length of 1 mod 4, such as "Q", becomes "Q===" and the padding limit rejects it.
// Each character adds 6 bits, a byte is emitted once 8 or more are held, and leftover bits at the
// end are dropped.
std::optional<std::string> base64UrlDecode(std::string text) {
  while (text.size() % 4 != 0) text += '=';
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-' || c == '+')
      v = 62;
    else if (c == '_' || c == '/')
      v = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else {
      return std::nullopt;
    }
    if (padding) return std::nullopt;  // data after padding
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  if (padding > 2) return std::nullopt;
  return out;
}
}  // namespace

// A token with fewer or more than two dots, bad base64 or non-object JSON gives nothing; the
// parser is told not to throw and reports failure as discarded.
std::optional<json> tokenClaims(const std::string& token) {
  size_t first = token.find('.');
  if (first == std::string::npos) return std::nullopt;
  size_t second = token.find('.', first + 1);
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
    return std::nullopt;
  }
  auto text = base64UrlDecode(token.substr(first + 1, second - first - 1));
  if (!text) return std::nullopt;
  json claims = json::parse(*text, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
  return claims;
}

// An unreadable token is not read-only; a false `ro` still yields true when `imp` is a non-empty
// string.
bool isReadOnlyToken(const std::string& token) {
  auto claims = tokenClaims(token);
  if (!claims) return false;
  auto ro = claims->find("ro");
  if (ro != claims->end() && ro->is_boolean() && ro->get<bool>()) return true;
  auto imp = claims->find("imp");
  return imp != claims->end() && imp->is_string() && !imp->get<std::string>().empty();
}

std::optional<std::string> tokenTenantId(const std::string& token) {
  auto claims = tokenClaims(token);
  if (!claims) return std::nullopt;
  auto tid = claims->find("tid");
  if (tid == claims->end() || !tid->is_string() || tid->get<std::string>().empty()) {
    return std::nullopt;
  }
  return tid->get<std::string>();
}

std::optional<std::string> MemoryTokenStore::get() const {
  std::lock_guard lock(mu_);
  return token_;
}

void MemoryTokenStore::set(const std::string& token) {
  std::lock_guard lock(mu_);
  token_ = token;
}

void MemoryTokenStore::clear() {
  std::lock_guard lock(mu_);
  token_.reset();
}

// A look-only store holding an empty string counts as holding no token, and an empty signed-in
// token is reported as none.
std::optional<std::string> LayeredTokenStore::get() const {
  if (lookOnly_) {
    if (auto t = lookOnly_->get(); t && !t->empty()) return t;
  }
  auto t = signedIn_->get();
  if (t && t->empty()) return std::nullopt;
  return t;
}

}  // namespace dravona
