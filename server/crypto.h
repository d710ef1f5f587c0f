// The server's secrets: password hashes, hashes of device secrets and one-time links, and the
// signed access tokens.
//
//   std::string h = hashPassword("rahasia123");   // "pbkdf2-sha256$210000$<salt>$<hash>"
//   verifyPassword("rahasia123", h);              // true
//   std::string t = signToken(claims, key);       // "<header>.<claims>.<signature>"
//   std::optional<json> c = verifyToken(t, key);  // the claims when the signature holds
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dravona::server {

using nlohmann::json;

// PBKDF2-HMAC-SHA256 with a random 16-byte salt; the iteration count travels in the text so
// it can be raised later without breaking stored hashes.
std::string hashPassword(std::string_view password, int iterations = 210000);
bool verifyPassword(std::string_view password, std::string_view stored);

// Lower-case hex SHA-256, for high-entropy secrets (device secrets, one-time links).
std::string sha256Hex(std::string_view data);
bool constantTimeEquals(std::string_view a, std::string_view b);

std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

// A token of three dot-separated base64url parts: header, claims, HMAC-SHA256 signature.
std::string signToken(const json& claims, std::string_view key);
// The claims when the token is well formed and its signature matches; expiry is the caller's.
std::optional<json> verifyToken(std::string_view token, std::string_view key);

}  // namespace dravona::server
