/*
 * Derives a device's display name. The trimmed given name is used when present; otherwise a label
 * is guessed from substrings of the lowercased user-agent text. The result is then cut to
 * DEVICE_NAME_MAX UTF-8 characters. programUserAgent returns user-agent text that those same
 * checks recognise, for when no browser sends one.
 */
#include "core/session/device_name.h"

#include <algorithm>

namespace dravona {

namespace {
bool has(const std::string& lowerText, const char* needle) {
  return lowerText.find(needle) != std::string::npos;
}

std::string cutChars(const std::string& s, size_t max) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // A byte starts a character unless its top two bits are 10 (a continuation byte). Cutting at
    // the start of character max+1 keeps multi-byte characters whole: with max 2, "aé b" becomes
    // "aé".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == max) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}
}  // namespace

std::string defaultDeviceName(const std::string& userAgent) {
  std::string ua = userAgent;
  std::transform(ua.begin(), ua.end(), ua.begin(), [](unsigned char c) { return std::tolower(c); });
  // The order matters. iPad and iPhone come first because their user agents also contain "mac os
  // x". Android comes before Linux because Android user agents also contain "linux".
  if (has(ua, "ipad")) return "iPad";
  if (has(ua, "iphone") || has(ua, "ipod")) return "iPhone";
  if (has(ua, "android")) return has(ua, "mobile") ? "HP Android" : "Tablet Android";
  if (has(ua, "windows")) return "PC Windows";
  if (has(ua, "macintosh") || has(ua, "mac os x")) return "Mac";
  if (has(ua, "linux")) return "PC Linux";
  return "";
}

std::string programUserAgent(const std::string& programPlatform) {
  if (programPlatform == "desktop-macos") return "Macintosh";
  if (programPlatform == "desktop-windows") return "Windows";
#ifdef __APPLE__
  return "Macintosh";
#else
  return "Linux";
#endif
}

std::string deviceNameFor(const std::string& given, const std::string& userAgent) {
  size_t a = given.find_first_not_of(" \t\r\n");
  std::string name;
  if (a != std::string::npos) {
    size_t b = given.find_last_not_of(" \t\r\n");
    name = given.substr(a, b - a + 1);
  }
  // A name that is empty or all whitespace falls back to the guess. That guess is itself "" for an
  // unrecognised user agent.
  if (name.empty()) name = defaultDeviceName(userAgent);
  return cutChars(name, DEVICE_NAME_MAX);
}

}  // namespace dravona
