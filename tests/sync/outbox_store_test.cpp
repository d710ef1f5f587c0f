// Enqueueing on a real replica file: one transaction per write, nota numbers, validation that
// writes nothing, retry and discard with tombstones, and re-applying outstanding events.
#include "core/outbox/outbox_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/domain/nota_format.h"
#include "core/replica/registry.h"
#include "sync_fixture.h"

namespace dravona {
namespace {

using testing::ReplicaFixture;
using testing::SHOP;

// One enqueue writes the sale row, its promos and one pending outbox record, and moves the nota
// counter from 0 to 1. The zero-amount promo p0 is dropped from both the table and the event. The
// line's priceOverride flag is moved into the event's priceOverrides list.
TEST_F(ReplicaFixture, ASaleIsWrittenWithItsNotaPromosAndOutboxRecordTogether) {
  json draft = saleDraft();
  draft["promos"] = {{{"promoId", "promo-1"}, {"amount", 500}}, {{"promoId", "p0"}, {"amount", 0}}};
  draft["items"][0]["priceOverride"] = true;
  draft["items"][0]["modifiers"] = {{{"optionId", "opt-1"}, {"priceDelta", 1000}}};
  EnqueuedSale s = enqueueSale(octx(), *db, draft);
  EXPECT_EQ(s.nota, "SR-2-00001");
  EXPECT_EQ(getNotaCounter(*db), 1);
  auto row = db->get("sales", s.sale["id"].get<std::string>());
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["nota"], "SR-2-00001");
  EXPECT_TRUE((*row)["canceledAt"].is_null());
  // The replica row has no ppnRate, because that default is added only by toWire. The payment gets
  // kind PAYMENT and takes the sale's orderDate as its payDate.
  EXPECT_FALSE(row->contains("ppnRate"));
  EXPECT_EQ((*row)["items"][0]["modifiers"][0]["priceDelta"], 1000);
  EXPECT_EQ((*row)["payments"][0]["kind"], "PAYMENT");
  EXPECT_EQ((*row)["payments"][0]["payDate"], (*row)["orderDate"]);
  EXPECT_EQ(db->count("salePromos"), 1);
  auto records = outboxQueue(*db);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["state"], "pending");
  EXPECT_EQ(records[0]["recordId"], s.sale["id"]);
  EXPECT_EQ(records[0]["event"]["priceOverrides"].size(), 1u);
  EXPECT_EQ(records[0]["event"]["promos"].size(), 1u);
  // The next sale takes the next number, 00002.
  EXPECT_EQ(enqueueSale(octx(), *db, saleDraft()).nota, "SR-2-00002");
}

TEST_F(ReplicaFixture, ARefusedSaleWritesNothingAndConsumesNoNumber) {
  struct Case {
    std::function<void()> arrange;
    std::string message;
  };
  const Case cases[] = {
      {[&] { db->clear("tenantSettings"); },
       "pengaturan toko belum tersinkron ke perangkat ini — sambungkan ke internet sekali"},
      {[&] { clearDeviceCredential(*db); },
       "nota: this device has no slot — it must log in online once before it can sell"},
      {[&] { readOnly = true; }, "Mode lihat saja"},
  };
  // Each case starts from a fresh replica through TearDown and SetUp, with readOnly reset before
  // arranging. A failing check must leave no sale, no outbox record and the counter still at 0.
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    readOnly = false;
    c.arrange();
    try {
      enqueueSale(octx(), *db, saleDraft());
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(db->count("sales"), 0);
    EXPECT_EQ(outboxQueue(*db).size(), 0u);
    EXPECT_EQ(getNotaCounter(*db), 0);
  }
}

// Placeholders are filled from the prefix, the two-digit year and month of orderDate 2026-08-24,
// the device slot and the counter, which gives SR/2608/2-00001.
TEST_F(ReplicaFixture, TheShopFormatNumbersTheSaleAndABrokenFormatFallsBackToTheDefault) {
  db->put("tenantSettings", {{"tenantId", SHOP},
                             {"notaPrefix", "SR"},
                             {"notaFormat", "{awalan}/{thn}{bulan}/{perangkat}-{urut}"}});
  json draft = saleDraft();
  draft["orderDate"] = "2026-08-24";
  EXPECT_EQ(enqueueSale(octx(), *db, draft).nota, "SR/2608/2-00001");
  db->put("tenantSettings",
          {{"tenantId", SHOP}, {"notaPrefix", "SR"}, {"notaFormat", "{awalan}{perangkat}-{urut}"}});
  // The second format gives the default form, and the counter continues at 2 across the change of
  // format.
  EXPECT_EQ(enqueueSale(octx(), *db, draft).nota, "SR-2-00002");
}

