// The text forms a struk prints its figures and dates in.
//
//   money(-5000)                      -> "-Rp 5.000"
//   formatLongDate("2026-08-24")      -> "24 Agustus 2026"
//   formatClock("2026-08-24T08:05:00.000Z", clock)   -> "15.05" on a UTC+7 device
//   lineQtyLabel(Qty::fromMilli(1500), "kg")          -> "1,5 kg"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/domain/money.h"
#include "core/platform/clock.h"

namespace dravona {

// formatIDR of the absolute value, with "-" in front of a negative amount.
std::string money(int64_t n);
// Day of month, Indonesian month name and year; the text unchanged when it is not a date.
std::string formatLongDate(std::string_view isoDate);
// Local "HH.MM" of an instant; empty when the text is not a valid instant.
std::string formatClock(std::string_view instant, const Clock& clock);
std::string lineQtyLabel(Qty qty, const std::optional<std::string>& unitName);

}  // namespace dravona
