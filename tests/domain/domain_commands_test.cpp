// The sale, stock and purchase commands through the real bridge, as the UI calls them.
#include <gtest/gtest.h>

#include "core/app/app.h"
#include "core/domain/dates.h"
#include "core/platform/clock.h"

using namespace dravona;

namespace {

// Members are built in declaration order, so the loop, worker pool, bridge and clock exist before
// the context that refers to them. The constructor registers the domain commands on that context
// before any test body runs, which lets every test call them by name.
struct Commands : ::testing::Test {
  CoreLoop loop;
  WorkerPool workers{1};
  Bridge bridge{loop};
  // The sale and purchase views below receive "today" as an argument, but purchase_pembayaran
  // takes its date from this clock.
  FakeClock clock{1787600000000};  // 2026-08-25 02:33 local
  AppContext ctx{"/nonexistent", "cli", loop, workers, bridge, clock};
  Commands() { registerDomainCommands(ctx); }
  // Blocks until the bridge returns a result; the arguments are moved into the call.
  BridgeResult call(const std::string& name, json args) {
    return bridge.invokeBlocking(name, std::move(args));
  }
};

// Line a: 3 × 10 000 = 30 000; line b: 1.5 × (10 001 + 2 000) = 18 001.5, expected to come out as
// 18 002; one 20 000 cash payment noted as DP and no pickup date.
json saleRow() {
  return json::parse(R"({
    "id": "s1", "nota": "K1-0001", "discount": 3000, "ppnRate": 11, "ppnMode": "EKSKLUSIF",
    "orderDate": "2026-08-20", "promiseDate": "2026-08-22", "pickedUpDate": null,
    "occurredAt": "2026-08-20T03:00:00.000Z",
    "items": [{"id": "a", "itemId": "i1", "qty": 3, "price": 10000},
              {"id": "b", "itemId": "i2", "qty": 1.5, "price": 10001, "discount": 0,
               "modifiers": [{"id": "m", "optionId": "o", "priceDelta": 2000}]}],
    "payments": [{"id": "p1", "kind": "PAYMENT", "amount": 20000, "method": "CASH",
                  "note": "DP", "payDate": "2026-08-20", "occurredAt": "2026-08-20T03:00:00.000Z"}]
  })");
}

}  // namespace

TEST_F(Commands, SaleViewGivesEveryFigure) {
  BridgeResult r = call("sale_view", {{"sale", saleRow()}, {"today", "2026-08-24"}});
  ASSERT_TRUE(r.ok) << r.error;
  const json& v = r.value;
  // 30 000 + 18 002 = 48 002; the base is that minus the 3 000 nota discount, 45 002.
  EXPECT_EQ(v["subtotal"], 48002);
  EXPECT_EQ(v["base"], 45002);
  EXPECT_EQ(v["total"], 49952);  // 45 002 × 1.11 = 49 952.22
  // The PPN is total minus base, 49 952 − 45 002 = 4 950, and outstanding is total minus the 20
  // 000 paid, 29 952.
  EXPECT_EQ(v["ppn"], 4950);
  EXPECT_EQ(v["dpp"], 45002);
  EXPECT_EQ(v["outstanding"], 29952);
  EXPECT_EQ(v["status"], "PESANAN");
  // The promise date of the 22nd is before the given today of the 24th and nothing has been picked
  // up.
  EXPECT_EQ(v["overdue"], true);
  EXPECT_EQ(v["lines"][1]["total"], 18002);
  // With no returns recorded, the whole 1.5 of line b is still returnable.
  EXPECT_EQ(v["lines"][1]["returnableQty"], 1.5);
  EXPECT_EQ(v["payments"][0]["stage"], "DP");

  // The batch form answers with one view per sale, in an array.
  BridgeResult many = call("sale_views", {{"sales", json::array({saleRow(), saleRow()})}});
  ASSERT_TRUE(many.ok);
  EXPECT_EQ(many.value.size(), 2u);

  // With no sale argument the command fails, and its error carries a user-facing message.
  BridgeResult missing = call("sale_view", json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error["message"], "Data nota tidak ditemukan.");
}

// A pickup date is set on this copy of the sale before the return limits are asked for.
TEST_F(Commands, ReturnCheckRefusesOrAccepts) {
  json sale = saleRow();
  sale["pickedUpDate"] = "2026-08-22";
  BridgeResult limits = call("sale_return_limits", {{"sale", sale}, {"saleItemId", "a"}});
  ASSERT_TRUE(limits.ok) << limits.error;
  // 3 × 10 000 = 30 000, and with 11% PPN added 30 000 × 1.11 = 33 300.
  EXPECT_EQ(limits.value["creditable"], 33300);
  EXPECT_EQ(limits.value["returnableQty"], 3);

  json args = {{"sale", sale},
               {"reason", "salah ukuran"},
               {"lines", {{{"saleItemId", "a"}, {"qty", "1,5"}, {"amount", 15000}}}},
               {"refund", 1}};
  // After a 15 000 credit the sale still owes 49 952 − 15 000 = 34 952 against 20 000 paid, so
  // there is no overpayment and even a refund of 1 is refused.
  BridgeResult refused = call("sale_return_check", args);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error["message"], "Pengembalian uang melebihi kelebihan bayar setelah retur");
  args.erase("refund");
  // Without the refund key the same return passes, and the credit equals the line amount entered.
  BridgeResult ok = call("sale_return_check", args);
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value["credit"], 15000);
  EXPECT_EQ(ok.value["lines"][0]["qty"], 1.5);
}

