// The outbox's status table, verdict matching, stuck records, ordering, wire form and the
// texts of the sync chip and queue.
#include "core/outbox/outbox_rules.h"

#include <gtest/gtest.h>

#include "core/domain/dates.h"

namespace dravona {
namespace {

// Builds a customer-create outbox record through newOutboxRecord, then overwrites seq, state and
// attempts so each test sets only what it checks. The record id is the customer id passed in,
// which is why later tests compare "recordId" against these letters.
json record(int64_t seq, const std::string& id, const std::string& state, int64_t attempts = 0) {
  json event = {{"kind", eventKindName(EventKind::CustomerCreate)},
                {"customer", {{"id", id}, {"name", "Ani"}}}};
  json r = newOutboxRecord(event, "2026-12-01T00:00:00.000Z");
  r["seq"] = seq;
  r["state"] = state;
  r["attempts"] = attempts;
  return r;
}

// What the replica reads of records for a summary.
std::vector<ReplicaDB::OutboxMark> marksOf(const std::vector<json>& records) {
  // Copies only seq, state and queuedAt into the marks, the three fields the replica hands to
  // summarize, so the summary test sees what a real load would give it.
  std::vector<ReplicaDB::OutboxMark> marks;
  for (const json& r : records) {
    marks.push_back({r["seq"].get<int64_t>(), r["state"], r["queuedAt"]});
  }
  return marks;
}

// Each error kind is tried with a chunk of many records and with a single record. Only Client,
// Conflict and Verdict differ by size: a failing chunk is split and resent one by one, and a
// failing single record counts an attempt. Forbidden refuses the device at either size, and every
// other kind requeues.
TEST(OutboxStatusTable, EachFailureKindHasOneAction) {
  struct Case {
    ApiErrorKind kind;
    ChunkFailure many;
    ChunkFailure one;
  };
  const Case cases[] = {
      {ApiErrorKind::Forbidden, ChunkFailure::DeviceRefused, ChunkFailure::DeviceRefused},
      {ApiErrorKind::Network, ChunkFailure::Requeue, ChunkFailure::Requeue},
      {ApiErrorKind::Timeout, ChunkFailure::Requeue, ChunkFailure::Requeue},
      {ApiErrorKind::Canceled, ChunkFailure::Requeue, ChunkFailure::Requeue},
      {ApiErrorKind::RateLimited, ChunkFailure::Requeue, ChunkFailure::Requeue},
      {ApiErrorKind::Server, ChunkFailure::Requeue, ChunkFailure::Requeue},
      {ApiErrorKind::Unauthorized, ChunkFailure::Requeue, ChunkFailure::Requeue},
      {ApiErrorKind::Client, ChunkFailure::ResendOneByOne, ChunkFailure::CountAttempt},
      {ApiErrorKind::Conflict, ChunkFailure::ResendOneByOne, ChunkFailure::CountAttempt},
      {ApiErrorKind::Verdict, ChunkFailure::ResendOneByOne, ChunkFailure::CountAttempt},
  };
  for (const Case& c : cases) {
    // 50 stands for a full chunk and 1 for a record already being resent on its own.
    EXPECT_EQ(chunkFailureFor(c.kind, 50), c.many) << kindName(c.kind);
    EXPECT_EQ(chunkFailureFor(c.kind, 1), c.one) << kindName(c.kind);
  }
}

TEST(OutboxStatusTable, ARecordBecomesStuckOnItsFifthFailedAttemptOnly) {
  json r = record(1, "a", outboxStateName(OutboxState::Syncing));
  std::vector<bool> newlyStuck;
  // Seven failed attempts in a row: only the fifth call returns true, when the record turns stuck.
  // Later calls still count attempts, up to 7, but report nothing newly stuck.
  for (int i = 0; i < 7; ++i) newlyStuck.push_back(markAttemptFailed(r, "t"));
  EXPECT_EQ(newlyStuck, (std::vector<bool>{false, false, false, false, true, false, false}));
  EXPECT_EQ(r["state"], outboxStateName(OutboxState::Stuck));
  EXPECT_EQ(r["attempts"], 7);
  // Rejected and synced records are left alone: the call returns false and neither attempts nor
  // state change.
  for (const char* state : {outboxStateName(OutboxState::Rejected), STATE_SYNCED}) {
    json left = record(2, "b", state, 2);
    EXPECT_FALSE(markAttemptFailed(left, "t"));
    EXPECT_EQ(left["attempts"], 2);
    EXPECT_EQ(left["state"], state);
  }
  // A retry clears both the stuck state and the attempt count, so the record gets five fresh
  // tries.
  resetForRetry(r);
  EXPECT_EQ(r["state"], outboxStateName(OutboxState::Pending));
  EXPECT_EQ(r["attempts"], 0);
}

TEST(OutboxStatusTable, RepliesAreMatchedByRecordIdAndAMissingResultIsAFailedAttempt) {
  std::vector<json> chunk = {record(1, "a", outboxStateName(OutboxState::Syncing)),
                             record(2, "b", outboxStateName(OutboxState::Syncing)),
                             record(3, "c", outboxStateName(OutboxState::Syncing)),
                             record(4, "d", outboxStateName(OutboxState::Syncing))};
  // Results arrive out of chunk order and include an id, "zzz", that is not in the chunk. Matching
  // by id gives: a accepted, c rejected with its reason and message, d failed because "maybe" is
  // not a known status, b failed because it has no result, and zzz ignored.
  json reply = {{"results",
                 {{{"id", "c"}, {"status", "rejected"}, {"reason", "stok"}, {"message", "Habis"}},
                  {{"id", "a"}, {"status", "accepted"}},
                  {{"id", "d"}, {"status", "maybe"}},
                  {{"id", "zzz"}, {"status", "accepted"}}}}};
  PushVerdicts v = matchResults(chunk, reply);
  EXPECT_EQ(v.accepted, (std::vector<std::string>{"a"}));
  ASSERT_EQ(v.rejected.size(), 1u);
  EXPECT_EQ(v.rejected[0].recordId, "c");
  EXPECT_EQ(v.rejected[0].reason, "stok");
  EXPECT_EQ(v.rejected[0].message, "Habis");
  // Failed ids come out in chunk order, b before d, not in reply order.
  EXPECT_EQ(v.failed, (std::vector<std::string>{"b", "d"}));
  // A reply with no results array fails every record of the chunk, all four here.
  EXPECT_EQ(matchResults(chunk, json("not json")).failed.size(), 4u);
}

TEST(OutboxQueue, PendingAndSyncingGoFirstThenStuckNeverRejectedOrSynced) {
  std::vector<json> records = {record(5, "e", outboxStateName(OutboxState::Stuck)),
                               record(1, "a", outboxStateName(OutboxState::Rejected)),
                               record(4, "d", outboxStateName(OutboxState::Pending)),
                               record(2, "b", STATE_SYNCED),
                               record(3, "c", outboxStateName(OutboxState::Syncing)),
                               record(0, "z", outboxStateName(OutboxState::Stuck))};
  std::vector<std::string> order;
  // drainQueue puts syncing and pending together by seq (c at 3, then d at 4), then stuck records
  // by seq (z at 0, then e at 5). Rejected and synced records never appear.
  for (const auto& r : drainQueue(records)) order.push_back(r["recordId"]);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "d", "z", "e"}));
  // A missing, zero or over-200 chunk size falls back to 50, and 200 is used as given.
  EXPECT_EQ(chunkSizeFor(std::nullopt), 50);
  EXPECT_EQ(chunkSizeFor(0), 50);
  EXPECT_EQ(chunkSizeFor(201), 50);
  EXPECT_EQ(chunkSizeFor(200), 200);
  // 120 waiting minus a chunk of 50 leaves 70; 3 minus 50 is clamped to 0 rather than going
  // negative.
  EXPECT_EQ(pendingAfterChunk(120, 50), 70);
  EXPECT_EQ(pendingAfterChunk(3, 50), 0);
}

