// A sale pushed by a device and handed over later writes the stock movements and cost layers
// that the core's own ledger rules compute for it; returns put goods back on their layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "core/domain/records.h"
#include "core/domain/stock.h"
#include "core/domain/stock_fifo.h"
#include "server_fixture.h"

using namespace dravona;
using namespace dravona::server::testing;

namespace {
// Wraps the tables from the first pull. `find` returns a reference to the first row whose field
// equals the value, and it stays valid while the DemoShop lives. `find` and `unitOf` both throw
// when nothing matches, so a renamed demo row fails loudly.
struct DemoShop {
  json t;  // rows per table
  const json& find(const char* table, const std::string& field, const std::string& value) const {
    for (const auto& r : t[table]) {
      if (r[field] == value) return r;
    }
    throw std::runtime_error(std::string("no row in ") + table + " with " + field + "=" + value);
  }
  std::string unitOf(const std::string& itemId, const std::string& name) const {
    for (const auto& u : t["itemUnits"]) {
      if (u["itemId"] == itemId && u["name"] == name) return u["id"];
    }
    throw std::runtime_error("no unit " + name);
  }
};

// What a row means for the ledger, without its id.
using RowKey = std::tuple<std::string, std::string, int64_t, std::optional<int64_t>, std::string,
                          std::string, std::string, std::string>;
// Keeps only the fields that matter to the ledger, leaving out row ids and stamps, and sorts the
// tuples. Server and core rows then compare equal regardless of the order they were produced in.
std::vector<RowKey> keysOf(const std::vector<StockMovement>& rows) {
  std::vector<RowKey> out;
  for (const auto& m : rows) {
    out.emplace_back(m.itemId, m.type, m.delta.milli, m.unitCost, m.layerId, m.originLayerId,
                     m.saleItemId, m.saleReturnLineId);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<StockMovement> movementsOf(const json& rows) {
  return listFromJson<StockMovement>(rows, stockMovementFromJson);
}

// The event id is the sale id. Dates are today's. `pickedUpDate` is null unless `pickedUp` is set,
// and there is one cash payment of 150000. The tests use `pickedUp` to choose whether the stock
// leaves at push or at a later pickup.
json sellEvent(const std::string& saleId, const json& items, bool pickedUp) {
  return {{"id", saleId},
          {"kind", "sale.create"},
          {"sale",
           {{"id", saleId},
            {"nota", "DEMO-1-2612-0001"},
            {"orderDate", todayISO()},
            {"occurredAt", nowIso()},
            {"pickedUpDate", pickedUp ? json(todayISO()) : json()},
            {"items", items},
            {"payments",
             {{{"id", newId()}, {"kind", "PAYMENT"}, {"method", "CASH"}, {"amount", 150000}}}}}}};
}
}  // namespace

TEST(ServerStock, PickedUpSaleWritesTheLedgerRowsOfTheCoreRules) {
  ServerFixture s(/*demo=*/true);
  Account a = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Kasir"}});
  json first = s.pullAll(a);
  DemoShop shop{first["tables"]};
  const json& mie = shop.find("items", "name", "Indomie Goreng");
  const json& esTeh = shop.find("items", "name", "Es Teh Manis");
  const json& jumbo = shop.find("modifierOptions", "name", "Jumbo");
  std::string mieId = mie["id"], esTehId = esTeh["id"];

  // Fixed line ids let the written movements and the return be matched to their sale lines.
  std::string saleId = newId(), dusLine = newId(), pcsLine = newId(), tehLine = newId();
  // The noodles are sold in two units of the same item, and the tea carries the Jumbo modifier, so
  // unit conversion and the tea's ingredients are exercised together.
  json items = {
      {{"id", dusLine},
       {"itemId", mieId},
       {"unitId", shop.unitOf(mieId, "dus")},
       {"qty", 1},
       {"price", 125000}},
      {{"id", pcsLine},
       {"itemId", mieId},
       {"unitId", shop.unitOf(mieId, "pcs")},
       {"qty", 3},
       {"price", 3500}},
      {{"id", tehLine},
       {"itemId", esTehId},
       {"unitId", shop.unitOf(esTehId, "gelas")},
       {"qty", 2},
       {"price", 5000},
       {"modifiers", {{{"id", newId()}, {"optionId", jumbo["id"]}, {"priceDelta", 3000}}}}}};
  Reply pushed = s.push(a, sellEvent(saleId, items, false));
  ASSERT_EQ(pushed.body["results"][0]["status"], "accepted") << pushed.body.dump();

  // An order not yet handed over takes nothing from the shelf.
  json afterOrder = s.pullAll(a, first["cursors"]);
  // The pull starts from the first cursors, so a missing table means the push wrote no movement
  // rows at all.
  EXPECT_FALSE(afterOrder["tables"].contains("stockMovements"));
  ASSERT_EQ(afterOrder["tables"]["sales"].size(), 1u);
  json saleRow = afterOrder["tables"]["sales"][0];
  EXPECT_EQ(saleRow["id"], saleId);
  EXPECT_EQ(saleRow["items"][0]["id"], dusLine);

  // The id is kept so the same pickup can be pushed again later.
  std::string pickupId = newId();
  Reply picked = s.push(a, json{{"id", pickupId},
                                {"kind", "sale.pickup"},
                                {"pickup", {{"saleId", saleId}, {"pickedUpDate", todayISO()}}}});
  ASSERT_EQ(picked.body["results"][0]["status"], "accepted") << picked.body.dump();
  json afterPickup = s.pullAll(a, afterOrder["cursors"]);
  std::vector<StockMovement> written = movementsOf(afterPickup["tables"]["stockMovements"]);

  // The same sale through the core's rules, on the ledger the device held before.
  FifoLedger ledger(movementsOf(shop.t["stockMovements"]));
  UnitsById units = indexUnits(listFromJson<ItemUnit>(shop.t["itemUnits"], itemUnitFromJson));
  RecipeIndex recipes =
      indexRecipes(listFromJson<RecipeLine>(shop.t["recipeLines"], recipeLineFromJson), units);
  ItemsById itemsById = indexItems(listFromJson<Item>(shop.t["items"], itemFromJson));
  // The pulled row was read before the pickup, so the core gets a copy with today's pickup date.
  // The empty stamp fields do not matter, because keysOf leaves them out.
  json picked_up = saleRow;
  picked_up["pickedUpDate"] = todayISO();
  auto expected = saleHandoverMovements(saleFromJson(picked_up), units, recipes, itemsById, ledger,
                                        MovementStamp{nowIso(), "", {}});
  // Guards against both sides being empty and so matching trivially.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(keysOf(written), keysOf(expected));

  // Concretely: 40 + 3 noodles from the opening layer at 2 800; the tea took its ingredients.
  std::vector<StockMovement> all = movementsOf(shop.t["stockMovements"]);
  all.insert(all.end(), written.begin(), written.end());
  // The figures are computed over the opening movements plus those written. One dus counted as 40,
  // plus 3 pcs, is 43 off 200, leaving 157 at 2800.
  auto figures = layerCostsOnDevice(all, {});
  EXPECT_EQ(figures[mieId].open, Qty::units(200 - 43));
  EXPECT_EQ(figures[mieId].cost, 2800);
  std::string gulaId = shop.find("items", "name", "Gula Pasir Curah")["id"];
  // Two glasses at 20 and two at 10 leave 5000 - 40 - 20 = 4940.
  EXPECT_EQ(figures[gulaId].open, Qty::units(5000 - 2 * 20 - 2 * 10));

  // Pushed again, the pickup changes nothing.
  s.push(a, json{{"id", pickupId},
                 {"kind", "sale.pickup"},
                 {"pickup", {{"saleId", saleId}, {"pickedUpDate", todayISO()}}}});
  // Pulling from after the first pickup finds no new movement rows.
  EXPECT_FALSE(s.pullAll(a, afterPickup["cursors"])["tables"].contains("stockMovements"));

  // A return of one piece in good condition puts it back on the layer it left. The nota was
  // short by 1 500, so of the 3 500 credited only 2 000 may go back as money (the till's rule).
  std::string returId = newId(), returLine = newId();
  Reply ret = s.push(a, json{{"id", returId},
                             {"kind", "sale.return.create"},
                             {"retur",
                              {{"id", returId},
                               {"saleId", saleId},
                               {"returnDate", todayISO()},
                               {"reason", "Kemasan rusak"},
                               {"note", nullptr},
                               {"lines",
                                {{{"id", returLine},
                                  {"saleItemId", pcsLine},
                                  {"qty", 1},
                                  {"kondisi", "LAYAK"},
                                  {"amount", 3500}}}},
                               {"refund", {{"id", newId()}, {"method", "CASH"}, {"amount", 2000}}},
                               {"occurredAt", nowIso()}}}});
  ASSERT_EQ(ret.body["results"][0]["status"], "accepted") << ret.body.dump();
  json afterReturn = s.pullAll(a, afterPickup["cursors"]);
  std::vector<StockMovement> back = movementsOf(afterReturn["tables"]["stockMovements"]);
  // The return writes one row: a BATAL of +1 at the cost the piece left with, tied to the return
  // line and to the opening layer.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].type, "BATAL");
  EXPECT_EQ(back[0].delta, Qty::units(1));
  EXPECT_EQ(back[0].unitCost, 2800);
  EXPECT_EQ(back[0].saleReturnLineId, returLine);
  // The first stockMovements row of the noodles in the initial pull is the opening layer that the
  // pieces came from.
  const json& opening = shop.find("stockMovements", "itemId", mieId);
  EXPECT_EQ(back[0].originLayerId, opening["id"]);
  json saleAfter = afterReturn["tables"]["sales"][0];
  EXPECT_EQ(saleAfter["returns"].size(), 1u);
  // The refund is recorded as a payment of -2000 linked to the return.
  EXPECT_EQ(saleAfter["payments"].back()["amount"], -2000);
  EXPECT_EQ(saleAfter["payments"].back()["returnId"], returId);

  // Returning more than was sold is a final rejection.
  std::string tooMuch = newId();
  // Three pieces were sold on that line and one is already back, so another 3 would make 4 out of
  // 3 sold.
  Reply over = s.push(a, json{{"id", tooMuch},
                              {"kind", "sale.return.create"},
                              {"retur",
                               {{"id", tooMuch},
                                {"saleId", saleId},
                                {"reason", "Salah beli"},
                                {"lines",
                                 {{{"id", newId()},
                                   {"saleItemId", pcsLine},
                                   {"qty", 3},
                                   {"kondisi", "RUSAK"},
                                   {"amount", 0}}}}}}});
  EXPECT_EQ(over.body["results"][0]["status"], "rejected");
  EXPECT_EQ(over.body["results"][0]["message"], "Jumlah retur melebihi yang terjual");
}

// 60 packs are sold on an order already picked up, so the stock leaves at push. The ledger covers
// 48 of them from a layer at 8600. The remaining 12 become a shortage row with no layer and no
// unit cost.
TEST(ServerStock, ShortShelfWritesAShortageRowWithoutLayerOrCost) {
  ServerFixture s(/*demo=*/true);
  Account a = s.login("pemilik@demo.dravona.id", "demo-sandi-uji", {{"name", "Kasir"}});
  json first = s.pullAll(a);
  DemoShop shop{first["tables"]};
  std::string chips = shop.find("items", "name", "Chitato Sapi Panggang 68 g")["id"];
  json items = {{{"id", newId()},
                 {"itemId", chips},
                 {"unitId", shop.unitOf(chips, "bungkus")},
                 {"qty", 60},
                 {"price", 11000}}};
  ASSERT_EQ(s.push(a, sellEvent(newId(), items, true)).body["results"][0]["status"], "accepted");
  std::vector<StockMovement> rows =
      movementsOf(s.pullAll(a, first["cursors"])["tables"]["stockMovements"]);
  ASSERT_EQ(rows.size(), 2u);
  // Sorting by layerId descending puts the row with an empty layerId last, because "" orders
  // before any non-empty id.
  std::sort(rows.begin(), rows.end(),
            [](const auto& x, const auto& y) { return x.layerId > y.layerId; });
  EXPECT_EQ(rows[0].delta, Qty::units(-48));
  EXPECT_EQ(rows[0].unitCost, 8600);
  EXPECT_EQ(rows[1].delta, Qty::units(-12));
  EXPECT_TRUE(rows[1].layerId.empty());
  EXPECT_FALSE(rows[1].unitCost.has_value());
}
