// Barcode check digits, symbol values and modules, internal codes, and (where the Debian
// zbar-tools are installed) a decode round trip of the drawn modules.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "core/printing/barcode.h"

using namespace dravona;

// Digits are weighted 1,3,1,3… from the left, and the check digit is (10 − sum mod 10) mod 10. For
// 590123412345: 5+0+2+4+2+4=17, plus 3×(9+1+3+1+3+5)=66, gives 83, so the check is 7. For
// 200000000001: 2 + 3×1 = 5.
TEST(Ean13, CheckDigitAndValidity) {
  struct Case {
    const char* twelve;
    int check;
  } cases[] = {{"899100212345", 8},
               {"590123412345", 7},
               {"400638133393", 1},
               {"000000000000", 0},
               {"200000000001", 5}};
  for (const auto& c : cases) EXPECT_EQ(ean13CheckDigit(c.twelve), c.check) << c.twelve;
  // Only exactly 13 digits with a matching last digit count as EAN-13.
  EXPECT_TRUE(isEan13("8991002123458"));
  EXPECT_FALSE(isEan13("8991002123457"));
  EXPECT_FALSE(isEan13("899100212345"));
  EXPECT_FALSE(isEan13("899100212345a"));
}

TEST(Ean13, Modules) {
  // 5901234123457: first digit 5 selects parity LGGLLG.
  const std::string m = encodeEan13("5901234123457");
  ASSERT_EQ(m.size(), 95u);
  // Layout: start guard 101 (3), six left digits of 7 modules (42), centre 01010 at 45, six right
  // digits from 50 (42), end guard 101 at 92, for 95 in total.
  EXPECT_EQ(m.substr(0, 3), "101");
  EXPECT_EQ(m.substr(3, 7), EAN_L[9]);
  EXPECT_EQ(m.substr(10, 7), EAN_G[0]);
  EXPECT_EQ(m.substr(17, 7), EAN_G[1]);
  EXPECT_EQ(m.substr(24, 7), EAN_L[2]);
  EXPECT_EQ(m.substr(45, 5), "01010");
  EXPECT_EQ(m.substr(50, 7), "1100110");  // right-hand 1
  EXPECT_EQ(m.substr(92), "101");
  // Each right-hand pattern is the bitwise inverse of the left-hand L pattern.
  for (int d = 0; d < 10; ++d) {
    std::string inverted = EAN_L[d];
    for (char& c : inverted) c = c == '1' ? '0' : '1';
    EXPECT_EQ(inverted, EAN_R[d]);
  }
}

