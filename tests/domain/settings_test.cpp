// The shop's settings: the clean-up of a stored row, the validators, the derived rules, the
// save bodies and what makes a change worth sending, payment accounts, the logo checks and the
// sections a user sees.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/domain/settings.h"

using namespace dravona;
using nlohmann::json;

namespace {

// SHOP is the session fallback given to every tokoSettingsFromRow call below; with designated
// initialisers, its other fields keep their defaults, and its tokoName is what a shop with no
// stored row is called.
const SettingsFallback SHOP{.tenantId = "t1", .tokoName = "Toko Sesi"};

TEST(SettingsRow, NoRowGivesTheDefaultsOfTheSessionShop) {
  // json() is a null value, not an empty object, so this is the case of no stored row at all.
  TokoSettings s = tokoSettingsFromRow(json(), SHOP);
  EXPECT_FALSE(s.fromReplica);
  EXPECT_EQ(s.identity.tokoName, "Toko Sesi");
  EXPECT_EQ(s.struk.paper, "80mm");
  EXPECT_TRUE(s.struk.showCashier);
  EXPECT_EQ(s.label.paper, "40x30");
  EXPECT_EQ(s.kasir.ppnRate, 11);
  EXPECT_EQ(s.kasir.piutangAlertDays, 30);
  EXPECT_EQ(s.kasir.pesananTungguDays, 7);
  EXPECT_EQ(s.kasir.ppnMode, "INKLUSIF");
  EXPECT_EQ(s.commissionTiming, "NOTA");
}

// One stored field, and what the settings object makes of it.
TEST(SettingsRow, CleanUpRules) {
  // Each case stores a single field and pairs it with a reader that returns the cleaned value as
  // json, so values of different types can share one table and one comparison.
  struct Case {
    json row;
    std::function<json(const TokoSettings&)> read;
    json want;
  };
  auto paper = [](const TokoSettings& s) { return json(s.struk.paper); };
  auto rounding = [](const TokoSettings& s) { return json(s.kasir.rounding); };
  auto rate = [](const TokoSettings& s) { return json(s.kasir.ppnRate); };
  auto piutang = [](const TokoSettings& s) { return json(s.kasir.piutangAlertDays); };
  auto dp = [](const TokoSettings& s) { return json(s.kasir.minDpPercent); };
  auto days = [](const TokoSettings& s) { return json(s.profile.openDays); };
  // The prefix is optional: a rejected value reads back as json null, so a want of nullptr means
  // the stored value was dropped, not replaced by a default.
  auto prefix = [](const TokoSettings& s) {
    return s.identity.notaPrefix ? json(*s.identity.notaPrefix) : json();
  };
  auto format = [](const TokoSettings& s) {
    return s.identity.notaFormat ? json(*s.identity.notaFormat) : json();
  };
  auto mode = [](const TokoSettings& s) { return json(s.kasir.ppnMode); };
  auto method = [](const TokoSettings& s) { return json(s.kasir.defaultPaymentMethod); };
  auto labelPaper = [](const TokoSettings& s) { return json(s.label.paper); };
  auto timing = [](const TokoSettings& s) { return json(s.commissionTiming); };
  // As these cases show, an unknown choice falls back to its default ("57mm" gives "80mm", "LAIN"
  // gives "NOTA"); numbers are rounded, then clamped (12.6 gives 13, 140 gives 100, 900 days gives
  // 365); text where a number belongs gives 11 for the rate but the lower bound 1 for piutang
  // days; openDays is lowercased, loses unknown, repeated and non-text entries, and comes out in
  // week order, Monday first; a notaFormat without a separator before {perangkat} is dropped,
  // while one that passes has its literal part uppercased and its placeholders lowercased.
  const Case cases[] = {
      {{{"receiptPaper", "57mm"}}, paper, "80mm"},
      {{{"receiptPaper", "A5"}}, paper, "A5"},
      {{{"rounding", "SEPULUH"}}, rounding, "NONE"},
      {{{"rounding", "LIMA_RATUS"}}, rounding, "LIMA_RATUS"},
      {{{"ppnRate", 12.6}}, rate, 13},
      {{{"tokoName", "x"}}, rate, 11},  // missing
      {{{"ppnRate", "abc"}}, rate, 11},
      {{{"ppnRate", 140}}, rate, 100},
      {{{"piutangAlertDays", 0}}, piutang, 1},
      {{{"piutangAlertDays", 900}}, piutang, 365},
      {{{"piutangAlertDays", "x"}}, piutang, 1},
      {{{"minDpPercent", "x"}}, dp, 0},
      {{{"minDpPercent", 33.5}}, dp, 34},
      {{{"minDpPercent", -4}}, dp, 0},
      {{{"openDays", {"MIN", "sen", "xyz", "sen", 3}}}, days, json({"sen", "min"})},
      {{{"notaPrefix", "sr"}}, prefix, nullptr},
      {{{"notaPrefix", "SR2"}}, prefix, "SR2"},
      {{{"notaFormat", "sr-{Awalan}-{perangkat}-{urut}"}},
       format,
       "SR-{awalan}-{perangkat}-{urut}"},
      {{{"notaFormat", "{awalan}-{urut}"}}, format, nullptr},
      {{{"ppnMode", "eksklusif"}}, mode, "INKLUSIF"},
      {{{"ppnMode", "EKSKLUSIF"}}, mode, "EKSKLUSIF"},
      {{{"defaultPaymentMethod", "BITCOIN"}}, method, "CASH"},
      {{{"labelPaper", "10x10"}}, labelPaper, "40x30"},
      {{{"commissionTiming", "DIAMBIL"}}, timing, "DIAMBIL"},
      {{{"commissionTiming", "LAIN"}}, timing, "NOTA"},
  };
  // The row's dump names the failing case, since the cases carry no label.
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(tokoSettingsFromRow(c.row, SHOP)), c.want) << c.row.dump();
  }
}

