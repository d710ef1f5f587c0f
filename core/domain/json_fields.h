// Reading one field of a JSON object: text, money, quantity, yes/no. Every edge that takes a
// row, an event or a draft as JSON (the records, the outbox, the push endpoint, the bridge's
// arguments) reads its figures here, so "5000" means the same everywhere.
//
// What a value means (the same for every variant below):
//   - absent or null: nothing (an optional reader answers nullopt, a lenient one its fallback);
//   - text: a JSON string; a JSON integer counts as its decimal text (ids sent as numbers);
//     ids, dates and instants are read as text and checked by their own rules;
//   - money: whole rupiah from a JSON integer, a JSON float rounded half up (5000.5 -> 5001,
//     -2.5 -> -2), or a text of whole rupiah ("5000", "-250"); negatives are read as they are
//     (refunds are negative), the caller checks the sign;
//   - quantity: a `Qty` from a JSON number (rounded to thousandths) or a text "1,5" / "1.5"
//     with at most three decimals;
//   - yes/no: a JSON boolean, or a number (0 is no, anything else yes); "true" as text is not
//     a yes/no;
//   - out of range: money beyond +-MONEY_FIELD_LIMIT rupiah or a quantity beyond
//     +-QTY_FIELD_LIMIT units (or a figure beyond what int64 holds) is refused, never wrapped
//     or clipped: past that a float no longer converts exactly and a few such figures
//     overflow a sum;
//   - anything else (an object, a list, a text that is not a figure) is unreadable.
//
// The strict readers refuse an unreadable or out-of-range value with a FieldError naming the
// field in the user's sentence; the `required` ones also refuse an absent or null field. The
// lenient readers (`...Or`) are for rows the program itself stored: they take the fallback for
// an unreadable value but still refuse one out of range. `readMoney` & co. answer a value with
// the sentence instead of throwing, for callers that collect problems.
//
//   int64_t amount = requiredMoney(payment, "amount");   // "5000" -> 5000
//   std::optional<Qty> q = optionalQty(line, "qty");     // absent -> nullopt
//   std::string note = textOr(row, "note");              // "" when absent, null or unreadable
//   FieldRead<int64_t> r = readMoney(event, "amount");   // r.error: "Nilai 'amount' ..."
// Throws FieldError (a UserError) as said above.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/domain/errors.h"
#include "core/domain/money.h"

namespace dravona {

inline constexpr int64_t MONEY_FIELD_LIMIT = 9'000'000'000'000'000;  // rupiah, exclusive
inline constexpr int64_t QTY_FIELD_LIMIT = 9'000'000'000'000;        // units, exclusive

// A refused field: the user's sentence, and the field's name for callers that map it.
class FieldError : public UserError {
 public:
  FieldError(std::string field, const std::string& message)
      : UserError(message), field_(std::move(field)) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

enum class FieldProblem { None, Unreadable, OutOfRange };

// One field read without throwing: `value` is nothing when the field is absent or null, or
// when it was refused; `error` is the sentence of a refusal ("" when none).
template <typename T>
struct FieldRead {
  std::optional<T> value;
  FieldProblem problem = FieldProblem::None;
  std::string error;
  bool ok() const { return problem == FieldProblem::None; }
};

FieldRead<std::string> readText(const nlohmann::json& obj, std::string_view key);
FieldRead<int64_t> readMoney(const nlohmann::json& obj, std::string_view key);
FieldRead<Qty> readQty(const nlohmann::json& obj, std::string_view key);
FieldRead<bool> readFlag(const nlohmann::json& obj, std::string_view key);

// Strict: nothing when absent or null; FieldError when unreadable or out of range.
std::optional<std::string> optionalText(const nlohmann::json& obj, std::string_view key);
std::optional<int64_t> optionalMoney(const nlohmann::json& obj, std::string_view key);
std::optional<Qty> optionalQty(const nlohmann::json& obj, std::string_view key);
std::optional<bool> optionalFlag(const nlohmann::json& obj, std::string_view key);

// Strict and present: also "Nilai 'KEY' wajib diisi." when absent or null (or, for text,
// empty).
std::string requiredText(const nlohmann::json& obj, std::string_view key);
int64_t requiredMoney(const nlohmann::json& obj, std::string_view key);
Qty requiredQty(const nlohmann::json& obj, std::string_view key);

// Lenient: the fallback when absent, null or unreadable (for text also when empty);
// FieldError when out of range.
std::string textOr(const nlohmann::json& obj, std::string_view key,
                   const std::string& fallback = {});
int64_t moneyOr(const nlohmann::json& obj, std::string_view key, int64_t fallback = 0);
std::optional<int64_t> moneyOrNone(const nlohmann::json& obj, std::string_view key);
Qty qtyOr(const nlohmann::json& obj, std::string_view key, Qty fallback = {});
bool flagOr(const nlohmann::json& obj, std::string_view key, bool fallback = false);

// The member itself, or nullptr when `obj` is not an object or the member is absent or null.
const nlohmann::json* fieldOf(const nlohmann::json& obj, std::string_view key);
// A copy of the member, or null as above (for passing a value through unchanged).
nlohmann::json memberOrNull(const nlohmann::json& obj, std::string_view key);

}  // namespace dravona