TEST(OutboxWire, ASaleCarriesItsDefaultsOverridesAndPromos) {
  json event = {
      {"kind", eventKindName(EventKind::SaleCreate)},
      {"sale",
       {{"id", "s1"},
        {"nota", "SR-2-00007"},
        {"customerId", nullptr},
        {"cashierId", "u1"},
        {"items",
         {{{"id", "l1"},
           {"itemId", "i1"},
           {"unitId", "u"},
           {"qty", 2},
           {"price", 5000},
           {"discount", 0},
           {"memo", nullptr},
           {"modifiers", {{{"id", "m1"}, {"optionId", "o1"}, {"priceDelta", 500}}}}},
          {{"id", "l2"}, {"itemId", nullptr}, {"name", "Jasa"}, {"qty", 1}, {"price", 100}}}},
        {"payments",
         {{{"id", "p1"},
           {"kind", "PAYMENT"},
           {"method", "CASH"},
           {"amount", 11000},
           {"payDate", "2026-12-01"},
           {"note", nullptr},
           {"occurredAt", "x"},
           {"userId", "u1"}}}},
        {"discount", 0},
        {"orderDate", "2026-12-01"},
        {"occurredAt", "2026-12-01T01:00:00.000Z"}}},
      {"promos", {{{"id", "pr1"}, {"saleId", "s1"}, {"promoId", "P"}, {"amount", 500}}}},
      {"priceOverrides", {"l2"}}};
  // toWire fills what the event leaves out. PPN rate 0 and mode INKLUSIF are added,
  // agentCustomerId is set to null, lines get empty modifiers, and payments get a null accountId
  // and lose userId. Each line's priceOverride is true only if its id is in the event's
  // priceOverrides list, so only l2 here.
  json w = toWire(event);
  EXPECT_EQ(w["id"], "s1");
  EXPECT_EQ(w["kind"], "sale.create");
  const json& s = w["sale"];
  EXPECT_EQ(s["ppnRate"], 0);
  EXPECT_EQ(s["ppnMode"], "INKLUSIF");
  EXPECT_TRUE(s["agentCustomerId"].is_null());
  EXPECT_FALSE(s.contains("backdated"));
  EXPECT_EQ(s["items"][0]["priceOverride"], false);
  EXPECT_EQ(s["items"][1]["priceOverride"], true);
  EXPECT_EQ(s["items"][1]["modifiers"], json::array());
  EXPECT_EQ(s["items"][0]["modifiers"][0]["priceDelta"], 500);
  EXPECT_EQ(s["payments"][0]["accountId"], nullptr);
  EXPECT_FALSE(s["payments"][0].contains("userId"));
  // Promos go out without their saleId, since the sale already carries them.
  EXPECT_EQ(s["promos"], (json{{{"id", "pr1"}, {"promoId", "P"}, {"amount", 500}}}));
  // backdated is absent from the wire until the event sets it, and then it is passed through.
  event["backdated"] = true;
  EXPECT_EQ(toWire(event)["sale"]["backdated"], true);
  // A sale's label is built from its nota number.
  EXPECT_EQ(outboxLabel(event), "Nota SR-2-00007");
}

