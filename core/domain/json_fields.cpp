// The one reading of JSON fields (see json_fields.h).
#include "core/domain/json_fields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace dravona {

using json = nlohmann::json;

namespace {

std::string sentence(std::string_view key, const char* rest) {
  return "Nilai '" + std::string(key) + "' " + rest;
}

std::string unreadable(std::string_view key, const char* what) {
  return sentence(key, "harus berupa ") + what + ".";
}

std::string outOfRange(std::string_view key) {
  return sentence(key, "di luar batas yang dapat dihitung.");
}

std::string missing(std::string_view key) { return sentence(key, "wajib diisi."); }

template <typename T>
FieldRead<T> unreadableRead(std::string_view key, const char* what) {
  return {std::nullopt, FieldProblem::Unreadable, unreadable(key, what)};
}

template <typename T>
FieldRead<T> outOfRangeRead(std::string_view key) {
  return {std::nullopt, FieldProblem::OutOfRange, outOfRange(key)};
}

template <typename T>
FieldRead<T> found(T value) {
  return {std::move(value), FieldProblem::None, {}};
}

// A JSON integer as int64; nothing when it does not fit (a large unsigned value).
std::optional<int64_t> integerOf(const json& v) {
  // nlohmann keeps large positive integers as unsigned. Anything above INT64_MAX gives nothing, so
  // the caller reports out of range instead of wrapping.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  return v.get<int64_t>();
}

// Exclusive on both sides: with a limit of 10, both 9 and -9 pass, while 10 and -10 do not.
bool within(int64_t v, int64_t limit) { return v > -limit && v < limit; }

template <typename T>
T orThrow(const FieldRead<T>& r, std::string_view key) {
  // A refused value throws its own sentence. An absent or null one throws the "wajib diisi"
  // sentence.
  if (!r.ok()) throw FieldError(std::string(key), r.error);
  if (!r.value) throw FieldError(std::string(key), missing(key));
  return *r.value;
}

template <typename T>
std::optional<T> optionalOrThrow(const FieldRead<T>& r, std::string_view key) {
  if (!r.ok()) throw FieldError(std::string(key), r.error);
  return r.value;
}

// Lenient: an out-of-range figure is still refused; anything else unreadable is the fallback.
template <typename T>
T lenient(const FieldRead<T>& r, std::string_view key, const T& fallback) {
  // Only out-of-range throws here. An unreadable, absent or null value quietly becomes the
  // fallback.
  if (r.problem == FieldProblem::OutOfRange) throw FieldError(std::string(key), r.error);
  return r.ok() ? r.value.value_or(fallback) : fallback;
}

}  // namespace

const json* fieldOf(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  // A null member counts the same as an absent one, so every reader treats {"x": null} like {}.
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

json memberOrNull(const json& obj, std::string_view key) {
  const json* v = fieldOf(obj, key);
  return v ? *v : json(nullptr);
}

FieldRead<std::string> readText(const json& obj, std::string_view key) {
  const json* v = fieldOf(obj, key);
  if (!v) return {};
  if (v->is_string()) return found(v->get<std::string>());
  if (v->is_number_integer()) {
    // Unsigned integers are read as uint64, so ids above INT64_MAX keep their exact decimal text.
    return found(v->is_number_unsigned() ? std::to_string(v->get<uint64_t>())
                                         : std::to_string(v->get<int64_t>()));
  }
  return unreadableRead<std::string>(key, "teks");
}

FieldRead<int64_t> readMoney(const json& obj, std::string_view key) {
  const json* v = fieldOf(obj, key);
  if (!v) return {};
  if (v->is_number_integer()) {
    std::optional<int64_t> n = integerOf(*v);
    if (!n || !within(*n, MONEY_FIELD_LIMIT)) return outOfRangeRead<int64_t>(key);
    return found(*n);
  }
  if (v->is_number_float()) {
    // NaN and infinities count as out of range, not unreadable. In range, a value rounds half up,
    // so 5000.5 becomes 5001.
    double d = v->get<double>();
    if (!std::isfinite(d) || std::fabs(d) >= static_cast<double>(MONEY_FIELD_LIMIT)) {
      return outOfRangeRead<int64_t>(key);
    }
    return found(roundHalfUp(d));
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    int64_t n = 0;
    // from_chars must consume the whole text: "5000" passes, while "5000abc" and "50.5" fall
    // through to unreadable. from_chars takes no leading '+', so "+5" is unreadable. Digits too
    // long for int64 report result_out_of_range.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc() && end == s.data() + s.size() && !within(n, MONEY_FIELD_LIMIT))) {
      return outOfRangeRead<int64_t>(key);
    }
    if (ec == std::errc() && end == s.data() + s.size()) return found(n);
  }
  return unreadableRead<int64_t>(key, "angka rupiah bulat");
}

