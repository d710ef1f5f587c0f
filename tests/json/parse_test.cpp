/*
 * Checks readJson, which refuses text over a byte limit, nested deeper than a depth limit or not
 * valid JSON, reports which through JsonReadError and leaves the value null; otherwise it returns
 * the parsed document.
 */
#include "core/json/parse.h"

#include <gtest/gtest.h>

using namespace dravona;

namespace {

// Builds depth nested containers, alternating array and object, so depth 3 gives [{"k":[1]}].
std::string nested(size_t depth, const std::string& inner = "1") {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += (i % 2 ? "{\"k\":" : "[");
  s += inner;
  for (size_t i = depth; i-- > 0;) s += (i % 2 ? "}" : "]");
  return s;
}

// A hundred thousand unclosed brackets report TooDeep rather than Syntax; brackets inside strings,
// even after an escaped quote, add no depth; and [1234567] is exactly 9 bytes.
TEST(ReadJson, RefusesTooDeepTooLargeAndBrokenTextBeforeUsingIt) {
  struct Case {
    const char* name;
    std::string text;
    JsonLimits limits;
    JsonReadError error;
  } cases[] = {
      {"plain object", R"({"a":[1,{"b":"c"}]})", {}, JsonReadError::None},
      {"exactly the depth limit", nested(JSON_DEPTH_MAX), {}, JsonReadError::None},
      {"one level deeper", nested(JSON_DEPTH_MAX + 1), {}, JsonReadError::TooDeep},
      {"a hundred thousand levels", std::string(100'000, '['), {}, JsonReadError::TooDeep},
      {"brackets inside strings do not count",
       R"(["[[[[[[", "\"{{{{{{"])",
       {.maxDepth = 1},
       JsonReadError::None},
      {"an escaped quote does not end the string",
       R"(["\"[[[", 1])",
       {.maxDepth = 1},
       JsonReadError::None},
      {"over the byte limit", R"({"a":"0123456789"})", {.maxBytes = 10}, JsonReadError::TooLarge},
      {"at the byte limit", "[1234567]", {.maxBytes = 9}, JsonReadError::None},
      {"not JSON", "{\"a\":", {}, JsonReadError::Syntax},
      {"empty", "", {}, JsonReadError::Syntax},
  };
  for (const auto& c : cases) {
    JsonRead r = readJson(c.text, c.limits);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.ok(), c.error == JsonReadError::None) << c.name;
    if (!r.ok()) {
      EXPECT_TRUE(r.value.is_null()) << c.name;
    }
  }
}

TEST(ReadJson, AcceptedValuesAreTheParsedDocument) {
  JsonRead r = readJson(R"({"cmd":"echo","args":{"a":[1,2]}})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value["args"]["a"][1], 2);
  // The dump lists keys in sorted order, not in input order.
  EXPECT_EQ(r.value.dump(), R"({"args":{"a":[1,2]},"cmd":"echo"})");
}

}  // namespace
