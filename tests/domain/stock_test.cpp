// The stock ledger on the device: stock on hand with the outbox overlay, layers and their
// figures, cost of goods, consignment gone, recipes, status and shelf value.
#include <gtest/gtest.h>

#include "core/domain/stock.h"

using namespace dravona;

namespace {

Qty u(double units) { return Qty::fromDouble(units); }

// Builds an incoming row that opens a layer; by default a PEMBELIAN on the first day.
StockMovement layer(const std::string& id, const std::string& item, double qty,
                    std::optional<int64_t> cost, const std::string& at = "2026-08-01T00:00:00.000Z",
                    const std::string& type = "PEMBELIAN") {
  StockMovement m;
  m.id = id;
  m.itemId = item;
  m.type = type;
  m.delta = u(qty);
  m.unitCost = cost;
  m.occurredAt = at;
  return m;
}

// Builds an outgoing row drawn from fromLayer, a day after the default layer date, with the
// quantity negated.
StockMovement taken(const std::string& id, const std::string& item, double qty,
                    const std::string& fromLayer, std::optional<int64_t> cost,
                    const std::string& type = "PENJUALAN", const std::string& saleLine = "") {
  StockMovement m = layer(id, item, -qty, cost, "2026-08-02T00:00:00.000Z", type);
  m.layerId = fromLayer;
  m.saleItemId = saleLine;
  return m;
}

SaleLine saleLine(const std::string& id, const std::string& item, double qty,
                  const std::string& unit = "") {
  SaleLine l;
  l.id = id;
  l.itemId = item;
  l.unitId = unit;
  l.qty = u(qty);
  l.price = 1000;
  return l;
}

// Wraps an event in an outbox record whose state is parsed from its name.
OutboxRecord record(const std::string& state, json event) {
  OutboxRecord r;
  r.state = outboxStateOf(state);
  r.event = std::move(event);
  return r;
}

// Event bodies as the outbox holds them: a sale.create carrying the full sale, and below it a
// sale.pickup for one sale id.
json saleCreate(const Sale& s) { return {{"kind", "sale.create"}, {"sale", toJson(s)}}; }
json pickup(const std::string& saleId) {
  return {
      {"kind", "sale.pickup"}, {"id", "e1"}, {"saleId", saleId}, {"pickedUpDate", "2026-08-25"}};
}

}  // namespace

// 10 in and 4 out leave 6 open at 1000, worth 6000, none of it consigned.
TEST(StockLayers, OneLayerOneSale) {
  std::vector<StockMovement> ms = {layer("L1", "i", 10, 1000), taken("t1", "i", 4, "L1", 1000)};
  EXPECT_EQ(ledgerStockAll(ms)["i"], u(6));
  auto f = layerCostsOnDevice(ms, {});
  EXPECT_EQ(f["i"].open, u(6));
  EXPECT_EQ(f["i"].cost, 1000);
  EXPECT_EQ(f["i"].value, 6000);
  EXPECT_EQ(f["i"].consigned, 0);
}

TEST(StockLayers, AverageCostAndConsignedValue) {
  std::vector<StockMovement> ms = {layer("L1", "i", 5, 1000), layer("L2", "i", 5, 1500)};
  // (5 × 1000 + 5 × 1500) / 10 = 1250.
  EXPECT_EQ(layerCostsOnDevice(ms, {})["i"].cost, 1250);

  // A put-back layer keeps the consignment of its root.
  ms[1].purchaseLineId = "pl-titip";
  StockMovement back = layer("L3", "i", 1, 1500, "2026-08-03T00:00:00.000Z", "BATAL");
  back.originLayerId = "L2";
  ms.push_back(back);
  auto f = layerCostsOnDevice(ms, IdSet{"pl-titip"});
  // Own value is L1 alone, 5 × 1000; consigned is L2 at 5 × 1500 plus the put-back unit at 1500,
  // which makes 9000.
  EXPECT_EQ(f["i"].value, 5000);
  EXPECT_EQ(f["i"].consigned, 9000);
  EXPECT_EQ(f["i"].open, u(11));
  EXPECT_EQ(f["i"].cost, 1273);  // 14 000 / 11 = 1 272.7

  // An emptied item has no figures at all, not a cost of 0.
  std::vector<StockMovement> gone = {layer("L1", "j", 2, 700), taken("t", "j", 2, "L1", 700)};
  EXPECT_EQ(layerCostsOnDevice(gone, {}).count("j"), 0u);
}

