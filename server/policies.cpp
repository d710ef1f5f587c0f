// The permission catalogue (see policies.h).
#include "server/policies.h"

#include <algorithm>

namespace dravona::server {

const std::vector<std::string>& allPolicies() {
  static const std::vector<std::string> ALL = {"dashboard:main:read",
                                               "sale:list:create",
                                               "sale:list:create:discount",
                                               "sale:list:create:discount-password",
                                               "sale:list:create:backdate",
                                               "sale:line:update:price",
                                               "sale:drawer:open",
                                               "sale:list:read",
                                               "sale:list:update",
                                               "sale:list:update:lines",
                                               "sale:list:update:cancel-sale",
                                               "sale:list:update:fulfillment-unpaid",
                                               "sale:list:delete",
                                               "sale:payment:create",
                                               "sale:pickup:create",
                                               "sale:return:create",
                                               "item:list:read",
                                               "item:list:create",
                                               "item:list:update",
                                               "item:list:delete",
                                               "item:cost:read",
                                               "item:category:manage",
                                               "item:brand:manage",
                                               "item:komposisi:manage",
                                               "item:stock-adjustment:create",
                                               "item:stock-writeoff:create",
                                               "item:barcode:print",
                                               "member:list:read",
                                               "member:list:create",
                                               "member:list:update",
                                               "member:list:delete",
                                               "member:category:manage",
                                               "kas:list:read",
                                               "kas:list:create",
                                               "kas:list:update",
                                               "kas:list:delete",
                                               "kas:count:create",
                                               "kas:category:manage",
                                               "purchase:list:read",
                                               "purchase:list:create",
                                               "purchase:list:update",
                                               "purchase:list:delete",
                                               "purchase:list:post:backdate",
                                               "purchase:return:create",
                                               "purchase:supplier:manage",
                                               "stock-opname:list:read",
                                               "stock-opname:list:create",
                                               "stock-opname:list:update",
                                               "stock-opname:list:delete",
                                               "promo:list:read",
                                               "promo:list:write",
                                               "komisi:list:read",
                                               "komisi:list:write",
                                               "komisi:payout:cancel",
                                               "komisi:setting:update",
                                               "report:sale:read",
                                               "report:kasir:read",
                                               "report:kas:read",
                                               "report:stock:read",
                                               "setting:store:update",
                                               "setting:rekening:manage",
                                               "setting:user:list",
                                               "setting:user:invite",
                                               "setting:user:update",
                                               "setting:device:list",
                                               "setting:device:update",
                                               "setting:whatsapp:manage",
                                               "admin:role:list",
                                               "admin:role:create",
                                               "admin:role:delete",
                                               "admin:role:update:policy"};
  return ALL;
}

const std::vector<std::string>& kasirPolicies() {
  static const std::vector<std::string> KASIR = {
      "sale:list:create",   "sale:drawer:open",   "sale:list:read",  "sale:payment:create",
      "sale:pickup:create", "sale:return:create", "item:list:read",  "member:list:read",
      "member:list:create", "kas:list:read",      "kas:list:create", "kas:count:create",
      "promo:list:read",    "item:barcode:print"};
  return KASIR;
}

bool roleCan(const nlohmann::json& policies, const std::string& key) {
  if (!policies.is_array()) return false;
  return std::any_of(policies.begin(), policies.end(),
                     [&](const nlohmann::json& p) { return p.is_string() && p == key; });
}

}  // namespace dravona::server
