// Reading numbers as the user types them in a money or quantity field: "." separates thousands,
// "," starts the decimals; money takes no decimals, quantities up to three; a minus sign only
// where the field allows it; leading zeros go ("007" reads 7). The reading gives the value and
// the field's canonical text, or the sentence the field shows under itself.
//
//   readMoneyEntry("1.500")   -> {value 1500, text "1.500"}
//   readQtyEntry("2,5")       -> {value 2500 (thousandths), text "2,5"}
//   readMoneyEntry("1,5")     -> {error "Jumlah uang tidak memakai angka desimal."}
//   readQtyEntry("")          -> {nothing, no error}: an empty field
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravona {

struct EntryReading {
  std::optional<int64_t> value{};  // rupiah, or thousandths of a unit
  std::string text{};              // canonical text when read, else the text as typed
  std::optional<std::string> error{};
};

EntryReading readMoneyEntry(std::string_view typed, bool allowNegative = false);
EntryReading readQtyEntry(std::string_view typed, bool allowNegative = false);

}  // namespace dravona
