// The cashier screen's commands in a signed-in program: scanning into the cart, saving through
// the outbox in one transaction with the new customer and the draft's removal, a device that
// cannot number a sale, and the discount password.
#include <gtest/gtest.h>

#include "core/prefs/meta_store.h"
#include "program_till.h"

namespace dravona {
namespace {

using testing::ProgramTill;

// Collects each outbox record's event payload, in the order outboxRecords returns them.
std::vector<json> outboxEvents(ReplicaDB& db) {
  std::vector<json> out;
  for (const auto& r : db.outboxRecords()) out.push_back(r["event"]);
  return out;
}

// Three scans of the seeded barcode, one padded with spaces, merge into one line of three pieces
// and leave the search empty. A scan that matches no barcode becomes search text instead.
TEST(TillProgram, ThreeScansPaidWithTheExactAmountSaveOneNotaAndClearTheDraft) {
  ProgramTill till;
  json cart = till.edit(till.freshCart(), {{{"kind", "scan"}, {"text", "899001"}},
                                           {{"kind", "scan"}, {"text", " 899001 "}},
                                           {{"kind", "scan"}, {"text", "899001"}}});
  ASSERT_EQ(cart["lines"].size(), 1u);
  EXPECT_EQ(cart["lines"][0]["qty"], 3);
  EXPECT_EQ(cart["search"], "");
  // The result is kept apart, so the steps below go on with the cart whose search is empty.
  json miss = till.edit(cart, {{{"kind", "scan"}, {"text", "gula"}}});
  EXPECT_EQ(miss["search"], "gula");

  // The draft is stored first so the test can check that a successful save removes it and a
  // refused one does not.
  ASSERT_TRUE(till.call("till_draft_store", {{"cart", cart}}).ok);
  ASSERT_TRUE(getKasirDraft(*till.db()));
  // Cash is not counted yet, so the save is refused with only a toast.
  BridgeResult blocked = till.call("till_save", {{"cart", cart}});
  EXPECT_EQ(blocked.value["toast"]["title"], "Hitung uang yang diterima dulu.");

  // The payment panel is opened before the PAS note, which the quote then reports as the exact
  // amount.
  cart = till.edit(
      cart, {{{"kind", "panel"}, {"panel", "PEMBAYARAN"}}, {{"kind", "note"}, {"value", "PAS"}}});
  json quote = till.call("till_quote", {{"cart", cart}}).value;
  EXPECT_EQ(quote["save"]["enabled"], true);
  EXPECT_EQ(quote["payment"]["changeLabel"], "Uang pas");
  // The last totals row is the grand total, 3 × 5 000.
  EXPECT_EQ(quote["totals"].back()["value"], "Rp 15.000");

  BridgeResult saved = till.call("till_save", {{"cart", cart}});
  ASSERT_TRUE(saved.ok) << saved.error.dump();
  ASSERT_EQ(saved.value["ok"], true) << saved.value.dump();
  const std::string nota = saved.value["nota"];
  EXPECT_EQ(saved.value["toast"]["title"], "Transaksi " + nota + " tersimpan");
  EXPECT_EQ(saved.value["cart"]["lines"].size(), 0u);
  EXPECT_FALSE(getKasirDraft(*till.db()));

  // Exactly one event, the sale, whose nota and id match what the save reported. A plain sale is
  // picked up on its order date.
  auto events = outboxEvents(*till.db());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["kind"], "sale.create");
  json sale = events[0]["sale"];
  EXPECT_EQ(sale["nota"], nota);
  EXPECT_EQ(sale["id"], saved.value["saleId"]);
  ASSERT_EQ(sale["items"].size(), 1u);
  EXPECT_EQ(sale["items"][0]["qty"], 3);
  EXPECT_EQ(sale["items"][0]["price"], 5000);
  ASSERT_EQ(sale["payments"].size(), 1u);
  EXPECT_EQ(sale["payments"][0]["amount"], 15000);
  EXPECT_EQ(sale["payments"][0]["method"], "CASH");
  EXPECT_EQ(sale["discount"], 0);
  EXPECT_EQ(sale["pickedUpDate"], sale["orderDate"]);
}

TEST(TillProgram, ADeviceWithoutASlotWritesNothingNotEvenTheNewCustomer) {
  ProgramTill till;
  json cart = till.edit(
      till.freshCart(),
      {{{"kind", "add"}, {"itemId", "gula"}},
       {{"kind", "customer"}, {"customer", {{"mode", "new"}, {"name", "Bu Sri"}, {"phone", ""}}}},
       {{"kind", "note"}, {"value", "PAS"}}});
  ASSERT_TRUE(till.call("till_draft_store", {{"cart", cart}}).ok);
  const size_t customersBefore = till.db()->all("customers").size();
  // Removing the device slot makes numbering fail. The bridge call still succeeds, but its value
  // says ok false with the reason in the toast.
  clearRaw(*till.db(), {"deviceSlot"});

  BridgeResult r = till.call("till_save", {{"cart", cart}});
  ASSERT_TRUE(r.ok) << r.error.dump();
  EXPECT_EQ(r.value["ok"], false);
  EXPECT_EQ(r.value["toast"]["title"],
            "Belum bisa mencetak nota \xE2\x80\x94 nota: this device has no slot \xE2\x80\x94 it "
            "must log in online once before it can sell");
  // Nothing is written, not even the new customer chosen on the cart. The draft stays for another
  // try.
  EXPECT_TRUE(till.db()->outboxRecords().empty());
  EXPECT_EQ(till.db()->all("customers").size(), customersBefore);
  EXPECT_TRUE(till.db()->all("sales").empty());
  EXPECT_TRUE(getKasirDraft(*till.db())) << "the cart stays for the next try";
}

// The name is trimmed and a blank phone becomes null. The customer event comes before the sale
// that points at its id. An unpaid order has no payments and no pickup date, and its toast still
// says DP.
TEST(TillProgram, ANewCustomerAndItsSaleAreWrittenTogether) {
  ProgramTill till;
  json cart = till.edit(till.freshCart(),
                        {{{"kind", "add"}, {"itemId", "gula"}},
                         {{"kind", "customer"},
                          {"customer", {{"mode", "new"}, {"name", " Bu Sri "}, {"phone", " "}}}},
                         {{"kind", "order"}, {"on", true}}});
  BridgeResult r = till.call("till_save", {{"cart", cart}});
  ASSERT_EQ(r.value["ok"], true) << r.value.dump();
  EXPECT_EQ(r.value["toast"]["title"],
            "Pesanan " + r.value["nota"].get<std::string>() + " tersimpan (DP)");
  auto events = outboxEvents(*till.db());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["kind"], "customer.create");
  EXPECT_EQ(events[0]["customer"]["name"], "Bu Sri");
  EXPECT_TRUE(events[0]["customer"]["phone"].is_null());
  EXPECT_EQ(events[1]["sale"]["customerId"], events[0]["customer"]["id"]);
  EXPECT_TRUE(events[1]["sale"]["payments"].empty());
  EXPECT_TRUE(events[1]["sale"]["pickedUpDate"].is_null());
}

