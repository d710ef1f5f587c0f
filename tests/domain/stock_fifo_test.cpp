// Writing the ledger: FIFO across layers, shortfalls, returns and cancellations back onto
// their layers, recipes with option lines, purchase postings and returns to the supplier.
#include <gtest/gtest.h>

#include "core/domain/stock_fifo.h"

using namespace dravona;

namespace {

Qty u(double units) { return Qty::fromDouble(units); }

// Holds one test's inputs: f.ledger collects every row the builders return, while the FifoLedger
// each test passes to the same calls should, as the first test checks, match one rebuilt from
// f.ledger.
struct Fixture {
  // One dus of teh holds 12 base units, so 3 dus at 60000 post as 36 units at 5000 each.
  UnitsById units{{"dus", ItemUnit{"dus", "teh", "Dus", 12, 0, "", ""}}};
  RecipeIndex recipes;
  ItemsById items;
  std::vector<StockMovement> ledger;
  // Shared by every stamp's id lambda, so the ids m1, m2, … stay unique across all postings of a
  // test.
  int next = 0;
  int clock = 0;

  // Each call moves the date a day forward; the id lambda captures this fixture, so a stamp must
  // not outlive f.
  MovementStamp stamp() {
    ++clock;
    return MovementStamp{"2026-08-0" + std::to_string(clock) + "T00:00:00.000Z", "u1",
                         [this] { return "m" + std::to_string(++next); }};
  }
  // Appends rows to the ledger as the server would store them.
  std::vector<StockMovement> keep(std::vector<StockMovement> rows) {
    // Returns the rows too, so a test inspects only this call's output while f.ledger keeps the
    // full history that later calls read.
    ledger.insert(ledger.end(), rows.begin(), rows.end());
    return rows;
  }
  Qty stockOf(const std::string& item) { return ledgerStockAll(ledger)[item]; }
};

Purchase purchaseOf(const std::string& id, std::vector<PurchaseLine> lines) {
  Purchase p;
  p.id = id;
  p.status = "SELESAI";
  p.lines = std::move(lines);
  return p;
}

// A pickedUpDate marks the sale as handed over, so its lines take stock at handover.
Sale saleOf(const std::string& id, std::vector<SaleLine> lines) {
  Sale s;
  s.id = id;
  s.pickedUpDate = "2026-08-24";
  s.items = std::move(lines);
  return s;
}

SaleLine lineOf(const std::string& id, const std::string& item, double qty) {
  SaleLine l;
  l.id = id;
  l.itemId = item;
  l.qty = u(qty);
  l.price = 5000;
  return l;
}

}  // namespace

