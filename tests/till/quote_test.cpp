// The till's figures and its sale draft: discounts and their rights, cash counting and change,
// splits, orders with and without a down payment, and the exact payload a save writes.
#include <gtest/gtest.h>

#include "core/domain/dates.h"
#include "till_fixture.h"

namespace dravona {
namespace {

using testing::cartOf;
using testing::ownerEnv;
using testing::tillCatalog;

// The subtotal is 10 × 5 000 = 50 000. A rupiah entry larger than that clamps to it ("999.999"
// gives 50 000). A dot groups thousands ("2.500" gives 2 500). A percent takes that share ("10"
// gives 5 000), and a comma marks decimals ("12,5" gives 6 250). Empty or non-numeric text counts
// as no discount.
TEST(TillQuote, ManualDiscounts) {
  struct Case {
    bool percent;
    const char* text;
    int64_t manual;
  };
  // Subtotal 50 000.
  const Case cases[] = {
      {false, "999.999", 50000}, {false, "2.500", 2500}, {true, "10", 5000},
      {true, "12,5", 6250},      {false, "", 0},         {false, "abc", 0},
  };
  TillCatalog cat = tillCatalog();
  // Each case starts from a fresh cart, so no discount setting carries from one case to the next.
  for (const auto& c : cases) {
    TillCart cart = cartOf({{"gula", "pcs", 10}});
    cart.discountPercent = c.percent;
    cart.discountText = c.text;
    TillFigures f = tillFigures(cat, cart, ownerEnv());
    EXPECT_EQ(f.totals.manual, c.manual) << c.text;
    // The owner environment has no PPN and no rounding, so the total is simply the subtotal minus
    // the manual discount.
    EXPECT_EQ(f.totals.total, 50000 - c.manual) << c.text;
  }
}

// The same 5 000 entry counts or not depending on the keys. Create alone ignores it. The discount
// key counts it without any password. The password key counts it only once a password is set, but
// it flags passwordRole whether or not one is set.
TEST(TillQuote, DiscountRightsDecideWhetherTheEntryCounts) {
  TillCatalog cat = tillCatalog();
  TillCart cart = cartOf({{"gula", "pcs", 10}});
  cart.discountText = "5000";
  struct Case {
    std::vector<std::string> keys;
    bool passwordSet;
    int64_t manual;
    bool passwordRole;
  };
  const Case cases[] = {
      {{"sale:list:create"}, true, 0, false},
      {{"sale:list:create", "sale:list:create:discount"}, false, 5000, false},
      {{"sale:list:create", "sale:list:create:discount-password"}, true, 5000, true},
      {{"sale:list:create", "sale:list:create:discount-password"}, false, 0, true},
  };
  for (const auto& c : cases) {
    TillEnv env = ownerEnv();
    // Owner is turned off so that only the listed policies decide.
    env.who = {.authenticated = true, .owner = false, .policies = c.keys};
    env.discountPasswordSet = c.passwordSet;
    TillFigures f = tillFigures(cat, cart, env);
    // The case's last key labels any failure, since that key is what differs between cases.
    EXPECT_EQ(f.totals.manual, c.manual) << c.keys.back();
    EXPECT_EQ(f.passwordRole, c.passwordRole) << c.keys.back();
  }
  // With only the password key and no password set, the view explains why the entry is ignored.
  TillEnv env = ownerEnv();
  env.who.owner = false;
  env.who.policies = {"sale:list:create:discount-password"};
  EXPECT_EQ(tillQuoteView(cat, cart, env, tillFigures(cat, cart, env))["discount"]["note"],
            "Diskon belum bisa diberikan: pemilik toko belum mengatur kata sandi diskon.");
  // Once a password is set, being offline is the next reason the view gives.
  env.discountPasswordSet = true;
  env.online = false;
  EXPECT_EQ(tillQuoteView(cat, cart, env, tillFigures(cat, cart, env))["discount"]["note"],
            "Perlu koneksi internet untuk diskon dengan kata sandi.");
}

// Three pieces make 15 000. With nothing counted, both saveRefusal and the view's disabled save
// button block. The view's title drops the refusal's full stop.
TEST(TillQuote, UncountedCashBlocksAndTheExactAmountGivesNoChange) {
  TillCatalog cat = tillCatalog();
  TillEnv env = ownerEnv();
  TillCart cart = cartOf({{"gula", "pcs", 3}});  // 15 000
  TillFigures f = tillFigures(cat, cart, env);
  EXPECT_EQ(saveRefusal(cart, f), "Hitung uang yang diterima dulu.");
  json view = tillQuoteView(cat, cart, env, f);
  EXPECT_EQ(view["save"]["enabled"], false);
  EXPECT_EQ(view["save"]["title"], "Hitung uang yang diterima dulu");
  EXPECT_EQ(view["payment"]["hints"][0],
            "Hitung uang yang diterima \xE2\x80\x94 tap pecahannya, atau Uang pas.");

  // Nothing is paid yet, so remaining equals the whole 15 000. Typing it in is what the
  // exact-amount button amounts to.
  cart.entered = std::to_string(f.pay.remaining);  // "Uang pas"
  f = tillFigures(cat, cart, env);
  EXPECT_FALSE(saveRefusal(cart, f));
  EXPECT_EQ(f.pay.change, 0);
  view = tillQuoteView(cat, cart, env, f);
  EXPECT_EQ(view["payment"]["changeLabel"], "Uang pas");
  EXPECT_EQ(view["payment"]["changeText"], "Rp 0");

  // 20 000 against 15 000 leaves 5 000 change, shown with a dot grouping thousands.
  cart.entered = "20.000";
  f = tillFigures(cat, cart, env);
  EXPECT_EQ(f.pay.change, 5000);
  EXPECT_EQ(tillQuoteView(cat, cart, env, f)["payment"]["changeText"], "Rp 5.000");

  // A short amount gets a different refusal from uncounted cash: a sale taken now must be paid in
  // full, and a partial payment needs the order switch.
  cart.entered = "10.000";  // counted, but short
  f = tillFigures(cat, cart, env);
  EXPECT_EQ(saveRefusal(cart, f),
            "Barang yang dibawa dibayar penuh \xE2\x80\x94 nyalakan Ambil nanti untuk mencatat "
            "DP.");
}

// A 20 000 split over a 15 000 total blocks. Here the view's title keeps the refusal text exactly,
// full stop included.
TEST(TillQuote, SplitsAboveTheTotalBlockUntilOneIsRemoved) {
  TillCatalog cat = tillCatalog();
  TillEnv env = ownerEnv();
  TillCart cart = cartOf({{"gula", "pcs", 3}});  // 15 000
  cart.splits = {{"TRANSFER", "", 20000}};
  TillFigures f = tillFigures(cat, cart, env);
  EXPECT_EQ(saveRefusal(cart, f),
            "Pembayaran terbagi melebihi total \xE2\x80\x94 hapus salah satu.");
  EXPECT_EQ(tillQuoteView(cat, cart, env, f)["save"]["title"],
            "Pembayaran terbagi melebihi total \xE2\x80\x94 hapus salah satu.");
  // A 10 000 split plus 5 000 cash adds up to exactly the total, so nothing blocks.
  cart.splits = {{"TRANSFER", "", 10000}};
  cart.entered = "5000";
  f = tillFigures(cat, cart, env);
  EXPECT_FALSE(saveRefusal(cart, f));
  EXPECT_EQ(f.pay.totalPaid, 15000);
}

// An order blocks only for lack of a customer; with one picked it saves with nothing paid.
TEST(TillQuote, AnOrderNeedsACustomerButNotAPayment) {
  TillCatalog cat = tillCatalog();
  TillEnv env = ownerEnv();
  TillCart cart = cartOf({{"gula", "pcs", 10}});
  cart.order = true;
  TillFigures f = tillFigures(cat, cart, env);
  EXPECT_EQ(saveRefusal(cart, f), "Pesanan butuh nama pelanggan agar bisa diambil.");
  cart.customer = {CustomerMode::EXISTING, "c1", "", ""};
  f = tillFigures(cat, cart, env);
  EXPECT_FALSE(saveRefusal(cart, f));
  // A 25% minimum of 50 000 shows as 12 500. Because nothing is paid, the hint leaves the whole 50
  // 000 due at pickup.
  env.kasir.minDpPercent = 25;
  f = tillFigures(cat, cart, env);
  json view = tillQuoteView(cat, cart, env, f);
  EXPECT_EQ(view["order"]["minDpText"], "DP minimum toko Rp 12.500 (25%).");
  EXPECT_EQ(view["payment"]["hints"][0], "DP \xE2\x80\x94 sisa Rp 50.000 dilunasi saat diambil.");
  EXPECT_EQ(view["save"]["label"], "Simpan Pesanan");
}

// ---- the sale draft --------------------------------------------------------------------------

json draftOf(const TillCart& cart, const TillEnv& env = ownerEnv()) {
  // The identity tuple holds an empty sale id, the cart's customer, a cashier id and a zero
  // instant, matching how the other draft tests fill it.
  TillCatalog cat = tillCatalog();
  return saleDraftOf(cat, cart, env, tillFigures(cat, cart, env),
                     {"", cart.customer.customerId, "kasir-1", 0});
}

// The promise date comes from the one cartOf gives every cart. The pickup date stays null because
// the goods are not taken yet.
TEST(TillDraft, AnOrderWithNothingPaidCarriesNoPayment) {
  TillCart cart = cartOf({{"gula", "pcs", 10}});
  cart.order = true;
  cart.customer = {CustomerMode::EXISTING, "c1", "", ""};
  json d = draftOf(cart);
  EXPECT_TRUE(d["payments"].empty());
  EXPECT_EQ(d["promiseDate"], "2026-12-21");
  EXPECT_TRUE(d["pickedUpDate"].is_null());
}

// 10 000 entered against a 50 000 order becomes one payment noted DP.
TEST(TillDraft, AnOrderWithADownPaymentMarksItDp) {
  TillCart cart = cartOf({{"gula", "pcs", 10}});  // 50 000
  cart.order = true;
  cart.customer = {CustomerMode::EXISTING, "c1", "", ""};
  cart.entered = "10.000";
  json d = draftOf(cart);
  ASSERT_EQ(d["payments"].size(), 1u);
  EXPECT_EQ(d["payments"][0]["amount"], 10000);
  EXPECT_EQ(d["payments"][0]["note"], "DP");
}

TEST(TillDraft, TheExactPayloadOfACashSaleWithPicksSplitsAndRounding) {
  TillCatalog cat = tillCatalog();
  TillEnv env = ownerEnv();
  env.kasir.rounding = "RATUS";
  env.kasir.ppnEnabled = true;
  env.kasir.ppnRate = 11;
  env.kasir.ppnMode = "INKLUSIF";
  // The agent picked on the cart must be one of these entries; its id is copied into the draft
  // unchanged.
  env.agents = {{"agen-1", "Pak Budi", "A-01", "Agen Perak \xC2\xB7 2%"}};
  TillCart cart = cartOf({{"gula", "pcs", 2}});         // 10 000
  // The empty unit id lands on the item's only unit, gelas. The two options add 3 000 and 2 000 to
  // the 15 000 base.
  addToCart(cart, cat, "kopi", "", {"besar", "susu"});  // 20 000
  // Keyed by item and unit. The draft keeps the typed 4 975 as the price and marks it
  // priceOverride.
  typePrice(cart, cat, "gula:pcs", "4.975");            // 9 950
  cart.discountText = "1.010";
  cart.agentCustomerId = "agen-1";
  cart.splits = {{"QRIS", "qris-1", 8000}};
  cart.entered = "50.000";
  json d = saleDraftOf(cat, cart, env, tillFigures(cat, cart, env), {"sale-1", "", "kasir-1", 0});
  // S 29 950, D 1 010, B 28 940, rounded down to 28 900: R 40, total 28 900.
  json expected = json::parse(R"({
    "id": "sale-1", "customerId": null, "cashierId": "kasir-1", "agentCustomerId": "agen-1",
    "items": [
      {"itemId": "gula", "unitId": "pcs", "qty": 2, "price": 4975, "priceOverride": true,
       "memo": null},
      {"itemId": "kopi", "unitId": "gelas", "qty": 1, "price": 15000, "priceOverride": false,
       "memo": null, "modifiers": [{"optionId": "besar", "priceDelta": 3000},
                                   {"optionId": "susu", "priceDelta": 2000}]}],
    "payments": [
      {"kind": "PAYMENT", "method": "QRIS", "accountId": "qris-1", "amount": 8000,
       "payDate": "2026-12-16", "userId": "kasir-1", "note": null},
      {"kind": "PAYMENT", "method": "CASH", "accountId": null, "amount": 20900,
       "payDate": "2026-12-16", "userId": "kasir-1", "note": null}],
    "discount": 1050, "ppn": {"rate": 11, "mode": "INKLUSIF"}, "promos": [],
    "orderDate": "2026-12-16", "promiseDate": null, "pickedUpDate": "2026-12-16"})");
  // The draft's discount folds rounding into the manual one: 1 010 + 40 = 1 050. Cash records the
  // total less the QRIS split, 28 900 − 8 000 = 20 900, not the 50 000 counted. The QRIS split is
  // listed first.
  EXPECT_EQ(d, expected) << d.dump(2);
}

// Inside the sales window the backdate replaces the order and pay dates. occurredAt keeps the
// passed instant's time of day, moved onto the backdated date.
TEST(TillDraft, ABackdatedNotaHappensAtThisTimeOfDayOnItsDate) {
  TillEnv env = ownerEnv();
  env.salesWindow = true;
  TillCart cart = cartOf({{"gula", "pcs", 1}});
  cart.entered = "5000";
  cart.backdate = "2026-12-10";
  TillCatalog cat = tillCatalog();
  json d = saleDraftOf(cat, cart, env, tillFigures(cat, cart, env),
                       {"", "", "kasir-1", instantOf("2026-12-16T03:04:05.000Z")});
  EXPECT_EQ(d["orderDate"], "2026-12-10");
  EXPECT_EQ(d["backdated"], true);
  EXPECT_EQ(d["occurredAt"], "2026-12-10T03:04:05.000Z");
  EXPECT_EQ(d["payments"][0]["payDate"], "2026-12-10");
  // Outside the sales window the backdate does not count.
  env.salesWindow = false;
  // A zero instant is passed here. With the window closed, the order date is the environment's
  // today.
  d = saleDraftOf(cat, cart, env, tillFigures(cat, cart, env), {"", "", "kasir-1", 0});
  EXPECT_EQ(d["orderDate"], "2026-12-16");
  EXPECT_FALSE(d.contains("backdated"));
}

}  // namespace
}  // namespace dravona
