// The till's cart rules: keys and merging, quantities, units, pilihan picks, typed prices,
// stock warnings, the discount entry, backdating and rebuilding a saved cart.
#include <gtest/gtest.h>

#include "core/domain/errors.h"
#include "core/domain/till_bill.h"
#include "till_fixture.h"

namespace dravona {
namespace {

using testing::cartOf;
using testing::tillCatalog;

TEST(TillCart, TheSameItemAddedThreeTimesIsOneLineOfThree) {
  TillCatalog cat = tillCatalog();
  TillCart cart = freshCart("CASH", "2026-12-21");
  // Each add finds the existing "gula:pcs" line and raises its quantity instead of adding a line,
  // at the pcs price of 5000.
  for (int i = 0; i < 3; ++i) addToCart(cart, cat, "gula", "pcs", {});
  ASSERT_EQ(cart.lines.size(), 1u);
  EXPECT_EQ(cart.lines[0].key, "gula:pcs");
  EXPECT_EQ(cart.lines[0].qty, Qty::units(3));
  EXPECT_EQ(cart.lines[0].price, 5000);
}

TEST(TillCart, KeysSortThePicksSoTheOrderOfClicksDoesNotMatter) {
  // Picks are sorted and joined with '+' after item and unit, so either click order gives the same
  // key; with no picks the key ends at the unit.
  EXPECT_EQ(cartLineKey("kopi", "gelas", {"susu", "besar"}), "kopi:gelas:besar+susu");
  EXPECT_EQ(cartLineKey("kopi", "gelas", {"besar", "susu"}), "kopi:gelas:besar+susu");
  EXPECT_EQ(cartLineKey("gula", "pcs", {}), "gula:pcs");
}

TEST(TillCart, ChangingPcsToDusMergesIntoTheDusLineAtTheDusPrice) {
  TillCatalog cat = tillCatalog();
  TillCart cart = cartOf({{"gula", "pcs", 2}, {"gula", "dus", 1}});
  // "4.500" reads the dot as a thousands mark, giving 4500 and marking the price as typed.
  typePrice(cart, cat, "gula:pcs", "4.500");
  ASSERT_TRUE(cart.lines[0].priceOverridden);
  // The pcs line's qty of 2 becomes 2 dus and joins the existing dus line: 2 + 1 = 3 dus at the
  // catalog dus price, so the typed price is dropped.
  changeUnit(cart, cat, "gula:pcs", "dus");
  ASSERT_EQ(cart.lines.size(), 1u);
  EXPECT_EQ(cart.lines[0].key, "gula:dus");
  EXPECT_EQ(cart.lines[0].qty, Qty::units(3));
  EXPECT_EQ(cart.lines[0].price, 45000);
  EXPECT_FALSE(cart.lines[0].priceOverridden);
}

TEST(TillCart, ChangingAUnitWithoutAnotherLineTakesTheUnitPriceAndClearsTheOverride) {
  TillCatalog cat = tillCatalog();
  TillCart cart = cartOf({{"gula", "pcs", 2}});
  typePrice(cart, cat, "gula:pcs", "1000");
  changeUnit(cart, cat, "gula:pcs", "dus");
  ASSERT_EQ(cart.lines.size(), 1u);
  EXPECT_EQ(cart.lines[0].price, 45000);
  EXPECT_FALSE(cart.lines[0].priceOverridden);
  // Two dus count as 20 in the base unit, so one dus holds 10 pcs here.
  EXPECT_EQ(cartLineBaseQty(cart.lines[0], cat.find("gula")), Qty::units(20));
}

TEST(TillCart, TypedQuantities) {
  struct Case {
    const char* text;
    std::optional<int64_t> milli;  // none: the line is gone
  };
  // Comma is the decimal mark: "2,5" is 2500 milli; zero or below removes the line, while text
  // that is not a number, empty or with more than three decimals leaves the qty at 2000.
  const Case cases[] = {
      {"2,5", 2500},       {"0,000", std::nullopt},
      {"0", std::nullopt}, {"-1", std::nullopt},
      {"abc", 2000},       {"", 2000},
      {"1,2345", 2000},    {"7", 7000},
  };
  for (const auto& c : cases) {
    TillCart cart = cartOf({{"gula", "pcs", 2}});
    typeQty(cart, "gula:pcs", c.text);
    if (!c.milli) {
      EXPECT_TRUE(cart.lines.empty()) << c.text;
    } else {
      ASSERT_EQ(cart.lines.size(), 1u) << c.text;
      EXPECT_EQ(cart.lines[0].qty.milli, *c.milli) << c.text;
    }
  }
}

TEST(TillCart, SteppingBelowOneRemovesTheLineAndAnEmptyCartShowsTheBasket) {
  TillCart cart = cartOf({{"gula", "pcs", 1}});
  cart.panel = "PEMBAYARAN";
  stepQty(cart, "gula:pcs", 1);
  // Stepping up from 1 gives 2; two steps down pass below one, removing the line, and the emptied
  // cart switches the panel back to the basket.
  EXPECT_EQ(cart.lines[0].qty, Qty::units(2));
  stepQty(cart, "gula:pcs", -1);
  stepQty(cart, "gula:pcs", -1);
  EXPECT_TRUE(cart.lines.empty());
  EXPECT_EQ(cart.panel, "KERANJANG");
}

TEST(TillCart, TypedPrices) {
  TillCatalog cat = tillCatalog();
  struct Case {
    const char* text;
    int64_t price;
    bool overridden;
  };
  // A price is taken when it parses to zero or more; one equal to the unit's price of 5000 is not
  // marked as typed, and negatives, letters or decimals leave price and flag as they were.
  const Case cases[] = {{"4.000", 4000, true}, {"0", 0, true},     {"5000", 5000, false},
                        {"-10", 5000, false},  {"x", 5000, false}, {"1,5", 5000, false}};
  for (const auto& c : cases) {
    TillCart cart = cartOf({{"gula", "pcs", 1}});
    typePrice(cart, cat, "gula:pcs", c.text);
    EXPECT_EQ(cart.lines[0].price, c.price) << c.text;
    EXPECT_EQ(cart.lines[0].priceOverridden, c.overridden) << c.text;
  }
}

TEST(TillCart, AnItemWithoutUnitsIsRefusedByName) {
  TillCatalog cat = tillCatalog();
  // With its units cleared the item cannot be added, and the refusal names the item.
  cat.items["teh"].units.clear();
  TillCart cart = freshCart("CASH", "2026-12-21");
  try {
    addToCart(cart, cat, "teh", "", {});
    FAIL() << "added";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "Teh Kotak belum punya satuan \xE2\x80\x94 lengkapi di Barang.");
  }
  EXPECT_TRUE(cart.lines.empty());
}

// ---- pilihan ----------------------------------------------------------------------------------

TEST(TillPicks, ClickingOptions) {
  const auto groups = tillCatalog().items["kopi"].groups;
  struct Case {
    std::vector<std::string> before;
    const char* click;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      // A required single choice keeps its pick; another option replaces it.
      {{"kecil"}, "kecil", {"kecil"}},
      {{"kecil"}, "besar", {"besar"}},
      // An optional group: a click adds or removes, until its maximum is held.
      {{"kecil"}, "susu", {"kecil", "susu"}},
      {{"kecil", "susu"}, "susu", {"kecil"}},
      {{"keju", "kecil", "susu"}, "coklat", {"keju", "kecil", "susu"}},
      {{"besar"}, "unknown", {"besar"}},
  };
  for (const auto& c : cases) {
    // A click on an option no group knows leaves the picks unchanged, and an optional group
    // already holding its maximum ignores a further option.
    EXPECT_EQ(togglePick(groups, c.before, c.click), c.after) << c.click;
  }
}

TEST(TillPicks, ValidationNamesTheFirstBlockingGroup) {
  auto groups = tillCatalog().items["kopi"].groups;
  // The hint names the first group that blocks, here the required size group when nothing is
  // picked.
  EXPECT_EQ(pickHint(validatePicks(groups, {})), "Pilih Ukuran dulu");
  EXPECT_EQ(validatePicks(groups, {"kecil", "besar"}).problem, PickProblem::MAX);
  EXPECT_TRUE(validatePicks(groups, {"besar", "susu", "keju"}).valid());
  // Raising the topping group's minimum to 2 makes one topping fall short, and the hint states the
  // number needed.
  groups[1].group.minPick = 2;
  EXPECT_EQ(pickHint(validatePicks(groups, {"kecil", "susu"})), "Pilih 2 opsi di Topping dulu");
}

TEST(TillPicks, AddingWithPicksMakesItsOwnLineAndChangingPicksMerges) {
  TillCatalog cat = tillCatalog();
  TillCart cart = freshCart("CASH", "2026-12-21");
  // Kopi's size group is required, so adding without picks is refused.
  EXPECT_THROW(addToCart(cart, cat, "kopi", "", {}), UserError);
  addToCart(cart, cat, "kopi", "", {"besar", "susu"});
  addToCart(cart, cat, "kopi", "", {"kecil"});
  ASSERT_EQ(cart.lines.size(), 2u);
  // The line's unit price includes the picked options' surcharges, 20000 for besar and susu.
  EXPECT_EQ(cartLineUnitPrice(cart.lines[0], cat.find("kopi")), 20000);
  // Changing the kecil line's picks to the other line's set gives the same key, so the two lines
  // merge into qty 2.
  changeOptions(cart, cat, "kopi:gelas:kecil", {"susu", "besar"});
  ASSERT_EQ(cart.lines.size(), 1u);
  EXPECT_EQ(cart.lines[0].qty, Qty::units(2));
  // Picks that leave out the required size are refused, and the line keeps its key.
  EXPECT_THROW(changeOptions(cart, cat, "kopi:gelas:besar+susu", {"susu"}), UserError);
  EXPECT_EQ(cart.lines[0].key, "kopi:gelas:besar+susu");
}

// ---- stock -----------------------------------------------------------------------------------

TEST(TillStock, WarningsCountEveryLineOfTheItemInBaseUnitsAndNeverBlock) {
  TillCatalog cat = tillCatalog();
  struct Case {
    std::vector<std::tuple<const char*, const char*, int>> lines;
    const char* warning;
  };
  const Case cases[] = {
      {{{"gula", "pcs", 5}, {"gula", "dus", 2}}, ""},
      {{{"gula", "pcs", 6}, {"gula", "dus", 2}},
       "Melebihi stok \xE2\x80\x94 tersisa 25 pcs menurut catatan."},
      {{{"teh", "kotak", 1}}, "Stok habis menurut catatan \xE2\x80\x94 tetap bisa disimpan."},
  };
  for (const auto& c : cases) {
    TillCart cart = freshCart("CASH", "");
    for (const auto& [item, unitId, qty] : c.lines) {
      addToCart(cart, cat, item, unitId, {}, Qty::units(qty));
    }
    EXPECT_EQ(stockWarning(cart, cat, cart.lines[0]), c.warning);
  }
  TillCart service = freshCart("CASH", "");
  // The kopi line gets no warning however many are added.
  addToCart(service, cat, "kopi", "", {"kecil"}, Qty::units(99));
  EXPECT_EQ(stockWarning(service, cat, service.lines[0]), "");
}

// ---- entries ---------------------------------------------------------------------------------

TEST(TillEntries, PercentDiscountsAboveAHundredOrWithThreeDecimalsAreRefused) {
  struct Case {
    const char* text;
    bool taken;
  };
  // "150" passes a hundred and "1,255" has three decimals, so both are refused; an empty entry is
  // taken, and a refusal leaves the earlier "7" in place.
  const Case cases[] = {{"150", false},  {"100", true},    {"12,5", true},
                        {"12,25", true}, {"1,255", false}, {"", true}};
  for (const auto& c : cases) {
    TillCart cart = freshCart("CASH", "");
    cart.discountText = "7";
    EXPECT_EQ(typeDiscount(cart, true, c.text), c.taken) << c.text;
    EXPECT_EQ(cart.discountText, c.taken ? c.text : "7") << c.text;
  }
}

TEST(TillEntries, NotaDatesAfterTodayAreRefusedAndTodayClearsTheBackdate) {
  TillCart cart = freshCart("CASH", "");
  setBackdate(cart, "2026-12-10", "2026-12-16");
  EXPECT_EQ(cart.backdate, "2026-12-10");
  // A backdate equal to today is not a backdate, so it is cleared rather than stored.
  setBackdate(cart, "2026-12-16", "2026-12-16");
  EXPECT_EQ(cart.backdate, "");
  try {
    setBackdate(cart, "2026-12-17", "2026-12-16");
    FAIL() << "accepted";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "Tanggal nota tidak boleh melewati hari ini");
  }
}