TEST_F(Commands, TillTotalsAndPayment) {
  BridgeResult t =
      call("till_totals", {{"lines", {{{"qty", 1}, {"price", 10000}}}},
                           {"ppn", {{"enabled", true}, {"rate", 11}, {"mode", "EKSKLUSIF"}}},
                           {"rounding", "RIBU"}});
  ASSERT_TRUE(t.ok) << t.error;
  // The rounding adjustment comes back as its own field beside the rounded total.
  EXPECT_EQ(t.value["rounding"], 91);
  EXPECT_EQ(t.value["total"], 10999);
  BridgeResult p =
      call("till_payment",
           {{"total", 37500}, {"method", "CASH"}, {"entered", 50000}, {"minDpPercent", 30}});
  ASSERT_TRUE(p.ok);
  // Change is 50 000 − 37 500 = 12 500, and the minimum DP is 30% of 37 500 = 11 250.
  EXPECT_EQ(p.value["change"], 12500);
  EXPECT_EQ(p.value["minimumDp"], 11250);
}

TEST_F(Commands, StockAndPurchaseFigures) {
  // Ten units come in as layer L1 at 1 000 each, and then a sale draws 4 from that layer.
  json movements = json::parse(R"([
    {"id": "L1", "itemId": "i1", "type": "PEMBELIAN", "delta": 10, "unitCost": 1000,
     "purchaseLineId": "pl1", "occurredAt": "2026-08-01T00:00:00.000Z"},
    {"id": "t1", "itemId": "i1", "type": "PENJUALAN", "delta": -4, "unitCost": 1000,
     "layerId": "L1", "saleItemId": "x", "occurredAt": "2026-08-02T00:00:00.000Z"}
  ])");
  json items = json::parse(R"([{"id": "i1", "kind": "BARANG", "reorderPoint": null}])");
  BridgeResult s = call("stock_figures", {{"movements", movements}, {"items", items}});
  ASSERT_TRUE(s.ok) << s.error;
  const json& i1 = s.value["items"]["i1"];
  // 10 − 4 = 6 in stock, valued at 6 × 1 000 = 6 000.
  EXPECT_EQ(i1["stock"], 6);
  EXPECT_EQ(i1["cost"], 1000);
  EXPECT_EQ(i1["value"], 6000);
  EXPECT_EQ(i1["inventoryValue"], 6000);
  EXPECT_EQ(i1["status"], "TERSEDIA");

  // 10 × 1 500 + 3 × 2 000 = 21 000, minus a discount of 1 000 plus 5 000 shipping gives the total
  // of 25 000.
  json purchase = json::parse(R"({"id": "p1", "number": 3, "status": "SELESAI",
    "dueDate": "2026-08-20", "discount": 1000, "shipping": 5000,
    "lines": [{"id": "pl1", "itemId": "i1", "qty": 10, "unitCost": 1500},
              {"id": "pl2", "itemId": "i2", "qty": 3, "unitCost": 2000}]})");
  json payments = json::parse(R"([{"id": "x", "purchaseId": "p1", "amount": 10000}])");
  BridgeResult v = call("purchase_view", {{"purchase", purchase},
                                          {"payments", payments},
                                          {"movements", movements},
                                          {"today", "2026-08-24"}});
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_EQ(v.value["number"], "PB-0003");
  EXPECT_EQ(v.value["total"], 25000);
  // 25 000 − 10 000 paid leaves 15 000; the due date of the 20th is past the given today of the
  // 24th.
  EXPECT_EQ(v.value["sisa"], 15000);
  EXPECT_EQ(v.value["hutangStatus"], "JATUH_TEMPO");
  EXPECT_EQ(v.value["dueLabel"], "Telat");
  // Line pl1 fed layer L1, and 4 of its 10 units have already been sold, so 6 remain returnable.
  EXPECT_EQ(v.value["lines"][0]["returnableQty"], 6);

  // A payment of 10 000 against 25 000 is partial, so it is expected to be noted as DP, with the
  // due date set seven days after the clock's today.
  BridgeResult pay = call("purchase_pembayaran", {{"total", 25000}, {"amount", 10000}});
  ASSERT_TRUE(pay.ok);
  EXPECT_EQ(pay.value["note"], "DP");
  EXPECT_EQ(pay.value["dueDate"], addDays(todayISO(clock), 7));
}
