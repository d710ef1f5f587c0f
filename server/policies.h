// Permission keys the server hands out with a role. The owner holds every key; the cashier
// role of a new shop gets the till's keys.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravona::server {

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

}  // namespace dravona::server
