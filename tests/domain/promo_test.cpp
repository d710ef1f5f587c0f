// The promotions engine: units, claims, the order promos apply in, what stays available, the
// customer-category promos, and every text and editor check.
#include <gtest/gtest.h>

#include <functional>

#include "core/domain/dates.h"
#include "core/domain/promo.h"
#include "core/domain/promo_text.h"

using namespace dravona;

namespace {

// Falls inside the December window that `promo()` gives every promo, so promos built with it are
// live at this instant.
const std::string NOW = "2026-12-16T05:00:00.000Z";

// The window runs from 1 Dec to 31 Dec UTC. `StatusAtTheEdges` shows the end instant itself
// already counts as ended.
Promo promo(const std::string& id, PromoType type) {
  Promo p;
  p.id = id;
  p.name = "Promo " + id;
  p.type = type;
  p.startsAt = "2026-12-01T00:00:00.000Z";
  p.endsAt = "2026-12-31T00:00:00.000Z";
  return p;
}

// The default category "x" matches the default of `line()`, so a default slot accepts any default
// line.
PromoRule slot(int64_t minQty, bool isFree, const std::string& categoryId = "x") {
  PromoRule r;
  r.minQty = minQty;
  r.isFree = isFree;
  r.categoryId = categoryId;
  return r;
}

// `harga` is the price per whole unit and `qtyMilli` is the quantity in thousandths; the item id
// fills two positions of the line.
PromoCartLine line(const std::string& itemId, int64_t harga, int64_t qtyMilli,
                   const std::string& categoryId = "x") {
  return {itemId, itemId, categoryId, "", harga, Qty::fromMilli(qtyMilli)};
}

// Fields are the current instant, whether a customer is attached, and that customer's category.
PromoContext ctx(bool pelanggan = false, const std::string& category = "") {
  return {NOW, pelanggan, category};
}

TEST(PromoUnits, WholeAndPartialUnits) {
  // 2.5 units at 10 000 split into two whole units of 10 000 and one partial unit of 0.5 × 10 000
  // = 5 000; the subtotal is 25 000.
  auto units = expandUnits({line("beras", 10'000, 2'500)});
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].value, 10'000);
  EXPECT_EQ(units[2].value, 5'000);
  EXPECT_TRUE(units[2].partial);
  EXPECT_EQ(cartSubtotal({line("beras", 10'000, 2'500)}), 25'000);
}

TEST(PromoEngine, WorkedCases) {
  // On 2.5 units at 10 000 the 10% covers the partial unit too: 10% of 25 000 = 2 500.
  Promo tenPercent = promo("item10", PromoType::ITEM_DISCOUNT);
  tenPercent.discountPercent = 10;
  tenPercent.rules = {slot(1, false)};

  // Needs three whole units, but 2.5 units give only two whole ones, so nothing applies.
  Promo needsThree = promo("b3", PromoType::BUNDLE);
  needsThree.bundlePrice = 1'000;
  needsThree.rules = {slot(3, false)};

  // With lines at 30 000, 20 000 and 10 000, the free slot takes the cheapest, giving 10 000
  // whatever the line order.
  Promo buy2get1 = promo("b2g1", PromoType::BUNDLE);
  buy2get1.rules = {slot(2, false), slot(1, true)};

  // The discount is capped at the goods it covers: a single 30 000 line gives 30 000, not 50 000.
  Promo fifty = promo("item50k", PromoType::ITEM_DISCOUNT);
  fifty.discountAmount = 50'000;
  fifty.rules = {slot(1, false)};

  // The two cheapest units, 20 000 + 10 000 = 30 000, are sold for 25 000, a discount of 5 000.
  Promo pkg = promo("pkg", PromoType::BUNDLE);  // two of them for 25 000
  pkg.bundlePrice = 25'000;
  pkg.rules = {slot(2, false)};

  // In the basket case, `itemAll` first takes 5 000 off the 50 000 line in category "y". The 10%
  // is then taken only of the untouched 70 000 line, giving 7 000. Item promos are listed first in
  // `applied` even though "basket" is chosen first. A cart of 90 000 alone is below the 100 000
  // minimum and gets nothing.
  Promo basket = promo("basket", PromoType::BASKET_DISCOUNT);
  basket.minTotal = 100'000;
  basket.discountPercent = 10;

  Promo itemAll = promo("itemAll", PromoType::ITEM_DISCOUNT);  // takes the 50 000 line
  itemAll.discountAmount = 5'000;
  itemAll.rules = {slot(1, false, "y")};

  struct Case {
    const char* name;
    std::vector<PromoCartLine> cart;
    std::vector<std::string> chosen;
    std::vector<int64_t> amounts;
  };
  std::vector<Promo> all = {tenPercent, needsThree, buy2get1, fifty, pkg, basket, itemAll};
  // Each case chooses promos by id from `all`; only the chosen ones may apply.
  for (const Case& c : std::vector<Case>{
           {"10% on 2.5 kg", {line("beras", 10'000, 2'500)}, {"item10"}, {2'500}},
           {"a partial unit never fills a slot", {line("beras", 10'000, 2'500)}, {"b3"}, {}},
           // The gift is the cheapest: the paid slot takes 30 000 and 20 000.
           {"buy 2 get 1 free",
            {line("a", 30'000, 1'000), line("b", 20'000, 1'000), line("c", 10'000, 1'000)},
            {"b2g1"},
            {10'000}},
           {"buy 2 get 1 free, lines in another order",
            {line("c", 10'000, 1'000), line("a", 30'000, 1'000), line("b", 20'000, 1'000)},
            {"b2g1"},
            {10'000}},
           {"an amount never above the goods", {line("a", 30'000, 1'000)}, {"item50k"}, {30'000}},
           // Without free slots the cheapest units fill the package.
           {"package price on the cheapest two",
            {line("a", 30'000, 1'000), line("b", 20'000, 1'000), line("c", 10'000, 1'000)},
            {"pkg"},
            {5'000}},
           {"basket on what item promos left",
            {line("a", 70'000, 1'000), line("b", 50'000, 1'000, "y")},
            {"basket", "itemAll"},
            {5'000, 7'000}},
           {"basket below its minimum", {line("a", 90'000, 1'000)}, {"basket"}, {}},
       }) {
    auto e = evaluatePromos(all, c.cart, c.chosen, ctx());
    std::vector<int64_t> got;
    // Only the amounts are compared, in the order of `e.applied`, so the order promos apply in is
    // checked as well.
    for (const auto& a : e.applied) got.push_back(a.amount);
    EXPECT_EQ(got, c.amounts) << c.name;
  }
}

// Both promos are basket promos and both are chosen. Only the first in the list applies, and the
// second is then not offered as available either.
TEST(PromoEngine, OneBasketPromoPerNota) {
  Promo first = promo("first", PromoType::BASKET_DISCOUNT);
  first.discountAmount = 1'000;
  Promo second = promo("second", PromoType::BASKET_DISCOUNT);
  second.discountAmount = 2'000;
  auto e = evaluatePromos({first, second}, {line("a", 10'000, 1'000)}, {"first", "second"}, ctx());
  ASSERT_EQ(e.applied.size(), 1u);
  EXPECT_EQ(e.applied[0].promoId, "first");
  EXPECT_TRUE(e.available.empty());  // the second is not offered either
}

TEST(PromoEngine, StatusAtTheEdges) {
  Promo p = promo("p", PromoType::BASKET_DISCOUNT);
  struct Case {
    std::string at;
    PromoStatus want;
  };
  // The start is inclusive and the end exclusive: 1 ms before the start is scheduled, the start
  // itself is active, and `endsAt` itself is ended.
  for (const Case& c : std::vector<Case>{{"2026-11-30T23:59:59.999Z", PromoStatus::TERJADWAL},
                                         {"2026-12-01T00:00:00.000Z", PromoStatus::AKTIF},
                                         {"2026-12-31T00:00:00.000Z", PromoStatus::BERAKHIR}}) {
    EXPECT_EQ(promoStatus(p, instantOf(c.at)), c.want) << c.at;
  }
  // Being switched off or deleted gives `NONAKTIF` even inside the window.
  p.isActive = false;
  EXPECT_EQ(promoStatus(p, instantOf(NOW)), PromoStatus::NONAKTIF);
  p.isActive = true;
  p.deletedAt = NOW;
  EXPECT_EQ(promoStatus(p, instantOf(NOW)), PromoStatus::NONAKTIF);
}

TEST(PromoEngine, CustomerCategoryPromos) {
  Promo vip = promo("vip", PromoType::BASKET_DISCOUNT);
  vip.discountPercent = 5;
  vip.customerCategoryId = "gold";
  vip.memberOnly = true;
  std::vector<PromoCartLine> cart = {line("a", 20'000, 1'000)};

  // No customer: offered but blocked.
  auto none = evaluateWithKategori({vip}, cart, {}, {}, ctx());
  // With no customer, the member-only promo is listed but marked as blocked for lack of a
  // customer, and it is not applied.
  ASSERT_EQ(none.available.size(), 1u);
  EXPECT_TRUE(none.available[0].blockedByPelanggan);
  EXPECT_TRUE(none.applied.empty());

  // A gold customer: applied on its own.
  auto gold = evaluateWithKategori({vip}, cart, {}, {}, ctx(true, "gold"));
  // A matching customer gets the category promo applied without choosing it: 5% of 20 000 = 1 000.
  ASSERT_EQ(gold.applied.size(), 1u);
  EXPECT_EQ(gold.applied[0].amount, 1'000);
  EXPECT_EQ(gold.appliedIds, std::vector<std::string>{"vip"});

  // Removed by the cashier for this customer: not applied again, still offered.
  auto dismissed = evaluateWithKategori({vip}, cart, {}, {"vip"}, ctx(true, "gold"));
  // The fourth argument holds dismissed ids: a dismissed promo stays off the nota but is still
  // offered, marked as a category promo.
  EXPECT_TRUE(dismissed.applied.empty());
  ASSERT_EQ(dismissed.available.size(), 1u);
  EXPECT_TRUE(dismissed.available[0].forKategori);

  // Another category: not offered at all.
  EXPECT_TRUE(evaluateWithKategori({vip}, cart, {}, {}, ctx(true, "silver")).available.empty());
}

TEST(PromoEngine, AvailableOrder) {
  Promo small = promo("a-small", PromoType::BASKET_DISCOUNT);
  small.discountAmount = 1'000;
  Promo big = promo("b-big", PromoType::BASKET_DISCOUNT);
  big.discountAmount = 3'000;
  Promo member = promo("c-member", PromoType::BASKET_DISCOUNT);
  member.discountAmount = 9'000;
  member.memberOnly = true;
  Promo tie = promo("0-tie", PromoType::BASKET_DISCOUNT);
  tie.discountAmount = 3'000;
  // `available` is sorted by discount, largest first, and ties are broken by id ("0-tie" before
  // "b-big"). With no customer in `ctx()`, the member-only promo comes last despite its 9 000.
  auto e = evaluatePromos({small, big, member, tie}, {line("a", 20'000, 1'000)}, {}, ctx());
  std::vector<std::string> order;
  for (const auto& a : e.available) order.push_back(a.promoId);
  EXPECT_EQ(order, (std::vector<std::string>{"0-tie", "b-big", "a-small", "c-member"}));
}

// Lookup tables for category, brand and customer-category names, in that order, as the text tests
// use them.
PromoNames names() { return {{{"c1", "Minuman"}}, {{"b1", "Sosro"}}, {{"k1", "Gold"}}}; }

TEST(PromoText, BenefitAndBadge) {
  Promo p = promo("p", PromoType::BASKET_DISCOUNT);
  // With no value set, both texts say so instead of showing zero.
  EXPECT_EQ(benefitPhrase(p), "nilai diskon belum diisi");
  EXPECT_EQ(benefitSummary(p), "Belum ada nilai");
  p.discountAmount = 5'000;
  EXPECT_EQ(benefitPhrase(p), "potong Rp 5.000");
  EXPECT_EQ(benefitSummary(p), "Potongan Rp 5.000");
  // When a percent and an amount are both set, the percent is what is shown.
  p.discountPercent = 10;
  EXPECT_EQ(benefitPhrase(p), "diskon 10%");
  EXPECT_EQ(benefitSummary(p), "Diskon 10%");
  Promo b = promo("b", PromoType::BUNDLE);
  b.bundlePrice = 25'000;
  EXPECT_EQ(benefitSummary(b), "Harga paket Rp 25.000");
  // A free slot switches the bundle summary to free goods even though a package price is set.
  b.rules = {slot(1, true)};
  EXPECT_EQ(benefitSummary(b), "Gratis barang");
}

TEST(PromoText, SlotsAndScopes) {
  struct Case {
    PromoRule rule;
    const char* slotText;
    const char* scope;
  };
  PromoRule items;
  items.itemIds = {"i1", "i2"};
  // A `minQty` of 0 is still shown as one unit. A line of chosen items shows how many it allows,
  // but only when there are two or more.
  items.minQty = 0;
  PromoRule oneItem;
  oneItem.itemIds = {"i1"};
  PromoRule both = slot(2, false, "c1");
  both.brandId = "b1";
  PromoRule brandOnly = slot(3, false, "");
  brandOnly.brandId = "b1";
  PromoRule unknown = slot(1, false, "zz");
  unknown.brandId = "yy";
  // In the slot text the category name is lowercased ("2 minuman"), while the scope text
  // capitalises it. Ids missing from `names()` fall back to generic wording instead of showing the
  // raw id.
  for (const Case& c : std::vector<Case>{
           {items, "1 barang tertentu (2 pilihan)", "2 barang tertentu"},
           {oneItem, "1 barang tertentu", "1 barang tertentu"},
           {both, "2 minuman Sosro", "Minuman Sosro"},
           {slot(2, false, "c1"), "2 minuman", "Semua minuman"},
           {brandOnly, "3 barang Sosro", "Semua barang Sosro"},
           {slot(1, false, ""), "1 barang apa saja", "Semua barang"},
           {unknown, "1 kategori tertentu merek tertentu", "kategori tertentu merek tertentu"},
       }) {
    EXPECT_EQ(ruleText(c.rule, names()), c.slotText);
    EXPECT_EQ(scopeText(c.rule, names()), c.scope);
  }
}

TEST(PromoText, PlainSummaries) {
  Promo basket = promo("p", PromoType::BASKET_DISCOUNT);
  basket.discountPercent = 10;
  Promo basketMin = basket;
  basketMin.minTotal = 100'000;
  basketMin.customerCategoryId = "k1";
  Promo member = basket;
  member.memberOnly = true;
  Promo item = promo("i", PromoType::ITEM_DISCOUNT);
  item.discountAmount = 2'000;
  Promo itemScoped = item;
  PromoRule b1 = slot(1, false, "");
  b1.brandId = "b1";
  itemScoped.rules = {slot(1, false, "c1"), b1};
  Promo bundle = promo("b", PromoType::BUNDLE);
  Promo freeOnly = bundle;
  freeOnly.rules = {slot(1, true, "c1")};
  Promo freeOnlyMin = freeOnly;
  freeOnlyMin.minTotal = 50'000;
  Promo b2g1 = bundle;
  b2g1.rules = {slot(2, false, "c1"), slot(1, true, "c1")};
  b2g1.minTotal = 20'000;
  Promo pct = bundle;
  pct.rules = {slot(2, false, "c1"), b1};
  pct.discountPercent = 15;
  Promo pkg = pct;
  pkg.bundlePrice = 30'000;
  // "gone" is not in `names()`, so its summary falls back to a generic customer-category phrase.
  // `basketMin` uses "k1" and shows the name Gold.
  pkg.customerCategoryId = "gone";
  struct Case {
    Promo p;
    const char* text;
  };
  // An item promo with no rules and a bundle with no slots or no paid trigger each get an
  // explanatory sentence instead of a summary. A free-only bundle reads naturally once it has a
  // minimum to trigger it.
  for (const Case& c : std::vector<Case>{
           {basket, "Setiap transaksi, diskon 10%."},
           {basketMin, "Belanja minimal Rp 100.000, diskon 10%. Khusus pelanggan Gold."},
           {member, "Setiap transaksi, diskon 10%. Khusus pelanggan terdaftar."},
           {item, "Cakupan barang belum diisi \xE2\x80\x94 potong Rp 2.000."},
           {itemScoped, "Semua minuman dan Semua barang Sosro potong Rp 2.000."},
           {bundle, "Slot bundling belum diisi."},
           {freeOnly,
            "Slot gratis sudah ada, tapi belum ada slot berbayar atau minimal belanja sebagai "
            "pemicu."},
           {freeOnlyMin, "Belanja minimal Rp 50.000, gratis 1 minuman termurah."},
           {b2g1, "Beli 2 minuman, gratis 1 minuman termurah. Minimal belanja Rp 20.000."},
           {pct, "Beli 2 minuman + 1 barang Sosro, diskon 15%."},
           {pkg,
            "Beli 2 minuman + 1 barang Sosro, bayar Rp 30.000. Khusus pelanggan kategori "
            "tertentu."},
       }) {
    EXPECT_EQ(plainSummary(c.p, names()), c.text);
  }
}

TEST(PromoText, PeriodAndTimeLeft) {
  // The second argument is the device offset in minutes, so 420 means UTC+7; the dates in the text
  // are local days.
  FakeClock clock(0, 7 * 60);  // the device is at UTC+7
  Promo p = promo("p", PromoType::BASKET_DISCOUNT);
  p.startsAt = "2026-12-02T17:00:00.000Z";  // 3 Dec, 00:00 local
  p.endsAt = "2027-01-10T16:59:59.999Z";    // 10 Jan, 23:59 local
  // The year is shown on both ends when the years differ, and only once when both ends fall in the
  // same year.
  EXPECT_EQ(periodeText(p, clock), "3 Des 2026 \xE2\x80\x93 10 Jan 2027");
  Promo same = p;
  same.endsAt = "2026-12-20T16:59:59.999Z";
  EXPECT_EQ(periodeText(same, clock), "3 Des \xE2\x80\x93 20 Des 2026");

  const int64_t H = 3'600'000, D = 24 * H;
  int64_t start = instantOf(p.startsAt), end = instantOf(p.endsAt);
  struct Case {
    int64_t now;
    const char* text;
  };
  // As the cases show, the text counts whole 24-hour days left, rounded down: 3 days and 1 hour
  // gives "3 hari lagi", 1 day and 1 hour gives "besok", and 1 hour gives "hari ini". Shortly
  // after the end it reads "Baru berakhir"; two days later it shows the local end date.
  for (const Case& c : std::vector<Case>{
           {start - 3 * D - H, "Mulai 3 hari lagi"},
           {start - H, "Mulai hari ini"},
           {end - 5 * D - H, "Berakhir 5 hari lagi"},
           {end - D - H, "Berakhir besok"},
           {end - H, "Berakhir hari ini"},
           {end + H, "Baru berakhir"},
           {end + 2 * D, "Selesai 10 Jan 2027"},
       }) {
    EXPECT_EQ(sisaText(p, c.now, clock), c.text);
  }
  // A switched-off promo shows "Dimatikan" whatever the time.
  p.isActive = false;
  EXPECT_EQ(sisaText(p, start, clock), "Dimatikan");
}

TEST(PromoText, CopyNameIsCutAtEightyCharacters) {
  // The copy suffix is appended and the result is cut to 80 characters. 75 'a' plus " (Sal" makes
  // exactly 80.
  EXPECT_EQ(copyName("Gajian"), "Gajian (Salinan)");
  std::string longName(75, 'a');
  EXPECT_EQ(copyName(longName), longName + " (Sal");
  std::string accents;
  // The length is counted in characters, not bytes: 79 two-byte é plus a space make 80 characters
  // (159 bytes), and no é is split.
  for (int i = 0; i < 79; ++i) accents += "\xC3\xA9";  // é, two bytes each
  EXPECT_EQ(copyName(accents), accents + " ");
}

// A draft that passes validation as a basket discount, as the "fine" case shows. Its percent flag
// must be on by default, since a value of 101 is refused as a percentage.
PromoDraft draft(PromoType type) {
  PromoDraft d;
  d.name = "Gajian";
  d.type = type;
  d.value = 10;
  d.startDay = "2026-12-01";
  d.endDay = "2026-12-31";
  return d;
}

TEST(PromoEditor, EveryMessage) {
  // Fields are: not a chosen-items line, no item ids, category "c1", no brand, one unit, not free.
  PromoDraftLine byCategory{false, {}, "c1", "", 1, false};
  struct Case {
    const char* name;
    std::function<void(PromoDraft&)> edit;
    PromoType type;
    std::map<std::string, std::string> problems;
  };
  // `validatePromo` returns a map from field key to message; each case expects only the problems
  // its edit introduces.
  for (const Case& c : std::vector<Case>{
           {"fine", [](PromoDraft&) {}, PromoType::BASKET_DISCOUNT, {}},
           {"blank name",
            [](PromoDraft& d) { d.name = "  "; },
            PromoType::BASKET_DISCOUNT,
            {{"name", "Nama promo wajib diisi"}}},
           {"no end",
            [](PromoDraft& d) { d.endDay = ""; },
            PromoType::BASKET_DISCOUNT,
            {{"dates", "Tanggal mulai dan tanggal berakhir wajib diisi"}}},
           {"end first",
            [](PromoDraft& d) { d.endDay = "2026-11-30"; },
            PromoType::BASKET_DISCOUNT,
            {{"dates", "Tanggal berakhir tidak boleh sebelum tanggal mulai"}}},
           {"no value",
            [](PromoDraft& d) { d.value.reset(); },
            PromoType::BASKET_DISCOUNT,
            {{"value", "Nilai diskon wajib diisi"}}},
           {"percent over",
            [](PromoDraft& d) { d.value = 101; },
            PromoType::BASKET_DISCOUNT,
            {{"value", "Persentase diskon harus antara 1 dan 100"}}},
           {"rupiah over 100 is fine",
            [](PromoDraft& d) {
              // As a rupiah amount, 5 000 is allowed; the 1–100 range holds only for percentages.
              d.percent = false;
              d.value = 5'000;
            },
            PromoType::BASKET_DISCOUNT,
            {}},
           {"item without scope",
            [](PromoDraft&) {},
            PromoType::ITEM_DISCOUNT,
            {{"lines", "Pilih minimal 1 cakupan barang"}}},
           {"bundle without slot",
            [](PromoDraft& d) { d.value = 20'000; },
            PromoType::BUNDLE,
            {{"lines", "Bundling butuh minimal 1 slot"}}},
           {"lines",
            [](PromoDraft& d) {
              d.bundleMode = BundleMode::FIXED_PRICE;
              d.value = 20'000;
              d.lines = {{true, {}, "", "", 1, false}, {false, {}, "", "", 0, false}};
            },
            PromoType::BUNDLE,
            {{"line.0", "Pilih minimal 1 barang"},
             {"line.1", "Pilih kategori atau merek. Jumlah unit minimal 1"}}},
           {"no package price",
            [&](PromoDraft& d) {
              // No mode is set, so the default mode asks for a package price.
              d.value.reset();
              d.lines = {byCategory};
            },
            PromoType::BUNDLE,
            {{"value", "Harga paket wajib diisi"}}},
           {"bundle percent",
            [&](PromoDraft& d) {
              d.bundleMode = BundleMode::PERCENT;
              // 0 is outside 1–100 and is refused as a bundle percentage too.
              d.value = 0;
              d.lines = {byCategory};
            },
            PromoType::BUNDLE,
            {{"value", "Persentase diskon harus antara 1 dan 100"}}},
           {"bundle amount",
            [&](PromoDraft& d) {
              d.bundleMode = BundleMode::AMOUNT;
              d.value.reset();
              d.lines = {byCategory};
            },
            PromoType::BUNDLE,
            {{"value", "Nominal potongan wajib diisi"}}},
           {"free mode without a free slot",
            [&](PromoDraft& d) {
              // The free-goods mode needs at least one slot marked free.
              d.bundleMode = BundleMode::FREE_ITEMS;
              d.lines = {byCategory};
            },
            PromoType::BUNDLE,
            {{"value", "Tandai minimal 1 slot sebagai gratis"}}},
           {"only free slots, no minimum",
            [&](PromoDraft& d) {
              d.bundleMode = BundleMode::FREE_ITEMS;
              d.lines = {byCategory};
              // A free slot alone has no trigger, so either a minimum spend or a paid slot is
              // required.
              d.lines[0].isFree = true;
            },
            PromoType::BUNDLE,
            {{"value", "Isi minimal belanja, atau buat 1 slot berbayar sebagai pemicu promo"}}},
       }) {
    // Each case starts from a fresh draft, so edits never leak between cases.
    PromoDraft d = draft(c.type);
    c.edit(d);
    EXPECT_EQ(validatePromo(d), c.problems) << c.name;
  }
}

TEST(PromoEditor, BuildsThePromoAndReadsItBack) {
  FakeClock clock(0, 7 * 60);
  // Local day 1 Dec 00:00 at UTC+7 is 30 Nov 17:00Z, and the end day is closed at 31 Dec
  // 23:59:59.999 local, which is 16:59:59.999Z. The name is trimmed, a blank description becomes
  // none, and a customer category makes the promo member-only.
  PromoDraft d = draft(PromoType::BUNDLE);
  d.name = "  Beli 2 gratis 1 ";
  d.description = "   ";
  d.bundleMode = BundleMode::FREE_ITEMS;
  d.value = 99;  // not stored in the free-goods mode
  d.customerCategoryId = "k1";
  d.lines = {{false, {}, "c1", "", 2, false}, {true, {"i1"}, "c9", "", 1, true}};
  Promo p = buildPromo(d, clock);
  EXPECT_EQ(p.name, "Beli 2 gratis 1");
  EXPECT_FALSE(p.description);
  EXPECT_EQ(p.startsAt, "2026-11-30T17:00:00.000Z");
  EXPECT_EQ(p.endsAt, "2026-12-31T16:59:59.999Z");
  EXPECT_TRUE(p.memberOnly);
  // Free-goods mode stores no price, percent or amount, so the 99 entered is dropped.
  EXPECT_FALSE(p.bundlePrice || p.discountPercent || p.discountAmount);
  ASSERT_EQ(p.rules.size(), 2u);
  EXPECT_EQ(p.rules[0].minQty, 2);
  EXPECT_EQ(p.rules[1].itemIds, std::vector<std::string>{"i1"});
  EXPECT_TRUE(p.rules[1].categoryId.empty());  // a line of chosen items keeps only them
  EXPECT_TRUE(p.rules[1].isFree);
  EXPECT_EQ(bundleModeOfPromo(p), BundleMode::FREE_ITEMS);

  // Reading the promo back turns the stored instants into the same local days and recovers the
  // mode.
  PromoDraft back = draftOfPromo(p, clock);
  EXPECT_EQ(back.startDay, "2026-12-01");
  EXPECT_EQ(back.endDay, "2026-12-31");
  EXPECT_EQ(back.bundleMode, BundleMode::FREE_ITEMS);

  // An item discount keeps no minimum; its lines take one unit, never free.
  PromoDraft item = draft(PromoType::ITEM_DISCOUNT);
  // Building an item discount drops the minimum, stores the value as an amount because `percent`
  // is off, and forces each line to one non-free unit, despite the 4 and free flag entered.
  item.minTotal = 50'000;
  item.percent = false;
  item.value = 3'000;
  item.lines = {{false, {}, "c1", "b1", 4, true}};
  Promo ip = buildPromo(item, clock);
  EXPECT_FALSE(ip.minTotal);
  EXPECT_EQ(ip.discountAmount, 3'000);
  EXPECT_FALSE(ip.discountPercent);
  EXPECT_EQ(ip.rules[0].minQty, 1);
  EXPECT_FALSE(ip.rules[0].isFree);
}

TEST(PromoEditor, ModeOfAnExistingBundle) {
  Promo b = promo("b", PromoType::BUNDLE);
  // A bundle with no value set counts as fixed price. Each later step shows the precedence: a
  // percent beats an amount, a package price beats a percent, and a free slot beats everything.
  EXPECT_EQ(bundleModeOfPromo(b), BundleMode::FIXED_PRICE);
  b.discountAmount = 1;
  EXPECT_EQ(bundleModeOfPromo(b), BundleMode::AMOUNT);
  b.discountPercent = 1;
  EXPECT_EQ(bundleModeOfPromo(b), BundleMode::PERCENT);
  b.bundlePrice = 1;
  EXPECT_EQ(bundleModeOfPromo(b), BundleMode::FIXED_PRICE);
  b.rules = {slot(1, true)};
  EXPECT_EQ(bundleModeOfPromo(b), BundleMode::FREE_ITEMS);
}

TEST(PromoUsageFigures, CountsThisMonthsLiveSales) {
  std::vector<nlohmann::json> sales = {
      {{"id", "s1"}, {"orderDate", "2026-12-03"}},
      {{"id", "s2"}, {"orderDate", "2026-12-04"}, {"canceledAt", "2026-12-04T01:00:00.000Z"}},
      {{"id", "s3"}, {"orderDate", "2026-11-30"}}};
  std::vector<nlohmann::json> rows = {{{"saleId", "s1"}, {"promoId", "p"}, {"amount", 2'000}},
                                      {{"saleId", "s1"}, {"promoId", "q"}, {"amount", 500}},
                                      {{"saleId", "s2"}, {"promoId", "p"}, {"amount", 9'000}},
                                      {{"saleId", "s3"}, {"promoId", "p"}, {"amount", 9'000}}};
  // Only sales in the given month that were not canceled count: s2 is canceled and s3 is in
  // November, so "p" counts one use worth 2 000. `pakai` counts uses and `nilai` sums their
  // amounts.
  auto u = promoUsage(rows, sales, "2026-12");
  EXPECT_EQ(u["p"].pakai, 1);
  EXPECT_EQ(u["p"].nilai, 2'000);
  EXPECT_EQ(u["q"].nilai, 500);
}

}  // namespace
