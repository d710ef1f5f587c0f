// The argument readers every command file uses: what a missing, null, blank or mistyped
// argument gives, and the sentence the user sees.
#include "core/bridge/args.h"

#include <gtest/gtest.h>

#include "core/domain/errors.h"

using namespace dravona;
using json = nlohmann::json;

namespace {

// The value, or "!" + the UserError's sentence.
template <typename F>
std::string outcome(F read) {
  try {
    return read();
  } catch (const UserError& e) {
    return std::string("!") + e.what();
  }
}

}  // namespace

TEST(CommandArgs, TextArgumentsAbsentNullBlankOrMistyped) {
  const json args = {{"nama", "Sari"}, {"kosong", ""}, {"spasi", "  "},
                     {"nol", nullptr}, {"angka", 5},   {"objek", {{"a", 1}}}};
  struct Case {
    const char* name;
    std::string text, optional, required;
  };
  const Case cases[] = {
      {"nama", "Sari", "Sari", "Sari"},
      {"kosong", "", "", "!Isi dulu."},
      {"spasi", "  ", "  ", "!Isi dulu."},
      {"nol", "", "(none)", "!Isi dulu."},
      {"tidak-ada", "", "(none)", "!Isi dulu."},
      {"angka", "!Nilai 'angka' harus berupa teks.", "!Nilai 'angka' harus berupa teks.",
       "!Nilai 'angka' harus berupa teks."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { return textArg(args, c.name); }), c.text) << c.name;
    EXPECT_EQ(outcome([&] { return optionalTextArg(args, c.name).value_or("(none)"); }), c.optional)
        << c.name;
    EXPECT_EQ(outcome([&] { return requiredTextArg(args, c.name, "Isi dulu."); }), c.required)
        << c.name;
  }
  EXPECT_EQ(objectArg(args, "objek"), json({{"a", 1}}));
  for (const char* name : {"nama", "nol", "tidak-ada"}) {
    EXPECT_EQ(outcome([&] { return objectArg(args, name).dump(); }),
              std::string("!Nilai '") + name + "' harus berupa objek.");
  }
}
