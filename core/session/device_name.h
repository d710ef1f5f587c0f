// The name a device gets when the user gives none, from the user-agent text.
//
//   defaultDeviceName("Mozilla/5.0 (X11; Linux x86_64) ...")   -> "PC Linux"
//   deviceNameFor("  Kasir depan  ", ua)                          -> "Kasir depan" (max 40 chars)
#pragma once

#include <string>

namespace dravona {

inline constexpr size_t DEVICE_NAME_MAX = 40;

std::string defaultDeviceName(const std::string& userAgent);
// The user-agent text that stands for this program when no browser supplies one.
std::string programUserAgent(const std::string& programPlatform);
// The given name (trimmed), else the default; cut to 40 characters.
std::string deviceNameFor(const std::string& given, const std::string& userAgent);

}  // namespace dravona
