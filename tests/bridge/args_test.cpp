// The argument readers every command file uses: what a missing, null, blank or mistyped
// argument gives, and the sentence the user sees.
#include "core/bridge/args.h"

#include <gtest/gtest.h>

#include "core/domain/errors.h"
#include "core/domain/format.h"

using namespace dravona;
using json = nlohmann::json;

namespace {

// The value, or "!" + the UserError's sentence.
template <typename F>
std::string outcome(F read) {
  // Turns a refusal into "!" plus its sentence, so a single string comparison covers both a value
  // and a UserError; any other exception escapes and fails the test.
  try {
    return read();
  } catch (const UserError& e) {
    return std::string("!") + e.what();
  }
}

}  // namespace

// Runs each argument name through the three text readers, which differ only in what they give for
// empty, blank, null and absent values.
TEST(CommandArgs, TextArgumentsAbsentNullBlankOrMistyped) {
  const json args = {{"nama", "Sari"}, {"kosong", ""}, {"spasi", "  "},
                     {"nol", nullptr}, {"angka", 5},   {"objek", {{"a", 1}}}};
  struct Case {
    const char* name;
    std::string text, optional, required;
  };
  // textArg gives "" for null or absent and keeps spaces as they are, optionalTextArg gives
  // nothing for null or absent, and requiredTextArg refuses null, absent, "" and spaces-only with
  // the caller's sentence.
  const Case cases[] = {
      {"nama", "Sari", "Sari", "Sari"},
      {"kosong", "", "", "!Isi dulu."},
      {"spasi", "  ", "  ", "!Isi dulu."},
      {"nol", "", "(none)", "!Isi dulu."},
      {"tidak-ada", "", "(none)", "!Isi dulu."},
      // A whole number counts as its text (ids sent as numbers), as in the records.
      {"angka", "5", "5", "5"},
      {"objek", "!Nilai 'objek' harus berupa teks.", "!Nilai 'objek' harus berupa teks.",
       "!Nilai 'objek' harus berupa teks."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { return textArg(args, c.name); }), c.text) << c.name;
    EXPECT_EQ(outcome([&] { return optionalTextArg(args, c.name).value_or("(none)"); }), c.optional)
        << c.name;
    EXPECT_EQ(outcome([&] { return requiredTextArg(args, c.name, "Isi dulu."); }), c.required)
        << c.name;
  }
  // objectArg returns the object itself and refuses text, null and absent values with its own
  // sentence, not the caller's.
  EXPECT_EQ(objectArg(args, "objek"), json({{"a", 1}}));
  for (const char* name : {"nama", "nol", "tidak-ada"}) {
    EXPECT_EQ(outcome([&] { return objectArg(args, name).dump(); }),
              std::string("!Nilai '") + name + "' harus berupa objek.");
  }
}