// The same payment id is enqueued twice. The sale ends up with its own payment plus one, so the
// second copy is not stored, but the queue holds the sale and both payment events, 3 in all. The
// -3000 amount is stored as positive 3000.
TEST_F(ReplicaFixture, APaymentTwiceWithOneIdIsStoredOnceButQueuedTwice) {
  EnqueuedSale s = enqueueSale(octx(), *db, saleDraft());
  std::string saleId = s.sale["id"];
  json pay = {{"id", "pay-9"}, {"amount", -3000}, {"method", "QRIS"}};
  enqueueSalePayment(octx(), *db, saleId, pay);
  enqueueSalePayment(octx(), *db, saleId, pay);
  auto sale = db->get("sales", saleId);
  ASSERT_EQ((*sale)["payments"].size(), 2u);
  EXPECT_EQ((*sale)["payments"][1]["amount"], 3000);
  EXPECT_EQ(outboxQueue(*db).size(), 3u);
  // A payment or pickup for a sale the device does not hold is still queued.
  enqueueSalePayment(octx(), *db, "elsewhere", pay);
  enqueueSalePickup(octx(), *db, "elsewhere", std::string("2026-12-02"));
  EXPECT_EQ(outboxQueue(*db).size(), 5u);
}

TEST_F(ReplicaFixture, APickupSetsTheDateOnlyOnce) {
  json draft = saleDraft();
  draft["pickedUpDate"] = nullptr;
  draft["promiseDate"] = "2026-12-05";
  std::string saleId = enqueueSale(octx(), *db, draft).sale["id"];
  enqueueSalePickup(octx(), *db, saleId, std::string("2026-12-03"));
  enqueueSalePickup(octx(), *db, saleId, std::string("2026-12-04"));
  // The first pickup's date stays on the sale; the later call does not overwrite it.
  EXPECT_EQ((*db->get("sales", saleId))["pickedUpDate"], "2026-12-03");
  auto records = outboxQueue(*db);
  EXPECT_EQ(records[1]["event"]["pickedUpDate"], "2026-12-03");
  EXPECT_TRUE(pickupQueuedIn(records));
}

