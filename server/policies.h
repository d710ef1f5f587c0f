// Permission keys the server hands out with a role. The owner holds every key; the cashier
// role of a new shop gets the till's keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/permissions.h"

namespace dravona::server {

struct Identity;  // server/http.h

inline constexpr const char* ROLE_OWNER = "OWNER";
inline constexpr const char* ROLE_KASIR = "KASIR";
inline constexpr const char* COST_READ_POLICY = "item:cost:read";

// Every key with the name the role editor shows for it, in the editor's order.
struct PolicyInfo {
  const char* key;
  const char* name;
};
const std::vector<PolicyInfo>& policyCatalogue();

// The keys of the catalogue: the owner's role.
const std::vector<std::string>& allPolicies();
bool knownPolicy(const std::string& key);
const std::vector<std::string>& kasirPolicies();
bool roleCan(const nlohmann::json& policies, const std::string& key);

// The caller as the core's permission subject: the owner is the shop's system owner role, whose
// name no shop role can take; everyone else holds their role's keys.
PermissionSubject subjectOf(const Identity& who);
// The catalogue's name of a key ("Catat Pembayaran Nota"), or the key itself.
std::string policyName(const std::string& key);
// The sentence for a caller whose role lacks `rule`: the key's name when the rule has one.
std::string notPermittedMessage(const PermissionRule& rule);
// A direct write's check: throws HttpError 403 "forbidden" unless the caller's role holds `key`
// (the owner holds every key); the sentence is `message`, or notPermittedMessage when none.
//   requireKey(c.who, "setting:store:update");
void requireKey(const Identity& who, const std::string& key, const char* message = nullptr);
// The first rule of `rules` the caller does not pass, if any.
std::optional<PermissionRule> firstMissing(const Identity& who,
                                           const std::vector<PermissionRule>& rules);

}  // namespace dravona::server
