// The till's item grid over a catalogue larger than a cashier can scroll: the first cards in
// name order with a sentence saying how many more matched, and search still reaching the rest.
#include <gtest/gtest.h>

#include <cstdio>

#include "program_till.h"

namespace dravona {
namespace {

using testing::ProgramTill;

TEST(TillGrid, ALargeCatalogueShowsTheFirstCardsAndSaysHowManyMoreMatched) {
  ProgramTill till;
  till.db()->write([&] {
    for (int i = 0; i < 1200; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "kopi%04d", i);
      till.db()->put("items",
                     {{"id", id}, {"name", std::string("Kopi ") + (id + 4)}, {"kind", "JASA"}});
      till.db()->put("itemUnits", {{"id", std::string(id) + "-pcs"},
                                   {"itemId", id},
                                   {"name", "pcs"},
                                   {"packSize", 1},
                                   {"sellPrice", 3000}});
    }
  });

  json all = till.call("till_grid").value;
  EXPECT_EQ(all["state"], "ok");
  ASSERT_EQ(all["cards"].size(), 200u);
  EXPECT_EQ(all["cards"][0]["name"], "Gula 1kg");
  EXPECT_EQ(all["cards"][1]["name"], "Kopi 0000");
  EXPECT_EQ(all["moreText"],
            "Menampilkan 200 dari 1.201 barang. Ketik nama atau scan barcode untuk yang lain.");

  json found = till.call("till_grid", {{"search", "kopi 1199"}}).value;
  ASSERT_EQ(found["cards"].size(), 1u);
  EXPECT_EQ(found["cards"][0]["itemId"], "kopi1199");
  EXPECT_FALSE(found.contains("moreText"));
}

}  // namespace
}  // namespace dravona
