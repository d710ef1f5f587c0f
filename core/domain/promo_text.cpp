// Promo texts, the editor's draft and checks, and the promo page's figures.
#include "core/domain/promo_text.h"

#include <algorithm>

#include "core/domain/dates.h"
#include "core/domain/format.h"
#include "core/domain/json_fields.h"
#include "core/domain/search.h"
#include "core/domain/text.h"

namespace dravona {

using json = nlohmann::json;

namespace {

// Milliseconds per day, used for local midnight arithmetic and day counts.
constexpr int64_t DAY_MS = 86'400'000;
// Indexed by month number minus one in shortDate.
const char* SHORT_MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "Mei", "Jun",
                              "Jul", "Agu", "Sep", "Okt", "Nov", "Des"};

// The fallback is used when the id is not in the map, an empty id included.
std::string nameOr(const std::map<std::string, std::string>& names, const std::string& id,
                   const char* unknown) {
  auto it = names.find(id);
  return it == names.end() ? unknown : it->second;
}

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

// Rounds toward negative infinity, unlike C++ division. Example: -1 / DAY_MS gives -1, not 0, so a
// promo that ended a millisecond ago has -1 days left.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// "3 Des 2026" (or "3 Des" without the year) of the device's local date of the instant.
std::string shortDate(int64_t ms, const Clock& clock, bool withYear) {
  // Expects businessDate to give "YYYY-MM-DD"; shorter text gives "". stoi drops the leading zero
  // of the day, so "03" shows as "3".
  std::string day = businessDate(ms, clock);
  if (day.size() < 10) return "";
  std::string out = std::to_string(std::stoi(day.substr(8, 2))) + " " +
                    SHORT_MONTHS[std::stoi(day.substr(5, 2)) - 1];
  return withYear ? out + " " + day.substr(0, 4) : out;
}

// Starts with a space so it can follow a sentence. It is empty for an absent or non-positive
// minimum.
std::string minimumText(const Promo& p) {
  return p.minTotal && *p.minTotal > 0 ? " Minimal belanja " + formatIDR(*p.minTotal) + "." : "";
}

// Local midnight of a day plus `plusMs`, as an instant text; "" for an unreadable day.
std::string localInstant(const std::string& day, int64_t plusMs, const Clock& clock) {
  // addDays with zero days serves as the validity check on the day text.
  if (day.size() != 10 || addDays(day, 0).empty()) return "";
  int64_t days = daysFromCivil(std::stoll(day.substr(0, 4)), std::stoul(day.substr(5, 2)),
                               std::stoul(day.substr(8, 2)));
  int64_t localMs = days * DAY_MS + plusMs;
  // The offset is looked up at the local time read as if it were UTC, then subtracted. Example: an
  // offset of +420 minutes puts local midnight 7 hours before UTC midnight of that day.
  int64_t utc = localMs - int64_t(clock.utcOffsetMinutes(localMs)) * 60'000;
  return isoOf(utc);
}

}  // namespace

// A percent wins over an amount, in the same order as the engine's flat benefit.
std::string benefitPhrase(const Promo& p) {
  if (p.discountPercent) return "diskon " + std::to_string(*p.discountPercent) + "%";
  if (p.discountAmount) return "potong " + formatIDR(*p.discountAmount);
  return "nilai diskon belum diisi";
}

// For bundles, a free slot wins over a package price, then percent, then amount. This matches
// claimBundle, which ignores the price once free slots exist.
std::string benefitSummary(const Promo& p) {
  bool free = std::any_of(p.rules.begin(), p.rules.end(), [](const auto& r) { return r.isFree; });
  if (p.type == PromoType::BUNDLE && free) return "Gratis barang";
  if (p.type == PromoType::BUNDLE && p.bundlePrice)
    return "Harga paket " + formatIDR(*p.bundlePrice);
  if (p.discountPercent) return "Diskon " + std::to_string(*p.discountPercent) + "%";
  if (p.discountAmount) return "Potongan " + formatIDR(*p.discountAmount);
  return "Belum ada nilai";
}