// Each case lists one line's rows; nullopt means the line has no cost to show.
TEST(StockCost, LineCostOfGoods) {
  struct Case {
    const char* name;
    std::vector<StockMovement> rows;
    std::optional<int64_t> cost;
    bool estimated;
  } cases[] = {
      {"two layers", {taken("a", "i", 3, "L1", 1000), taken("b", "i", 2, "L2", 1500)}, 6000, false},
      {"shortage counts at 0",
       {taken("a", "i", 3, "L1", 1000), taken("b", "i", 2, "", std::nullopt)},
       3000,
       true},
      {"cancelled and put back",
       {taken("a", "i", 3, "L1", 1000), layer("c", "i", 3, 1000, "", "BATAL")},
       std::nullopt,
       false},
      {"not handed over", {}, std::nullopt, false},
  };
  // Two layers give 3 × 1000 + 2 × 1500 = 6000; a short row adds 0 but marks the figure estimated;
  // rows that cancel out, or no rows at all, give no cost.
  for (const auto& c : cases) {
    MovementRefs refs;
    for (const auto& m : c.rows) refs.push_back(&m);
    auto got = lineCostOf(refs);
    ASSERT_EQ(got.has_value(), c.cost.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->cost, *c.cost) << c.name;
      EXPECT_EQ(got->estimated, c.estimated) << c.name;
    }
  }
  // Goods that came back later do not lower the line's cost; they are valued on their own.
  std::vector<StockMovement> rows = {taken("a", "i", 3, "L1", 1000, "PENJUALAN", "line"),
                                     layer("r", "i", 1, 1000, "", "BATAL")};
  // The put-back row carries both the sale line and the return line, so it is grouped with the
  // line yet valued through the return: 3000 for the line, 1000 for rl1, and nothing for a return
  // line with no rows.
  rows[1].saleItemId = "line";
  rows[1].saleReturnLineId = "rl1";
  auto byLine = movementsBySaleLine(rows);
  EXPECT_EQ(lineCostOf(byLine["line"])->cost, 3000);
  EXPECT_EQ(returnRestockCostOf(rows, {"rl1"}), 1000);
  EXPECT_EQ(returnRestockCostOf(rows, {"other"}), std::nullopt);
}

// 12 received, 5 sold, 2 sent back to the supplier and 1 put back: gone is 5 - 1 = 4, since the
// supplier return is not counted as gone.
TEST(StockConsignment, GoneCountsSoldLessPutBackNotSentBack) {
  StockMovement root = layer("L1", "i", 12, 5000);
  root.purchaseLineId = "pl1";
  StockMovement back = layer("B1", "i", 1, 5000, "2026-08-05T00:00:00.000Z", "BATAL");
  back.originLayerId = "L1";
  std::vector<StockMovement> ms = {root, taken("s1", "i", 5, "L1", 5000),
                                   taken("rb", "i", 2, "L1", 5000, "RETUR_BELI"), back};
  auto gone = consignmentGoneOf(ms);
  EXPECT_EQ(gone["pl1"].received, u(12));
  EXPECT_EQ(gone["pl1"].gone, u(4));
  // Goods taken again from the put-back layer are gone again.
  ms.push_back(taken("s2", "i", 1, "B1", 5000));
  EXPECT_EQ(consignmentGoneOf(ms)["pl1"].gone, u(5));
}

// Open stock is valued per supplier through each layer's purchase line; a KOREKSI layer with no
// purchase line falls under an empty supplier id.
TEST(StockSuppliers, ValueBySupplierAndSuppliersOnShelf) {
  Purchase own;
  own.id = "p1";
  own.supplierId = "sup-a";
  own.lines = {PurchaseLine{"pl1", "i", "", u(10), 1000}};
  Purchase titip = own;
  titip.id = "p2";
  titip.supplierId = "sup-b";
  titip.isConsignment = true;
  titip.lines = {PurchaseLine{"pl2", "i", "", u(4), 2500}};
  StockMovement l1 = layer("L1", "i", 10, 1000);
  l1.purchaseLineId = "pl1";
  StockMovement l2 = layer("L2", "i", 4, 2500);
  l2.purchaseLineId = "pl2";
  StockMovement opening = layer("K", "j", 0.5, 333, "", "KOREKSI");
  std::vector<StockMovement> ms = {l1, l2, opening, taken("t", "i", 2, "L1", 1000)};
  // sup-b: 4 × 2500 consigned = 10000; sup-a: (10 - 2) × 1000 own = 8000; no supplier: 0.5 × 333 =
  // 166.5.
  auto rows = stockValueBySupplier(ms, {own, titip});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].supplierId, "sup-b");
  EXPECT_EQ(rows[0].consigned, 10000);
  EXPECT_EQ(rows[1].supplierId, "sup-a");
  EXPECT_EQ(rows[1].own, 8000);
  EXPECT_EQ(rows[2].supplierId, "");
  EXPECT_EQ(rows[2].own, 167);  // 166.5 brought to rupiah once
  // The third argument keeps only the listed items, leaving the single row for j.
  EXPECT_EQ(stockValueBySupplier(ms, {own, titip}, {"j"}).size(), 1u);
  // For each item, the supplier ids whose layers still hold stock; j's only layer has none, so it
  // shows the empty id.
  auto shelf = itemSuppliersOnShelf(ms, {own, titip});
  EXPECT_EQ(shelf["i"].size(), 2u);
  EXPECT_EQ(shelf["j"].count(""), 1u);
}

