// Receipt composition rules beyond the golden receipts: columns, payment rows and stages,
// line breakdowns, the width guarantee, and the bridge commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/app/app.h"
#include "core/domain/errors.h"
#include "core/domain/records.h"
#include "core/printing/struk.h"
#include "core/printing/struk_format.h"
#include "core/printing/text_layout.h"

using namespace dravona;
using nlohmann::json;

namespace {
// The second argument acts as a UTC offset of 7 × 60 = 420 minutes: the formatClock case below
// turns 17:30Z into 00.30.
const FakeClock JAKARTA(0, 7 * 60);

// Smallest settled cash sale: one 18 000 line with subtotal, total and DPP all equal to it, and a
// single CASH payment of exactly the total. Any change passed to composeStruk is then the only
// thing that makes the printed paid amount differ.
StrukSale cashSale() {
  StrukSale s;
  s.nota = "N-1";
  s.orderDate = "2026-08-24";
  s.occurredAt = "2026-08-24T08:05:00.000Z";
  s.items.push_back({"l1", "Teh", Qty::units(1), std::nullopt, 18000, 0, 18000, {}, ""});
  s.subtotal = s.total = s.dpp = 18000;
  s.payments.push_back({"p1", "PAYMENT", "CASH", 18000, "", s.occurredAt, "", ""});
  return s;
}

// Keeps only the text of each line and drops the bold and tall flags, so lookups compare the
// printed wording alone.
std::vector<std::string> textLines(const Struk& s) {
  std::vector<std::string> out;
  for (const auto& l : s.lines) out.push_back(l.text);
  return out;
}

// Matches whole lines exactly, so expected rows built with twoColumns must use the receipt's own
// width.
bool hasLine(const Struk& s, const std::string& text) {
  auto lines = textLines(s);
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}
}  // namespace

// 58mm gives 32 columns and 80mm gives 48. An explicit count replaces the default, while zero or a
// negative count falls back to the paper's default.
TEST(Struk, ColumnChoices) {
  EXPECT_EQ(columnsFor("58mm", std::nullopt), 32);
  EXPECT_EQ(columnsFor("80mm", std::nullopt), 48);
  EXPECT_EQ(columnsFor("80mm", 42), 42);
  EXPECT_EQ(columnsFor("58mm", 0), 32);
  EXPECT_EQ(columnsFor("58mm", -5), 32);
  // The override reaches the composed receipt: its columns field is 42 and its separator rule is
  // 42 wide.
  const Struk s = composeStruk(cashSale(), "80mm", {}, 0, 42, JAKARTA);
  EXPECT_EQ(s.columns, 42);
  EXPECT_TRUE(hasLine(s, rule(42)));
}

TEST(Struk, CashChangeShowsMoneyHandedOver) {
  StrukSale sale = cashSale();
  // A change of 2000 is added to the cash row only in the printed rows: 18 000 paid + 2 000 change
  // = 20 000 handed over, labelled "Tunai".
  const auto rows = printedPaymentsOf(sale, 2000, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "Tunai");
  EXPECT_EQ(rows[0].amount, 20000);
  EXPECT_EQ(sale.payments[0].amount, 18000);  // the stored payment is untouched
  // On the 32-column receipt the change also prints as its own "Kembali" row.
  const Struk s = composeStruk(sale, "58mm", {}, 2000, std::nullopt, JAKARTA);
  EXPECT_TRUE(hasLine(s, twoColumns("Tunai", "Rp 20.000", 32)[0]));
  EXPECT_TRUE(hasLine(s, twoColumns("Kembali", "Rp 2.000", 32)[0]));

  // Change lands on the last cash payment, never on a refund or another method.
  sale.payments = {{"a", "PAYMENT", "CASH", 5000, "", "", "", ""},
                   {"b", "PAYMENT", "CASH", 5000, "", "", "", ""},
                   {"c", "PAYMENT", "QRIS", 8000, "", "", "", ""},
                   {"d", "REFUND", "CASH", -1000, "", "", "", ""}};
  // With 500 change, the second cash row (b) becomes 5000 + 500 = 5500. The first cash row, the
  // QRIS row and the cash refund keep their amounts.
  const auto split = printedPaymentsOf(sale, 500, {});
  EXPECT_EQ(split[0].amount, 5000);
  EXPECT_EQ(split[1].amount, 5500);
  EXPECT_EQ(split[2].amount, 8000);
  EXPECT_EQ(split[3].label, "Pengembalian");
  EXPECT_EQ(split[3].amount, -1000);
}