// Tax terms exist only when PPN is enabled and the rate is above zero; a zero rate counts as no
// tax even when PPN is switched on.
TEST(SettingsDerived, PpnTermsRoundingDpAndOpenDays) {
  KasirPrefs off;
  off.ppnEnabled = false;
  off.ppnRate = 11;
  EXPECT_EQ(ppnTermsOf(off), PPN_NONE);
  KasirPrefs zero;
  zero.ppnEnabled = true;
  zero.ppnRate = 0;
  EXPECT_EQ(ppnTermsOf(zero), PPN_NONE);
  KasirPrefs on;
  on.ppnEnabled = true;
  on.ppnRate = 11;
  on.ppnMode = "EKSKLUSIF";
  EXPECT_EQ(ppnTermsOf(on), (PpnTerms{11, PpnMode::EKSKLUSIF}));

  EXPECT_EQ(roundingStepOf("LIMA_RATUS"), 500);
  // An unknown rounding name gives a step of 0, that is, no rounding, which matches the clean-up
  // turning "SEPULUH" into "NONE".
  EXPECT_EQ(roundingStepOf("SEPULUH"), 0);

  EXPECT_EQ(minDpAmount(CONTOH_TOTAL, 25), 268595);
  EXPECT_EQ(minDpAmount(CONTOH_TOTAL, 0), 0);
  // The amount is rounded up: 50 % of 1001 is 500.5, which gives 501.
  EXPECT_EQ(minDpAmount(1001, 50), 501);    // ceil
  // A percent over 100 is clamped, so 250 % of 1000 gives the whole 1000, not 2500.
  EXPECT_EQ(minDpAmount(1000, 250), 1000);  // clamped to 100 %

  struct Days {
    json days;
    std::string label;
  };
  // Three or more days in a row collapse to their first and last, joined as in the expected text;
  // two days in a row are still listed one by one ("Sen, Sel, Kam").
  const Days labels[] = {
      {{"sen", "sel", "rab", "kam", "jum", "min"}, "Sen\xE2\x80\x93Jum, Min"},
      {{"sen", "sel", "kam"}, "Sen, Sel, Kam"},
      {{"min", "sen"}, "Sen, Min"},  // no wrap from Sunday to Monday
      {{"rab", "kam", "jum", "sab", "min"}, "Rab\xE2\x80\x93Min"},
      {json::array(), ""},
  };
  for (const Days& d : labels) EXPECT_EQ(openDaysLabel(d.days), d.label) << d.days.dump();
}

