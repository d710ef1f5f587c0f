/*
 * Builds and checks the addresses the API client uses. percentEncode walks the bytes once, keeping
 * those a predicate allows and writing the rest as %XY in upper-case hex; formEncode and
 * encodePathSegment differ only in that predicate and in whether a space becomes '+'. encodeQuery
 * and buildUrl turn a Query into form text appended to a base and path. normalizeApiBase relies on
 * isLoopbackHost to allow plain http only to this computer.
 */
#include "core/api/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace dravona {

namespace {
const char* HEX = "0123456789ABCDEF";

std::string percentEncode(const std::string& text, bool (*keep)(unsigned char), bool plusSpace) {
  std::string out;
  // Three output bytes per input byte is the worst case, so one reservation covers every input.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else if (plusSpace && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

bool formSafe(unsigned char c) {
  return std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_';
}
bool segmentSafe(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Non-string values use their JSON text: 1 gives "1", true gives "true".
std::string textOf(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

std::string formEncode(const std::string& text) { return percentEncode(text, formSafe, true); }

std::string encodePathSegment(const std::string& segment) {
  return percentEncode(segment, segmentSafe, false);
}

std::string encodeQuery(const Query& query) {
  std::string out;
  for (const auto& [key, value] : query) {
    if (value.is_null()) continue;
    if (!out.empty()) out += '&';
    out += formEncode(key) + "=" + formEncode(textOf(value));
  }
  return out;
}

std::string buildUrl(const std::string& base, const std::string& path, const Query& query) {
  std::string url = base + path;
  std::string q = encodeQuery(query);
  if (q.empty()) return url;
  // A path that already carries a query is extended with '&': "/p?x=1" plus {{"a", 2}} gives
  // "/p?x=1&a=2".
  return url + (path.find('?') != std::string::npos ? "&" : "?") + q;
}

bool isLoopbackHost(const std::string& hostIn) {
  std::string host = lower(hostIn);
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr a6{};
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&a6);
  }
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return false;
  return (ntohl(a4.s_addr) >> 24) == 127;
}

std::optional<std::string> normalizeApiBase(const std::string& baseIn) {
  std::string base = baseIn;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string l = lower(base);
  bool https = l.rfind("https://", 0) == 0;
  bool http = l.rfind("http://", 0) == 0;
  if (!https && !http) return std::nullopt;
  size_t start = https ? 8 : 7;
  size_t end = base.find_first_of("/?#", start);
  std::string authority = base.substr(start, end == std::string::npos ? end : end - start);
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  if (base.find_first_of("?#") != std::string::npos) return std::nullopt;
  if (https) return base;
  std::string host = authority;
  if (host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (size_t colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  if (!isLoopbackHost(host)) return std::nullopt;
  return base;
}

}  // namespace dravona
