// Character conversion and fixed-column layout.
#include <gtest/gtest.h>

#include "core/printing/text_layout.h"

using namespace dravona;
using Lines = std::vector<std::string>;

TEST(AsciiOf, ConvertsByCodePoint) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\u2014b", "a-b"},     // em dash
      {"\u2013\u2212", "--"},  // en dash, minus sign
      {"\u201cya\u201d \u2018x\u2019", "\"ya\" 'x'"},
      {"2 \u00d7 3", "2 x 3"},
      {"caf\u00e9 \u00e8 \u00e1 \u00f3 \u00fa \u00ed", "cafe e a o u i"},
      {"ni\u00f1o", "ni?o"},  // a letter outside the table
      {"\U0001F600!", "?!"},  // outside the basic plane: one "?"
      {"a\u2026", "a..."},
      {"\u00b7\u2022\u00a0", ".* "},
      {"tab\there\nx", "tab?here?x"},
      {"\xff\xc3(",
       "?"
       "?("},  // malformed UTF-8: one "?" per bad byte
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(asciiOf(c.in), c.out) << c.in;
}

TEST(WrapText, Words) {
  struct Case {
    const char* text;
    int width;
    const char* indent;
    Lines want;
  } cases[] = {
      {"", 32, "", {""}},
      {"", 32, "  ", {"  "}},
      {"kopi  susu   gula", 32, "", {"kopi susu gula"}},
      {"  kopi susu  ", 32, "", {"kopi susu"}},
      {"Kopi susu gula aren", 10, "", {"Kopi susu", "gula aren"}},
      {"satu\n\ndua", 32, "", {"satu", "", "dua"}},
      {"abcdefgh ij", 4, "", {"abcd", "efgh", "ij"}},
      {"ab cdefghij", 6, "  ", {"  ab", "  cdef", "  ghij"}},
      {"x", 0, "", {"x"}},  // width below one still takes a character per line
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapText(c.text, c.width, c.indent), c.want) << c.text << " @" << c.width;
  }
  const Lines long70 = wrapText(std::string(70, 'w'), 32);
  ASSERT_EQ(long70.size(), 3u);
  EXPECT_EQ(long70[0].size(), 32u);
  EXPECT_EQ(long70[1].size(), 32u);
  EXPECT_EQ(long70[2].size(), 6u);
}

TEST(TwoColumns, RightTextPlacement) {
  EXPECT_EQ(twoColumns("  Diskon", "-Rp 500", 32),
            Lines{"  Diskon" + std::string(17, ' ') + "-Rp 500"});
  // A left text that fills the line sends the right text to its own right-aligned line.
  EXPECT_EQ(twoColumns(std::string(32, 'a'), "Rp 1", 32),
            (Lines{std::string(32, 'a'), std::string(28, ' ') + "Rp 1"}));
  // A right text as wide as the paper is cut to the width.
  EXPECT_EQ(twoColumns("", std::string(40, '9'), 32), (Lines{std::string(32, '9')}));
  // The indent of the left text carries to its wrapped lines.
  EXPECT_EQ(twoColumns("    2 x Rp 3.000 tambahan", "Rp 6.000", 22),
            (Lines{"    2 x Rp 3.000", "    tambahan  Rp 6.000"}));
}

// The paper width is measured on the text as printed: "…" prints as three characters.
TEST(Layout, MeasuresConvertedText) {
  const std::string ellipses = "Kopi\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026";  // 12 -> 28
  for (const auto& l : wrapText(ellipses + " susu", 30)) EXPECT_LE(l.size(), 30u) << l;
  for (const auto& l : twoColumns(ellipses, "Rp 12.000", 32)) EXPECT_LE(l.size(), 32u) << l;
  EXPECT_EQ(twoColumns("Teh\u2026", "Rp 5", 10), (Lines{"Teh...", "      Rp 5"}));
  EXPECT_EQ(centerText("\u2026", 9), "   ...");
}

TEST(CenterAndRule, Padding) {
  EXPECT_EQ(centerText("LUNAS", 32), std::string(13, ' ') + "LUNAS");
  EXPECT_EQ(centerText(std::string(40, 'x'), 32), std::string(40, 'x'));
  EXPECT_EQ(rule(4), "----");
  EXPECT_EQ(rule(3, true), "===");
  EXPECT_EQ(rule(0), "");
}

TEST(PairValuesAndBase64, Encodings) {
  EXPECT_EQ(pairValues("12345678"), (std::vector<int>{12, 34, 56, 78}));
  EXPECT_EQ(pairValues("0901"), (std::vector<int>{9, 1}));
  struct Case {
    std::vector<uint8_t> in;
    const char* out;
  } cases[] = {{{}, ""},
               {{'f'}, "Zg=="},
               {{'f', 'o'}, "Zm8="},
               {{'f', 'o', 'o'}, "Zm9v"},
               {{27, 64, 0, 255, 10}, "G0AA/wo="}};
  for (const auto& c : cases) EXPECT_EQ(bytesToBase64(c.in), c.out);
  // Across the slice boundary the text is one continuous encoding.
  std::vector<uint8_t> big(3 * 32768 + 2, 0xAB);
  const std::string b64 = bytesToBase64(big);
  EXPECT_EQ(b64.size(), 4 * ((big.size() + 2) / 3));
  EXPECT_EQ(b64.substr(b64.size() - 4), "q6s=");
  EXPECT_EQ(b64.find('='), b64.size() - 1);
}