TEST(TillProgram, TheDiscountPasswordIsAskedOnlineAndRefusedOfflineBeforeAnyWrite) {
  // A staff member holding only the password discount key, at a shop whose owner set a password.
  ProgramTill till({{"sale:list:create", "sale:list:create:discount-password"}}, "kunci-rahasia");
  json cart = till.edit(till.freshCart(), {{{"kind", "add"}, {"itemId", "gula"}},
                                           {{"kind", "add"}, {"itemId", "gula"}},
                                           {{"kind", "discount"}, {"mode", "RP"}, {"text", "1000"}},
                                           {{"kind", "note"}, {"value", "PAS"}}});
  // Offline, the save is refused before anything reaches the outbox.
  ASSERT_TRUE(till.call("sync_event", {{"type", "offline"}}).ok);
  BridgeResult offline = till.call("till_save", {{"cart", cart}});
  EXPECT_EQ(offline.value["toast"]["title"],
            "Perlu koneksi internet untuk diskon dengan kata sandi. Hapus diskonnya untuk "
            "menyimpan.");
  EXPECT_TRUE(till.db()->outboxRecords().empty());

  ASSERT_TRUE(till.call("sync_event", {{"type", "online"}}).ok);
  // Online, the first save asks for the password and hands back the sale id to approve, still
  // writing nothing.
  json ask = till.call("till_save", {{"cart", cart}}).value["needsPassword"];
  ASSERT_TRUE(ask.is_object()) << ask.dump();
  EXPECT_EQ(ask["amount"], 1000);
  EXPECT_EQ(ask["text"], "Diskon Rp 1.000 perlu kata sandi");
  EXPECT_TRUE(till.db()->outboxRecords().empty());

  // A wrong password fails with a non-empty message.
  json wrong = till.call("till_discount_approve",
                         {{"saleId", ask["saleId"]}, {"amount", 1000}, {"password", "salah"}})
                   .value;
  EXPECT_EQ(wrong["ok"], false);
  EXPECT_FALSE(wrong.value("message", "").empty());
  // An approval for the sale id is not one for an unapproved id.
  BridgeResult guessed =
      till.call("till_save", {{"cart", cart}, {"approvedSaleId", ask["saleId"]}});
  EXPECT_TRUE(guessed.value["needsPassword"].is_object());

  json right =
      till.call("till_discount_approve",
                {{"saleId", ask["saleId"]}, {"amount", 1000}, {"password", "kunci-rahasia"}})
          .value;
  ASSERT_EQ(right["ok"], true) << right.dump();
  // After approval, the save uses the same sale id it was given and records the 1 000 discount.
  BridgeResult saved = till.call("till_save", {{"cart", cart}, {"approvedSaleId", ask["saleId"]}});
  ASSERT_EQ(saved.value["ok"], true) << saved.value.dump();
  EXPECT_EQ(saved.value["saleId"], ask["saleId"]);
  EXPECT_EQ(outboxEvents(*till.db())[0]["sale"]["discount"], 1000);
}

}  // namespace
}  // namespace dravona
