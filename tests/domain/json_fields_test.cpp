// The one reading of JSON fields: what a sent value means, and what is refused.
#include <gtest/gtest.h>

#include "core/domain/json_fields.h"

using namespace dravona;
using json = nlohmann::json;

namespace {

constexpr auto OK = FieldProblem::None;
constexpr auto BAD = FieldProblem::Unreadable;
constexpr auto RANGE = FieldProblem::OutOfRange;

struct MoneyCase {
  const char* sent;  // the field's JSON text; "" = absent
  FieldProblem problem;
  std::optional<int64_t> value;
};

json objectWith(const char* sent) {
  return std::string(sent).empty() ? json::object()
                                   : json::parse(std::string(R"({"amount":)") + sent + "}");
}

TEST(JsonFields, MoneyTable) {
  const MoneyCase cases[] = {
      {"", OK, std::nullopt},
      {"null", OK, std::nullopt},
      {"5000", OK, 5000},
      {"\"5000\"", OK, 5000},  // text numbers read as the number
      {"\"-250\"", OK, -250},
      {"-10000", OK, -10000},  // negatives are read; the caller checks the sign
      {"5000.0", OK, 5000},
      {"5000.5", OK, 5001},  // a fraction rounds half up
      {"-2.5", OK, -2},
      {"0.49", OK, 0},
      {"8999999999999999", OK, 8999999999999999},
      {"9000000000000000", RANGE, std::nullopt},
      {"-9000000000000000", RANGE, std::nullopt},
      {"4611686018427387904", RANGE, std::nullopt},   // 2^62
      {"18446744073709551615", RANGE, std::nullopt},  // would wrap to -1 as int64
      {"1e300", RANGE, std::nullopt},
      {"\"99999999999999999999\"", RANGE, std::nullopt},
      {"\"9000000000000000\"", RANGE, std::nullopt},
      {"\"5000.5\"", BAD, std::nullopt},  // text carries whole rupiah only
      {"\"5.000\"", BAD, std::nullopt},
      {"\" 5000\"", BAD, std::nullopt},
      {"\"\"", BAD, std::nullopt},
      {"\"abc\"", BAD, std::nullopt},
      {"true", BAD, std::nullopt},
      {"[5000]", BAD, std::nullopt},
      {"{}", BAD, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    FieldRead<int64_t> r = readMoney(objectWith(c.sent), "amount");
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.error.empty(), c.problem == OK);
    if (!r.ok()) {
      EXPECT_NE(r.error.find("'amount'"), std::string::npos) << r.error;
    }
  }
}

struct QtyCase {
  const char* sent;
  FieldProblem problem;
  std::optional<int64_t> milli;
};

TEST(JsonFields, QuantityTable) {
  const QtyCase cases[] = {
      {"", OK, std::nullopt},
      {"null", OK, std::nullopt},
      {"2", OK, 2000},
      {"1.5", OK, 1500},
      {"0.30000000000000004", OK, 300},  // 0.1 + 0.2 as a peer sends it
      {"0.0005", OK, 1},                 // rounded to thousandths
      {"-2.5", OK, -2500},
      {"\"1,5\"", OK, 1500},
      {"\"1.5\"", OK, 1500},
      {"\"-0.125\"", OK, -125},
      {"\"1,2345\"", BAD, std::nullopt},  // text keeps three decimals at most
      {"\"1,5 kg\"", BAD, std::nullopt},
      {"\"\"", BAD, std::nullopt},
      {"false", BAD, std::nullopt},
      {"8999999999999", OK, 8999999999999000},
      {"9000000000000", RANGE, std::nullopt},
      {"1e300", RANGE, std::nullopt},
      {"18446744073709551615", RANGE, std::nullopt},
      {"\"9000000000000\"", RANGE, std::nullopt},
      {"\"99999999999999999999,5\"", RANGE, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    FieldRead<Qty> r = readQty(objectWith(c.sent), "amount");
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_EQ(r.value ? std::optional<int64_t>(r.value->milli) : std::nullopt, c.milli);
  }
}

struct TextCase {
  const char* sent;
  FieldProblem problem;
  std::optional<std::string> value;
};

TEST(JsonFields, TextAndFlagTable) {
  const TextCase texts[] = {
      {"", OK, std::nullopt},     {"null", OK, std::nullopt},
      {"\"SR-1\"", OK, "SR-1"},   {"\"\"", OK, ""},
      {"42", OK, "42"},  // an id sent as a number
      {"1.5", BAD, std::nullopt}, {"true", BAD, std::nullopt},
      {"{}", BAD, std::nullopt},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.sent);
    FieldRead<std::string> r = readText(objectWith(c.sent), "amount");
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_EQ(r.value, c.value);
  }
  struct FlagCase {
    const char* sent;
    FieldProblem problem;
    std::optional<bool> value;
  };
  const FlagCase flags[] = {
      {"", OK, std::nullopt},
      {"true", OK, true},
      {"false", OK, false},
      {"1", OK, true},
      {"0", OK, false},
      {"\"true\"", BAD, std::nullopt},
      {"\"1\"", BAD, std::nullopt},
      {"[]", BAD, std::nullopt},
  };
  for (const auto& c : flags) {
    SCOPED_TRACE(c.sent);
    FieldRead<bool> r = readFlag(objectWith(c.sent), "amount");
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(JsonFields, StrictLenientAndRequiredVariants) {
  const json row = {{"price", "abc"}, {"big", 1e300}, {"id", ""}, {"note", nullptr}};
  // Strict: an unreadable or out-of-range value is refused with the field's name.
  try {
    optionalMoney(row, "price");
    ADD_FAILURE() << "not refused";
  } catch (const FieldError& e) {
    EXPECT_EQ(e.field(), "price");
    EXPECT_STREQ(e.what(), "Nilai 'price' harus berupa angka rupiah bulat.");
  }
  EXPECT_EQ(optionalMoney(row, "absent"), std::nullopt);
  // Required: absent, null and (for text) empty are refused as well.
  try {
    requiredText(row, "note");
    ADD_FAILURE() << "not refused";
  } catch (const FieldError& e) {
    EXPECT_STREQ(e.what(), "Nilai 'note' wajib diisi.");
  }
  EXPECT_THROW(requiredText(row, "id"), FieldError);
  EXPECT_THROW(requiredMoney(row, "absent"), FieldError);
  EXPECT_THROW(requiredQty(row, "big"), FieldError);
  // Lenient (stored rows): unreadable takes the fallback, out of range is still refused.
  EXPECT_EQ(moneyOr(row, "price", 7), 7);
  EXPECT_EQ(moneyOrNone(row, "price"), std::nullopt);
  EXPECT_THROW(moneyOr(row, "big"), FieldError);
  EXPECT_THROW(qtyOr(row, "big"), FieldError);
  EXPECT_EQ(textOr(row, "id", "fallback"), "fallback");
  EXPECT_EQ(textOr(row, "note"), "");
  // A value that is not an object has no fields.
  EXPECT_EQ(readMoney(json::array({1}), "0").value, std::nullopt);
  EXPECT_EQ(fieldOf(json("x"), "a"), nullptr);
  EXPECT_EQ(memberOrNull(json{{"a", 1}}, "a"), json(1));
  EXPECT_TRUE(memberOrNull(json{{"a", 1}}, "b").is_null());
}

}  // namespace
