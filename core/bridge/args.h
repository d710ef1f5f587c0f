// Reading a command's arguments, with the user's sentence when one is missing or of the wrong
// type (thrown as UserError, so the bridge answers with it). Texts and figures follow the
// shared field readers (core/domain/json_fields.h): money is whole rupiah from an integer, a
// float rounded half up or a text "5000"; a quantity comes from a number or a text "1,5"; a
// figure beyond what can be counted is refused, never clipped.
//
//   std::string note = textArg(args, "note");                    // "" when absent or null
//   std::optional<std::string> date = optionalTextArg(args, "date");
//   std::string email = requiredTextArg(args, "email", "Email wajib diisi.");
//   json sale = objectArg(args, "sale");
//   int64_t amount = moneyArg(args, "amount");                    // "5000" -> 5000
//   Qty qty = qtyArg(args, "qty");                                // "1,5" -> 1.5
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/money.h"

namespace dravona {

// Nothing when absent or null; "Nilai 'NAME' harus berupa teks." when not a text (a JSON
// integer counts as its decimal text).
std::optional<std::string> optionalTextArg(const nlohmann::json& args, const char* name);
// "" when absent or null; otherwise as optionalTextArg.
std::string textArg(const nlohmann::json& args, const char* name);
// `fallback` when absent or null; otherwise as optionalTextArg.
std::string textArg(const nlohmann::json& args, const char* name, const std::string& fallback);
// As textArg, and `message` when the text is empty or blank.
std::string requiredTextArg(const nlohmann::json& args, const char* name,
                            const std::string& message);
// "Nilai 'NAME' harus berupa objek." unless it is a JSON object.
nlohmann::json objectArg(const nlohmann::json& args, const char* name);
// Any value but null; "Nilai 'NAME' wajib diisi." when absent or null.
nlohmann::json valueArg(const nlohmann::json& args, const char* name);
// The list's items; none when absent or null; "Nilai 'NAME' harus berupa daftar." otherwise.
std::vector<nlohmann::json> listArg(const nlohmann::json& args, const char* name);
// The list's items; `message` when absent, null or not a list.
std::vector<nlohmann::json> requiredListArg(const nlohmann::json& args, const char* name,
                                            const std::string& message);

// Money in whole rupiah: "Nilai 'NAME' wajib diisi." when absent or null, "Nilai 'NAME' harus
// berupa angka rupiah bulat." when unreadable, "Nilai 'NAME' di luar batas yang dapat
// dihitung." when too large.
int64_t moneyArg(const nlohmann::json& args, const char* name);
// As moneyArg, nothing when absent or null.
std::optional<int64_t> optionalMoneyArg(const nlohmann::json& args, const char* name);
// A quantity; refusals as for money ("... harus berupa jumlah ...").
Qty qtyArg(const nlohmann::json& args, const char* name);
std::optional<Qty> optionalQtyArg(const nlohmann::json& args, const char* name);
// A whole number (a count, a size, an id): as money, and "Nilai 'NAME' harus bilangan bulat."
// for a fraction.
int64_t intArg(const nlohmann::json& args, const char* name);
std::optional<int64_t> optionalIntArg(const nlohmann::json& args, const char* name);
// Yes or no: a JSON boolean (or a number, 0 is no); `fallback` when absent or null.
bool flagArg(const nlohmann::json& args, const char* name, bool fallback);

// What the user is typing right now (a cash amount, a discount, a percentage): nothing when
// absent, null, or not (yet) a number; the number otherwise, fractions kept. For live figures
// only; a value that is stored goes through the strict readers above.
std::optional<double> typedNumberArg(const nlohmann::json& args, const char* name);

}  // namespace dravona