// Only a KOREKSI layer with a cost that is the item's sole layer and untouched is editable: a take
// from it, a second layer, a missing cost or a purchase layer each rule it out.
TEST(StockLayers, EditableOpeningLayer) {
  StockMovement opening = layer("K", "i", 10, 900, "", "KOREKSI");
  EXPECT_TRUE(editableOpeningLayer("i", {opening}).has_value());
  EXPECT_FALSE(editableOpeningLayer("i", {opening, taken("t", "i", 1, "K", 900)}));
  EXPECT_FALSE(editableOpeningLayer("i", {opening, layer("L", "i", 1, 900)}));
  opening.unitCost.reset();
  EXPECT_FALSE(editableOpeningLayer("i", {opening}));
  EXPECT_FALSE(editableOpeningLayer("i", {layer("P", "i", 1, 900)}));
}

// kg holds 1000 of kopi's base unit, so the option line of 0.018 kg indexes as 18.
TEST(StockRecipes, MakeableAndCost) {
  UnitsById units{{"gr", ItemUnit{"gr", "kopi", "gram", 1, 0, "", ""}},
                  {"kg", ItemUnit{"kg", "kopi", "kg", 1000, 0, "", ""}}};
  std::vector<RecipeLine> lines = {
      RecipeLine{"r1", "latte", "", "kopi", u(0.25), "", 1, ""},
      RecipeLine{"r2", "latte", "", "susu", u(0), "", 2, ""},
      RecipeLine{"r3", "", "opt-shot", "kopi", u(0.018), "kg", 1, ""},
      RecipeLine{"r4", "zero", "", "kopi", u(0), "", 1, ""},
      RecipeLine{"r5", "latte", "", "gula", u(1), "", 3, "2026-08-01T00:00:00Z"},  // deleted
  };
  RecipeIndex recipes = indexRecipes(lines, units);
  // r5 has a deletion time and is left out; r2, with quantity 0, stays.
  ASSERT_EQ(recipes.byItem["latte"].size(), 2u);
  EXPECT_EQ(recipes.byOption["opt-shot"][0].baseQty, u(18));
  // kopi 1 / 0.25 = 4 lattes, 0.999 gives 3 since only whole ones count, and negative stock gives
  // 0; susu at quantity 0 never limits, though no susu is listed.
  EXPECT_EQ(makeableOnDevice(&recipes.byItem["latte"], {{"kopi", u(1)}}), 4);
  EXPECT_EQ(makeableOnDevice(&recipes.byItem["latte"], {{"kopi", u(0.999)}}), 3);
  EXPECT_EQ(makeableOnDevice(&recipes.byItem["latte"], {{"kopi", u(-2)}}), 0);
  // A recipe whose lines all need nothing, or no recipe at all, has no makeable count.
  EXPECT_EQ(makeableOnDevice(&recipes.byItem["zero"], {{"kopi", u(9)}}), std::nullopt);
  EXPECT_EQ(makeableOnDevice(nullptr, {}), std::nullopt);
  std::unordered_map<std::string, LayerFigures> figures{{"kopi", LayerFigures{333, 0, 0, u(1)}}};
  EXPECT_EQ(recipeCost(&recipes.byItem["latte"], figures), 83);  // 0.25 × 333 = 83.25
  EXPECT_EQ(recipeCost(nullptr, figures), std::nullopt);

  Item latte{"latte", "BARANG", "", "Latte", "", {}, "", ""};
  Item jasa{"jasa", "JASA", "", "Seduh", "", {}, "", ""};
  // Latte is a BARANG with recipe lines; the JASA item has none of its own and counts only when
  // given an option that has lines.
  EXPECT_TRUE(isKomposit(latte, recipes));
  EXPECT_FALSE(isKomposit(jasa, recipes));
  EXPECT_TRUE(isKomposit(jasa, recipes, {"opt-shot"}));
}