// Figures at the bridge edge follow the records' rule: "5000" is 5000, a fraction of a rupiah
// rounds half up, negatives stay negative, and what cannot be counted is refused with the
// user's sentence, never wrapped, clipped or answered as an internal error.
TEST(CommandArgs, FiguresReadAsTheRecordsReadThem) {
  // One value of each kind that a figure can arrive as: integer, text, fraction, comma or dot
  // decimal text, out of range, word, list, boolean, null, and a whole double.
  const json args = json::parse(R"({
    "int": 5000, "text": "5000", "negText": "-250", "frac": 1.5, "negFrac": -2.5,
    "qtyText": "1,5", "qtyDot": "2.25", "huge": 1e30,
    "hugeText": "99999999999999999999", "word": "lima", "list": [1], "flag": true,
    "nil": null, "whole": 3.0
  })");
  struct Case {
    const char* name;
    std::string money, qty, whole;
  };
  const std::string outOfRange = "di luar batas yang dapat dihitung.";
  // Money rounds half up, so 1.5 gives 2 and -2.5 gives -2. formatQty puts dots between thousands
  // and a comma before decimals, so 5000 becomes "5.000". intArg refuses 1.5 but accepts 3.0.
  const Case cases[] = {
      {"int", "5000", "5.000", "5000"},
      {"text", "5000", "5.000", "5000"},
      {"negText", "-250", "-250", "-250"},
      {"frac", "2", "1,5", "!Nilai 'frac' harus bilangan bulat."},
      {"negFrac", "-2", "-2,5", "!Nilai 'negFrac' harus bilangan bulat."},
      {"qtyText", "!Nilai 'qtyText' harus berupa angka rupiah bulat.", "1,5",
       "!Nilai 'qtyText' harus berupa angka rupiah bulat."},
      {"qtyDot", "!Nilai 'qtyDot' harus berupa angka rupiah bulat.", "2,25",
       "!Nilai 'qtyDot' harus berupa angka rupiah bulat."},
      {"whole", "3", "3", "3"},
      {"huge", "!Nilai 'huge' " + outOfRange, "!Nilai 'huge' " + outOfRange,
       "!Nilai 'huge' " + outOfRange},
      {"hugeText", "!Nilai 'hugeText' " + outOfRange, "!Nilai 'hugeText' " + outOfRange,
       "!Nilai 'hugeText' " + outOfRange},
      {"word", "!Nilai 'word' harus berupa angka rupiah bulat.",
       "!Nilai 'word' harus berupa jumlah (paling banyak tiga angka desimal).",
       "!Nilai 'word' harus berupa angka rupiah bulat."},
      {"list", "!Nilai 'list' harus berupa angka rupiah bulat.",
       "!Nilai 'list' harus berupa jumlah (paling banyak tiga angka desimal).",
       "!Nilai 'list' harus berupa angka rupiah bulat."},
      {"nil", "!Nilai 'nil' wajib diisi.", "!Nilai 'nil' wajib diisi.",
       "!Nilai 'nil' wajib diisi."},
      {"absent", "!Nilai 'absent' wajib diisi.", "!Nilai 'absent' wajib diisi.",
       "!Nilai 'absent' wajib diisi."},
  };
  for (const Case& c : cases) {
    // moneyArg and intArg return numbers, so to_string turns them into text to compare with the
    // table.
    EXPECT_EQ(outcome([&] { return std::to_string(moneyArg(args, c.name)); }), c.money) << c.name;
    EXPECT_EQ(outcome([&] { return formatQty(qtyArg(args, c.name)); }), c.qty) << c.name;
    EXPECT_EQ(outcome([&] { return std::to_string(intArg(args, c.name)); }), c.whole) << c.name;
  }
  // The optional readers give nothing for absent and null, and refuse the same way otherwise.
  for (const char* name : {"nil", "absent"}) {
    // Absent and null both give an empty optional rather than a refusal.
    EXPECT_FALSE(optionalMoneyArg(args, name)) << name;
    EXPECT_FALSE(optionalQtyArg(args, name)) << name;
    EXPECT_FALSE(optionalIntArg(args, name)) << name;
  }
  // A present value that cannot be read is still refused by the optional reader, not read as
  // empty.
  EXPECT_EQ(outcome([&] { return std::to_string(optionalMoneyArg(args, "word").value()); }),
            "!Nilai 'word' harus berupa angka rupiah bulat.");
  EXPECT_EQ(outcome([&] { return std::to_string(*optionalIntArg(args, "frac")); }),
            "!Nilai 'frac' harus bilangan bulat.");
}

TEST(CommandArgs, FlagsListsAndRequiredValues) {
  const json args = json::parse(R"({"yes": true, "zero": 0, "word": "true", "list": [1, 2],
                                    "obj": {}, "nil": null})");
  // A JSON 0 reads as false even though the default is true, while null falls back to the default.
  EXPECT_TRUE(flagArg(args, "yes", false));
  EXPECT_FALSE(flagArg(args, "zero", true));
  EXPECT_TRUE(flagArg(args, "nil", true));
  // The text "true" is refused, not read as a flag.
  EXPECT_EQ(outcome([&] { return std::to_string(flagArg(args, "word", false)); }),
            "!Nilai 'word' harus berupa ya atau tidak (true/false).");
  EXPECT_EQ(listArg(args, "list").size(), 2u);
  // An absent list reads as empty, but an object under the name is refused.
  EXPECT_TRUE(listArg(args, "absent").empty());
  EXPECT_EQ(outcome([&] { return std::to_string(listArg(args, "obj").size()); }),
            "!Nilai 'obj' harus berupa daftar.");
  // requiredListArg answers absent, null and an object alike with the caller's sentence.
  EXPECT_EQ(requiredListArg(args, "list", "Daftar wajib diisi.").size(), 2u);
  for (const char* name : {"absent", "nil", "obj"}) {
    EXPECT_EQ(outcome([&] {
                return std::to_string(requiredListArg(args, name, "Daftar wajib diisi.").size());
              }),
              "!Daftar wajib diisi.")
        << name;
  }
  // valueArg accepts any present value, even an empty object, and refuses only null and absent
  // values.
  EXPECT_EQ(valueArg(args, "obj"), json::object());
  EXPECT_EQ(outcome([&] { return valueArg(args, "nil").dump(); }), "!Nilai 'nil' wajib diisi.");
}

// A live figure the user is still typing counts as empty until it is a number.
TEST(CommandArgs, TypedNumbersAreEmptyUntilReadable) {
  // "2,5" reads as 2.5 because the comma is the decimal mark; "12a" gives nothing rather than 12.
  const json args = json::parse(R"({"half": "2,5", "word": "12a", "n": 7.25})");
  EXPECT_EQ(typedNumberArg(args, "half"), 2.5);
  EXPECT_EQ(typedNumberArg(args, "n"), 7.25);
  EXPECT_FALSE(typedNumberArg(args, "word"));
  EXPECT_FALSE(typedNumberArg(args, "absent"));
}