// The count is shown as at least 1, as claimBundle fills. An item-list rule ignores category and
// brand, as ruleMatches does.
std::string ruleText(const PromoRule& r, const PromoNames& names) {
  std::string n = std::to_string(std::max<int64_t>(1, r.minQty));
  if (!r.itemIds.empty()) {
    std::string out = n + " barang tertentu";
    if (r.itemIds.size() > 1) out += " (" + std::to_string(r.itemIds.size()) + " pilihan)";
    return out;
  }
  std::string cat = nameOr(names.categories, r.categoryId, "kategori tertentu");
  std::string brand = nameOr(names.brands, r.brandId, "merek tertentu");
  // The category name is lowercased and the brand name kept as written.
  if (!r.categoryId.empty() && !r.brandId.empty()) return n + " " + lowerAscii(cat) + " " + brand;
  if (!r.categoryId.empty()) return n + " " + lowerAscii(cat);
  if (!r.brandId.empty()) return n + " barang " + brand;
  return n + " barang apa saja";
}

// Like ruleText but without a count, for item discount scopes.
std::string scopeText(const PromoRule& r, const PromoNames& names) {
  if (!r.itemIds.empty()) return std::to_string(r.itemIds.size()) + " barang tertentu";
  std::string cat = nameOr(names.categories, r.categoryId, "kategori tertentu");
  std::string brand = nameOr(names.brands, r.brandId, "merek tertentu");
  if (!r.categoryId.empty() && !r.brandId.empty()) return cat + " " + brand;
  if (!r.categoryId.empty()) return "Semua " + lowerAscii(cat);
  if (!r.brandId.empty()) return "Semua barang " + brand;
  return "Semua barang";
}

// A customer category takes precedence over the member-only flag.
std::string customerSuffix(const Promo& p, const PromoNames& names) {
  if (!p.customerCategoryId.empty()) {
    return " Khusus pelanggan " +
           nameOr(names.customerCategories, p.customerCategoryId, "kategori tertentu") + ".";
  }
  if (p.memberOnly) return " Khusus pelanggan terdaftar.";
  return "";
}

// Paid and free slot phrases keep rule order, and scopes are used only for item discounts. The
// bundle branches follow claimBundle's cases: free slots, then package price, then flat benefit.
std::string plainSummary(const Promo& p, const PromoNames& names) {
  std::string text;
  std::vector<std::string> paid, free, scopes;
  for (const auto& r : p.rules) (r.isFree ? free : paid).push_back(ruleText(r, names));
  for (const auto& r : p.rules) scopes.push_back(scopeText(r, names));
  switch (p.type) {
    case PromoType::BASKET_DISCOUNT:
      text = (p.minTotal && *p.minTotal > 0 ? "Belanja minimal " + formatIDR(*p.minTotal)
                                            : std::string("Setiap transaksi")) +
             ", " + benefitPhrase(p) + ".";
      break;
    case PromoType::ITEM_DISCOUNT:
      text = p.rules.empty() ? "Cakupan barang belum diisi \xE2\x80\x94 " + benefitPhrase(p) + "."
                             : joined(scopes, " dan ") + " " + benefitPhrase(p) + ".";
      break;
    case PromoType::BUNDLE:
      if (p.rules.empty()) {
        text = "Slot bundling belum diisi.";
      } else if (!free.empty() && paid.empty()) {
        text = p.minTotal && *p.minTotal > 0
                   ? "Belanja minimal " + formatIDR(*p.minTotal) + ", gratis " +
                         joined(free, " + ") + " termurah."
                   : "Slot gratis sudah ada, tapi belum ada slot berbayar atau minimal belanja "
                     "sebagai pemicu.";
      } else if (!free.empty()) {
        text = "Beli " + joined(paid, " + ") + ", gratis " + joined(free, " + ") + " termurah." +
               minimumText(p);
      } else if (p.bundlePrice) {
        text = "Beli " + joined(paid, " + ") + ", bayar " + formatIDR(*p.bundlePrice) + "." +
               minimumText(p);
      } else {
        text = "Beli " + joined(paid, " + ") + ", " + benefitPhrase(p) + "." + minimumText(p);
      }
      break;
  }
  return text + customerSuffix(p, names);
}

// Empty unless both dates parse. The start shows its year only when the two local years differ.
std::string periodeText(const Promo& p, const Clock& clock) {
  int64_t start = instantOf(p.startsAt), end = instantOf(p.endsAt);
  if (start == INSTANT_MISSING || end == INSTANT_MISSING) return "";
  bool sameYear = businessDate(start, clock).substr(0, 4) == businessDate(end, clock).substr(0, 4);
  return shortDate(start, clock, !sameYear) + " \xE2\x80\x93 " + shortDate(end, clock, true);
}

