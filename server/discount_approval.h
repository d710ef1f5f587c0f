// The discount password's approvals: the server grants one for a sale id and an amount after
// the password was given, and the push of that sale uses it up. A cashier whose role may not
// give a discount gets one onto a nota only with such an unused approval of the exact amount.
//
//   recordApproval(tx, who, saleId, amount, now);          // after the password matched
//   if (auto why = unapprovedDiscount(tx, who, sale, promos)) reject(...);
//   consumeApproval(tx, who, saleId, now);                  // inside the push's transaction
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/records.h"
#include "server/http.h"
#include "server/store.h"

namespace dravona::server {

inline constexpr const char* DISCOUNT_NOT_APPROVED =
    "Diskon nota ini belum disetujui dengan kata sandi diskon.";
inline constexpr const char* APPROVAL_USED = "Persetujuan diskon untuk nota ini sudah dipakai.";

// False when the sale id already has an approval that a pushed sale used.
bool recordApproval(StoreTx& tx, const Identity& who, const std::string& saleId, int64_t amount,
                    const std::string& now);

// The part of a sale's discount that the seller's role could not give on its own: the discount
// beyond its promotions and the rounding the shop's settings would take; 0 for a role that may
// give discounts.
int64_t discountBeyondRole(StoreTx& tx, const Identity& who, const Sale& sale,
                           const std::vector<SalePromo>& promos);

// Uses up the approval of the sale when it matches `amount`; false when there is none, it does
// not match, or it was used already.
bool consumeApproval(StoreTx& tx, const Identity& who, const std::string& saleId, int64_t amount,
                     const std::string& now);

}  // namespace dravona::server
