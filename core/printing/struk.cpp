// Receipt composition: a nota becomes the printed lines of its struk, then ESC/POS bytes.
#include "core/printing/struk.h"

#include <algorithm>

#include "core/domain/format.h"
#include "core/domain/sale.h"
#include "core/printing/struk_format.h"
#include "core/printing/text_layout.h"

namespace dravona {

namespace {

// Appends laid-out lines to a Struk in the style currently set, the way a printer keeps its
// alignment, weight and size until told otherwise.
class Composer {
 public:
  // Holds a reference to the Struk, so a Composer must not outlive the Struk it fills.
  explicit Composer(Struk& s) : s_(s) {}

  Composer& align(Align a) {
    align_ = a;
    return *this;
  }
  Composer& bold(bool on) {
    bold_ = on;
    return *this;
  }
  Composer& tall(bool on) {
    tall_ = on;
    return *this;
  }
  // Each line takes a copy of the current style, so a style change affects only the lines added
  // after it.
  void line(std::string text) { s_.lines.push_back({std::move(text), align_, bold_, tall_}); }
  void lines(const std::vector<std::string>& texts) {
    for (const auto& t : texts) line(t);
  }
  void wrapped(std::string_view text, std::string_view indent = "") {
    lines(wrapText(text, s_.columns, indent));
  }
  // Each non-blank line of a multi-line setting, wrapped by itself.
  void settingLines(std::string_view text) {
    // Lines that are empty or contain only spaces, tabs or CR are dropped: "Jl. Mawar
    // 1\n\nBandung" prints two lines. An empty setting prints nothing.
    size_t start = 0;
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      std::string_view piece = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
      if (piece.find_first_not_of(" \t\r") != std::string_view::npos) wrapped(piece);
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }
  void row(std::string_view left, std::string_view right) {
    lines(twoColumns(left, right, s_.columns));
  }
  // Bold is switched off afterwards, not restored to what it was before, so this should not be
  // called while bold is on.
  void boldRow(std::string_view left, std::string_view right) {
    bold(true);
    row(left, right);
    bold(false);
  }
  void rule(bool doubled = false) { line(dravona::rule(s_.columns, doubled)); }
  int columns() const { return s_.columns; }

