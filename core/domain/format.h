// Display of money, quantities, sizes and instants, exactly as screens, receipts and reports show
// them.
//
//   formatIDR(1250000)        -> "Rp 1.250.000"
//   formatIDRKurung(-5000)    -> "(Rp 5.000)"
//   formatQty(Qty::fromMilli(1000500)) -> "1.000,5"
//   formatBytes(1572864)      -> "1,5 MB"
//   localDateTimeText("2026-12-16T08:20:00Z", clock) -> "16 Des 2026 15.20" (at UTC+7)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/domain/money.h"
#include "core/platform/clock.h"

namespace dravona {

// The integer with "." between groups of three digits, keeping a leading minus.
std::string groupThousands(int64_t n);
std::string formatIDR(int64_t rupiah);
std::string formatIDRKurung(int64_t rupiah);
std::string formatQty(Qty q);
std::string formatQty(double q);
std::string formatBytes(int64_t bytes);
// The instant's local date and time on this device; "" when unreadable.
std::string localDateTimeText(std::string_view instant, const Clock& clock);
// A business day "2026-12-03" as "3 Des 2026"; "" when it is not such a day.
std::string shortDayText(std::string_view day);

}  // namespace dravona