// Only the first failing rule is reported: an address that is too long, together with a bad email,
// reports the address. Text is trimmed before its length is checked, an empty email or closeTime
// is not checked at all, and a closing time equal to the opening time fails.
TEST(SettingsValidators, FirstFailingRuleWithItsField) {
  struct Case {
    std::optional<SettingsProblem> got;
    std::optional<SettingsProblem> want;
  };
  // Profile and struk are parsed into typed objects before validation, but the kasir validator is
  // given the raw json, so it still sees text or a fraction (11.5) and can reject it; text that
  // holds a number ("12") passes.
  auto profile = [](json d) { return validateProfile(tokoProfileFromJson(d)); };
  auto struk = [](json d) { return validateStruk(strukSettingsFromJson(d)); };
  json kasirOk = {
      {"minDpPercent", 25}, {"ppnRate", 11}, {"piutangAlertDays", 30}, {"pesananTungguDays", 7}};
  // Every kasir case starts from kasirOk, which passes, and update overwrites only the keys in the
  // change, so each case fails on one field alone.
  auto kasir = [&](json change) {
    json d = kasirOk;
    if (change.is_object()) d.update(change);
    return validateKasirPrefs(d);
  };
  // One character over the 300 allowed for an address.
  const std::string over300(301, 'a');
  const Case cases[] = {
      {profile({{"email", "ani @toko.id"}}), SettingsProblem{"email", "Format email tidak valid"}},
      {profile({{"email", "ani.toko.id"}}), SettingsProblem{"email", "Format email tidak valid"}},
      {profile({{"email", ""}}), std::nullopt},
      {profile({{"email", "ani@toko.id"}}), std::nullopt},
      {profile({{"address", over300}, {"email", "x"}}),
       SettingsProblem{"address", "Alamat maksimal 300 karakter"}},
      {profile({{"address", "  " + std::string(300, 'a') + "  "}}), std::nullopt},
      {profile({{"phone", std::string(31, '1')}}),
       SettingsProblem{"phone", "Nomor telepon maksimal 30 karakter"}},
      {profile({{"openTime", "21:00"}, {"closeTime", "08:00"}}),
       SettingsProblem{"closeTime", "Jam tutup harus lebih malam dari jam buka"}},
      {profile({{"openTime", "08:00"}, {"closeTime", "08:00"}}),
       SettingsProblem{"closeTime", "Jam tutup harus lebih malam dari jam buka"}},
      {profile({{"openTime", "08:00"}, {"closeTime", ""}}), std::nullopt},
      {struk({{"header", std::string(501, 'h')}}),
       SettingsProblem{"header", "Teks kepala struk maksimal 500 karakter"}},
      {struk({{"footer", std::string(501, 'f')}}),
       SettingsProblem{"footer", "Teks kaki struk maksimal 500 karakter"}},
      {kasir(json::object()), std::nullopt},
      {kasir({{"minDpPercent", 101}}),
       SettingsProblem{"minDpPercent", "Minimal DP harus antara 0 dan 100 persen"}},
      {kasir({{"minDpPercent", "abc"}}),
       SettingsProblem{"minDpPercent", "Minimal DP harus antara 0 dan 100 persen"}},
      {kasir({{"ppnRate", 11.5}}),
       SettingsProblem{"ppnRate", "Tarif PPN harus bilangan bulat antara 0 dan 100 persen"}},
      {kasir({{"ppnRate", "12"}}), std::nullopt},
      {kasir({{"piutangAlertDays", 0}}),
       SettingsProblem{"piutangAlertDays", "Batas piutang lewat harus antara 1 dan 365 hari"}},
      {kasir({{"pesananTungguDays", 366}}),
       SettingsProblem{"pesananTungguDays", "Batas pesanan menunggu harus antara 1 dan 365 hari"}},
      {validateTokoIdentity("  ", "SR", std::nullopt),
       SettingsProblem{"tokoName", "Nama toko wajib diisi (maks 80 karakter)"}},
      {validateTokoIdentity(std::string(81, 'n'), "SR", std::nullopt),
       SettingsProblem{"tokoName", "Nama toko wajib diisi (maks 80 karakter)"}},
      {validateTokoIdentity("Toko", "sr-1", std::nullopt),
       SettingsProblem{
           "notaPrefix",
           "Awalan nota hanya huruf kapital dan angka, maksimal 8 karakter (contoh: SR)"}},
      {validateTokoIdentity("Toko", " sr1 ", std::nullopt), std::nullopt},
      {validateTokoIdentity("Toko", "SR", std::string("{awalan}{perangkat}-{urut}")),
       SettingsProblem{"notaFormat",
                       "Beri tanda pisah (- / . _) di antara {awalan} dan {perangkat}"}},
      {validateTokoIdentity("Toko", "SR",
                            std::string("{awalan}-{tahun}{bulan}{tgl}-{perangkat}-{urut}")),
       std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }

  // The validator returns true when there is a problem: four spaces fail though four letters pass,
  // under four characters fails, and 72 characters is the largest that passes.
  EXPECT_TRUE(validateDiscountPassword("    "));
  EXPECT_TRUE(validateDiscountPassword("abc"));
  EXPECT_FALSE(validateDiscountPassword("abcd"));
  EXPECT_FALSE(validateDiscountPassword(std::string(72, 'x')));
  EXPECT_TRUE(validateDiscountPassword(std::string(73, 'x')));
}

// A save of one group carries that group's fields and nothing of the others; a save that
// changes nothing is not sent.
TEST(SettingsSaves, EachBodyHoldsOnlyItsGroupAndAnEmptyChangeIsNotSent) {
  // The stored row uses column names (receiptPaper, receiptFooter), and changedBody compares a
  // save body against these names.
  json row = json::parse(R"({"tenantId":"t1","tokoName":"Toko","address":null,"phone":null,
    "email":null,"openDays":[],"openTime":null,"closeTime":null,"receiptHeader":null,
    "receiptFooter":"Terima kasih","receiptShowLogo":false,"receiptPaper":"80mm",
    "receiptLargeText":false,"receiptShowCashier":true,"rounding":"NONE","ppnRate":11})");
  TokoSettings s = tokoSettingsFromRow(row, SHOP);

  json profile = profileBody(s.profile);
  std::set<std::string> keys;
  // The keys go into a set so the test checks exactly the profile group, in any order.
  for (const auto& [k, v] : profile.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"address", "phone", "email", "openDays", "openTime",
                                         "closeTime"}));
  // A null address becomes empty text in the body, yet the next line finds no change, so a stored
  // null and empty text count as equal.
  EXPECT_EQ(profile["address"], "");  // null travels as empty text
  EXPECT_FALSE(changedBody(profile, row));

  s.profile.phone = "0812";
  EXPECT_TRUE(changedBody(profileBody(s.profile), row));

  json struk = strukBody(s.struk);
  EXPECT_FALSE(struk.contains("address"));
  EXPECT_FALSE(changedBody(struk, row));
  s.struk.paper = "58mm";
  // When something differs, changedBody returns the changed fields under their stored names.
  EXPECT_EQ(changedBody(strukBody(s.struk), row)->at("receiptPaper"), "58mm");

  // kasirBody rounds 33.4 down to 33, the same rounding the clean-up uses (33.5 gives 34).
  json kasir = kasirBody(kasirPrefsFromJson({{"minDpPercent", 33.4}, {"ppnRate", 12}}));
  EXPECT_EQ(kasir["minDpPercent"], 33);
  EXPECT_FALSE(kasir.contains("receiptPaper"));
  EXPECT_FALSE(labelBody(s.label).contains("rounding"));

  // The outer optional decides whether notaFormat appears in the body at all, as the last check
  // shows. Name and prefix are trimmed, the prefix is uppercased, and the format's literal part is
  // uppercased; the name is sent under "name", not "tokoName".
  json id = identityBody(
      " Toko Baru ", " sr ",
      std::optional<std::optional<std::string>>(std::string("sr/{thn}-{perangkat}-{urut}")));
  EXPECT_EQ(id, json({{"name", "Toko Baru"},
                      {"notaPrefix", "SR"},
                      {"notaFormat", "SR/{thn}-{perangkat}-{urut}"}}));
  EXPECT_FALSE(identityBody("Toko", "SR", std::nullopt).contains("notaFormat"));
}