// 105 is Start C, 104 is Start B and 99 is Code C; a set B value is the ASCII code minus 32. The
// checksum is start + Σ position×value, mod 103. For "1234": 105+12+68=185, and 185 mod 103 = 82.
// For "12345" (odd length, so one digit goes in B): 104+17+198+69+180=568, giving 53.
TEST(Code128, Values) {
  using V = std::vector<int>;
  struct Case {
    const char* text;
    std::optional<V> want;
  } cases[] = {
      {"1234", V{105, 12, 34, 82}},
      {"12345", V{104, 17, 99, 23, 45, 53}},  // one digit in set B, then code C
      {"Rp 5.000", V{104, 50, 80, 0, 21, 14, 16, 16, 16, 83}},
      {"7", V{104, 23, 24}},  // a single digit stays in set B
      {"", std::nullopt},
      {"caf\u00e9", std::nullopt},
      {"tab\t", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(code128Values(c.text), c.want) << c.text;
}

TEST(Code128, PatternTableAndModules) {
  // Each symbol is six bar/space widths totalling 11 modules; the stop symbol has seven widths
  // totalling 13.
  for (size_t v = 0; v < C128.size(); ++v) {
    const std::string w = C128[v];
    const int sum =
        std::accumulate(w.begin(), w.end(), 0, [](int a, char c) { return a + c - '0'; });
    EXPECT_EQ(sum, v == C128_STOP ? 13 : 11) << v;
  }
  // Widths expand to alternating dark and light modules, starting dark. For example, Start C
  // 211232 becomes 11 0 1 00 111 00, which is 11010011100.
  const auto m = encodeCode128("1234");
  ASSERT_TRUE(m);
  // Start C (211232), 12 (112232), 34 (131123), checksum 82 (121241), stop (2331112).
  EXPECT_EQ(*m,
            "11010011100"
            "10110011100"
            "10001011000"
            "10010011110"
            "1100011101011");
  EXPECT_FALSE(encodeCode128(""));
}

TEST(EncodeBarcode, ChoosesSymbology) {
  // Surrounding spaces are trimmed. A valid EAN-13 stays EAN-13, while a wrong check digit falls
  // back to Code 128. With 13 digits, that means one digit in set B and then a Code C switch at
  // index 2.
  auto ean = encodeBarcode("  8991002123458 ");
  ASSERT_TRUE(ean);
  EXPECT_EQ(ean->symbology, "EAN13");
  EXPECT_EQ(ean->text, "8991002123458");
  EXPECT_EQ(ean->modules.size(), 95u);

  auto wrongCheck = encodeBarcode("8991002123457");
  ASSERT_TRUE(wrongCheck);
  EXPECT_EQ(wrongCheck->symbology, "CODE128");
  EXPECT_EQ(code128Values("8991002123457")->at(2), C128_CODE_C);

  auto price = encodeBarcode("Rp 5.000");
  ASSERT_TRUE(price);
  EXPECT_EQ(price->symbology, "CODE128");
  EXPECT_FALSE(encodeBarcode("   "));
  EXPECT_FALSE(encodeBarcode("caf\u00e9"));
}

TEST(RunsOf, DarkRuns) {
  // Each pair is (start index, length) of a run of '1's. For example, "0110111001" gives (1,2),
  // (4,3) and (9,1).
  EXPECT_EQ(runsOf("0110111001"), (std::vector<std::pair<int, int>>{{1, 2}, {4, 3}, {9, 1}}));
  EXPECT_TRUE(runsOf("000").empty());
}

TEST(InternalBarcode, MintsFreeInStoreCodes) {
  // Minted codes are 13 digits starting with '2', with a valid check digit.
  for (int i = 0; i < 50; ++i) {
    const std::string code = generateInternalBarcode({});
    EXPECT_EQ(code.size(), 13u);
    EXPECT_EQ(code[0], '2');
    EXPECT_TRUE(isEan13(code)) << code;
  }
  // A source that repeats a code already in use is asked again.
  int calls = 0;
  // The code is '2' followed by the source's digits and a check digit. Calls 1 and 2 return '1's,
  // which rebuild the taken code; call 3 returns '2's, so calls ends at 3.
  auto source = [&](size_t n) { return std::string(n, ++calls < 3 ? '1' : '2'); };
  const std::string taken = "211111111111" + std::to_string(ean13CheckDigit("211111111111"));
  const std::string code = generateInternalBarcode({taken}, source);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(code.substr(0, 12), "222222222222");

  // This source always repeats the taken code, so minting is expected to give up with this exact
  // runtime_error.
  auto stuck = [](size_t n) { return std::string(n, '1'); };
  EXPECT_THROW(
      {
        try {
          generateInternalBarcode({taken}, stuck);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "barcode: could not mint a free code");
          throw;
        }
      },
      std::runtime_error);
}

namespace {
// command -v exits with 0 only when zbarimg is on PATH.
bool haveZbar() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// Draws the modules as a plain PBM image: 10 light modules of quiet zone on each side,
// 3 pixels per module, 80 pixels high.
void writePbm(const std::filesystem::path& path, const std::string& modules) {
  // For EAN-13, the width is (10+95+10)×3 = 345 pixels.
  constexpr int SCALE = 3, QUIET = 10, HEIGHT = 80;
  const std::string row = std::string(QUIET, '0') + modules + std::string(QUIET, '0');
  std::ofstream out(path);
  out << "P1\n" << row.size() * SCALE << " " << HEIGHT << "\n";
  std::string line;
  // Each module first appends 2×SCALE spaces, then overwrites them with three pixel values each
  // followed by a space. In plain PBM, 1 is black.
  for (char m : row)
    line.append(SCALE * 2, ' ')
        .replace(line.size() - 2 * SCALE, 2 * SCALE, m == '1' ? "1 1 1 " : "0 0 0 ");
  for (int y = 0; y < HEIGHT; ++y) out << line << "\n";
}

std::string decode(const std::filesystem::path& image) {
  // The image path is single-quoted for the shell.
  const std::string cmd = "zbarimg --quiet '" + image.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 256> buf;
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // zbarimg prints SYMBOLOGY:data; only the trailing line breaks are stripped before comparing.
  return out;
}
}  // namespace

TEST(BarcodeDecode, ZbarReadsWhatWeDraw) {
  if (!haveZbar()) GTEST_SKIP() << "zbarimg not installed (apt-get install zbar-tools)";
  char tmpl[] = "/tmp/dravona-barcode-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  // "2000000000015" has a valid check digit (5, as traced above), so it reads as EAN-13.
  // "2000000000017" does not, so it is drawn as Code 128.
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"8991002123458", "EAN-13:8991002123458"},
      {"2000000000015", "EAN-13:2000000000015"},
      {"2000000000017", "CODE-128:2000000000017"},
      {"8991002123457", "CODE-128:8991002123457"},  // wrong check digit: Code 128
      {"12345", "CODE-128:12345"},
      {"1234", "CODE-128:1234"},
      {"Rp 5.000", "CODE-128:Rp 5.000"},
      {"KOPI-250g/{x}~", "CODE-128:KOPI-250g/{x}~"},
  };
  // mintedWant is kept as a named string because Case stores a const char* into its buffer.
  const std::string minted = generateInternalBarcode({});
  const std::string mintedWant = "EAN-13:" + minted;
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({minted, mintedWant.c_str()});
  int i = 0;
  for (const auto& c : all) {
    auto enc = encodeBarcode(c.text);
    ASSERT_TRUE(enc) << c.text;
    const auto path = dir / ("b" + std::to_string(i++) + ".pbm");
    writePbm(path, enc->modules);
    EXPECT_EQ(decode(path), c.want) << c.text;
  }
  std::filesystem::remove_all(dir);
}