// An open-ended promo gets a very large count, so it sorts after every dated one and is never
// counted as ending soon. Example: an end 36 hours ahead gives 1.
int64_t promoDaysLeft(const Promo& p, int64_t nowMs) {
  int64_t end = instantOf(p.endsAt);
  if (end == INSTANT_MISSING) return INT64_MAX / 2;
  return floorDiv(end - nowMs, DAY_MS);
}

// TERJADWAL counts whole days until the start. BERAKHIR says "Baru berakhir" within one day after
// the end.
std::string sisaText(const Promo& p, int64_t nowMs, const Clock& clock) {
  switch (promoStatus(p, nowMs)) {
    case PromoStatus::NONAKTIF:
      return "Dimatikan";
    case PromoStatus::TERJADWAL: {
      int64_t n = floorDiv(instantOf(p.startsAt) - nowMs, DAY_MS);
      return n <= 0 ? "Mulai hari ini" : "Mulai " + std::to_string(n) + " hari lagi";
    }
    case PromoStatus::BERAKHIR: {
      int64_t end = instantOf(p.endsAt);
      return nowMs - end < DAY_MS ? "Baru berakhir" : "Selesai " + shortDate(end, clock, true);
    }
    case PromoStatus::AKTIF: {
      int64_t n = promoDaysLeft(p, nowMs);
      if (n <= 0) return "Berakhir hari ini";
      if (n == 1) return "Berakhir besok";
      return "Berakhir " + std::to_string(n) + " hari lagi";
    }
  }
  return "";
}

