/*
 * Turns a command's named arguments into typed values, mostly by handing each field to the shared
 * json_fields readers and raising a UserError sentence when one is absent or of the wrong kind.
 * The refusal sentences are built by sentence(), so each one names the argument. The whole-number
 * readers first run requireWhole and then reuse the money reader, so they share its parsing and
 * range. typedNumberArg is the one lenient reader: it gives nothing instead of throwing.
 */
#include "core/bridge/args.h"

#include <cmath>

#include "core/domain/errors.h"
#include "core/domain/json_fields.h"

namespace dravona {

namespace {

// Joins the argument name into the refusal, e.g. name "qty" and rest "wajib diisi." give "Nilai
// 'qty' wajib diisi.".
std::string sentence(const char* name, const char* rest) {
  return std::string("Nilai '") + name + "' " + rest;
}

// A JSON float with a fractional part is not a whole number (5.0 is).
void requireWhole(const nlohmann::json& args, const char* name) {
  const nlohmann::json* v = fieldOf(args, name);
  // Only JSON floats are tested here; integers and texts go on to the money reader unchecked. For
  // 2.5, trunc gives 2, which differs, so it throws; for 5.0, trunc gives 5.0, which is equal, so
  // it passes. A non-finite float is left for the later reader to refuse.
  if (v && v->is_number_float() && std::isfinite(v->get<double>()) &&
      std::trunc(v->get<double>()) != v->get<double>()) {
    throw UserError(sentence(name, "harus bilangan bulat."));
  }
}

}  // namespace

std::optional<std::string> optionalTextArg(const nlohmann::json& args, const char* name) {
  return optionalText(args, name);
}

std::string textArg(const nlohmann::json& args, const char* name) {
  return optionalTextArg(args, name).value_or("");
}

std::string textArg(const nlohmann::json& args, const char* name, const std::string& fallback) {
  return optionalTextArg(args, name).value_or(fallback);
}

std::string requiredTextArg(const nlohmann::json& args, const char* name,
                            const std::string& message) {
  std::string v = textArg(args, name);
  // Empty or whitespace-only text has no character outside the blank set, so find_first_not_of
  // returns npos; "  \t" is refused just like "".
  if (v.find_first_not_of(" \t\r\n") == std::string::npos) throw UserError(message);
  return v;
}

nlohmann::json objectArg(const nlohmann::json& args, const char* name) {
  const nlohmann::json* v = fieldOf(args, name);
  if (!v || !v->is_object()) throw UserError(sentence(name, "harus berupa objek."));
  return *v;
}

nlohmann::json valueArg(const nlohmann::json& args, const char* name) {
  const nlohmann::json* v = fieldOf(args, name);
  if (!v) throw UserError(sentence(name, "wajib diisi."));
  return *v;
}

std::vector<nlohmann::json> listArg(const nlohmann::json& args, const char* name) {
  const nlohmann::json* v = fieldOf(args, name);
  // An absent argument reads as an empty list rather than an error.
  if (!v) return {};
  if (!v->is_array()) throw UserError(sentence(name, "harus berupa daftar."));
  return v->get<std::vector<nlohmann::json>>();
}

std::vector<nlohmann::json> requiredListArg(const nlohmann::json& args, const char* name,
                                            const std::string& message) {
  const nlohmann::json* v = fieldOf(args, name);
  if (!v || !v->is_array()) throw UserError(message);
  return v->get<std::vector<nlohmann::json>>();
}

int64_t moneyArg(const nlohmann::json& args, const char* name) { return requiredMoney(args, name); }

std::optional<int64_t> optionalMoneyArg(const nlohmann::json& args, const char* name) {
  return optionalMoney(args, name);
}

Qty qtyArg(const nlohmann::json& args, const char* name) { return requiredQty(args, name); }

std::optional<Qty> optionalQtyArg(const nlohmann::json& args, const char* name) {
  return optionalQty(args, name);
}

int64_t intArg(const nlohmann::json& args, const char* name) {
  requireWhole(args, name);
  // The fraction check must come first: the money reader rounds a float half up, so 2.5 would
  // otherwise be accepted silently as 3.
  return requiredMoney(args, name);
}

std::optional<int64_t> optionalIntArg(const nlohmann::json& args, const char* name) {
  requireWhole(args, name);
  return optionalMoney(args, name);
}

bool flagArg(const nlohmann::json& args, const char* name, bool fallback) {
  return optionalFlag(args, name).value_or(fallback);
}

// Never throws: a finite JSON number is returned as is, and text goes through Qty::parse, so "1,5"
// gives 1.5. An unparseable text, a boolean, an object or a non-finite number all give nothing.
std::optional<double> typedNumberArg(const nlohmann::json& args, const char* name) {
  const nlohmann::json* v = fieldOf(args, name);
  if (!v) return std::nullopt;
  if (v->is_number()) {
    double d = v->get<double>();
    if (std::isfinite(d)) return d;
  }
  if (v->is_string()) {
    if (auto q = Qty::parse(v->get<std::string>())) return q->toDouble();
  }
  return std::nullopt;
}

}  // namespace dravona