// The adapter from a stored sale row: figures by the sale arithmetic, names by id, payments
// in pay order with their stages.
TEST(StrukSaleOf, FromStoredRow) {
  // The row has two lines, a 1000 discount, 11 % PPN added on top, two payments and one return
  // against line l2.
  const json row = {
      {"id", "s"},
      {"nota", "N-7"},
      {"orderDate", "2026-08-24"},
      {"occurredAt", "2026-08-24T03:00:00.000Z"},
      {"promiseDate", "2026-08-30"},
      {"discount", 1000},
      {"ppnRate", 11},
      {"ppnMode", "EKSKLUSIF"},
      {"items",
       {{{"id", "l1"},
         {"itemId", "it"},
         {"unitId", "u"},
         {"qty", 2},
         {"price", 5000},
         {"modifiers", {{{"id", "m"}, {"optionId", "o"}, {"priceDelta", 500}}}}},
        {{"id", "l2"}, {"itemId", nullptr}, {"name", "Ongkir"}, {"qty", 1}, {"price", 2000}}}},
      {"payments",
       {{{"id", "p1"},
         {"kind", "PAYMENT"},
         {"method", "CASH"},
         {"amount", 5000},
         {"payDate", "2026-08-24"},
         {"occurredAt", "2026-08-24T03:00:01Z"},
         {"note", "DP"}},
        {{"id", "p2"},
         {"kind", "PAYMENT"},
         {"method", "TRANSFER"},
         {"amount", 3000},
         {"accountId", "acc"},
         {"payDate", "2026-08-30"},
         {"occurredAt", "2026-08-30T01:00:00Z"}}}},
      {"returns",
       {{{"id", "r"},
         {"lines", {{{"id", "rl"}, {"saleItemId", "l2"}, {"qty", 1}, {"amount", 2220}}}}}}}};
  StrukNames names;
  names.cashierName = "Dewi";
  names.items = {{"it", "Sabun"}};
  names.units = {{"u", "pcs"}};
  names.options = {{"o", "Wangi"}};
  // Names are looked up by id: item "it", unit "u" and option "o" resolve through the maps. The
  // second line has a null itemId and keeps its stored name.
  const StrukSale s = strukSaleOf(saleFromJson(row), names);
  // The names give no customer, and the adapter falls back to "Umum".
  EXPECT_EQ(s.customerName, "Umum");
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].name, "Sabun");
  EXPECT_EQ(s.items[0].unitName, std::optional<std::string>("pcs"));
  EXPECT_EQ(s.items[0].modifiers[0].name, "Wangi");
  // 2 × (5000 price + 500 option delta) = 11 000.
  EXPECT_EQ(s.items[0].lineTotal, 11000);
  EXPECT_EQ(s.items[1].name, "Ongkir");
  EXPECT_FALSE(s.items[1].unitName);
  // 11 000 + 2 000 = 13 000. Taking off the 1 000 discount gives the 12 000 DPP that PPN is
  // computed on.
  EXPECT_EQ(s.subtotal, 13000);
  EXPECT_EQ(s.ppn, 1320);  // 11 % on top of 12 000
  EXPECT_EQ(s.total, 13320);
  EXPECT_EQ(s.dpp, 12000);
  EXPECT_EQ(s.ppnMode, "EKSKLUSIF");
  // The returned figure is the return line's own amount of 2 220, not a value recomputed from the
  // line price.
  EXPECT_EQ(s.returned, 2220);
  // 13 320 total − 2 220 returned = 11 100.
  EXPECT_EQ(s.netTotal, 11100);
  // 11 100 net − (5 000 + 3 000 paid) = 3 100 still owed.
  EXPECT_EQ(s.outstanding, 3100);
  ASSERT_EQ(s.returnLines.size(), 1u);
  // The return line gets its name through its saleItemId, which points at line l2.
  EXPECT_EQ(s.returnLines[0].name, "Ongkir");
  // A DP with the nota, settled later: stages DP and Pembayaran 1.
  ASSERT_EQ(s.payments.size(), 2u);
  EXPECT_EQ(s.payments[0].id, "p1");
  EXPECT_EQ(s.payments[0].stage, "DP");
  EXPECT_EQ(s.payments[1].stage, "Pembayaran 1");
  EXPECT_TRUE(s.paidInStages);

  // The stage is the last field and is appended to the label in parentheses.
  StrukPayment p{"", "PAYMENT", "TRANSFER", 1, "acc", "", "", "Pembayaran 1"};
  // The account id is looked up in the map, and the account's name is joined to the method with a
  // middle dot. With an empty map the account part is left out.
  EXPECT_EQ(printedPaymentLabel(p, {{"acc", "BCA"}}), "Transfer \u00b7 BCA (Pembayaran 1)");
  EXPECT_EQ(printedPaymentLabel(p, {}), "Transfer (Pembayaran 1)");
  // A refund is labelled "Pengembalian" whatever its method.
  StrukPayment refund{"", "REFUND", "QRIS", -1, "", "", "", ""};
  EXPECT_EQ(printedPaymentLabel(refund, {}), "Pengembalian");
}