// Layers of 3 at 1000 and 2 at 1600; selling 6 empties both oldest first and leaves 1 short, then
// a return and a cancel put goods back onto those same layers.
TEST(StockFifo, SaleAcrossLayersWithShortfallThenReturnAndCancel) {
  Fixture f;
  FifoLedger ledger;
  f.keep(purchasePostingMovements(purchaseOf("p1", {PurchaseLine{"pl1", "kopi", "", u(3), 1000}}),
                                  f.units, ledger, f.stamp()));
  f.keep(purchasePostingMovements(purchaseOf("p2", {PurchaseLine{"pl2", "kopi", "", u(2), 1600}}),
                                  f.units, ledger, f.stamp()));
  // (3 × 1000 + 2 × 1600) / 5 = 6200 / 5 = 1240.
  EXPECT_EQ(ledger.averageCost("kopi"), 1240);

  Sale sale = saleOf("s1", {lineOf("l1", "kopi", 6)});
  auto rows = f.keep(saleHandoverMovements(sale, f.units, f.recipes, f.items, ledger, f.stamp()));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].layerId, f.ledger[0].id);  // oldest first
  EXPECT_EQ(rows[0].delta, u(-3));
  EXPECT_EQ(rows[1].layerId, f.ledger[1].id);
  EXPECT_EQ(rows[1].unitCost, 1600);
  EXPECT_EQ(rows[2].layerId, "");  // shortfall: no layer, no cost
  EXPECT_EQ(rows[2].unitCost, std::nullopt);
  EXPECT_EQ(rows[2].delta, u(-1));
  EXPECT_EQ(rows[0].saleItemId, "l1");
  EXPECT_EQ(f.stockOf("kopi"), u(-1));
  // 3 × 1000 + 2 × 1600 = 6200; the short unit has no cost, so the figure is marked estimated.
  auto cost = lineCostOf(movementsBySaleLine(f.ledger)["l1"]);
  ASSERT_TRUE(cost);
  EXPECT_EQ(cost->cost, 6200);
  EXPECT_TRUE(cost->estimated);

  // A return of 4 good units goes back onto the layers the goods left, oldest first.
  SaleReturn ret{"r1", "2026-08-25", "salah", "", "", {{"rl1", "l1", u(4), "LAYAK", 0}}, "", ""};
  sale.returns.push_back(ret);
  auto back = f.keep(
      saleReturnMovements(sale, ret, f.ledger, f.units, f.recipes, f.items, ledger, f.stamp()));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].type, "BATAL");
  // 3 go back onto the oldest layer at 1000 and the fourth onto the second layer at 1600, so stock
  // goes from -1 to 3.
  EXPECT_EQ(back[0].delta, u(3));
  EXPECT_EQ(back[0].originLayerId, f.ledger[0].id);
  EXPECT_EQ(back[0].unitCost, 1000);
  EXPECT_EQ(back[0].saleReturnLineId, "rl1");
  EXPECT_EQ(back[1].delta, u(1));
  EXPECT_EQ(back[1].unitCost, 1600);
  EXPECT_EQ(f.stockOf("kopi"), u(3));
  // 3 × 1000 + 1 × 1600 = 4600.
  EXPECT_EQ(returnRestockCostOf(f.ledger, {"rl1"}), 4600);
  EXPECT_EQ(lineCostOf(movementsBySaleLine(f.ledger)["l1"])->cost, 6200);  // unchanged

  // Cancelling the nota puts back only what has not come back yet: 1 at 1600, 1 without cost.
  auto cancel =
      f.keep(saleCancelMovements(sale, f.ledger, f.units, f.recipes, f.items, ledger, f.stamp()));
  // Of 6 taken, 4 came back, so 2 remain: one of the two from the 1600 layer and the short unit.
  ASSERT_EQ(cancel.size(), 2u);
  EXPECT_EQ(cancel[0].delta, u(1));
  EXPECT_EQ(cancel[0].unitCost, 1600);
  EXPECT_EQ(cancel[1].originLayerId, "");
  EXPECT_EQ(cancel[1].unitCost, std::nullopt);
  EXPECT_EQ(f.stockOf("kopi"), u(5));
  // The line keeps the cost of what the return brought back; the return's own value offsets it.
  EXPECT_EQ(lineCostOf(movementsBySaleLine(f.ledger)["l1"])->cost, 4600);
  // Cancelling again moves nothing.
  EXPECT_TRUE(
      saleCancelMovements(sale, f.ledger, f.units, f.recipes, f.items, ledger, f.stamp()).empty());

  // The rebuilt ledger agrees with the one kept up to date.
  FifoLedger rebuilt(f.ledger);
  // The ledger updated call by call must equal one rebuilt from the stored rows alone.
  EXPECT_EQ(rebuilt.onHandInLayers("kopi"), ledger.onHandInLayers("kopi"));
  EXPECT_EQ(rebuilt.averageCost("kopi"), ledger.averageCost("kopi"));
}

// Of 4 sold, 1 comes back RUSAK and writes no movement; the cancel puts back only the other 3, so
// stock is 10 - 4 + 3 = 9.
TEST(StockFifo, DamagedReturnStaysOffTheShelfOnCancel) {
  Fixture f;
  FifoLedger ledger;
  f.keep(purchasePostingMovements(purchaseOf("p1", {PurchaseLine{"pl1", "kopi", "", u(10), 1000}}),
                                  f.units, ledger, f.stamp()));
  Sale sale = saleOf("s1", {lineOf("l1", "kopi", 4)});
  f.keep(saleHandoverMovements(sale, f.units, f.recipes, f.items, ledger, f.stamp()));
  SaleReturn ret{"r1", "", "pecah", "", "", {{"rl1", "l1", u(1), "RUSAK", 0}}, "", ""};
  sale.returns.push_back(ret);
  EXPECT_TRUE(
      saleReturnMovements(sale, ret, f.ledger, f.units, f.recipes, f.items, ledger, f.stamp())
          .empty());
  f.keep(saleCancelMovements(sale, f.ledger, f.units, f.recipes, f.items, ledger, f.stamp()));
  EXPECT_EQ(f.stockOf("kopi"), u(9));
}