TEST(SettingsAccounts, OfferedAndPreselected) {
  // Account b is inactive and c has a deletedAt, so neither is offered; d has no active field and
  // is still offered. Order follows the input.
  std::vector<PaymentAccount> all = {
      paymentAccountFromRow(
          {{"id", "a"}, {"method", "TRANSFER"}, {"name", "BCA"}, {"active", true}}),
      paymentAccountFromRow(
          {{"id", "b"}, {"method", "TRANSFER"}, {"name", "BRI"}, {"active", false}}),
      paymentAccountFromRow({{"id", "c"},
                             {"method", "TRANSFER"},
                             {"name", "BNI"},
                             {"deletedAt", "2026-01-01T00:00:00Z"}}),
      paymentAccountFromRow({{"id", "d"}, {"method", "TRANSFER"}, {"name", "Mandiri"}}),
      paymentAccountFromRow({{"id", "e"}, {"method", "QRIS"}, {"name", "QRIS Toko"}}),
  };
  std::vector<std::string> ids;
  for (const auto& a : accountsFor(all, "TRANSFER")) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(defaultAccountFor(all, "TRANSFER", std::string("d"))->id, "d");
  // A preferred account that is no longer offered falls back to the first one offered; a method
  // with no offered accounts gives nothing.
  EXPECT_EQ(defaultAccountFor(all, "TRANSFER", std::string("b"))->id, "a");  // no longer offered
  EXPECT_EQ(defaultAccountFor(all, "TRANSFER", std::nullopt)->id, "a");
  EXPECT_FALSE(defaultAccountFor(all, "EDC", std::nullopt));

  // CASH is refused whatever its name. A name that is blank or over 60 characters, and a detail
  // over 200 characters, each report their own field; a valid account gives no problem.
  EXPECT_EQ(validatePaymentAccount("CASH", "Laci", "")->message, CASH_HAS_NO_ACCOUNT);
  EXPECT_EQ(validatePaymentAccount("TRANSFER", "  ", "")->field, "name");
  EXPECT_EQ(validatePaymentAccount("TRANSFER", std::string(61, 'n'), "")->field, "name");
  EXPECT_EQ(validatePaymentAccount("TRANSFER", "BCA", std::string(201, 'd'))->field, "detail");
  EXPECT_FALSE(validatePaymentAccount("QRIS", "QRIS Toko", ""));
}

