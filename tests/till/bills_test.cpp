// Open bills and the draft through the program's commands: park, list, resume, update, delete;
// a draft rebuilt after its item was deleted.
#include <gtest/gtest.h>

#include "core/prefs/meta_store.h"
#include "program_till.h"

namespace dravona {
namespace {

using testing::ProgramTill;

TEST(TillBills, ParkResumeUpdateAndDeleteABill) {
  ProgramTill till;
  // Two adds of the same item merge into a single line of qty 2, which the opened bill shows again
  // below.
  json cart = till.edit(till.freshCart(), {{{"kind", "add"}, {"itemId", "gula"}},
                                           {{"kind", "add"}, {"itemId", "gula"}}});
  // The cart is first stored as the draft, so the check after saving can show that parking a bill
  // also removes the draft.
  ASSERT_TRUE(till.call("till_draft_store", {{"cart", cart}}).ok);
  // The label is trimmed and its runs of spaces collapse to one, so "  Meja   3 " is stored as
  // "Meja 3".
  json saved = till.call("open_bill_save", {{"cart", cart}, {"label", "  Meja   3 "}}).value;
  EXPECT_EQ(saved["toast"]["title"], "Bill \"Meja 3\" disimpan.");
  // Saving hands back an empty cart for the next customer.
  EXPECT_TRUE(saved["cart"]["lines"].empty());
  EXPECT_FALSE(getKasirDraft(*till.db())) << "the parked cart is no draft any more";

  json list = till.call("open_bill_list").value["bills"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["label"], "Meja 3");
  // Two lines' worth of the item at 5000 each gives the amount of 10.000.
  EXPECT_EQ(list[0]["amountText"], "Rp 10.000");
  const std::string id = list[0]["id"];

  // Opening a bill while the cart still holds lines is refused with a toast; passing the empty
  // cart from the save lets it open.
  json busy = till.call("open_bill_open", {{"id", id}, {"cart", cart}}).value;
  EXPECT_EQ(busy["toasts"][0]["title"], "Kosongkan keranjang dulu");
  json opened = till.call("open_bill_open", {{"id", id}, {"cart", saved["cart"]}}).value;
  EXPECT_EQ(opened["cart"]["lines"][0]["qty"], 2);
  // The fromBill link makes the quote offer an update, and the next save replaces this bill
  // instead of adding a second.
  EXPECT_EQ(opened["cart"]["fromBill"]["id"], id);
  json quote = till.call("till_quote", {{"cart", opened["cart"]}}).value;
  EXPECT_EQ(quote["billButton"], "Perbarui Bill");
  EXPECT_EQ(till.call("open_bill_label", {{"cart", opened["cart"]}}).value["suggested"], "Meja 3");

  json updated = till.call("open_bill_save", {{"cart", opened["cart"]}, {"label", "Meja 3"}}).value;
  EXPECT_EQ(updated["toast"]["title"], "Bill \"Meja 3\" diperbarui.");
  EXPECT_EQ(till.call("open_bill_list").value["bills"].size(), 1u);

  EXPECT_EQ(till.call("open_bill_delete", {{"id", id}}).value["toast"]["title"],
            "Bill \"Meja 3\" dihapus.");
  EXPECT_TRUE(till.call("open_bill_list").value["bills"].empty());
}

TEST(TillBills, ABillWhoseLinesAllVanishedIsDeleted) {
  ProgramTill till;
  json cart = till.edit(till.freshCart(), {{{"kind", "add"}, {"itemId", "gula"}}});
  till.call("open_bill_save", {{"cart", cart}, {"label", "Meja 9"}});
  std::string id = till.call("open_bill_list").value["bills"][0]["id"];
  // Removing the bill's only item leaves nothing to rebuild, so opening it deletes the bill and
  // reports why.
  till.db()->write([&] { till.db()->remove("items", "gula"); });
  json opened = till.call("open_bill_open", {{"id", id}, {"cart", till.freshCart()}}).value;
  EXPECT_EQ(opened["toasts"][0]["title"], "Bill \"Meja 9\" kosong dan dihapus.");
  EXPECT_TRUE(till.call("open_bill_list").value["bills"].empty());
}

TEST(TillBills, ADraftComesBackWithoutTheDeletedItem) {
  ProgramTill till;
  till.db()->write([&] {
    // A second item is written straight into the replica, with one unit priced 3000, so it can be
    // deleted after the draft is stored.
    till.db()->put("items", {{"id", "teh"}, {"name", "Teh"}, {"kind", "JASA"}});
    till.db()->put("itemUnits",
                   {{"id", "teh-1"}, {"itemId", "teh"}, {"name", "gelas"}, {"sellPrice", 3000}});
  });
  json cart = till.edit(till.freshCart(), {{{"kind", "add"}, {"itemId", "gula"}},
                                           {{"kind", "add"}, {"itemId", "teh"}}});
  ASSERT_TRUE(till.call("till_draft_store", {{"cart", cart}}).ok);
  // Only the deleted item's line is skipped on restore; the line of the item that remains comes
  // back.
  till.db()->write([&] { till.db()->remove("items", "teh"); });
  json restored = till.call("till_draft_restore").value;
  ASSERT_EQ(restored["cart"]["lines"].size(), 1u);
  EXPECT_EQ(restored["cart"]["lines"][0]["itemId"], "gula");
  EXPECT_EQ(restored["toasts"][0]["title"],
            "1 baris keranjang dilewati \xE2\x80\x94 barangnya sudah tidak ada.");
  // An empty cart removes the draft.
  ASSERT_TRUE(till.call("till_draft_store", {{"cart", till.freshCart()}}).ok);
  // With no draft stored, restore gives a null cart rather than an empty one.
  EXPECT_TRUE(till.call("till_draft_restore").value["cart"].is_null());
}

}  // namespace
}  // namespace dravona