TEST(OutboxWire, EveryKindNamesItsRecordAndLabel) {
  struct Case {
    json event;
    std::string id;
    std::string label;
    const char* payload;
  };
  const Case cases[] = {
      {{{"kind", eventKindName(EventKind::CashEntryCreate)},
        {"entry", {{"id", "c1"}, {"kind", "KELUAR"}}}},
       "c1",
       "Kas keluar",
       "entry"},
      {{{"kind", eventKindName(EventKind::CashEntryCreate)},
        {"entry", {{"id", "c2"}, {"kind", "MASUK"}}}},
       "c2",
       "Kas masuk",
       "entry"},
      {{{"kind", eventKindName(EventKind::CustomerCreate)},
        {"customer", {{"id", "k1"}, {"name", "Budi"}}}},
       "k1",
       "Pelanggan Budi",
       "customer"},
      {{{"kind", eventKindName(EventKind::SalePaymentCreate)},
        {"saleId", "s1"},
        {"payment", {{"id", "p1"}}}},
       "p1",
       "Pembayaran nota",
       "payment"},
      {{{"kind", eventKindName(EventKind::SalePickup)},
        {"id", "e1"},
        {"saleId", "s1"},
        {"pickedUpDate", "d"}},
       "e1",
       "Pengambilan pesanan",
       "pickup"},
      {{{"kind", eventKindName(EventKind::SaleReturnCreate)},
        {"saleId", "s1"},
        {"retur", {{"id", "r1"}}},
        {"refund", {{"id", "f1"}, {"amount", -3000}, {"method", "CASH"}}}},
       "r1",
       "Retur nota",
       "retur"},
  };
  // For entries, customers, payments and returns the record id comes from the payload's own id. A
  // pickup has no payload object, so its id is the event's top-level id, and its wire form gains a
  // "pickup" key.
  for (const Case& c : cases) {
    EXPECT_EQ(outboxRecordId(c.event), c.id);
    EXPECT_EQ(outboxLabel(c.event), c.label);
    json w = toWire(c.event);
    EXPECT_EQ(w["id"], c.id);
    EXPECT_TRUE(w.contains(c.payload)) << c.payload;
  }
  // The payment on the wire gains the sale id that the event held beside it.
  json pay = toWire(cases[3].event)["payment"];
  EXPECT_EQ(pay["saleId"], "s1");
  // The refund of -3000 goes out as a positive 3000, nested under the return, and the return gets
  // the event's sale id.
  EXPECT_EQ(toWire(cases[5].event)["retur"]["refund"]["amount"], 3000);
  EXPECT_EQ(toWire(cases[5].event)["retur"]["saleId"], "s1");
}