TEST(SettingsLogo, FilesAndTheCacheKeepOnlyRealImagesWithinTheLimit) {
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";
  // The length is given explicitly because the literal holds NUL bytes, which would end a plain C
  // string early.
  const std::string webp = std::string("RIFF\0\0\0\0WEBPVP8 ", 16);
  // imageTypeOf judges the content's leading bytes, so SVG text is not recognised as an image.
  EXPECT_EQ(imageTypeOf(png), "image/png");
  EXPECT_EQ(imageTypeOf("\xFF\xD8\xFF\xE0"), "image/jpeg");
  EXPECT_EQ(imageTypeOf("GIF89a.."), "image/gif");
  EXPECT_EQ(imageTypeOf(webp), "image/webp");
  EXPECT_FALSE(imageTypeOf("<svg xmlns=...>"));

  EXPECT_EQ(logoFileProblem("image/svg+xml", "<svg/>"), LOGO_WRONG_TYPE);
  EXPECT_EQ(logoFileProblem("image/png", ""), "Berkas kosong.");
  EXPECT_EQ(logoFileProblem("image/png", std::string(LOGO_MAX_BYTES + 1, 'x')),
            "Berkas terlalu besar (maksimal 10 MB).");
  // A declared PNG whose content is not a PNG gets the same wrong-type message as a declared SVG.
  EXPECT_EQ(logoFileProblem("image/png", "<html>not a png</html>"), LOGO_WRONG_TYPE);
  EXPECT_FALSE(logoFileProblem("image/png", png));

  // Caching needs an http or https URL (file: is refused), status 200, content recognised as an
  // image, and a size within LOGO_CACHE_MAX_BYTES; the last case is LOGO_CACHE_MAX_BYTES plus the
  // PNG's own bytes, so it is over.
  EXPECT_EQ(logoCacheType("http://127.0.0.1/l.png", 200, png), "image/png");
  EXPECT_FALSE(logoCacheType("file:///etc/passwd", 200, png));
  EXPECT_FALSE(logoCacheType("http://x/l.png", 404, png));
  EXPECT_FALSE(logoCacheType("http://x/l.png", 200, ""));
  EXPECT_FALSE(logoCacheType("http://x/l.png", 200, "<html>login</html>"));
  EXPECT_FALSE(logoCacheType("https://x/l.png", 200, png + std::string(LOGO_CACHE_MAX_BYTES, 'x')));

  json cache = {{"url", "http://x/a.png"}, {"dataUrl", "data:image/png;base64,AA=="}};
  // The cached data URL is used only while its url equals the current logo URL; any other URL is
  // shown as it is, and no URL shows nothing.
  EXPECT_EQ(shownLogo(std::string("http://x/a.png"), cache), "data:image/png;base64,AA==");
  EXPECT_EQ(shownLogo(std::string("http://x/b.png"), cache), "http://x/b.png");
  EXPECT_FALSE(shownLogo(std::nullopt, cache));
}

TEST(SettingsSections, ShownByPermission) {
  auto ids = [](const PermissionSubject& who, bool printer) {
    std::vector<std::string> out;
    for (const auto& s : visibleSections(who, printer)) out.push_back(s.id);
    return out;
  };
  // A signed-in user whose policies grant no settings sees only "akun".
  PermissionSubject kasir{.authenticated = true, .owner = false, .policies = {"sale:list:create"}};
  EXPECT_EQ(ids(kasir, false), (std::vector<std::string>{"akun"}));
  PermissionSubject admin{
      .authenticated = true,
      .owner = false,
      .policies = {"setting:store:update", "setting:device:list", "promo:list:read"}};
  // The printer section appears here only because the printer flag is true; the other sections
  // come from these three policies, in SETTINGS_SECTIONS order.
  EXPECT_EQ(ids(admin, true), (std::vector<std::string>{"akun", "profil", "preferensi", "struk",
                                                        "label", "printer", "promo", "perangkat"}));
  PermissionSubject owner{.authenticated = true, .owner = true};
  // The owner needs no policies and sees every section except the printer one, which the false
  // flag hides.
  EXPECT_EQ(ids(owner, false).size(), SETTINGS_SECTIONS.size() - 1);  // all but the printer
}

}  // namespace
