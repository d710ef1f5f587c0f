// Replica rows read into domain records: missing optionals, nulls, unknown fields, round trips.
#include <gtest/gtest.h>

#include "core/domain/errors.h"
#include "core/domain/records.h"

using namespace dravona;

TEST(Records, SaleReadsNestedRowsAndIgnoresUnknownFields) {
  // The row mixes null dates, a quantity given as text, a nested modifier, a payment without a
  // kind and a server-only field that the reader must skip.
  json row = json::parse(R"({
    "id": "s1", "nota": "A-0001", "discount": 3000, "ppnRate": 11, "ppnMode": "EKSKLUSIF",
    "orderDate": "2026-08-24", "pickedUpDate": null, "promiseDate": "2026-08-26",
    "serverOnly": {"x": 1},
    "items": [{"id": "l1", "itemId": "i1", "unitId": null, "qty": 1.5, "price": 10001,
               "modifiers": [{"id": "m1", "optionId": "o1", "priceDelta": 2000}]},
              {"id": "l2", "itemId": null, "name": "Ongkos", "qty": "2", "price": 500}],
    "payments": [{"id": "p1", "kind": "PAYMENT", "amount": 5000, "method": "CASH"},
                 {"id": "p2", "amount": -1000, "returnId": "r1"}],
    "returns": [{"id": "r1", "lines": [{"id": "rl1", "saleItemId": "l1", "qty": 0.5,
                                          "amount": 1000}]}]
  })");
  Sale s = saleFromJson(row);
  EXPECT_EQ(s.discount, 3000);
  EXPECT_EQ(s.ppnRate, 11);
  EXPECT_EQ(s.ppnMode, "EKSKLUSIF");
  EXPECT_TRUE(s.pickedUpDate.empty());
  EXPECT_EQ(s.promiseDate, "2026-08-26");
  ASSERT_EQ(s.items.size(), 2u);
  // 1.5 is stored exactly as 1 500 thousandths. The text "2" on the second line reads as 2 000.
  EXPECT_EQ(s.items[0].qty.milli, 1500);
  EXPECT_EQ(s.items[0].discount, 0);
  ASSERT_EQ(s.items[0].modifiers.size(), 1u);
  EXPECT_EQ(s.items[0].modifiers[0].priceDelta, 2000);
  EXPECT_EQ(s.items[1].name, "Ongkos");
  EXPECT_EQ(s.items[1].qty.milli, 2000);
  EXPECT_EQ(s.payments[1].kind, "REFUND");  // kind absent: the sign decides
  ASSERT_EQ(s.returns.size(), 1u);
  // A return line with no condition reads as LAYAK.
  EXPECT_EQ(s.returns[0].lines[0].kondisi, "LAYAK");
  EXPECT_EQ(s.returns[0].lines[0].qty.milli, 500);
}

TEST(Records, MissingListsAndOptionalsTakeEmptyValues) {
  // A row with only an id: each list reads empty and each number reads 0.
  Sale s = saleFromJson(json{{"id", "s"}});
  EXPECT_TRUE(s.items.empty());
  EXPECT_TRUE(s.payments.empty());
  EXPECT_TRUE(s.returns.empty());
  EXPECT_EQ(s.ppnRate, 0);

  // A null unit cost reads as nullopt rather than 0, so "no cost known" stays distinct from a zero
  // cost.
  StockMovement m =
      stockMovementFromJson(json{{"id", "m"}, {"delta", -2.5}, {"unitCost", nullptr}});
  EXPECT_EQ(m.delta.milli, -2500);
  EXPECT_FALSE(m.unitCost.has_value());

  Item i = itemFromJson(json{{"id", "i"}, {"reorderPoint", nullptr}});
  // Defaults for absent fields: an item kind of BARANG, a pack size of 1 and a purchase status of
  // BERJALAN.
  EXPECT_EQ(i.kind, "BARANG");
  EXPECT_FALSE(i.reorderPoint.has_value());
  EXPECT_EQ(itemUnitFromJson(json{{"id", "u"}}).packSize, 1);

  Purchase p = purchaseFromJson(json{{"id", "p"}, {"lines", {{{"id", "pl"}, {"qty", 3}}}}});
  EXPECT_EQ(p.status, "BERJALAN");
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_FALSE(p.lines[0].unitCost.has_value());
}

TEST(Records, RowThatIsNotAnObjectIsRefusedWithAMessage) {
  // A row that is an array, or a list holding a non-object element, is refused with UserError
  // rather than read as empty.
  EXPECT_THROW(saleFromJson(json::array()), UserError);
  EXPECT_THROW(saleFromJson(json{{"items", {42}}}), UserError);
  // Figures too large to count exactly are refused rather than wrapped around.
  EXPECT_THROW(stockMovementFromJson(json{{"delta", 1e300}}), UserError);
  EXPECT_THROW(saleFromJson(json{{"discount", 1e20}}), UserError);
  // A list field of the wrong type reads as an empty list.
  EXPECT_TRUE(saleFromJson(json{{"items", "x"}}).items.empty());
}

