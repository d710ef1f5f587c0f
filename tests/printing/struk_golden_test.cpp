// Golden receipts: every case of tests/data/printing/struk_cases.json (a stored sale row, the
// names it refers to and the shop header; figures come from the sale arithmetic) printed on
// 58 mm and 80 mm paper must produce exactly the bytes in <case>_<paper>.hex and the lines in
// <case>_<paper>.txt. The .hex file breaks after each line feed so it reads line by line
// beside the .txt. After an intended change of layout, regenerate with
//   DRAVONA_UPDATE_GOLDEN=1 ./build/test_printing --gtest_filter='StrukGolden*'
// and review the diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/domain/records.h"
#include "core/printing/struk.h"

using namespace dravona;
using nlohmann::json;

namespace {

const std::string DATA = std::string(DRAVONA_TEST_DATA) + "/printing/";
const FakeClock JAKARTA(0, 7 * 60);

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  bool lineStart = true;
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    if (!lineStart) out += ' ';
    out += buf;
    lineStart = b == 10;
    if (lineStart) out += '\n';
  }
  if (!lineStart) out += '\n';
  return out;
}

std::vector<uint8_t> bytesOfHex(const std::string& hex) {
  std::vector<uint8_t> out;
  std::istringstream in(hex);
  std::string tok;
  while (in >> tok) out.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
  return out;
}

// The printed lines between "|" edges, with B (bold) and T (double height) flags in front.
std::string textOf(const std::string& title, const Struk& s) {
  std::string out = "# " + title + " - " + s.paper + ", " + std::to_string(s.columns) +
                    " kolom (B tebal, T tinggi ganda; | tepi kertas)\n";
  std::istringstream preview(previewText(s));
  std::string line;
  for (const PrintLine& l : s.lines) {
    std::getline(preview, line);
    if (static_cast<int>(line.size()) < s.columns) line.resize(static_cast<size_t>(s.columns), ' ');
    out += std::string(l.bold ? "B" : " ") + (l.tall ? "T" : " ") + " |" + line + "|\n";
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool updating() {
  const char* u = std::getenv("DRAVONA_UPDATE_GOLDEN");
  return u && *u && std::string(u) != "0";
}

void checkGolden(const std::string& stem, const std::string& title, const Struk& s) {
  const std::vector<uint8_t> bytes = encodeStruk(s);
  const std::string hex = hexOf(bytes), text = textOf(title, s);
  for (const PrintLine& l : s.lines) {
    EXPECT_LE(static_cast<int>(l.text.size()), s.columns) << stem << ": " << l.text;
  }
  if (updating()) {
    std::ofstream(DATA + stem + ".hex", std::ios::binary) << hex;
    std::ofstream(DATA + stem + ".txt", std::ios::binary) << text;
    return;
  }
  const std::string wantHex = readFile(DATA + stem + ".hex");
  ASSERT_FALSE(wantHex.empty()) << stem << ".hex is missing; regenerate (see the file comment)";
  EXPECT_EQ(bytes, bytesOfHex(wantHex)) << stem << ".hex differs; now:\n" << hex;
  EXPECT_EQ(text, readFile(DATA + stem + ".txt")) << stem << ".txt differs";
}

json cases() {
  std::ifstream in(DATA + "struk_cases.json");
  return json::parse(in);
}

}  // namespace

TEST(StrukGolden, EveryCaseOnBothPapers) {
  const json all = cases();
  ASSERT_FALSE(all["cases"].empty());
  for (const json& c : all["cases"]) {
    const std::string name = c["name"];
    json names = all["names"];
    for (const char* k : {"cashierName", "customerName", "promos"}) {
      if (c.contains(k)) names[k] = c[k];
    }
    const StrukSale sale = strukSaleOf(saleFromJson(c["sale"]), strukNamesFromJson(names));
    const StrukShop shop = strukShopFromJson(all["shops"][c["shop"].get<std::string>()]);
    for (const char* paper : {"58mm", "80mm"}) {
      SCOPED_TRACE(name + " " + paper);
      const Struk s =
          composeStruk(sale, paper, shop, c["change"].get<int64_t>(), std::nullopt, JAKARTA);
      checkGolden(name + "_" + paper, name, s);
      // The byte job is the model encoded: nothing is composed twice.
      EXPECT_EQ(strukBytes(sale, paper, shop, c["change"].get<int64_t>(), std::nullopt, JAKARTA),
                encodeStruk(s));
    }
  }
}

TEST(StrukGolden, TestPages) {
  checkGolden("test_page_58mm", "test_page", composeTestPage("58mm", "Warung Kopi Bu Sri"));
  checkGolden("test_page_80mm_42", "test_page",
              composeTestPage("80mm", "Toko Sembako Makmur Jaya Abadi Sentosa", 42));
}