TEST(Struk, LineBreakdown) {
  // Qty 2 at 25 000, a 1 000 line discount, a 55 000 line total, and two option surcharges of 3
  // 000 and 0 per unit.
  StrukLine line{"l",   "Tart", Qty::units(2), "pcs",
                 25000, 1000,   55000,         {{"m1", "Keju", 3000}, {"m2", "Lilin", 0}},
                 ""};
  const LineAmounts a = lineAmountsOf(line);
  ASSERT_EQ(a.picks.size(), 2u);
  // Each surcharge is multiplied by the quantity: 3 000 × 2 = 6 000. A zero surcharge still gets
  // its own pick of 0.
  EXPECT_EQ(a.picks[0].amount, 6000);
  EXPECT_EQ(a.picks[1].amount, 0);
  // 55 000 + 1 000 − 6 000 = 50 000, which equals 2 × 25 000.
  EXPECT_EQ(a.base, 50000);  // line total + discount - surcharges
  EXPECT_EQ(a.discount, 1000);
}

TEST(Struk, OutstandingBalanceHasNoLunas) {
  StrukSale sale = cashSale();
  // A positive balance means the sale is not settled, so the LUNAS line is left out and the
  // balance prints as "Sisa (DP)".
  sale.outstanding = 8000;
  const Struk owing = composeStruk(sale, "58mm", {}, 0, std::nullopt, JAKARTA);
  EXPECT_FALSE(hasLine(owing, "L U N A S"));
  EXPECT_TRUE(hasLine(owing, twoColumns("Sisa (DP)", "Rp 8.000", 32)[0]));
  sale.outstanding = -500;  // overpaid counts as settled
  EXPECT_TRUE(hasLine(composeStruk(sale, "58mm", {}, 0, std::nullopt, JAKARTA), "L U N A S"));
}

TEST(Struk, ShopSettings) {
  StrukShop shop;
  shop.name = "Caf\u00e9 Senja";
  // A cashier name is set on the sale but showCashier is off, so no line may start with "Kasir".
  shop.showCashier = false;
  // largeText prints every line in double height, not only the header.
  shop.largeText = true;
  StrukSale sale = cashSale();
  sale.cashierName = "Dewi";
  const Struk s = composeStruk(sale, "58mm", shop, 0, std::nullopt, JAKARTA);
  EXPECT_EQ(s.lines[0].text, "CAFE SENJA");  // converted first, then upper-cased
  EXPECT_TRUE(s.lines[0].tall && s.lines[0].bold);
  for (const auto& l : s.lines) {
    EXPECT_EQ(l.text.rfind("Kasir", 0), std::string::npos);
    EXPECT_TRUE(l.tall) << l.text;  // body in double height too
  }
  shop.largeText = false;
  const Struk normal = composeStruk(sale, "58mm", shop, 0, std::nullopt, JAKARTA);
  EXPECT_TRUE(normal.lines[0].tall);
  EXPECT_FALSE(normal.lines[1].tall);
}

