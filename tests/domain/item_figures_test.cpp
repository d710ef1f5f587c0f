// Catalogue figures: base unit, status, shelf value and margin of goods; komposisi items with
// their variants and makeable quantities.
#include <gtest/gtest.h>

#include "core/domain/item_figures.h"

using namespace dravona;

namespace {
// Shorthand for building a quantity from a plain number of units.
Qty u(double units) { return Qty::fromDouble(units); }

// Builds a unit from an id, a name, a pack size and a price, with the other fields fixed or empty.
ItemUnit unit(const std::string& id, const std::string& name, int64_t pack, int64_t price) {
  return ItemUnit{id, "x", name, pack, price, "", ""};
}
}  // namespace

TEST(ItemFigures, GoodsWithLayersAndUnits) {
  Item teh{"teh", "BARANG", "", "Teh", "", {}, "", ""};
  std::vector<ItemUnit> units = {unit("dus", "Dus", 12, 60000), unit("pcs", "Pcs", 1, 6000),
                                 unit("old", "Lama", 1, 1)};
  units[2].deletedAt = "2026-08-01T00:00:00Z";
  StockMap stock{{"teh", u(4)}};
  StockMap reserved{{"teh", u(1)}};
  std::unordered_map<std::string, LayerFigures> layers{{"teh", LayerFigures{5000, 25000, 0, u(5)}}};
  CatalogContext ctx{&stock, &reserved, &layers, nullptr};
  ItemFigures f = itemFiguresOf(teh, units, {}, ctx);
  // Both "pcs" and "Lama" have a pack of 1, but "Lama" is deleted, so "pcs" becomes the base unit
  // and its 6 000 the sell price.
  ASSERT_TRUE(f.baseUnit);
  EXPECT_EQ(f.baseUnit->id, "pcs");
  EXPECT_EQ(f.sellPrice, 6000);
  EXPECT_EQ(f.status, "MENIPIS");
  EXPECT_EQ(f.reserved, u(1));
  EXPECT_EQ(f.inventoryValue, 20000);  // one unit sold here, not yet in the ledger
  EXPECT_EQ(f.costPrice, 5000);
  // 6 000 − 5 000 = 1 000, and the margin percent is taken on cost: 1 000 / 5 000 = 20%.
  EXPECT_EQ(f.marginAmount, 1000);
  EXPECT_DOUBLE_EQ(*f.marginPercent, 20.0);
  EXPECT_FALSE(f.komposit);
  EXPECT_FALSE(f.makeable);

  // Without layers there is no cost at all, so no margin either.
  ItemFigures bare =
      itemFiguresOf(teh, units, {}, CatalogContext{&stock, nullptr, nullptr, nullptr});
  EXPECT_FALSE(bare.costPrice);
  EXPECT_FALSE(bare.marginAmount);
  Item jasa{"cuci", "JASA", "", "Cuci", "", {}, "", ""};
  // A JASA item gets no stock status.
  EXPECT_FALSE(itemFiguresOf(jasa, {}, {}, ctx).status);
}

TEST(ItemFigures, KomposisiWithVariants) {
  UnitsById noUnits;
  // r1 belongs to the item itself, while r2 and r3 are tied to the options besar and kecil and add
  // milk only for that size.
  std::vector<RecipeLine> lines = {RecipeLine{"r1", "kopi-susu", "", "kopi", u(0.02), "", 1, ""},
                                   RecipeLine{"r2", "", "besar", "susu", u(0.3), "", 1, ""},
                                   RecipeLine{"r3", "", "kecil", "susu", u(0.1), "", 1, ""}};
  RecipeIndex recipes = indexRecipes(lines, noUnits);
  StockMap stock{{"kopi", u(0.5)}, {"susu", u(1.5)}};
  std::unordered_map<std::string, LayerFigures> layers{{"kopi", LayerFigures{200000, 0, 0, u(1)}},
                                                       {"susu", LayerFigures{20000, 0, 0, u(1)}}};
  CatalogContext ctx{&stock, nullptr, &layers, &recipes};
  Item item{"kopi-susu", "BARANG", "", "Kopi Susu", "", {}, "", ""};
  OfferedGroup size{ModifierGroup{"g", "Ukuran", 1, 1, "", ""},
                    {ModifierOption{"kecil", "g", "Kecil", 0, 1, ""},
                     ModifierOption{"besar", "g", "Besar", 5000, 2, ""}}};
  ItemFigures f = itemFiguresOf(item, {unit("gls", "Gelas", 1, 18000)}, {size}, ctx);
  EXPECT_TRUE(f.komposit);
  EXPECT_FALSE(f.status);
  EXPECT_FALSE(f.costPrice);
  // Cost comes from the recipe, not from the item's own stock, so cost price stays empty while the
  // effective cost is set.
  EXPECT_EQ(f.effectiveCost, 4000);  // 0.02 × 200 000
  // 18 000 − 4 000 = 14 000.
  EXPECT_EQ(f.marginAmount, 14000);
  ASSERT_EQ(f.variants.size(), 2u);
  EXPECT_EQ(f.variants[0].price, 18000);
  // The kecil variant costs 4 000 + 0.1 × 20 000 = 6 000, and its makeable count is the lower of
  // kopi 0.5 / 0.02 = 25 and susu 15.
  EXPECT_EQ(f.variants[0].cost, 6000);
  EXPECT_EQ(f.variants[0].makeable, 15);  // susu 1.5 / 0.1 = 15, kopi allows 25
  // The besar variant costs 18 000 + 5 000 = 23 000, and susu 1.5 / 0.3 = 5 limits it.
  EXPECT_EQ(f.variants[1].price, 23000);
  EXPECT_EQ(f.variants[1].makeable, 5);
  EXPECT_EQ(f.makeable, 15);  // the best variant

  // Two required groups: no variants, the item's own makeable quantity.
  OfferedGroup sugar{ModifierGroup{"g2", "Gula", 1, 1, "", ""},
                     {ModifierOption{"manis", "g2", "Manis", 0, 1, ""}}};
  // With two groups no variants are listed, and only r1 applies, so kopi alone gives 0.5 / 0.02 =
  // 25.
  ItemFigures two = itemFiguresOf(item, {}, {size, sugar}, ctx);
  EXPECT_TRUE(two.variants.empty());
  EXPECT_EQ(two.makeable, 25);
}
