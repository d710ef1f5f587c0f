// Stock on the device from a real replica file: sales, pickups and returns written by the
// outbox store, read back as records, laid over the ledger.
#include <gtest/gtest.h>

#include "core/domain/stock.h"
#include "sync/sync_fixture.h"

namespace dravona {
namespace {

using testing::ReplicaFixture;

// Seeds the replica with item-1 sold in packs of 6 and one purchase row of 100 at 1000, so each
// test starts at 100 units.
class StockOverlayReplica : public ReplicaFixture {
 protected:
  void SetUp() override {
    ReplicaFixture::SetUp();
    db->put("itemUnits", {{"id", "unit-1"}, {"itemId", "item-1"}, {"packSize", 6}});
    db->put("stockMovements", {{"id", "L1"},
                               {"itemId", "item-1"},
                               {"type", "PEMBELIAN"},
                               {"delta", 100},
                               {"unitCost", 1000}});
  }

  // Reads movements, outbox records, sales and units back from the replica as records and lays the
  // outbox over the ledger for item-1, with no recipes or items.
  Qty stockNow() {
    auto movements =
        listFromJson<StockMovement>(json(db->all("stockMovements")), stockMovementFromJson);
    auto outbox = listFromJson<OutboxRecord>(json(db->outboxRecords()), outboxRecordFromJson);
    SalesById sales;
    for (const auto& row : db->all("sales")) {
      Sale s = saleFromJson(row);
      sales.emplace(s.id, s);
    }
    UnitsById units =
        indexUnits(listFromJson<ItemUnit>(json(db->all("itemUnits")), itemUnitFromJson));
    return stockOnDeviceAll(movements, outbox, units, {}, {}, sales)["item-1"];
  }
};

// A queued order with no pickedUpDate leaves stock at 100; only the pickup, which also stamps the
// replica row, takes the goods.
TEST_F(StockOverlayReplica, AnOrderPickedUpLaterLeavesTheShelfOnce) {
  json draft = saleDraft();
  draft["pickedUpDate"] = nullptr;
  draft["promiseDate"] = "2026-12-03";
  EnqueuedSale s = enqueueSale(octx(), *db, draft);
  EXPECT_EQ(stockNow(), Qty::units(100));

  enqueueSalePickup(octx(), *db, s.sale["id"].get<std::string>(), "2026-12-02");
  EXPECT_EQ(db->get("sales", s.sale["id"].get<std::string>()).value()["pickedUpDate"],
            "2026-12-02");
  EXPECT_EQ(stockNow(), Qty::units(88));  // 2 packs of 6, once
}

TEST_F(StockOverlayReplica, ASaleHandedOverThenReturnedInPart) {
  // This draft is handed over at once, so 2 packs of 6 leave the shelf: 100 - 12 = 88.
  EnqueuedSale s = enqueueSale(octx(), *db, saleDraft());
  EXPECT_EQ(stockNow(), Qty::units(88));
  std::string lineId = s.sale["items"][0]["id"];
  enqueueSaleReturn(
      octx(), *db, s.sale["id"].get<std::string>(),
      {{"reason", "kemasan penyok"},
       {"lines", {{{"saleItemId", lineId}, {"qty", 1}, {"kondisi", "LAYAK"}, {"amount", 10000}}}}});
  // One pack of 6 comes back in good condition: 88 + 6 = 94.
  EXPECT_EQ(stockNow(), Qty::units(94));
}

}  // namespace
}  // namespace dravona