TEST(TillEntries, ChangingTheCustomerForgetsTheDeclinedPromotions) {
  TillCart cart = freshCart("CASH", "");
  pickCustomer(cart, {CustomerMode::EXISTING, "c1", "", ""});
  declinePromo(cart, "p1");
  // Picking the same customer again keeps the declined promotions; only a different customer
  // clears them.
  pickCustomer(cart, {CustomerMode::EXISTING, "c1", "", ""});
  EXPECT_EQ(cart.declinedPromoIds, std::vector<std::string>{"p1"});
  pickCustomer(cart, {CustomerMode::EXISTING, "c2", "", ""});
  EXPECT_TRUE(cart.declinedPromoIds.empty());
}

// ---- saved carts -------------------------------------------------------------------------------

TEST(TillSaved, ADraftSkipsADeletedItemAndDropsVanishedOptions) {
  TillCatalog cat = tillCatalog();
  TillCart cart = cartOf({{"gula", "pcs", 2}, {"teh", "kotak", 1}});
  addToCart(cart, cat, "kopi", "", {"besar", "susu"});
  cart.customer = {CustomerMode::NEW, "", "Bu Sri", ""};
  // The draft record carries the discount of 2500 as its discount text, which comes back on
  // restore.
  json record = draftRecordOf(cart, 2500, {"", "", "u1", "t", "t"});

  cat.items.erase("teh");
  auto& topping = cat.items["kopi"].groups[1].options;
  // With teh deleted its line is skipped, and the kopi line loses susu, so its key becomes
  // "kopi:gelas:besar".
  topping.erase(topping.begin());  // "susu" is gone
  RestoredCart r = restoreCart(record, cat, freshCart("CASH", "2026-12-21"));
  EXPECT_EQ(r.skippedLines, 1);
  EXPECT_EQ(r.droppedOptions, 1);
  ASSERT_EQ(r.cart.lines.size(), 2u);
  EXPECT_EQ(r.cart.lines[1].key, "kopi:gelas:besar");
  EXPECT_EQ(r.cart.customer.name, "Bu Sri");
  EXPECT_EQ(r.cart.discountText, "2500");
}