// Counts UTF-8 characters by their lead byte (0xC3 starts a 2-byte character), stopping after
// PROMO_NAME_MAX of them. The std::min keeps a final truncated sequence from reading past the end.
std::string copyName(const std::string& name) {
  std::string full = name + " (Salinan)";
  // Cut at 80 characters, never inside one.
  size_t chars = 0, i = 0;
  while (i < full.size() && chars < PROMO_NAME_MAX) {
    unsigned char c = static_cast<unsigned char>(full[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return full.substr(0, std::min(i, full.size()));
}

// ---- the editor ------------------------------------------------------------------------------

namespace {
struct ModeText {
  BundleMode mode;
  const char* name;
  const char* label;
};
// Indexed by the enum's integer value, so the rows must stay in BundleMode order.
const ModeText MODES[] = {{BundleMode::FIXED_PRICE, "FIXED_PRICE", "Harga paket"},
                          {BundleMode::PERCENT, "PERCENT", "Diskon persen"},
                          {BundleMode::AMOUNT, "AMOUNT", "Potongan rupiah"},
                          {BundleMode::FREE_ITEMS, "FREE_ITEMS", "Gratis barang"}};

const char* PERCENT_RANGE = "Persentase diskon harus antara 1 dan 100";

// False for an absent value, zero or a negative value.
bool positive(const std::optional<int64_t>& v) { return v && *v > 0; }
}  // namespace

const char* bundleModeName(BundleMode m) { return MODES[static_cast<int>(m)].name; }
const char* bundleModeLabel(BundleMode m) { return MODES[static_cast<int>(m)].label; }
// Exact match on the wire name. An unknown name gives nullopt, which the draft reads as
// FIXED_PRICE.
std::optional<BundleMode> bundleModeOf(std::string_view name) {
  for (const auto& m : MODES) {
    if (name == m.name) return m.mode;
  }
  return std::nullopt;
}

// Any free slot makes it FREE_ITEMS, then package price, percent and amount in that order. A
// bundle with no value at all reads as FIXED_PRICE.
BundleMode bundleModeOfPromo(const Promo& p) {
  if (std::any_of(p.rules.begin(), p.rules.end(), [](const auto& r) { return r.isFree; })) {
    return BundleMode::FREE_ITEMS;
  }
  if (p.bundlePrice) return BundleMode::FIXED_PRICE;
  if (p.discountPercent) return BundleMode::PERCENT;
  if (p.discountAmount) return BundleMode::AMOUNT;
  return BundleMode::FIXED_PRICE;
}

// A benefit of "RUPIAH" means an amount, and any other value or none means a percent. A line whose
// mode is "BARANG" selects goods by item list.
PromoDraft promoDraftFromJson(const json& j) {
  PromoDraft d;
  d.name = textOr(j, "name");
  d.description = textOr(j, "description");
  d.type = promoTypeOf(textOr(j, "type")).value_or(PromoType::BASKET_DISCOUNT);
  d.percent = textOr(j, "benefit", "PERSEN") != "RUPIAH";
  d.value = optionalMoney(j, "value");
  d.minTotal = optionalMoney(j, "minTotal");
  d.bundleMode = bundleModeOf(textOr(j, "bundleMode")).value_or(BundleMode::FIXED_PRICE);
  d.startDay = textOr(j, "startDay");
  d.endDay = textOr(j, "endDay");
  d.customerCategoryId = textOr(j, "customerCategoryId");
  d.memberOnly = flagOr(j, "memberOnly", false);
  d.isActive = flagOr(j, "isActive", true);
  if (const json* lines = fieldOf(j, "lines"); lines && lines->is_array()) {
    for (const auto& l : *lines) {
      if (!l.is_object()) continue;
      PromoDraftLine line;
      line.byItems = textOr(l, "mode") == "BARANG";
      if (const json* ids = fieldOf(l, "itemIds"); ids && ids->is_array()) {
        for (const auto& id : *ids) {
          if (id.is_string() && !id.get_ref<const std::string&>().empty())
            line.itemIds.push_back(id);
        }
      }
      line.categoryId = textOr(l, "categoryId");
      line.brandId = textOr(l, "brandId");
      line.minQty = optionalMoney(l, "minQty");
      line.isFree = flagOr(l, "isFree", false);
      d.lines.push_back(std::move(line));
    }
  }
  return d;
}

// Instants become local days. A bundle's value comes from the field its mode implies, and
// free-item bundles carry none.
PromoDraft draftOfPromo(const Promo& p, const Clock& clock) {
  PromoDraft d;
  d.name = p.name;
  d.description = p.description.value_or("");
  d.type = p.type;
  d.minTotal = p.minTotal;
  d.customerCategoryId = p.customerCategoryId;
  d.memberOnly = p.memberOnly;
  d.isActive = p.isActive;
  if (int64_t s = instantOf(p.startsAt); s != INSTANT_MISSING) d.startDay = businessDate(s, clock);
  if (int64_t e = instantOf(p.endsAt); e != INSTANT_MISSING) d.endDay = businessDate(e, clock);
  if (p.type == PromoType::BUNDLE) {
    d.bundleMode = bundleModeOfPromo(p);
    switch (d.bundleMode) {
      case BundleMode::FIXED_PRICE:
        d.value = p.bundlePrice;
        break;
      case BundleMode::PERCENT:
        d.value = p.discountPercent;
        break;
      case BundleMode::AMOUNT:
        d.value = p.discountAmount;
        break;
      case BundleMode::FREE_ITEMS:
        break;
    }
  } else {
    // A percent is assumed when it is set or when neither value is set. Example: an amount-only
    // promo edits as rupiah.
    d.percent = p.discountPercent.has_value() || !p.discountAmount.has_value();
    d.value = d.percent ? p.discountPercent : p.discountAmount;
  }
  for (const auto& r : p.rules) {
    // byItems is derived from a non-empty item list. The fields follow PromoDraftLine's
    // declaration order.
    d.lines.push_back({!r.itemIds.empty(), r.itemIds, r.categoryId, r.brandId, r.minQty, r.isFree});
  }
  return d;
}

// Maps a field key to its message, so an empty map means the draft can be built. Line problems are
// keyed "line.<index>" and joined into one message.
std::map<std::string, std::string> validatePromo(const PromoDraft& d) {
  std::map<std::string, std::string> out;
  if (trimBlanks(d.name).empty()) out["name"] = "Nama promo wajib diisi";
  if (d.startDay.empty() || d.endDay.empty()) {
    out["dates"] = "Tanggal mulai dan tanggal berakhir wajib diisi";
  } else if (d.endDay < d.startDay) {
    out["dates"] = "Tanggal berakhir tidak boleh sebelum tanggal mulai";
  }
  const bool bundle = d.type == PromoType::BUNDLE;
  if (!bundle) {
    // A non-bundle value must be positive, and as a percent at most 100.
    if (!positive(d.value)) {
      out["value"] = "Nilai diskon wajib diisi";
    } else if (d.percent && *d.value > 100) {
      out["value"] = PERCENT_RANGE;
    }
  } else {
    bool anyFree =
        std::any_of(d.lines.begin(), d.lines.end(), [](const auto& l) { return l.isFree; });
    bool allFree = !d.lines.empty() && std::all_of(d.lines.begin(), d.lines.end(),
                                                   [](const auto& l) { return l.isFree; });
    switch (d.bundleMode) {
      case BundleMode::FIXED_PRICE:
        if (!positive(d.value)) out["value"] = "Harga paket wajib diisi";
        break;
      case BundleMode::PERCENT:
        if (!d.value || *d.value < 1 || *d.value > 100) out["value"] = PERCENT_RANGE;
        break;
      case BundleMode::AMOUNT:
        if (!positive(d.value)) out["value"] = "Nominal potongan wajib diisi";
        break;
      case BundleMode::FREE_ITEMS:
        if (!anyFree) {
          out["value"] = "Tandai minimal 1 slot sebagai gratis";
        } else if (allFree && !positive(d.minTotal)) {
          out["value"] = "Isi minimal belanja, atau buat 1 slot berbayar sebagai pemicu promo";
        }
        break;
    }
  }
  // Basket discounts have no lines, so line checks apply only to the other types.
  if (d.type != PromoType::BASKET_DISCOUNT) {
    if (d.lines.empty()) {
      out["lines"] = bundle ? "Bundling butuh minimal 1 slot" : "Pilih minimal 1 cakupan barang";
    }
    for (size_t i = 0; i < d.lines.size(); ++i) {
      const auto& l = d.lines[i];
      std::vector<std::string> problems;
      if (l.byItems && l.itemIds.empty()) problems.push_back("Pilih minimal 1 barang");
      if (!l.byItems && l.categoryId.empty() && l.brandId.empty()) {
        problems.push_back("Pilih kategori atau merek");
      }
      if (bundle && (!l.minQty || *l.minQty < 1)) problems.push_back("Jumlah unit minimal 1");
      if (!problems.empty()) out["line." + std::to_string(i)] = joined(problems, ". ");
    }
  }
  return out;
}

// Does not validate: an unreadable day gives an empty instant, which promoStatus treats as
// unbounded. A basket discount keeps its minimum, an item discount drops it, and a bundle keeps it
// with its value placed by mode.
Promo buildPromo(const PromoDraft& d, const Clock& clock) {
  Promo p;
  p.name = std::string(trimBlanks(d.name));
  if (auto desc = trimBlanks(d.description); !desc.empty()) p.description = std::string(desc);
  p.type = d.type;
  p.startsAt = localInstant(d.startDay, 0, clock);
  // The end is the last millisecond of the local end day, matching promoStatus's exclusive end.
  p.endsAt = localInstant(d.endDay, DAY_MS - 1, clock);
  p.isActive = d.isActive;
  p.customerCategoryId = d.customerCategoryId;
  // A customer category implies member-only, so the engine and the page always see it as needing a
  // customer.
  p.memberOnly = d.memberOnly || !d.customerCategoryId.empty();
  const bool bundle = d.type == PromoType::BUNDLE;
  if (!bundle) {
    (d.percent ? p.discountPercent : p.discountAmount) = d.value;
    if (d.type == PromoType::BASKET_DISCOUNT) p.minTotal = d.minTotal;
  } else {
    p.minTotal = d.minTotal;
    switch (d.bundleMode) {
      case BundleMode::FIXED_PRICE:
        p.bundlePrice = d.value;
        break;
      case BundleMode::PERCENT:
        p.discountPercent = d.value;
        break;
      case BundleMode::AMOUNT:
        p.discountAmount = d.value;
        break;
      case BundleMode::FREE_ITEMS:
        break;
    }
  }
  if (d.type != PromoType::BASKET_DISCOUNT) {
    for (const auto& l : d.lines) {
      PromoRule r;
      // Item discount scopes always get 1, and bundle slots at least 1.
      r.minQty = bundle ? std::max<int64_t>(1, l.minQty.value_or(1)) : 1;
      // Free marks on lines are dropped unless the bundle is in FREE_ITEMS mode.
      r.isFree = bundle && d.bundleMode == BundleMode::FREE_ITEMS && l.isFree;
      if (l.byItems) {
        r.itemIds = l.itemIds;
      } else {
        r.categoryId = l.categoryId;
        r.brandId = l.brandId;
      }
      p.rules.push_back(std::move(r));
    }
  }
  return p;
}

// ---- the page --------------------------------------------------------------------------------

std::map<std::string, PromoUsage> promoUsage(const std::vector<json>& salePromos,
                                             const std::vector<json>& sales,
                                             const std::string& month) {
  // Sales that are canceled or deleted are left out, so their promo rows count for nothing.
  std::map<std::string, std::string> dayOf;  // live sales by id -> nota day
  for (const auto& s : sales) {
    if (!textOr(s, "canceledAt").empty() || !textOr(s, "deletedAt").empty()) continue;
    dayOf[textOr(s, "id")] = textOr(s, "orderDate");
  }
  std::map<std::string, PromoUsage> out;
  for (const auto& row : salePromos) {
    auto it = dayOf.find(textOr(row, "saleId"));
    // The order day's first 7 characters must equal month, a "YYYY-MM" prefix. Rows for unknown
    // sales are skipped.
    if (it == dayOf.end() || it->second.compare(0, 7, month) != 0) continue;
    // Each row counts one use and adds its amount under its promoId.
    PromoUsage& u = out[textOr(row, "promoId")];
    ++u.pakai;
    u.nilai += moneyOr(row, "amount");
  }
  return out;
}

namespace {

// Compares the rule's own fields, each filter matching anything when empty. A rule scoped by item
// list has no category, so it never matches a category filter.
bool touches(const Promo& p, const std::string& categoryId, const std::string& brandId) {
  return std::any_of(p.rules.begin(), p.rules.end(), [&](const PromoRule& r) {
    return (categoryId.empty() || r.categoryId == categoryId) &&
           (brandId.empty() || r.brandId == brandId);
  });
}

// The write payload plus the id, so the page can hand the promo back to the editor.
json promoJson(const Promo& p) {
  json j = promoPayload(p);
  j["id"] = p.id;
  return j;
}

}  // namespace

json promoPage(const std::vector<Promo>& promos, const std::map<std::string, PromoUsage>& usage,
               const PromoNames& names, const json& q, int64_t nowMs, const Clock& clock) {
  auto usageOf = [&](const Promo& p) {
    auto it = usage.find(p.id);
    return it == usage.end() ? PromoUsage{} : it->second;
  };
  auto endingSoon = [&](const Promo& p) {
    int64_t n = promoDaysLeft(p, nowMs);
    // Active with zero up to AKAN_BERAKHIR_DAYS days left.
    return promoStatus(p, nowMs) == PromoStatus::AKTIF && n >= 0 && n <= AKAN_BERAKHIR_DAYS;
  };
  int64_t aktif = 0, akanBerakhir = 0, terpakai = 0, nilai = 0;
  for (const auto& p : promos) {
    if (!p.deletedAt.empty()) continue;
    // Counts only promos that are not deleted. Each bool adds 0 or 1.
    aktif += promoStatus(p, nowMs) == PromoStatus::AKTIF;
    akanBerakhir += endingSoon(p);
    terpakai += usageOf(p).pakai;
    nilai += usageOf(p).nilai;
  }
  std::string status = textOr(q, "status"), type = textOr(q, "type");
  std::string cat = textOr(q, "categoryId"), brand = textOr(q, "brandId");
  std::string pelanggan = textOr(q, "pelanggan"), used = textOr(q, "usage");
  std::string from = textOr(q, "from"), to = textOr(q, "to");
  std::vector<std::string> words = tokenize(textOr(q, "text"));
  std::string today = businessDate(nowMs, clock);
  std::vector<const Promo*> shown;
  for (const auto& p : promos) {
    if (!p.deletedAt.empty()) continue;
    if (!status.empty() && status != promoStatusName(promoStatus(p, nowMs))) continue;
    if (!type.empty() && type != promoTypeName(p.type)) continue;
    if ((!cat.empty() || !brand.empty()) && !touches(p, cat, brand)) continue;
    if (pelanggan == "TERDAFTAR" && !p.memberOnly) continue;
    if (pelanggan == "SEMUA" && p.memberOnly) continue;
    if (flagOr(q, "validToday", false) && promoStatus(p, nowMs) != PromoStatus::AKTIF) continue;
    if (used == "PERNAH" && usageOf(p).pakai == 0) continue;
    if (used == "BELUM" && usageOf(p).pakai > 0) continue;
    if (flagOr(q, "endingSoon", false) && !endingSoon(p)) continue;
    int64_t s = instantOf(p.startsAt), e = instantOf(p.endsAt);
    // Keeps promos whose period overlaps the range, comparing local day text. A missing date does
    // not exclude a promo.
    if (!from.empty() && e != INSTANT_MISSING && businessDate(e, clock) < from) continue;
    if (!to.empty() && s != INSTANT_MISSING && businessDate(s, clock) > to) continue;
    // Every search word must appear in the normalised name and description.
    if (!words.empty() &&
        !containsEveryWord(normalizeText(p.name + " " + p.description.value_or("")), words)) {
      continue;
    }
    shown.push_back(&p);
  }
  // The default "TERBARU" puts the latest start first. Any unknown sort falls through to the same
  // order.
  std::string sort = textOr(q, "sort", "TERBARU");
  auto byName = [](const Promo* a, const Promo* b) {
    return lowerAscii(a->name) < lowerAscii(b->name);
  };
  std::stable_sort(shown.begin(), shown.end(), [&](const Promo* a, const Promo* b) {
    if (sort == "NAMA") return byName(a, b);
    if (sort == "BERAKHIR") {
      bool endedA = promoStatus(*a, nowMs) == PromoStatus::BERAKHIR;
      bool endedB = promoStatus(*b, nowMs) == PromoStatus::BERAKHIR;
      // Ended promos go last, then fewest days left, then name.
      if (endedA != endedB) return endedB;
      int64_t da = promoDaysLeft(*a, nowMs), db = promoDaysLeft(*b, nowMs);
      if (da != db) return da < db;
      return byName(a, b);
    }
    if (sort == "DIPAKAI") {
      int64_t ua = usageOf(*a).pakai, ub = usageOf(*b).pakai;
      if (ua != ub) return ua > ub;
      return byName(a, b);
    }
    if (a->startsAt != b->startsAt) return instantOf(a->startsAt) > instantOf(b->startsAt);
    return byName(a, b);
  });
  json cards = json::array();
  for (const Promo* p : shown) {
    PromoStatus st = promoStatus(*p, nowMs);
    PromoUsage u = usageOf(*p);
    cards.push_back(
        {{"id", p->id},
         {"promo", promoJson(*p)},
         {"name", p->name},
         {"description", p->description ? json(*p->description) : json()},
         {"type", promoTypeName(p->type)},
         {"typeLabel", promoTypeLabel(p->type)},
         {"benefit", benefitSummary(*p)},
         {"memberOnly", p->memberOnly},
         {"memberLabel", p->memberOnly ? json("Pelanggan terdaftar") : json()},
         {"status", promoStatusName(st)},
         {"statusLabel", promoStatusLabel(st)},
         {"isActive", p->isActive},
         {"summary", plainSummary(*p, names)},
         {"periode", periodeText(*p, clock)},
         {"sisa", sisaText(*p, nowMs, clock)},
         {"usage", u.pakai > 0 ? "Dipakai " + std::to_string(u.pakai) + "\xC3\x97 bulan ini"
                               : std::string("Belum dipakai bulan ini")}});
  }
  // Tile values are text. total counts every promo given, deleted ones included, not only the
  // shown cards.
  return {{"tiles",
           json::array(
               {{{"label", "Promo aktif"}, {"value", std::to_string(aktif)}, {"hint", ""}},
                {{"label", "Akan berakhir"}, {"value", std::to_string(akanBerakhir)}, {"hint", ""}},
                {{"label", "Terpakai"},
                 {"value", std::to_string(terpakai) + "\xC3\x97"},
                 {"hint", "bulan ini"}},
                {{"label", "Nilai diskon"},
                 {"value", formatIDR(nilai)},
                 {"hint", "diberikan bulan ini"}}})},
          {"cards", cards},
          {"total", promos.size()},
          {"today", today}};
}

}  // namespace dravona