TEST(SyncBadge, TheMostSevereRecordWinsAndTheChipSaysWhy) {
  std::vector<json> records = {record(1, "a", STATE_SYNCED),
                               record(2, "b", outboxStateName(OutboxState::Pending)),
                               record(3, "c", outboxStateName(OutboxState::Stuck), 5)};
  // Severity runs rejected over stuck over pending. Here the stuck record outranks the pending
  // one, and its attempts are copied into the badge.
  auto badge = syncBadgeOf(records);
  ASSERT_TRUE(badge);
  EXPECT_EQ((*badge)["state"], outboxStateName(OutboxState::Stuck));
  EXPECT_EQ((*badge)["recordId"], records[2]["recordId"]);  // a stalled chip opens that record
  EXPECT_EQ((*badge)["attempts"], 5);
  EXPECT_EQ(syncChipOf(*badge)["label"], "Gagal sinkron");
  EXPECT_EQ(syncChipOf(*badge)["hint"], "Belum berhasil terkirim — ketuk untuk melihat detailnya");
  json rejected = record(4, "d", outboxStateName(OutboxState::Rejected));
  records.push_back(rejected);
  // Adding a rejected record takes the badge over from the stuck one.
  EXPECT_EQ((*syncBadgeOf(records))["state"], outboxStateName(OutboxState::Rejected));
  EXPECT_EQ(syncChipOf(*syncBadgeOf(records))["hint"],
            "Ditolak server — ketuk untuk melihat alasannya");
  rejected["verdictMessage"] = "Stok habis";
  // A stored verdictMessage replaces the generic rejected hint word for word.
  EXPECT_EQ(syncChipOf(*syncBadgeOf({rejected}))["hint"], "Stok habis");
  auto pending = syncBadgeOf({record(1, "a", outboxStateName(OutboxState::Pending))});
  EXPECT_EQ(syncChipOf(*pending)["label"], "Belum sinkron");
  EXPECT_EQ(syncChipOf(*pending)["hint"], "Belum terkirim ke server — akan terkirim otomatis");
  // Only synced records means no badge at all.
  EXPECT_FALSE(syncBadgeOf({record(1, "a", STATE_SYNCED)}));
}

TEST(SyncSummaryText, CounterRelativeTimesAndQueueReasons) {
  std::vector<json> records = {record(1, "a", outboxStateName(OutboxState::Pending)),
                               record(2, "b", outboxStateName(OutboxState::Syncing)),
                               record(3, "c", outboxStateName(OutboxState::Rejected)),
                               record(4, "d", STATE_SYNCED)};
  records[0]["queuedAt"] = "2026-11-30T00:00:00.000Z";
  // Outstanding counts pending, syncing and rejected, so 3. Stalled counts only the rejected
  // record. oldestQueuedAt is record a's, moved a day before the others.
  SyncSummary s = summarize(marksOf(records));
  EXPECT_EQ(s.outstanding, 3);
  EXPECT_EQ(s.stalled, 1);
  EXPECT_EQ(*s.oldestQueuedAt, "2026-11-30T00:00:00.000Z");
  // The counter label names the waiting records (pending and syncing, 2) apart from the stalled
  // ones (1).
  EXPECT_EQ(syncCounterOf(s)["label"], "2 belum sinkron · 1 gagal sinkron");
  EXPECT_EQ(syncCounterOf(summarize(marksOf({records[2]})))["label"], "1 gagal sinkron");
  // With nothing outstanding the counter is hidden.
  EXPECT_EQ(syncCounterOf(summarize(marksOf({records[3]})))["show"], false);

  // Each case sits 30 seconds, 5 minutes, 3 hours or 2 days before now. Text that does not parse
  // as a time gives a dash instead of throwing.
  int64_t now = instantOf("2026-12-03T12:00:00.000Z");
  struct Case {
    const char* at;
    const char* text;
  };
  for (Case c : {Case{"2026-12-03T11:59:30.000Z", "baru saja"},
                 {"2026-12-03T11:55:00.000Z", "5 menit lalu"},
                 {"2026-12-03T09:00:00.000Z", "3 jam lalu"},
                 {"2026-12-01T12:00:00.000Z", "2 hari lalu"},
                 {"bukan waktu", "—"}}) {
    EXPECT_EQ(relativeTime(c.at, now), c.text) << c.at;
  }
  // A rejected record with no verdict message gets a fixed reason text telling the user to contact
  // support before deleting it.
  EXPECT_EQ(stalledReasonText(records[2]),
            "Server menolak catatan ini, tetapi tidak menyebutkan alasannya. Hubungi dukungan "
            "sebelum menghapusnya.");
  // A queued pickup record is enough for pickupQueuedIn, even one built only from a kind and an
  // id.
  EXPECT_TRUE(pickupQueuedIn(
      {newOutboxRecord({{"kind", eventKindName(EventKind::SalePickup)}, {"id", "x"}}, "t")}));
}

}  // namespace
}  // namespace dravona