// Each sold line is turned into base-unit deltas on the items that really leave the shelf, scaled
// by the last argument, here -1 for goods going out.
TEST(StockOnHand, FanOutThroughUnitsRecipesAndOptions) {
  UnitsById units{{"dus", ItemUnit{"dus", "teh", "dus", 12, 0, "", ""}}};
  std::vector<RecipeLine> lines = {RecipeLine{"r1", "latte", "", "kopi", u(0.25), "", 1, ""},
                                   RecipeLine{"r2", "", "opt", "susu", u(0.1), "", 1, ""}};
  RecipeIndex recipes = indexRecipes(lines, units);
  ItemsById items{{"cuci", Item{"cuci", "JASA", "", "", "", {}, "", ""}}};
  StockMap m;
  fanOutLine(saleLine("a", "teh", 1.5, "dus"), units, recipes, items, m, -1);
  SaleLine latte = saleLine("b", "latte", 3);
  latte.modifiers.push_back({"m", "opt", 2000});
  fanOutLine(latte, units, recipes, items, m, -1);
  fanOutLine(saleLine("c", "cuci", 1), units, recipes, items, m, -1);
  SaleLine free = saleLine("d", "", 1);
  fanOutLine(free, units, recipes, items, m, -1);
  // 1.5 dus × 12 = 18; 3 lattes × 0.25 = 0.75 kopi; 3 × 0.1 = 0.3 susu from the option; the latte
  // itself, the JASA item and the line without an item add no entry.
  EXPECT_EQ(m["teh"], u(-18));
  EXPECT_EQ(m["kopi"], u(-0.75));
  EXPECT_EQ(m["susu"], u(-0.3));
  EXPECT_EQ(m.count("latte"), 0u);
  EXPECT_EQ(m.count("cuci"), 0u);
  EXPECT_EQ(m.size(), 3u);
}

// Sales in the outbox: stock drops at once, each sale at most once, and nothing changes when
// the ledger takes over.
TEST(StockOnHand, OutboxOverlay) {
  UnitsById units;
  RecipeIndex recipes;
  ItemsById items;
  std::vector<StockMovement> ledger = {layer("L1", "i", 10, 1000)};

  Sale handed;
  handed.id = "s1";
  handed.items = {saleLine("l1", "i", 2)};
  handed.pickedUpDate = "2026-08-24";
  Sale order = handed;
  order.id = "s2";
  order.items = {saleLine("l2", "i", 3)};
  // With no pickedUpDate this sale is an order that has not been handed over.
  order.pickedUpDate.clear();

  struct Case {
    const char* name;
    std::vector<OutboxRecord> outbox;
    SalesById replica;
    std::vector<StockMovement> extraLedger;
    double expect;
  };
  Sale orderNowPicked = order;  // the replica row after a later pickup
  orderNowPicked.pickedUpDate = "2026-08-25";
  // The ledger row the server writes once s1 syncs; adding it to a case must not take the 2 units
  // a second time.
  StockMovement handedRow = taken("t1", "i", 2, "L1", 1000, "PENJUALAN", "l1");
  // A queued return of 1 good unit and 0.5 damaged from l1; only the good unit comes back, so 8 +
  // 1 = 9.
  json ret = {{"kind", "sale.return.create"},
              {"saleId", "s1"},
              {"retur",
               {{"id", "r1"},
                {"lines",
                 {{{"id", "rl1"}, {"saleItemId", "l1"}, {"qty", 1}, {"kondisi", "LAYAK"}},
                  {{"id", "rl2"}, {"saleItemId", "l1"}, {"qty", 0.5}, {"kondisi", "RUSAK"}}}}}}};
  // Each case starts from one layer of 10: 8 means s1's 2 units are gone, 7 means s2's 3 are gone,
  // 10 means nothing was taken; a sale.create whose items are not objects is skipped without
  // stopping the rest.
  Case cases[] = {
      {"handed over with the nota",
       {record("pending", saleCreate(handed))},
       {{"s1", handed}},
       {},
       8},
      {"synced: the ledger has it",
       {record("synced", saleCreate(handed))},
       {{"s1", handed}},
       {handedRow},
       8},
      {"order not handed over", {record("pending", saleCreate(order))}, {{"s2", order}}, {}, 10},
      // The replica row now shows a pickup, but the queued nota did not hand anything over:
      // only the pickup takes the goods.
      {"order then pickup, both queued",
       {record("pending", saleCreate(order)), record("pending", pickup("s2"))},
       {{"s2", orderNowPicked}},
       {},
       7},
      {"pickup twice",
       {record("pending", pickup("s2")), record("stuck", pickup("s2"))},
       {{"s2", orderNowPicked}},
       {},
       7},
      {"handed with nota and a stray pickup",
       {record("pending", saleCreate(handed)), record("pending", pickup("s1"))},
       {{"s1", handed}},
       {},
       8},
      {"stray pickup after the ledger has the sale",
       {record("pending", pickup("s1"))},
       {{"s1", handed}},
       {handedRow},
       8},
      {"pickup of a synced order",
       {record("synced", saleCreate(order)), record("rejected", pickup("s2"))},
       {{"s2", orderNowPicked}},
       {},
       7},
      {"return puts good goods back", {record("pending", ret)}, {{"s1", handed}}, {handedRow}, 9},
      {"a damaged queued event is skipped",
       {record("pending", {{"kind", "sale.create"}, {"sale", {{"id", "bad"}, {"items", {1, 2}}}}}),
        record("pending", saleCreate(handed))},
       {{"s1", handed}},
       {},
       8},
  };
  for (const auto& c : cases) {
    std::vector<StockMovement> ms = ledger;
    ms.insert(ms.end(), c.extraLedger.begin(), c.extraLedger.end());
    StockMap s = stockOnDeviceAll(ms, c.outbox, units, recipes, items, c.replica);
    EXPECT_EQ(s["i"], u(c.expect)) << c.name;
  }
}

