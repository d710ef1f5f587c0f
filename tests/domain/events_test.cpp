// The outbox events: every kind survives the stored form and the wire unchanged, the wire
// reader refuses bad content with a reason, and the shared sale check.
#include "core/domain/events.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dravona;

namespace {

// Sets most sale fields: a catalogue line of 1.5 with a price override and a modifier, a free line
// named by hand, one cash payment, PPN and backdating. The sale check accepts it unchanged, so
// each check case below alters exactly one thing.
Sale fullSale() {
  Sale s;
  s.id = "s1";
  s.nota = "SR-2-00007";
  s.cashierId = "u1";
  s.customerId = "c1";
  SaleLine item{
      "l1", "i1", "", "unit-1", Qty::fromMilli(1500), 3500, 500, "pedas", {{"m1", "o1", 2000}}};
  item.priceOverride = true;
  // A free line has no item id, so it depends on its name; the check below refuses it once the
  // name is cleared.
  SaleLine free{"l2", "", "Ongkos", "", Qty::units(1), 5000, 0, "", {}};
  s.items = {item, free};
  SalePayment cash;
  cash.id = "p1";
  cash.amount = 10000;
  cash.method = "CASH";
  cash.payDate = "2026-12-01";
  cash.occurredAt = "2026-12-01T03:00:00.000Z";
  s.payments = {cash};
  s.discount = 500;
  s.ppnRate = 11;
  s.ppnMode = "EKSKLUSIF";
  s.orderDate = "2026-12-01";
  s.pickedUpDate = "2026-12-01";
  s.occurredAt = "2026-12-01T03:00:00.000Z";
  s.updatedAt = s.occurredAt;
  s.backdated = true;
  return s;
}

// Six events, one per kind. The tests index into this list, so index 0 must stay the sale creation
// and index 5 the return with its refund.
std::vector<OutboxEvent> oneOfEachKind() {
  SalePayment refund;
  refund.id = "f1";
  refund.kind = "REFUND";
  // The refund is held as a negative amount and tied to return r1 by its id.
  refund.amount = -3000;
  refund.method = "CASH";
  refund.returnId = "r1";
  SaleReturn retur{"r1", "2026-12-02", "rusak",
                   "",   "u1",         {{"rl1", "l1", Qty::units(1), "RUSAK", 3000}},
                   "t",  "t"};
  SalePayment later;
  later.id = "p2";
  later.amount = 2000;
  later.method = "QRIS";
  later.payDate = "2026-12-02";
  later.userId = "u1";
  CashEntry cash{"k1", "KELUAR", 15000, "galon", "", "u1", "t", "t", ""};
  Customer ani;
  ani.id = "c1";
  ani.name = "Ani";
  ani.gender = "P";
  return {SaleCreateEvent{fullSale(), {{"pr1", "s1", "promo-1", 1000, "t"}}},
          CashEntryCreateEvent{cash},
          CustomerCreateEvent{ani},
          SalePaymentCreateEvent{"s1", later},
          SalePickupEvent{"e1", "s1", "2026-12-03"},
          SaleReturnCreateEvent{"s1", retur, refund}};
}

// Each event must survive two paths. The stored form read back and written again must be identical
// JSON. The wire form must carry the record id and kind name, read back as the same kind, and
// re-serialize to the same wire JSON.
TEST(Events, EveryKindKeepsItsWireAndStoredFormThroughARoundTrip) {
  for (const OutboxEvent& e : oneOfEachKind()) {
    // Labels any failure in this iteration with the event's kind name.
    SCOPED_TRACE(eventKindName(kindOf(e)));
    json stored = toJson(e);
    EXPECT_EQ(toJson(outboxEventFromJson(stored)), stored);
    json wire = toWire(e);
    EXPECT_EQ(wire["id"], recordIdOf(e));
    EXPECT_EQ(wire["kind"], eventKindName(kindOf(e)));
    OutboxEvent back = outboxEventFromWire(wire);
    EXPECT_EQ(kindOf(back), kindOf(e));
    EXPECT_EQ(toWire(back), wire);
  }
  // What the server reads back of the sale: the figures, the override and the backdating.
  Sale s = std::get<SaleCreateEvent>(outboxEventFromWire(toWire(oneOfEachKind()[0]))).sale;
  EXPECT_EQ(s.items[0].qty.milli, 1500);
  EXPECT_TRUE(s.items[0].priceOverride);
  EXPECT_FALSE(s.items[1].priceOverride);
  EXPECT_EQ(s.items[0].modifiers[0].priceDelta, 2000);
  EXPECT_EQ(s.ppnMode, "EKSKLUSIF");
  EXPECT_TRUE(s.backdated);
  // The refund travels as a positive amount and comes back as a refund of the return.
  auto r = std::get<SaleReturnCreateEvent>(outboxEventFromWire(toWire(oneOfEachKind()[5])));
  // The wire carries the refund as positive 3 000, and reading it back restores the sign to −3 000
  // with the link to the return.
  EXPECT_EQ(toWire(oneOfEachKind()[5])["retur"]["refund"]["amount"], 3000);
  EXPECT_EQ(r.refund->amount, -3000);
  EXPECT_EQ(r.refund->returnId, "r1");
}

// Here the flag comes from the priceOverrides list of line ids, so l2 is flagged and l1 is not.
// The stored reader throws UserError for an unknown kind or for a sale.create that has no sale,
// unlike the wire reader, which throws EventRefused.
TEST(Events, AnOlderStoredSaleKeepsItsOverridesBesideTheRow) {
  // Records queued before the flag rode on the line: the ids listed beside the row.
  json stored = {{"kind", "sale.create"},
                 {"sale", {{"id", "s1"}, {"items", {{{"id", "l1"}}, {{"id", "l2"}}}}}},
                 {"priceOverrides", {"l2"}},
                 {"backdated", true}};
  Sale s = std::get<SaleCreateEvent>(outboxEventFromJson(stored)).sale;
  EXPECT_FALSE(s.items[0].priceOverride);
  EXPECT_TRUE(s.items[1].priceOverride);
  EXPECT_TRUE(s.backdated);
  EXPECT_THROW(outboxEventFromJson(json{{"kind", "sale.hapus"}}), UserError);
  EXPECT_THROW(outboxEventFromJson(json{{"kind", "sale.create"}}), UserError);
}

// The wire edge: what each kind of sent value reads as, or the reason it is refused.
TEST(Events, TheWireReadsFiguresByTheOneRuleAndRefusesBadContentWithAReason) {
  // A null reason means the change must still read, and expect then inspects the sale that was
  // read.
  struct Case {
    const char* what;
    std::function<void(json& sale)> change;
    const char* reason;  // nullptr: read
    std::function<void(const Sale&)> expect;
  };
  const Case cases[] = {
      {"an amount as text", [](json& s) { s["payments"][0]["amount"] = "10000"; }, nullptr,
       [](const Sale& s) { EXPECT_EQ(s.payments[0].amount, 10000); }},
      {"a price with a fraction", [](json& s) { s["items"][0]["price"] = 3500.5; }, nullptr,
       [](const Sale& s) { EXPECT_EQ(s.items[0].price, 3501); }},
      {"a quantity as text", [](json& s) { s["items"][0]["qty"] = "2,25"; }, nullptr,
       [](const Sale& s) { EXPECT_EQ(s.items[0].qty.milli, 2250); }},
      {"an absent discount", [](json& s) { s.erase("discount"); }, nullptr,
       [](const Sale& s) { EXPECT_EQ(s.discount, 0); }},
      {"a negative discount read as sent", [](json& s) { s["discount"] = -5; }, nullptr,
       [](const Sale& s) { EXPECT_EQ(s.discount, -5); }},
      {"a price beyond the limit", [](json& s) { s["items"][0]["price"] = 9e15; }, "invalid_amount",
       nullptr},
      {"an amount beyond int64", [](json& s) { s["payments"][0]["amount"] = UINT64_MAX; },
       "invalid_amount", nullptr},
      {"an amount as a word", [](json& s) { s["payments"][0]["amount"] = "lunas"; },
       "invalid_amount", nullptr},
      {"a quantity with four decimals as text", [](json& s) { s["items"][0]["qty"] = "1,2345"; },
       "invalid_qty", nullptr},
      {"an absent quantity", [](json& s) { s["items"][0].erase("qty"); }, "invalid_qty", nullptr},
      {"backdated as text", [](json& s) { s["backdated"] = "true"; }, "invalid_payload", nullptr},
      {"a nota number as a list", [](json& s) { s["nota"] = json::array(); }, "invalid_payload",
       nullptr},
      {"a line that is not an object", [](json& s) { s["items"][0] = 5; }, "invalid_payload",
       nullptr},
      {"another id than the record's", [](json& s) { s["id"] = "lain"; }, "id_mismatch", nullptr},
  };
  // The wire JSON is built once, and each case edits its own copy of the sale object.
  const json wire = toWire(oneOfEachKind()[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json w = wire;
    c.change(w["sale"]);
    try {
      Sale s = std::get<SaleCreateEvent>(outboxEventFromWire(w)).sale;
      // A case that should have been refused but read counts as a failure.
      if (c.reason) ADD_FAILURE() << "read";
      if (c.expect) c.expect(s);
    } catch (const EventRefused& e) {
      // If a case meant to read is refused, comparing against "(read)" makes the failure message
      // show the actual reason.
      EXPECT_EQ(e.reason(), c.reason ? c.reason : "(read)") << e.what();
    }
  }
  // A kind sent as a number instead of text is refused outright.
  EXPECT_THROW(outboxEventFromWire(json{{"id", "x"}, {"kind", 7}}), EventRefused);
}

// checkSale throws EventRefused naming the reason for the first problem it meets; a good sale
// passes silently.
TEST(Events, TheSaleCheckNamesTheFirstProblem) {
  struct Case {
    const char* what;
    std::function<void(Sale&)> change;
    const char* reason;  // nullptr: passes
  };
  const Case cases[] = {
      {"a good sale", [](Sale&) {}, nullptr},
      {"a refund among the payments",
       [](Sale& s) {
         // A refund may carry a negative amount, whereas a plain payment of −10 000 is refused
         // below.
         s.payments[0].kind = "REFUND";
         s.payments[0].amount = -100;
       },
       nullptr},
      {"no nota number", [](Sale& s) { s.nota.clear(); }, "invalid_payload"},
      {"no order date", [](Sale& s) { s.orderDate = "kemarin"; }, "invalid_date"},
      {"no lines", [](Sale& s) { s.items.clear(); }, "empty_sale"},
      {"a quantity of 0", [](Sale& s) { s.items[0].qty = {}; }, "invalid_qty"},
      {"a negative price", [](Sale& s) { s.items[0].price = -1; }, "invalid_amount"},
      {"a free line without a name", [](Sale& s) { s.items[1].name.clear(); }, "invalid_payload"},
      {"a line total past counting",
       [](Sale& s) {
         // Neither number is refused alone: 8e15 is under the 9e15 price limit. Their product,
         // about 6.4e28, overflows int64, and it is this line total that fails.
         s.items[0].qty = Qty::units(8'000'000'000'000);
         s.items[0].price = 8'000'000'000'000'000;
       },
       "invalid_amount"},
      {"a negative nota discount", [](Sale& s) { s.discount = -1; }, "invalid_amount"},
      {"a PPN rate of -5", [](Sale& s) { s.ppnRate = -5; }, "invalid_ppn"},
      {"a PPN rate of 101", [](Sale& s) { s.ppnRate = 101; }, "invalid_ppn"},
      {"a payment of -10 000", [](Sale& s) { s.payments[0].amount = -10000; }, "invalid_amount"},
      {"an unknown method", [](Sale& s) { s.payments[0].method = "BON"; }, "invalid_payment"},
      {"an unknown payment kind", [](Sale& s) { s.payments[0].kind = "HUTANG"; },
       "invalid_payment"},
      {"no pay day", [](Sale& s) { s.payments[0].payDate.clear(); }, "invalid_date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sale s = fullSale();
    c.change(s);
    try {
      checkSale(s);
      EXPECT_EQ(c.reason, nullptr) << "passed";
    } catch (const EventRefused& e) {
      EXPECT_EQ(e.reason(), c.reason ? c.reason : "(passes)") << e.what();
    }
  }
}

}  // namespace
