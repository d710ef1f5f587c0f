// Discount approvals, kept per shop and sale id in the store's settings.
#include "server/discount_approval.h"

#include <algorithm>

#include "core/domain/json_fields.h"
#include "core/domain/sale.h"
#include "server/policies.h"

namespace dravona::server {

namespace {

// The key carries the shop's tenant id as well as the sale id, so equal sale ids in two shops keep
// separate approvals.
std::string keyOf(const Identity& who, const std::string& saleId) {
  return "discountApproval:" + who.tenantId + ":" + saleId;
}

// A missing, empty, unparseable or non-object setting counts as no approval; parsing without
// exceptions keeps bad stored text from throwing.
std::optional<json> approvalOf(StoreTx& tx, const Identity& who, const std::string& saleId) {
  auto raw = tx.setting(keyOf(who, saleId));
  if (!raw || raw->empty()) return std::nullopt;
  json j = json::parse(*raw, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

bool recordApproval(StoreTx& tx, const Identity& who, const std::string& saleId, int64_t amount,
                    const std::string& now) {
  // An unused approval is simply overwritten with the new amount and approver; once a push has
  // stamped usedAt, the sale id cannot be approved again.
  if (auto old = approvalOf(tx, who, saleId); old && !textOr(*old, "usedAt").empty()) return false;
  json approval = {{"saleId", saleId},
                   {"amount", amount},
                   {"approvedBy", who.userId},
                   {"approvedAt", now},
                   {"usedAt", nullptr}};
  tx.putSetting(keyOf(who, saleId), approval.dump());
  return true;
}

int64_t discountBeyondRole(StoreTx& tx, const Identity& who, const Sale& sale,
                           const std::vector<SalePromo>& promos) {
  if (who.role == ROLE_OWNER || roleCan(who.policies, "sale:list:create:discount")) return 0;
  int64_t promo = 0;
  // Negative promotions add nothing, and the sum is then capped at the subtotal: promotions of
  // 15000 and 5000 on a subtotal of 12000 count as 12000.
  for (const auto& p : promos) promo += std::max<int64_t>(p.amount, 0);
  const int64_t subtotal = saleSubtotal(sale);
  promo = std::min(promo, std::max<int64_t>(subtotal, 0));
  const int64_t extra = sale.discount - promo;
  if (extra <= 0) return 0;
  // The till's own rounding needs no right: it is what the shop's setting takes off.
  std::string mode;
  if (auto row = tx.row(who.tenantId, "tenantSettings", who.tenantId)) {
    mode = textOr(row->data, "rounding");
  }
  // Rounding is taken on the subtotal after promotions, floored at 0; an extra 300 needs no
  // approval when that rounding comes to 300 or more.
  int64_t rounding = roundingDiscountFor(std::max<int64_t>(subtotal - promo, 0),
                                         salePpnTermsOf(sale), roundingModeOf(mode));
  return extra <= rounding ? 0 : extra;
}

bool consumeApproval(StoreTx& tx, const Identity& who, const std::string& saleId, int64_t amount,
                     const std::string& now) {
  auto approval = approvalOf(tx, who, saleId);
  if (!approval || !textOr(*approval, "usedAt").empty()) return false;
  // The amount must match exactly; an approval with no readable amount reads as -1.
  if (moneyOr(*approval, "amount", -1) != amount) return false;
  (*approval)["usedAt"] = now;
  tx.putSetting(keyOf(who, saleId), approval->dump());
  return true;
}

}  // namespace dravona::server
