// Addresses of the shop server: the API base (only https, or http to this computer), request
// URLs with form-encoded queries, and ids made safe as path segments.
//
//   buildUrl("https://x.id/api", "/p", {{"a", 1}, {"b", nullptr}, {"c", "x y"}})
//       -> "https://x.id/api/p?a=1&c=x+y"
//   "/devices/" + encodePathSegment(id) + "/revoke"
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravona {

using json = nlohmann::json;
using Query = std::vector<std::pair<std::string, json>>;

// Form-style encoding (a space becomes "+"; letters, digits and "*-._" stay).
std::string formEncode(const std::string& text);
// Entries with a null value are skipped; others become text (strings as they are).
std::string encodeQuery(const Query& query);
std::string buildUrl(const std::string& base, const std::string& path, const Query& query = {});
// Every byte but letters, digits and "-._~" percent-encoded: an id can never add a path
// step, a query or a fragment.
std::string encodePathSegment(const std::string& segment);

// The base address with trailing slashes removed, or nothing when it is not https and not
// http to a loopback host (127.0.0.0/8, ::1, localhost): a token must never travel in the
// clear over a network.
std::optional<std::string> normalizeApiBase(const std::string& base);
bool isLoopbackHost(const std::string& host);

}  // namespace dravona