 private:
  Struk& s_;
  Align align_ = Align::Left;
  bool bold_ = false;
  bool tall_ = false;
};

// asciiOf runs first, then only a-z are upper-cased, so the result is plain ASCII.
std::string upperAscii(std::string_view text) {
  std::string t = asciiOf(text);
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return t;
}

// The shop name is always bold and tall. The address, phone and header lines are tall only when
// largeText is set. Alignment returns to left before the rule.
void shopBlock(Composer& c, const StrukShop& shop) {
  c.align(Align::Center).bold(true).tall(true);
  c.wrapped(upperAscii(shop.name));
  c.bold(false).tall(shop.largeText);
  c.settingLines(shop.address);
  if (!shop.phone.empty()) {
    // The phone prints on one line as typed; only a number too long for the paper is wrapped.
    const std::string phone = asciiOf(shop.phone);
    if (static_cast<int>(phone.size()) <= c.columns()) {
      c.line(phone);
    } else {
      c.wrapped(phone);
    }
  }
  c.settingLines(shop.header);
  c.align(Align::Left);
  c.rule();
}

// The time is added only when formatClock returns text. The cashier row depends on showCashier,
// while the customer row is printed even when the name is empty.
void metaRows(Composer& c, const StrukSale& sale, const StrukShop& shop, const Clock& clock) {
  c.row("No.", sale.nota);
  std::string when = formatLongDate(sale.orderDate);
  if (std::string at = formatClock(sale.occurredAt, clock); !at.empty()) when += " " + at;
  c.row("Tgl", when);
  if (shop.showCashier) c.row("Kasir", sale.cashierName);
  c.row("Plg.", sale.customerName);
  c.rule();
}

// Each modifier prints in one of three shapes. A priced pick on a single unit gets one row. A
// priced pick on any other quantity gets its name line plus a "qty x delta" row. A free pick
// prints its name only.
void itemLines(Composer& c, const StrukSale& sale) {
  for (const StrukLine& line : sale.items) {
    c.wrapped(line.name);
    const LineAmounts a = lineAmountsOf(line);
    const std::string qty = lineQtyLabel(line.qty, line.unitName);
    c.row("  " + qty + " x " + formatIDR(line.price), formatIDR(a.base));
    for (const LinePick& pick : a.picks) {
      if (pick.amount > 0 && line.qty == Qty::units(1)) {
        c.row("  + " + pick.name, formatIDR(pick.amount));
      } else if (pick.amount > 0) {
        c.wrapped("+ " + pick.name, "  ");
        c.row("    " + qty + " x " + formatIDR(pick.delta), formatIDR(pick.amount));
      } else {
        c.wrapped("+ " + pick.name, "  ");
      }
    }
    if (line.discount > 0) c.row("  Diskon", "-" + money(line.discount));
    if (!line.memo.empty()) c.wrapped(line.memo, "  ");
  }
}

// Any ppnMode other than "EKSKLUSIF" counts as inclusive. Exclusive PPN is shown above TOTAL as an
// addition. Inclusive PPN is shown below TOTAL as DPP plus PPN, since the total already contains
// it.
void totals(Composer& c, const StrukSale& sale) {
  c.rule();
  c.row("Subtotal", money(sale.subtotal));
  if (sale.discount > 0) c.row("Diskon", "-" + money(sale.discount));
  for (const StrukPromo& p : sale.promos) c.row("  " + p.name, "-" + money(p.amount));
  const std::string ppnLabel = "PPN " + std::to_string(sale.ppnRate) + "%";
  const bool exclusive = sale.ppnMode == "EKSKLUSIF";
  if (sale.ppn > 0 && exclusive) c.row(ppnLabel, "+" + money(sale.ppn));
  c.rule(true);
  c.boldRow("TOTAL", money(sale.total));
  if (sale.ppn > 0 && !exclusive) {
    c.row("DPP", money(sale.dpp));
    c.row(ppnLabel, money(sale.ppn));
    c.line("Harga sudah termasuk PPN");
  }
}

// Nothing is printed unless returned is positive. A missing netTotal falls back to the sale total.
void returnsBlock(Composer& c, const StrukSale& sale) {
  if (sale.returned <= 0) return;
  c.rule();
  c.bold(true);
  c.line("RETUR");
  c.bold(false);
  for (const StrukReturnLine& r : sale.returnLines) {
    c.row(lineQtyLabel(r.qty, r.unitName) + " " + r.name, "-" + money(r.amount));
  }
  c.boldRow("Total setelah retur", money(sale.netTotal.value_or(sale.total)));
}

// A negative outstanding amount counts as zero. An open balance prints "Sisa (DP)" and the
// transfer accounts, then returns before the "L U N A S" mark.
void balanceBlock(Composer& c, const StrukSale& sale, const StrukShop& shop) {
  const int64_t outstanding = std::max<int64_t>(sale.outstanding, 0);
  if (outstanding > 0) {
    c.boldRow("Sisa (DP)", money(outstanding));
    if (!shop.transferAccounts.empty()) {
      c.line("Transfer sisa ke:");
      for (const TransferAccount& a : shop.transferAccounts)
        c.wrapped(a.name + " " + a.detail, "  ");
    }
    return;
  }
  if (sale.paidInStages) c.boldRow("Sisa", "Rp 0");
  c.align(Align::Center).bold(true);
  c.line("L U N A S");
  c.bold(false).align(Align::Left);
}

// The nota number is printed again at the very end, centred below the footer.
void closing(Composer& c, const StrukSale& sale, const StrukShop& shop) {
  if (!sale.promiseDate.empty()) {
    c.rule();
    c.row("Janji ambil", formatLongDate(sale.promiseDate));
  }
  if (!sale.memo.empty()) {
    c.rule();
    c.wrapped(sale.memo);
  }
  c.rule();
  c.align(Align::Center);
  c.settingLines(shop.footer);
  c.line("");
  c.wrapped(sale.nota);
}

}  // namespace

// Any paper text other than "58mm" uses the 80 mm column count.
int defaultColumns(std::string_view paper) { return paper == "58mm" ? COLUMNS_58MM : COLUMNS_80MM; }

// An override of zero or less is ignored, and the paper's default is used instead.
int columnsFor(std::string_view paper, std::optional<int> columns) {
  return columns && *columns > 0 ? *columns : defaultColumns(paper);
}

int previewWidthMm(std::string_view paper) { return paper == "58mm" ? 48 : 72; }

// base is the line before its discount and paid picks: with lineTotal 20000, discount 1000 and
// picks totalling 5000, base is 16000. Picks with a delta of zero or less count as 0 and leave
// base unchanged.
LineAmounts lineAmountsOf(const StrukLine& line) {
  LineAmounts a;
  int64_t picked = 0;
  for (const StrukModifier& m : line.modifiers) {
    const int64_t amount = m.priceDelta > 0 ? qtyTimesIDR(line.qty, m.priceDelta) : 0;
    a.picks.push_back({m.id, m.name, m.priceDelta, amount});
    picked += amount;
  }
  a.discount = line.discount;
  a.base = line.lineTotal + line.discount - picked;
  return a;
}

// A refund is labelled "Pengembalian" with no method and no stage. The account name is added only
// when the id is found and its name is non-empty.
std::string printedPaymentLabel(const StrukPayment& p,
                                const std::map<std::string, std::string>& accounts) {
  std::string label = p.kind == "REFUND" ? "Pengembalian" : paymentMethodLabel(p.method);
  if (!p.accountId.empty()) {
    if (auto it = accounts.find(p.accountId); it != accounts.end() && !it->second.empty()) {
      label += " \u00b7 " + it->second;
    }
  }
  if (p.kind != "REFUND" && !p.stage.empty()) label += " (" + p.stage + ")";
  return label;
}

// The change is added to the last non-refund CASH row, so that row shows what the customer handed
// over: an amount of 43000 with 7000 change prints 50000. With no such payment, the index stays
// past the end and no row is changed.
std::vector<PrintedPayment> printedPaymentsOf(const StrukSale& sale, int64_t change,
                                              const std::map<std::string, std::string>& accounts) {
  std::vector<PrintedPayment> rows;
  size_t cashWithChange = sale.payments.size();
  if (change > 0) {
    for (size_t i = sale.payments.size(); i-- > 0;) {
      const StrukPayment& p = sale.payments[i];
      if (p.kind != "REFUND" && p.method == "CASH") {
        cashWithChange = i;
        break;
      }
    }
  }
  for (size_t i = 0; i < sale.payments.size(); ++i) {
    const StrukPayment& p = sale.payments[i];
    rows.push_back(
        {printedPaymentLabel(p, accounts), p.amount + (i == cashWithChange ? change : 0)});
  }
  return rows;
}

// The blocks go in a fixed order: shop, meta, items, totals, payments and change, returns,
// balance, closing. Any paper other than "58mm" is normalised to "80mm".
Struk composeStruk(const StrukSale& sale, std::string_view paper, const StrukShop& shop,
                   int64_t change, std::optional<int> columns, const Clock& clock) {
  Struk s;
  s.paper = paper == "58mm" ? "58mm" : "80mm";
  s.columns = columnsFor(s.paper, columns);
  if (shop.showLogo) s.logoSrc = shop.logoSrc;
  // Only a capacity hint for the usual size of a receipt; more lines still fit.
  s.lines.reserve(64 + sale.items.size() * 3);
  Composer c(s);
  shopBlock(c, shop);
  metaRows(c, sale, shop, clock);
  itemLines(c, sale);
  totals(c, sale);
  for (const PrintedPayment& p : printedPaymentsOf(sale, change, shop.accountNames)) {
    c.row(p.label, money(p.amount));
  }
  if (change > 0) c.row("Kembali", money(change));
  returnsBlock(c, sale);
  balanceBlock(c, sale, shop);
  closing(c, sale, shop);
  return s;
}

Struk composeTestPage(std::string_view paper, std::string_view tokoName,
                      std::optional<int> columns) {
  Struk s;
  s.paper = paper == "58mm" ? "58mm" : "80mm";
  s.columns = columnsFor(s.paper, columns);
  Composer c(s);
  c.align(Align::Center).bold(true);
  c.wrapped(upperAscii(tokoName));
  c.bold(false);
  c.line("Tes cetak Dravona");
  c.rule();
  c.align(Align::Left);
  c.row("Kertas", std::string(s.paper == "58mm" ? "58" : "80") + " mm / " +
                      std::to_string(s.columns) + " kolom");
  // A row of X's exactly as wide as the column count, so the cashier can see whether the
  // configured width fits the paper.
  c.line(std::string(static_cast<size_t>(s.columns), 'X'));
  c.row("Contoh", formatIDR(1234567));
  c.rule();
  c.align(Align::Center);
  c.wrapped("Kalau baris ini rapi, printer siap.");
  return s;
}

std::vector<uint8_t> encodeStruk(const Struk& struk) {
  // The estimate allows about ten bytes per line for style commands and the LF, plus room for the
  // opening and closing commands.
  size_t size = 32;
  for (const PrintLine& l : struk.lines) size += l.text.size() + 10;
  EscPos p;
  p.reserve(size).init();
  // These copies mirror the state that init leaves the printer in, so a style command is sent only
  // when a line differs from the previous one.
  Align align = Align::Left;
  bool bold = false, tall = false;
  for (const PrintLine& l : struk.lines) {
    if (l.align != align) p.align(align = l.align);
    if (l.bold != bold) p.bold(bold = l.bold);
    // Tall means double height only: size(1, 2). The width factor stays 1.
    if (l.tall != tall) p.size(1, (tall = l.tall) ? 2 : 1);
    p.line(l.text);
  }
  // Size and alignment are set back to normal before feeding three lines and cutting.
  p.size(1, 1).align(Align::Left).feed(3).cut();
  return p.take();
}

std::vector<uint8_t> strukBytes(const StrukSale& sale, std::string_view paper,
                                const StrukShop& shop, int64_t change, std::optional<int> columns,
                                const Clock& clock) {
  return encodeStruk(composeStruk(sale, paper, shop, change, columns, clock));
}

std::vector<uint8_t> testPageBytes(std::string_view paper, std::string_view tokoName,
                                   std::optional<int> columns) {
  return encodeStruk(composeTestPage(paper, tokoName, columns));
}

// Bold and tall are not shown in the preview. A right-aligned line is padded only when it is
// shorter than the column count, and longer lines are kept as they are.
std::string previewText(const Struk& struk) {
  std::string out;
  for (const PrintLine& l : struk.lines) {
    const int pad = struk.columns - static_cast<int>(l.text.size());
    if (l.align == Align::Center) {
      out += centerText(l.text, struk.columns);
    } else if (l.align == Align::Right && pad > 0) {
      out += std::string(static_cast<size_t>(pad), ' ') + l.text;
    } else {
      out += l.text;
    }
    out += '\n';
  }
  return out;
}

}  // namespace dravona