// Whatever the text, no printed line is wider than the paper: layout measures the text after
// it has been converted, so "…" (three characters on paper) cannot push a line over.
TEST(Struk, NoLineRunsPastThePaper) {
  // Ten ellipses take ten characters in the source but thirty on paper, so "Toko " + dots prints
  // 35 characters against 32 columns.
  const std::string dots = "\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026";
  StrukShop shop;
  shop.name = "Toko " + dots;
  shop.address = "Jl. " + dots + " No. 1";
  shop.header = dots + dots;
  shop.footer = "Terima kasih" + dots;
  // The free-text fields are filled with ellipses. Discount, balance, memo, promise date, promos,
  // quantity and a modifier are set so that their optional rows are composed and measured too.
  shop.transferAccounts = {{"BCA" + dots, dots + "123"}};
  StrukSale sale = cashSale();
  sale.customerName = "Bu " + dots;
  sale.items[0].name = "Teh " + dots + " manis";
  sale.items[0].memo = dots + dots;
  sale.items[0].modifiers = {{"m", "Es " + dots, 1000}};
  sale.items[0].qty = Qty::units(2);
  sale.promos = {{"p", "Promo " + dots, 100}};
  sale.discount = 100;
  sale.outstanding = 100;
  sale.memo = dots;
  sale.promiseDate = "2026-08-30";
  for (const char* paper : {"58mm", "80mm"}) {
    const Struk s = composeStruk(sale, paper, shop, 0, std::nullopt, JAKARTA);
    for (const auto& l : s.lines) {
      EXPECT_LE(static_cast<int>(l.text.size()), s.columns) << paper << ": " << l.text;
      // Each printed line must already be ASCII, so converting it again changes nothing.
      EXPECT_EQ(l.text, asciiOf(l.text));
    }
  }
}

TEST(StrukJson, NamesAndShopRejectWrongTypes) {
  // A fractional promo amount is accepted and comes out as the whole number 500.
  const StrukNames n = strukNamesFromJson({{"customerName", "Bu Rina"},
                                           {"items", {{"a", "Gula"}}},
                                           {"promos", {{{"name", "Hemat"}, {"amount", 500.4}}}}});
  EXPECT_EQ(n.customerName, "Bu Rina");
  EXPECT_EQ(n.items.at("a"), "Gula");
  EXPECT_EQ(n.promos.at(0).amount, 500);
  // Each wrong type throws UserError: a string where the item map belongs, a string promo amount,
  // or an array in place of the top-level object.
  EXPECT_THROW(strukNamesFromJson({{"items", "Gula"}}), UserError);
  EXPECT_THROW(strukNamesFromJson({{"promos", {{{"amount", "banyak"}}}}}), UserError);
  EXPECT_THROW(strukNamesFromJson(json::array()), UserError);
  // Flags left out take their defaults: showCashier on, largeText off.
  const StrukShop shop = strukShopFromJson({{"name", "Toko"}});
  EXPECT_TRUE(shop.showCashier);
  EXPECT_FALSE(shop.largeText);
  EXPECT_THROW(strukShopFromJson({{"largeText", "ya"}}), UserError);
}

TEST(StrukFormat, DatesAndAmounts) {
  // Thousands are separated by dots, and a negative sign goes before "Rp".
  EXPECT_EQ(money(-5000), "-Rp 5.000");
  EXPECT_EQ(money(1234567), "Rp 1.234.567");
  EXPECT_EQ(formatLongDate("2026-01-05"), "5 Januari 2026");
  // A full timestamp prints only its date part. Text that is not a date is returned unchanged.
  EXPECT_EQ(formatLongDate("2026-12-31T10:00:00Z"), "31 Desember 2026");
  EXPECT_EQ(formatLongDate("kemarin"), "kemarin");
  // 17:30 UTC plus 7 hours crosses midnight to 00.30, with a dot between hours and minutes. Input
  // that cannot be parsed gives an empty string.
  EXPECT_EQ(formatClock("2026-08-24T17:30:00.000Z", JAKARTA), "00.30");
  EXPECT_EQ(formatClock("bukan waktu", JAKARTA), "");
  // 1500 thousandths print as 1,5 with a decimal comma and the unit after it. A whole count with
  // no unit prints bare.
  EXPECT_EQ(lineQtyLabel(Qty::fromMilli(1500), std::string("kg")), "1,5 kg");
  EXPECT_EQ(lineQtyLabel(Qty::units(2), std::nullopt), "2");
}