// Lines with an empty item and an option id belong to that option; here oat adds oat 0.15 and kopi
// 0.01 per latte.
TEST(StockFifo, RecipeWithOptionLinesTakesIngredients) {
  Fixture f;
  std::vector<RecipeLine> lines = {RecipeLine{"r1", "latte", "", "kopi", u(0.02), "", 1, ""},
                                   RecipeLine{"r2", "latte", "", "susu", u(0.15), "", 2, ""},
                                   RecipeLine{"r3", "", "oat", "oat", u(0.15), "", 1, ""},
                                   RecipeLine{"r4", "", "oat", "kopi", u(0.01), "", 2, ""}};
  f.recipes = indexRecipes(lines, f.units);
  FifoLedger ledger;
  f.keep(purchasePostingMovements(purchaseOf("p", {PurchaseLine{"a", "kopi", "", u(1), 200000},
                                                   PurchaseLine{"b", "susu", "", u(2), 20000},
                                                   PurchaseLine{"c", "oat", "", u(1), 40000}}),
                                  f.units, ledger, f.stamp()));
  SaleLine latte = lineOf("l1", "latte", 2);
  latte.modifiers.push_back({"m1", "oat", 3000});
  Sale sale = saleOf("s1", {latte});
  auto rows = f.keep(saleHandoverMovements(sale, f.units, f.recipes, f.items, ledger, f.stamp()));
  ASSERT_EQ(rows.size(), 3u);  // kopi once (0.04 + 0.02), susu, oat
  EXPECT_EQ(rows[0].itemId, "kopi");
  EXPECT_EQ(rows[0].delta, u(-0.06));
  EXPECT_EQ(rows[1].delta, u(-0.3));
  EXPECT_EQ(rows[2].itemId, "oat");
  EXPECT_EQ(f.stockOf("latte"), Qty{});
  // kopi 0.06 × 200000 = 12000, susu 0.3 × 20000 = 6000, oat 0.3 × 40000 = 12000.
  EXPECT_EQ(lineCostOf(movementsBySaleLine(f.ledger)["l1"])->cost, 12000 + 6000 + 12000);
}

TEST(StockFifo, PurchasePostingReturnAndUnposting) {
  Fixture f;
  FifoLedger ledger;
  Purchase p = purchaseOf("p1", {PurchaseLine{"pl1", "teh", "dus", u(3), 60000}});
  auto posted = f.keep(purchasePostingMovements(p, f.units, ledger, f.stamp()));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].delta, u(36));
  EXPECT_EQ(posted[0].unitCost, 5000);
  EXPECT_EQ(posted[0].purchaseLineId, "pl1");
  // Nothing has left the layer yet; the supplier return below already counts as use.
  EXPECT_FALSE(purchaseGoodsUsed(p, f.ledger));

  PurchaseReturn ret{"pr1", "p1", "2026-08-05", "", "", "", {{"prl1", "pl1", u(1)}}};
  auto back = f.keep(purchaseReturnMovements(p, ret, f.units, f.ledger, ledger, f.stamp()));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].type, "RETUR_BELI");
  // One dus is 12 base units, taken from the posted layer itself: 36 - 12 = 24 left.
  EXPECT_EQ(back[0].delta, u(-12));
  EXPECT_EQ(back[0].layerId, posted[0].id);
  EXPECT_EQ(purchaseLineLayerOf(f.ledger, "pl1")->remaining, u(24));
  EXPECT_TRUE(purchaseGoodsUsed(p, f.ledger));

  Purchase fresh = purchaseOf("p2", {PurchaseLine{"pl2", "gula", "", u(5), 15000}});
  f.keep(purchasePostingMovements(fresh, f.units, ledger, f.stamp()));
  // Unposting writes a PEMBELIAN row of the opposite sign, so stock is zero and no layer stays
  // open.
  auto undo = f.keep(purchaseUnpostMovements(fresh, f.ledger, ledger, f.stamp()));
  ASSERT_EQ(undo.size(), 1u);
  EXPECT_EQ(undo[0].type, "PEMBELIAN");
  EXPECT_EQ(undo[0].delta, u(-5));
  EXPECT_EQ(f.stockOf("gula"), Qty{});
  EXPECT_TRUE(ledger.openLayers("gula").empty());
}

TEST(StockFifo, CorrectionsInAndOut) {
  Fixture f;
  FifoLedger ledger;
  StockMovement koreksi;
  koreksi.type = "KOREKSI";
  koreksi.reason = "Stok awal";
  auto in = f.keep(adjustmentMovements("i", u(4), 2500, koreksi, ledger, f.stamp()));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].reason, "Stok awal");
  EXPECT_TRUE(editableOpeningLayer("i", f.ledger).has_value());
  // An opname surplus without a cost takes the average cost of what is on the shelf.
  StockMovement opname;
  opname.type = "OPNAME";
  auto more = f.keep(adjustmentMovements("i", u(1), std::nullopt, opname, ledger, f.stamp()));
  EXPECT_EQ(more[0].unitCost, 2500);
  StockMovement rusak;
  rusak.type = "RUSAK";
  // 6 out of 5 on hand: 4 from the opening layer, 1 from the opname layer and 1 short with no
  // layer, ending at -1.
  auto out = f.keep(adjustmentMovements("i", u(-6), std::nullopt, rusak, ledger, f.stamp()));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].layerId, "");
  EXPECT_EQ(f.stockOf("i"), u(-1));
  // A zero quantity writes nothing.
  EXPECT_TRUE(adjustmentMovements("i", Qty{}, 1, rusak, ledger, f.stamp()).empty());
}
