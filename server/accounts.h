// Accounts, shops and device credentials: the rules behind the sign-in endpoints.
//
//   std::string shop = createShop(ctx, tx, "Toko Maju", owner);
//   json device = grantDevice(ctx, tx, shop, owner.id, payload);  // {deviceId, secret?, slot, ...}
//   std::string token = mintToken(ctx, shop, owner.id, device["deviceId"]);
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "server/context.h"
#include "server/http.h"

namespace dravona::server {

inline constexpr int64_t TOKEN_TTL_SEC = 12 * 3600;
inline constexpr size_t DEVICE_NAME_MAX = 40;

std::string normalizeEmail(const std::string& email);
// A new password: at least 8 and at most 200 bytes, else a 422 with the user's sentence.
void requirePassword(const std::string& password);
bool plausibleEmail(const std::string& email);
// At most `max` characters (UTF-8 code points) of the text.
std::string cutText(const std::string& text, size_t max);

std::string mintToken(const ServerContext& ctx, const std::string& tenantId,
                      const std::string& userId, const std::string& deviceId);

// Re-uses the device's credential when it presents a valid one of this shop (same id and
// slot, no secret in the reply); otherwise registers a new device on the shop's next slot
// and returns its secret once.
json grantDevice(ServerContext& ctx, StoreTx& tx, const std::string& tenantId,
                 const std::string& userId, const json& payload);

// A new shop with its owner and cashier roles, settings row and member list.
std::string createShop(ServerContext& ctx, StoreTx& tx, const std::string& name,
                       const UserRec& owner, bool demo = false);
// Adds the user to the shop under the role and publishes their name to the shop's devices.
void addMember(ServerContext& ctx, StoreTx& tx, const std::string& tenantId, const UserRec& user,
               const std::string& roleId);
std::string roleIdByName(StoreTx& tx, const std::string& tenantId, const std::string& name);

UserRec newUser(ServerContext& ctx, const std::string& email, const std::string& name,
                const std::string& password);

// Sends a one-time link of the kind "verify" or "reset" to the user.
void mailOneTimeLink(ServerContext& ctx, StoreTx& tx, const UserRec& user, const std::string& kind);

}  // namespace dravona::server