FieldRead<Qty> readQty(const json& obj, std::string_view key) {
  const json* v = fieldOf(obj, key);
  if (!v) return {};
  // The limit in thousandths, 9e15, still fits in int64, so it can be compared against Qty::milli
  // directly.
  constexpr int64_t MILLI_LIMIT = QTY_FIELD_LIMIT * QTY_SCALE;
  if (v->is_number_integer()) {
    std::optional<int64_t> n = integerOf(*v);
    if (!n || !within(*n, QTY_FIELD_LIMIT)) return outOfRangeRead<Qty>(key);
    return found(Qty::units(*n));
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (!std::isfinite(d) || std::fabs(d) >= static_cast<double>(QTY_FIELD_LIMIT)) {
      return outOfRangeRead<Qty>(key);
    }
    return found(Qty::fromDouble(d));
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    std::optional<Qty> q = Qty::parse(s);
    // Parsed text is range-checked in thousandths, because the text may carry a fraction.
    if (q && !within(q->milli, MILLI_LIMIT)) return outOfRangeRead<Qty>(key);
    if (q) return found(*q);
    // Digits that only failed for their size are out of range, not unreadable.
    bool digits = !s.empty() && s.find_first_not_of("+-0123456789.,") == std::string::npos &&
                  s.find_first_of("0123456789") != std::string::npos;
    size_t sep = s.find_first_of(".,");
    if (digits && (sep == std::string::npos ? s.size() : sep) > 16) {
      return outOfRangeRead<Qty>(key);
    }
  }
  return unreadableRead<Qty>(key, "jumlah (paling banyak tiga angka desimal)");
}

FieldRead<bool> readFlag(const json& obj, std::string_view key) {
  const json* v = fieldOf(obj, key);
  if (!v) return {};
  if (v->is_boolean()) return found(v->get<bool>());
  // Any JSON number counts as a flag and is compared as a double, so 0.0 is no and 0.5 is yes.
  if (v->is_number()) return found(v->get<double>() != 0);
  return unreadableRead<bool>(key, "ya atau tidak (true/false)");
}

std::optional<std::string> optionalText(const json& obj, std::string_view key) {
  return optionalOrThrow(readText(obj, key), key);
}
std::optional<int64_t> optionalMoney(const json& obj, std::string_view key) {
  return optionalOrThrow(readMoney(obj, key), key);
}
std::optional<Qty> optionalQty(const json& obj, std::string_view key) {
  return optionalOrThrow(readQty(obj, key), key);
}
std::optional<bool> optionalFlag(const json& obj, std::string_view key) {
  return optionalOrThrow(readFlag(obj, key), key);
}

std::string requiredText(const json& obj, std::string_view key) {
  std::string v = orThrow(readText(obj, key), key);
  // An empty string is treated as missing, the same as an absent field.
  if (v.empty()) throw FieldError(std::string(key), missing(key));
  return v;
}
int64_t requiredMoney(const json& obj, std::string_view key) {
  return orThrow(readMoney(obj, key), key);
}
Qty requiredQty(const json& obj, std::string_view key) { return orThrow(readQty(obj, key), key); }

std::string textOr(const json& obj, std::string_view key, const std::string& fallback) {
  std::string v = lenient(readText(obj, key), key, fallback);
  // An empty stored text also takes the fallback, so a blank field never hides a default.
  return v.empty() ? fallback : v;
}
int64_t moneyOr(const json& obj, std::string_view key, int64_t fallback) {
  return lenient(readMoney(obj, key), key, fallback);
}
std::optional<int64_t> moneyOrNone(const json& obj, std::string_view key) {
  // Unlike moneyOr, an unreadable or absent value yields nothing rather than a fallback. An
  // out-of-range value still throws.
  FieldRead<int64_t> r = readMoney(obj, key);
  if (r.problem == FieldProblem::OutOfRange) throw FieldError(std::string(key), r.error);
  return r.value;
}
Qty qtyOr(const json& obj, std::string_view key, Qty fallback) {
  return lenient(readQty(obj, key), key, fallback);
}
bool flagOr(const json& obj, std::string_view key, bool fallback) {
  return lenient(readFlag(obj, key), key, fallback);
}

}  // namespace dravona
