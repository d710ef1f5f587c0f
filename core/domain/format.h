// Display of money, quantities and sizes, exactly as screens, receipts and reports show them.
//
//   formatIDR(1250000)        -> "Rp 1.250.000"
//   formatIDRKurung(-5000)    -> "(Rp 5.000)"
//   formatQty(Qty::fromMilli(1000500)) -> "1.000,5"
//   formatBytes(1572864)      -> "1,5 MB"
#pragma once

#include <cstdint>
#include <string>

#include "core/domain/money.h"

namespace dravona {

// The integer with "." between groups of three digits, keeping a leading minus.
std::string groupThousands(int64_t n);
std::string formatIDR(int64_t rupiah);
std::string formatIDRKurung(int64_t rupiah);
std::string formatQty(Qty q);
std::string formatQty(double q);
std::string formatBytes(int64_t bytes);

}  // namespace dravona