TEST(TillSaved, LinesThatEndWithTheSameKeyMerge) {
  TillCatalog cat = tillCatalog();
  TillLine a{"", "kopi", "gelas", Qty::units(1), 15000, false, {"besar", "gone"}, std::nullopt};
  TillLine b{"", "kopi", "gelas", Qty::units(2), 15000, false, {"besar"}, std::nullopt};
  // The option "gone" is unknown to the catalog and is dropped from line a, giving both lines the
  // same key, so they merge into qty 1 + 2 = 3.
  Rehydrated r = rehydrateLines({a, b}, cat);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].qty, Qty::units(3));
  EXPECT_EQ(r.droppedOptions, 1);
}

TEST(TillSaved, ABillsAmountIncludesItsOptionsSurcharges) {
  TillCatalog cat = tillCatalog();
  TillCart cart = freshCart("CASH", "");
  addToCart(cart, cat, "kopi", "", {"besar", "susu"}, Qty::units(2));
  // Two kopi at 20000 each, surcharges included, make the bill's amount 40000.
  EXPECT_EQ(billAmount(billRecordOf(cart, 0, {"b1", "Meja 3", "", "", ""}), cat), 40000);
}

TEST(TillSaved, BillLabels) {
  EXPECT_EQ(billLabel("  Meja \t 3  "), "Meja 3");
  // Labels are cut to 40 characters, counting characters rather than bytes: 39 letters plus one
  // two-byte character make 40 and the character stays whole.
  EXPECT_EQ(billLabel(std::string(50, 'a')), std::string(40, 'a'));
  EXPECT_EQ(billLabel(std::string(39, 'a') + "\xC3\xA9xyz"), std::string(39, 'a') + "\xC3\xA9");
}

}  // namespace
}  // namespace dravona