TEST(PrintingCommands, BytesPreviewAndBarcodes) {
  CoreLoop loop;
  WorkerPool workers(1);
  Bridge bridge(loop);
  // The data directory points nowhere; the printing commands here work from their arguments alone.
  AppContext ctx{"/nonexistent", "cli", loop, workers, bridge, JAKARTA};
  registerPrintingCommands(ctx);

  // A minimal stored sale row with no ids on the line or payment. The item name comes from the
  // names map as "Teh …".
  const json sale = {{"nota", "N-1"},
                     {"orderDate", "2026-08-24"},
                     {"items", {{{"itemId", "t"}, {"qty", 1}, {"price", 5000}}}},
                     {"payments", {{{"method", "CASH"}, {"amount", 5000}}}}};
  const json names = {{"items", {{"t", "Teh \u2026"}}}};
  const json args = {{"sale", sale},
                     {"names", names},
                     {"paper", "58mm"},
                     {"shop", {{"name", "Toko"}}},
                     {"change", 0}};
  // struk_bytes takes the same sale, names, paper, shop and change that are composed directly
  // below.
  const BridgeResult bytes = bridge.invokeBlocking("struk_bytes", args);
  ASSERT_TRUE(bytes.ok) << bytes.error;
  const Struk model =
      composeStruk(strukSaleOf(saleFromJson(sale), strukNamesFromJson(names)), "58mm",
                   strukShopFromJson(args["shop"]), 0, std::nullopt, JAKARTA);
  // The ellipsis in the item name comes out as three dots in the preview.
  EXPECT_NE(previewText(model).find("Teh ..."), std::string::npos);
  // The command's data is the base64 of the encoded, directly composed model, so the command and
  // composeStruk yield the same receipt.
  EXPECT_EQ(bytes.value["data"], bytesToBase64(encodeStruk(model)));
  EXPECT_EQ(bytes.value["columns"], 32);

  const BridgeResult preview = bridge.invokeBlocking("struk_preview", args);
  ASSERT_TRUE(preview.ok) << preview.error;
  EXPECT_EQ(preview.value["text"], previewText(model));
  // For 58mm paper the preview reports a printable width of 48 mm rather than the paper's 58.
  EXPECT_EQ(preview.value["widthMm"], 48);
  EXPECT_EQ(preview.value["lines"].size(), model.lines.size());
  EXPECT_EQ(preview.value["lines"][0]["align"], "center");

  // With no sale in the arguments, the command fails with a user-facing message instead of
  // composing an empty receipt.
  const BridgeResult missing = bridge.invokeBlocking("struk_bytes", json::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error["message"], "Data nota untuk struk tidak ada.");

  // The columns override reaches the page exactly as in a direct testPageBytes call with 42.
  const BridgeResult page = bridge.invokeBlocking(
      "test_page_bytes", {{"paper", "80mm"}, {"tokoName", "Toko"}, {"columns", 42}});
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.value["data"], bytesToBase64(testPageBytes("80mm", "Toko", 42)));

  const BridgeResult code = bridge.invokeBlocking("barcode_encode", {{"text", "1234"}});
  ASSERT_TRUE(code.ok);
  EXPECT_EQ(code.value["symbology"], "CODE128");
  EXPECT_EQ(code.value["runs"][0], json({0, 2}));
  // Text outside ASCII cannot be encoded, so the command returns a null value instead of an error.
  EXPECT_TRUE(bridge.invokeBlocking("barcode_encode", {{"text", "caf\u00e9"}}).value.is_null());

  const BridgeResult minted =
      bridge.invokeBlocking("barcode_generate_internal", {{"codesInUse", {"2000000000015"}}});
  ASSERT_TRUE(minted.ok);
  EXPECT_EQ(minted.value["code"].get<std::string>()[0], '2');
  // Stops the core loop before the bridge, workers and loop are destroyed at the end of the test.
  loop.stop();
}
