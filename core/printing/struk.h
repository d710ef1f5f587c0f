// The struk (receipt) of one nota and the printer test page, for 58 mm and 80 mm paper.
//
// Composition builds one model, `Struk`: the lines exactly as the printer prints them (already
// converted to its character set and laid out in the paper's columns) with their alignment,
// weight and height. The ESC/POS bytes and the UI's thermal preview are both drawn from that
// model, so the preview shows what the paper will show, column for column.
//
//   Struk s = composeStruk(sale, "58mm", shop, /*change=*/2000);
//   std::vector<uint8_t> job = encodeStruk(s);  // == strukBytes(sale, "58mm", shop, 2000)
//   std::string text = previewText(s);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/clock.h"
#include "core/printing/escpos.h"
#include "core/printing/struk_sale.h"

namespace dravona {

inline constexpr int COLUMNS_58MM = 32;
inline constexpr int COLUMNS_80MM = 48;
// The column counts offered for a receipt printer.
inline constexpr int COLUMN_CHOICES[] = {32, 42, 48};

// 32 for "58mm", 48 for any other paper.
int defaultColumns(std::string_view paper);
// The printer's own column count when it is positive, else the paper's default.
int columnsFor(std::string_view paper, std::optional<int> columns);

struct PrintLine {
  std::string text;  // printable ASCII, at most the struk's column count
  Align align = Align::Left;
  bool bold = false;
  bool tall = false;  // double height
};

struct Struk {
  std::string paper;  // "58mm" or "80mm"
  int columns = COLUMNS_80MM;
  std::vector<PrintLine> lines;
  std::string logoSrc;  // shown above the name in the on-screen preview only
};

// The printed breakdown of one sale line: the line's own price times quantity, the modifier
// surcharges and the line discount.
struct LinePick {
  std::string id;
  std::string name;
  int64_t delta = 0;
  int64_t amount = 0;  // qty x delta when the delta is positive, else 0
};
struct LineAmounts {
  int64_t base = 0;
  std::vector<LinePick> picks;
  int64_t discount = 0;
};
LineAmounts lineAmountsOf(const StrukLine& line);

// One payment row as printed: the cash handed over (payment plus change) on the last cash
// payment when there is change.
struct PrintedPayment {
  std::string label;
  int64_t amount = 0;
};
std::vector<PrintedPayment> printedPaymentsOf(const StrukSale& sale, int64_t change,
                                              const std::map<std::string, std::string>& accounts);
std::string printedPaymentLabel(const StrukPayment& payment,
                                const std::map<std::string, std::string>& accounts);

Struk composeStruk(const StrukSale& sale, std::string_view paper, const StrukShop& shop,
                   int64_t change = 0, std::optional<int> columns = std::nullopt,
                   const Clock& clock = systemClock());
Struk composeTestPage(std::string_view paper, std::string_view tokoName,
                      std::optional<int> columns = std::nullopt);

// Reset, the lines with their style changes, then normal size, left alignment, feed 3, cut.
std::vector<uint8_t> encodeStruk(const Struk& struk);

std::vector<uint8_t> strukBytes(const StrukSale& sale, std::string_view paper,
                                const StrukShop& shop, int64_t change = 0,
                                std::optional<int> columns = std::nullopt,
                                const Clock& clock = systemClock());
std::vector<uint8_t> testPageBytes(std::string_view paper, std::string_view tokoName,
                                   std::optional<int> columns = std::nullopt);

// The struk as monospace text: one line per printed line, centred and right-aligned lines
// padded as the printer places them.
std::string previewText(const Struk& struk);
// Width of the on-screen preview: 48 mm for 58 mm paper, 72 mm for 80 mm.
int previewWidthMm(std::string_view paper);

}  // namespace dravona