// Only the open order reserves; the canceled copy and the handed-over copy reserve nothing, so i
// holds 3.
TEST(StockOnHand, ReservedByOpenOrders) {
  Sale order;
  order.id = "s";
  order.items = {saleLine("l", "i", 3)};
  Sale canceled = order;
  canceled.canceledAt = "2026-08-24T10:00:00.000Z";
  Sale handed = order;
  handed.pickedUpDate = "2026-08-24";
  StockMap r = reservedOnDeviceAll({order, canceled, handed}, {}, {}, {});
  EXPECT_EQ(r["i"], u(3));
}

// With no reorder level, 5 still counts as MENIPIS and 5.001 as TERSEDIA; with a level of 10, 10
// is MENIPIS and 10.5 TERSEDIA; zero or less is HABIS, and a JASA item has no status.
TEST(StockShelf, StatusFor) {
  struct Case {
    const char* kind;
    double stock;
    std::optional<int64_t> reorder;
    std::optional<std::string> status;
  } cases[] = {
      {"JASA", 0, {}, std::nullopt},     {"BARANG", 0, {}, "HABIS"},
      {"BARANG", -1, {}, "HABIS"},       {"BARANG", 5, {}, "MENIPIS"},
      {"BARANG", 5.001, {}, "TERSEDIA"}, {"BAHAN", 10, 10, "MENIPIS"},
      {"BARANG", 10.5, 10, "TERSEDIA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stockStatusFor(c.kind, u(c.stock), c.reorder), c.status) << c.kind << c.stock;
  }
}

TEST(StockShelf, SplitShelfValueStaysInWholeRupiah) {
  EXPECT_EQ(splitShelfValue(std::nullopt, u(3)).inventoryValue, 0);
  // Open 2.5 at an average of 333, the device has sold 1.25 not yet in the ledger:
  // 1.25 × 333 = 416.25 comes off as 416.
  LayerFigures f{333, 833, 0, u(2.5)};
  ShelfValue v = splitShelfValue(f, u(1.25));
  EXPECT_EQ(v.inventoryValue, 833 - 416);
  EXPECT_EQ(v.consignedValue, 0);
  // Split between own and consigned in proportion.
  LayerFigures mixed{1000, 6000, 4000, u(10)};
  // Seven of ten open units remain, so 7000 in all, and 4000 × 7 / 10 = 2800 of it is consigned.
  v = splitShelfValue(mixed, u(7));
  EXPECT_EQ(v.inventoryValue + v.consignedValue, 7000);
  EXPECT_EQ(v.consignedValue, 2800);
  // Negative stock on the device counts as none left.
  v = splitShelfValue(mixed, u(-2));
  EXPECT_EQ(v.inventoryValue + v.consignedValue, 0);
}
