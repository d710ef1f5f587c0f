#include <gtest/gtest.h>

#include "core/domain/text.h"

using namespace dravona;

TEST(Text, TrimsEveryKindOfBlankAtBothEndsOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\f\v", ""},
      {"  Beras \n", "Beras"},
      {"\tKopi  Susu\r\n", "Kopi  Susu"},  // inner blanks stay
      {"\xC2\xA0x", "\xC2\xA0x"},          // a no-break space is text, not a blank
  };
  for (const auto& c : cases) EXPECT_EQ(trimBlanks(c.in), c.out) << '"' << c.in << '"';
}

TEST(Text, CountsCharactersNotBytes) {
  EXPECT_EQ(charCount(""), 0u);
  EXPECT_EQ(charCount("Kopi"), 4u);
  EXPECT_EQ(charCount("Kopi \xC3\x91"), 6u);             // Ñ is two bytes
  EXPECT_EQ(charCount("\xEA\xA6\xA7\xEA\xA6\xB8"), 2u);  // two Javanese letters, three bytes each
}

TEST(Text, LowersAsciiOnly) {
  EXPECT_EQ(lowerAscii("QRIS-01 Kopi"), "qris-01 kopi");
  EXPECT_EQ(lowerAscii("\xC3\x91"), "\xC3\x91");  // bytes past ASCII kept
}