TEST_F(ReplicaFixture, ReturnsAreCheckedBeforeAnythingIsWritten) {
  EnqueuedSale s = enqueueSale(octx(), *db, saleDraft());
  std::string saleId = s.sale["id"];
  std::string lineId = s.sale["items"][0]["id"];
  auto line = [&](double qty, double amount) {
    return json{{"saleItemId", lineId}, {"qty", qty}, {"kondisi", "LAYAK"}, {"amount", amount}};
  };
  struct Case {
    std::string saleId;
    json request;
    std::string message;
  };
  // The order of checks shows in the cases. The reason is checked first. With a missing sale, an
  // empty line list is reported before the sale lookup. Quantities are summed per line, so 1.5
  // plus 1 is measured together against what was sold. Credits of 10000 plus 10001 exceed the line
  // value.
  const Case cases[] = {
      {saleId,
       {{"reason", "  "}, {"lines", {line(1, 10000)}}},
       "Alasan retur wajib diisi (maks 200 karakter)"},
      {"missing", {{"reason", "rusak"}, {"lines", json::array()}}, "Retur tanpa baris barang"},
      {"missing",
       {{"reason", "rusak"}, {"lines", {line(1, 1)}}},
       "Nota tidak ditemukan di perangkat ini"},
      {saleId,
       {{"reason", "rusak"}, {"lines", {{{"saleItemId", "x"}, {"qty", 1}, {"amount", 0}}}}},
       "Baris retur tidak ada di nota ini"},
      {saleId, {{"reason", "rusak"}, {"lines", {line(0, 0)}}}, "Jumlah retur harus lebih dari 0"},
      {saleId,
       {{"reason", "rusak"}, {"lines", {line(1.5, 0), line(1, 0)}}},
       "Jumlah retur melebihi yang terjual"},
      {saleId,
       {{"reason", "rusak"}, {"lines", {line(1, 10000), line(1, 10001)}}},
       "Kredit retur melebihi nilai barisnya"},
      {saleId,
       {{"reason", "rusak"}, {"lines", {line(1, 10000)}}, {"refund", {{"amount", 10001}}}},
       "Pengembalian uang melebihi kelebihan bayar setelah retur"},
  };
  for (const Case& c : cases) {
    try {
      enqueueSaleReturn(octx(), *db, c.saleId, c.request);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Every refusal left the queue holding only the sale and the sale with no returns, so validation
  // ran before any write.
  EXPECT_EQ(outboxQueue(*db).size(), 1u);
  EXPECT_TRUE((*db->get("sales", saleId))["returns"].empty());

  json ok = {{"reason", " rusak "},
             {"lines", {line(1, 10000)}},
             {"refund", {{"amount", 10000}, {"method", "CASH"}}}};
  // The reason is trimmed. The refund is recorded on the sale as a payment of -10000 with a fixed
  // note and the new return's id, while the wire form carries it as a positive 10000.
  json record = enqueueSaleReturn(octx(), *db, saleId, ok);
  auto sale = *db->get("sales", saleId);
  ASSERT_EQ(sale["returns"].size(), 1u);
  EXPECT_EQ(sale["returns"][0]["reason"], "rusak");
  EXPECT_EQ(sale["payments"].back()["amount"], -10000);
  EXPECT_EQ(sale["payments"].back()["note"], "Pengembalian retur");
  EXPECT_EQ(sale["payments"].back()["returnId"], sale["returns"][0]["id"]);
  EXPECT_EQ(toWire(record["event"])["retur"]["refund"]["amount"], 10000);
}

TEST_F(ReplicaFixture, OnlyTheOwnerDiscardsAndADiscardedSaleLeavesReportsAndStock) {
  json draft = saleDraft();
  draft["promos"] = {{{"promoId", "promo-1"}, {"amount", 500}}};
  EnqueuedSale s = enqueueSale(octx(), *db, draft);
  std::string id = s.sale["id"];
  // A KASIR role is refused with OutboxForbiddenError and the sale stays; only OWNER may discard.
  EXPECT_THROW(discardOutboxRecord(octx(), *db, id, {"KASIR", "user-1"}), OutboxForbiddenError);
  EXPECT_TRUE(db->get("sales", id));
  // Discarding an unsent sale deletes the sale row and its promos along with the outbox record. A
  // tombstone keeps the label, who discarded it and the full event.
  ASSERT_TRUE(discardOutboxRecord(octx(), *db, id, {"OWNER", "owner-1"}));
  EXPECT_FALSE(db->get("sales", id));
  EXPECT_EQ(db->count("salePromos"), 0);
  EXPECT_TRUE(outboxQueue(*db).empty());
  auto tombs = listOutboxTombstones(*db);
  ASSERT_EQ(tombs.size(), 1u);
  EXPECT_EQ(tombs[0]["label"], "Nota SR-2-00001");
  EXPECT_EQ(tombs[0]["discardedByUserId"], "owner-1");
  EXPECT_EQ(tombs[0]["event"]["sale"]["id"], id);
  // A discarded customer keeps its row until the next pull decides.
  json c = enqueueCustomer(octx(), *db, {{"name", "Budi"}});
  // A discarded customer's row is kept, unlike a sale; discarding an unknown record id returns
  // false instead of throwing.
  discardOutboxRecord(octx(), *db, c["recordId"], {"OWNER", "owner-1"});
  EXPECT_TRUE(db->get("customers", c["recordId"].get<std::string>()));
  EXPECT_FALSE(discardOutboxRecord(octx(), *db, "no-such", {"OWNER", "owner-1"}));
}

TEST_F(ReplicaFixture, TheFiftyFirstDiscardDropsTheOldestTombstone) {
  std::vector<std::string> ids;
  for (int i = 0; i < 51; ++i) {
    ids.push_back(
        enqueueCashEntry(octx(), *db, {{"kind", "MASUK"}, {"amount", 1000 + i}})["recordId"]);
  }
  // Tombstones are capped at 50 and listed newest first. After 51 discards the front is the last
  // id, the back is ids[1], and ids[0] has been dropped.
  for (const auto& id : ids) discardOutboxRecord(octx(), *db, id, {"OWNER", "o"});
  auto tombs = listOutboxTombstones(*db);
  ASSERT_EQ(tombs.size(), 50u);
  EXPECT_EQ(tombs.front()["recordId"], ids.back());
  EXPECT_EQ(tombs.back()["recordId"], ids[1]);
}

TEST_F(ReplicaFixture, RetryPutsStalledRecordsBackWithoutAttempts) {
  for (int i = 0; i < 3; ++i) enqueueCustomer(octx(), *db, {{"name", "C" + std::to_string(i)}});
  auto records = outboxQueue(*db);
  records[0]["state"] = "rejected";
  records[0]["verdict"] = "x";
  records[1]["state"] = "stuck";
  records[1]["attempts"] = 5;
  records[2]["state"] = "synced";
  // Records are rewritten to rejected, stuck and synced so that retry can be tried on each state.
  for (const auto& r : records) db->outboxPut(r);
  // Retrying a synced record does nothing and returns false. Stalled counts the rejected and the
  // stuck record, 2.
  EXPECT_FALSE(retryOutboxRecord(*db, records[2]["recordId"]));
  EXPECT_EQ(loadSyncSummary(*db).stalled, 2);
  EXPECT_EQ(loadStalledOutbox(*db).size(), 2u);
  EXPECT_TRUE(retryOutboxRecord(*db, records[0]["recordId"]));
  // After the single retry of the rejected record only the stuck one is left, so retryAllStalled
  // reports 1.
  EXPECT_EQ(retryAllStalled(*db), 1);
  for (const auto& r : outboxQueue(*db)) {
    if (r["state"] == "synced") continue;
    EXPECT_EQ(r["state"], "pending");
    EXPECT_EQ(r["attempts"], 0);
    EXPECT_TRUE(r["verdict"].is_null());
  }
}

// The summary is counted by state, whatever the state's stored form; the oldest waiting is the
// first queued record still outstanding.
TEST_F(ReplicaFixture, TheSummaryCountsEveryStateAndNamesTheFirstQueuedOutstandingRecord) {
  for (int i = 0; i < 7; ++i) {
    enqueueCustomer(octx(), *db, {{"name", "C" + std::to_string(i)}});
    // Advancing the clock a minute between enqueues gives each record a distinct, increasing
    // queuedAt.
    clock.advance(60'000);
  }
  // Index 5 holds a number instead of a state name, which no state matches.
  const json states[] = {"synced", "synced", "stuck", "pending", "rejected", 7, "syncing"};
  db->write(
      [&] {
        auto records = outboxQueue(*db);
        for (size_t i = 0; i < records.size(); ++i) {
          records[i]["state"] = states[i];
          db->outboxPut(records[i]);
        }
      },
      Durability::Full);
  SyncSummary s = loadSyncSummary(*db);
  EXPECT_EQ(s.outstanding, 5);  // the unreadable state counts as outstanding
  EXPECT_EQ(s.pending, 1);
  EXPECT_EQ(s.syncing, 1);
  EXPECT_EQ(s.rejected, 1);
  EXPECT_EQ(s.stuck, 1);
  EXPECT_EQ(s.stalled, 2);
  // The first two records are synced, so the oldest outstanding is the third. Stalled counts stuck
  // plus rejected, 2.
  EXPECT_EQ(s.oldestQueuedAt.value_or(""), outboxQueue(*db)[2]["queuedAt"].get<std::string>());
  EXPECT_TRUE(outboxHasWork(*db));

  db->write(
      [&] {
        for (json r : outboxQueue(*db)) {
          // Everything becomes synced except seq 5, which becomes rejected.
          r["state"] = r["seq"] == 5 ? "rejected" : "synced";
          db->outboxPut(r);
        }
      },
      Durability::Full);
  EXPECT_FALSE(outboxHasWork(*db));  // a rejected record waits for the user, not the drain
  // The rejected record still counts as outstanding even though there is no drain work left.
  EXPECT_EQ(loadSyncSummary(*db).outstanding, 1);
}

TEST_F(ReplicaFixture, AWipeFollowedByReapplyKeepsTheDevicesUnsyncedWorkOnScreen) {
  EnqueuedSale s = enqueueSale(octx(), *db, saleDraft());
  std::string saleId = s.sale["id"];
  enqueueSalePayment(octx(), *db, saleId, {{"id", "pay-2"}, {"amount", 1000}, {"method", "CASH"}});
  json c = enqueueCustomer(octx(), *db, {{"name", "Ani"}, {"phone", "0812"}});
  json k = enqueueCashEntry(octx(), *db, {{"kind", "KELUAR"}, {"amount", -5000}, {"note", "es"}});
  json before = *db->get("sales", saleId);
  // The wipe empties the replicated tables but keeps the outbox, so the outstanding records can
  // rebuild the rows.
  wipeReplicatedRows(*db);
  EXPECT_EQ(db->count("sales"), 0);
  // Four outstanding events are replayed: the sale, the payment, the customer and the cash entry.
  // The sale row comes back identical to before.
  EXPECT_EQ(reapplyOutstandingEvents(*db), 4);
  EXPECT_EQ(*db->get("sales", saleId), before);
  EXPECT_EQ((*db->get("customers", c["recordId"].get<std::string>()))["phone"], "0812");
  // The cash entry's -5000 comes back as 5000, just as it was stored on enqueue.
  EXPECT_EQ((*db->get("cashEntries", k["recordId"].get<std::string>()))["amount"], 5000);
  // Replaying the sale does not take a new nota number; the counter stays at 1.
  EXPECT_EQ(getNotaCounter(*db), 1);
  json index = loadOutboxIndex(*db);
  // The index lists both the sale's own record and the payment record under the sale id.
  EXPECT_EQ(index["bySaleId"][saleId].size(), 2u);
}

// The draft edge: what the till reads from a sale draft, or the sentence it refuses it with.
TEST_F(ReplicaFixture, DraftFiguresReadByTheOneRuleOrAreRefusedByName) {
  struct Case {
    const char* what;
    std::function<void(json& draft)> change;
    std::string refusal;  // "": stored
    std::function<void(const json& sale)> expect;
  };
  // Text amounts are parsed, a price of 10000.5 is rounded to 10001, and "1,5" is read with a
  // decimal comma as 1.5. A negative payment is made positive and a missing discount becomes 0.
  // The other cases are refused with a message naming the field.
  const Case cases[] = {
      {"an amount as text", [](json& d) { d["payments"][0]["amount"] = "20000"; }, "",
       [](const json& s) { EXPECT_EQ(s["payments"][0]["amount"], 20000); }},
      {"a price with a fraction", [](json& d) { d["items"][0]["price"] = 10000.5; }, "",
       [](const json& s) { EXPECT_EQ(s["items"][0]["price"], 10001); }},
      {"a quantity as text", [](json& d) { d["items"][0]["qty"] = "1,5"; }, "",
       [](const json& s) { EXPECT_EQ(s["items"][0]["qty"], 1.5); }},
      {"a negative payment is made positive", [](json& d) { d["payments"][0]["amount"] = -5; }, "",
       [](const json& s) { EXPECT_EQ(s["payments"][0]["amount"], 5); }},
      {"an absent discount", [](json& d) { d.erase("discount"); }, "",
       [](const json& s) { EXPECT_EQ(s["discount"], 0); }},
      {"an amount as a word", [](json& d) { d["payments"][0]["amount"] = "lunas"; },
       "Nilai 'amount' harus berupa angka rupiah bulat.", nullptr},
      {"a huge price", [](json& d) { d["items"][0]["price"] = 1e17; },
       "Nilai 'price' di luar batas yang dapat dihitung.", nullptr},
      {"a price beyond int64", [](json& d) { d["items"][0]["price"] = UINT64_MAX; },
       "Nilai 'price' di luar batas yang dapat dihitung.", nullptr},
      {"no quantity", [](json& d) { d["items"][0].erase("qty"); }, "Jumlah barang tidak valid",
       nullptr},
      {"backdated as text", [](json& d) { d["backdated"] = "ya"; },
       "Nilai 'backdated' harus berupa ya atau tidak (true/false).", nullptr},
      {"a negative discount", [](json& d) { d["discount"] = -100; },
       "Diskon nota tidak boleh negatif.", nullptr},
      {"a PPN rate of 2^62",
       [](json& d) {
         // 2^62 fails the range check for computable values before the 0 to 100 rate rule is
         // reached, so the message is about range.
         d["ppn"] = {{"rate", int64_t{1} << 62}};
       },
       "Nilai 'rate' di luar batas yang dapat dihitung.", nullptr},
      {"a PPN rate of 150",
       [](json& d) {
         d["ppn"] = {{"rate", 150}};
       },
       "Tarif PPN harus antara 0 dan 100 persen.", nullptr},
      {"no lines", [](json& d) { d["items"] = json::array(); }, "Nota tanpa baris barang.",
       nullptr},
      {"no method", [](json& d) { d["payments"][0].erase("method"); },
       "Metode pembayaran tidak dikenal.", nullptr},
  };
  // All cases share one replica, so the stored drafts pile up while the refused ones must leave no
  // trace.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json draft = saleDraft();
    c.change(draft);
    try {
      EnqueuedSale s = enqueueSale(octx(), *db, draft);
      // A draft that was meant to be refused but got stored fails here.
      EXPECT_EQ(c.refusal, "") << "stored";
      if (c.expect) c.expect(*db->get("sales", s.sale["id"].get<std::string>()));
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
  }
  // Nothing refused was written and no number was spent on it.
  EXPECT_EQ(db->count("sales"), 5);
  // Five cases were stored, so a counter of 5 shows that no refusal consumed a number.
  EXPECT_EQ(getNotaCounter(*db), 5);
}

}  // namespace
}  // namespace dravona
