// ESC/POS command bytes.
#include <gtest/gtest.h>

#include <functional>

#include "core/printing/escpos.h"

using namespace dravona;
using Bytes = std::vector<uint8_t>;

// Each case builds on a fresh EscPos and compares all bytes. Size is GS ! with ((w−1)<<4)|(h−1):
// 2×2 gives 17 and 1×2 gives 1, and 0,9 is clamped to 1,8, giving 7. An unknown alignment name
// gives 0.
TEST(EscPos, CommandBytes) {
  struct Case {
    const char* what;
    std::function<void(EscPos&)> build;
    Bytes want;
  } cases[] = {
      {"init", [](EscPos& p) { p.init(); }, {27, 64}},
      {"raw masks",
       [](EscPos& p) {
         // Only the low 8 bits are kept: 263 becomes 7 and −1 becomes 255.
         p.raw({256 + 7, -1});
       },
       {7, 255}},
      {"align center", [](EscPos& p) { p.align(alignOf("center")); }, {27, 97, 1}},
      {"align right", [](EscPos& p) { p.align(alignOf("right")); }, {27, 97, 2}},
      {"align unknown", [](EscPos& p) { p.align(alignOf("tengah")); }, {27, 97, 0}},
      {"bold", [](EscPos& p) { p.bold(true).bold(false); }, {27, 69, 1, 27, 69, 0}},
      {"size 1x2", [](EscPos& p) { p.size(1, 2); }, {29, 33, 1}},
      {"size 2x2", [](EscPos& p) { p.size(2, 2); }, {29, 33, 17}},
      {"size clamped", [](EscPos& p) { p.size(0, 9); }, {29, 33, 7}},
      {"line", [](EscPos& p) { p.line("a\u2014b"); }, {'a', '-', 'b', 10}},
      {"blank line", [](EscPos& p) { p.line(); }, {10}},
      {"lines",
       [](EscPos& p) {
         // Each text line ends with LF (10), and the em dash in line() is expected to come out as
         // '-'.
         p.lines({"x", "y"});
       },
       {'x', 10, 'y', 10}},
      {"feed 3", [](EscPos& p) { p.feed(3); }, {27, 100, 3}},
      {"feed clamped", [](EscPos& p) { p.feed(300).feed(-2); }, {27, 100, 255, 27, 100, 0}},
      {"drawer defaults", [](EscPos& p) { p.drawerKick(); }, {27, 112, 0, 25, 125}},
      {"drawer pin 5", [](EscPos& p) { p.drawerKick(1, 1, 999); }, {27, 112, 1, 1, 255}},
      {"drawer rounds", [](EscPos& p) { p.drawerKick(0, 51, 0); }, {27, 112, 0, 26, 1}},
      {"cut", [](EscPos& p) { p.cut(); }, {29, 86, 66, 0}},
  };
  // Feed is clamped to 0..255. Drawer times fit halving, rounding, then clamping to 1..255: 51→26,
  // 0→1, 999→255, with defaults 25 and 125. Cut is GS V 66 0.
  for (const auto& c : cases) {
    EscPos p;
    c.build(p);
    EXPECT_EQ(p.bytes(), c.want) << c.what;
  }
}

TEST(EscPos, Barcodes) {
  // GS h 60 sets the height, GS w 2 the module width, GS H 2 the text below, and GS f 0 the font.
  const Bytes head = {29, 104, 60, 29, 119, 2, 29, 72, 2, 29, 102, 0};
  auto with = [&](Bytes tail) {
    Bytes b = head;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // Code 128 is sent as GS k 73 with a length byte, then {C with digit pairs (even digit count) or
  // {B with raw text. "12345678" is 2+4=6 bytes and "1234567" is 2+7=9. EAN-13 uses GS k 67 with
  // the 13 digits.
  struct Case {
    const char* data;
    const char* type;
    Bytes want;
  } cases[] = {
      {"12345678", "CODE128", with({29, 107, 73, 6, 123, 67, 12, 34, 56, 78})},
      {"1234567", "CODE128", with({29, 107, 73, 9, 123, 66, '1', '2', '3', '4', '5', '6', '7'})},
      {"A-1", "", with({29, 107, 73, 5, 123, 66, 'A', '-', '1'})},
      {"8991002123458", "EAN13",
       with({29, 107, 67, 13, '8', '9', '9', '1', '0', '0', '2', '1', '2', '3', '4', '5', '8'})},
      {"123", "EAN13", {}},          // not 13 digits
      {"", "CODE128", {}},           // empty
      {"caf\u00e9", "CODE128", {}},  // outside 32..126
  };
  for (const auto& c : cases) {
    EscPos p;
    p.barcode(c.data, c.type);
    EXPECT_EQ(p.bytes(), c.want) << c.data;
  }
  EscPos tooLong;
  // 254 characters plus the two-byte {B prefix is 256, which does not fit in the length byte, so
  // nothing is emitted.
  tooLong.barcode(std::string(254, 'x'), "CODE128");  // 256-byte payload
  EXPECT_TRUE(tooLong.bytes().empty());

  EscPos opts;
  // A height of 400 is clamped to 255, a module of 2.5 becomes 3, and readable=false makes GS H 0.
  opts.barcode("12", "CODE128", {.height = 400, .module = 2.5, .readable = false});
  EXPECT_EQ(Bytes(opts.bytes().begin(), opts.bytes().begin() + 9),
            (Bytes{29, 104, 255, 29, 119, 3, 29, 72, 0}));
}