TEST(Records, QuantitiesStayExactThroughJson) {
  // 0.1 + 0.2 as a float sum must come back as 300 thousandths.
  StockMovement m = stockMovementFromJson(json{{"delta", 0.1 + 0.2}});
  EXPECT_EQ(m.delta.milli, 300);
  EXPECT_EQ(toJson(m)["delta"], 0.3);
  // A whole quantity is written as the integer 4, not as a float.
  EXPECT_EQ(qtyJson(Qty::units(4)), json(4));
}

TEST(Records, MovementRoundTripsWithNulls) {
  StockMovement m;
  m.id = "m1";
  m.itemId = "i1";
  m.type = "PENJUALAN";
  m.delta = Qty::fromMilli(-1250);
  m.unitCost = 1500;
  m.layerId = "L1";
  m.saleItemId = "l1";
  // Unset optional fields such as originLayerId are written as null, not left out. That lets the
  // read-then-write below reproduce the same JSON.
  json j = toJson(m);
  EXPECT_TRUE(j["originLayerId"].is_null());
  StockMovement back = stockMovementFromJson(j);
  EXPECT_EQ(back.delta, m.delta);
  EXPECT_EQ(back.unitCost, m.unitCost);
  EXPECT_EQ(back.layerId, "L1");
  EXPECT_EQ(toJson(back), j);
}

TEST(Records, SaleRoundTripKeepsPpnOnlyWhenARateWasFrozen) {
  Sale s;
  s.id = "s1";
  s.items.push_back(SaleLine{"l1", "i1", "", "", Qty::units(2), 1000, 0, "", {}});
  // With a rate of 0, no PPN fields are written at all.
  EXPECT_FALSE(toJson(s).contains("ppnRate"));
  s.ppnRate = 11;
  json j = toJson(s);
  // The sale never set a mode, yet inclusive is what gets written once a rate is present.
  EXPECT_EQ(j["ppnMode"], "INKLUSIF");
  Sale back = saleFromJson(j);
  EXPECT_EQ(back.items[0].qty, Qty::units(2));
  EXPECT_EQ(toJson(back), j);
}

TEST(Records, OutboxEventMayBeStoredAsText) {
  // The event column may hold JSON as text. It is parsed to find the kind.
  OutboxRecord r = outboxRecordFromJson(
      json{{"seq", 3}, {"state", "pending"}, {"event", R"({"kind":"sale.pickup","saleId":"s"})"}});
  EXPECT_EQ(r.kind(), EventKind::SalePickup);
  EXPECT_EQ(r.state, OutboxState::Pending);
  EXPECT_EQ(r.seq, 3);
  // Unparseable event text yields no kind instead of throwing.
  EXPECT_EQ(outboxRecordFromJson(json{{"event", "{broken"}}).kind(), std::nullopt);
}

// The replica edge: stored rows read figures by the one rule (json_fields.h), leniently.
TEST(Records, StoredFiguresReadByTheOneRule) {
  struct Case {
    json discount;                // as stored; null = absent
    std::optional<int64_t> read;  // nothing: refused
  };
  const Case cases[] = {
      {"5000", 5000},                          // a text number is the number
      {5000.5, 5001},                          // a fraction rounds half up
      {-2.5, -2},                              // negatives are kept as they are
      {nullptr, 0},                            // absent
      {"lima ribu", 0},                        // unreadable in a stored row: the empty value
      {json::array(), 0},                      //
      {1e16, std::nullopt},                    // huge: refused, never wrapped
      {UINT64_MAX, std::nullopt},              // beyond int64
      {"99999999999999999999", std::nullopt},  // beyond int64 as text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discount.dump());
    json row = {{"id", "s"}};
    // A null case leaves the field out of the row, so "absent" is tested rather than a stored
    // null.
    if (!c.discount.is_null()) row["discount"] = c.discount;
    if (c.read) {
      EXPECT_EQ(saleFromJson(row).discount, *c.read);
    } else {
      EXPECT_THROW(saleFromJson(row), UserError);
    }
  }
  // A comma is read as the decimal mark. A figure with more than three decimals, like 1,2345,
  // reads as 0 rather than being rounded.
  EXPECT_EQ(saleLineFromJson(json{{"qty", "1,5"}}).qty.milli, 1500);
  EXPECT_EQ(saleLineFromJson(json{{"qty", "1,2345"}}).qty.milli, 0);
  EXPECT_TRUE(saleLineFromJson(json{{"priceOverride", true}}).priceOverride);
  // Only a real JSON boolean sets priceOverride; the text "true" does not.
  EXPECT_FALSE(saleLineFromJson(json{{"priceOverride", "true"}}).priceOverride);
}
