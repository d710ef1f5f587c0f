// The words that describe a promo (its benefit, its slots and scope, its period and the time it
// has left), the editor's draft with its checks, and the figures of the promo page.
//
//   PromoNames names{{{"c1", "Minuman"}}, {{"b1", "Sosro"}}, {}};
//   plainSummary(promo, names);       // "Beli 2 minuman, gratis 1 minuman termurah."
//   sisaText(promo, nowMs);            // "Berakhir 3 hari lagi"
//   PromoDraft d = ...; auto problems = validatePromo(d);   // field -> message
//   Promo p = buildPromo(d, clock);    // dates as the local start and end of their days
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/promo.h"
#include "core/platform/clock.h"

namespace dravona {

// Names of the categories, brands and customer categories a promo refers to, by id.
struct PromoNames {
  std::map<std::string, std::string> categories;
  std::map<std::string, std::string> brands;
  std::map<std::string, std::string> customerCategories;
};

inline constexpr int AKAN_BERAKHIR_DAYS = 7;
inline constexpr size_t PROMO_NAME_MAX = 80;

std::string benefitPhrase(const Promo& p);
std::string benefitSummary(const Promo& p);
std::string ruleText(const PromoRule& r, const PromoNames& names);
std::string scopeText(const PromoRule& r, const PromoNames& names);
std::string customerSuffix(const Promo& p, const PromoNames& names);
std::string plainSummary(const Promo& p, const PromoNames& names);
// "3 Des – 10 Jan 2027", the dates of the device.
std::string periodeText(const Promo& p, const Clock& clock);
// Whole days between the instants, rounded down.
int64_t promoDaysLeft(const Promo& p, int64_t nowMs);
std::string sisaText(const Promo& p, int64_t nowMs, const Clock& clock);
// The name of a copy: name + " (Salinan)", cut to 80 characters.
std::string copyName(const std::string& name);

// ---- the editor ------------------------------------------------------------------------------

enum class BundleMode { FIXED_PRICE, PERCENT, AMOUNT, FREE_ITEMS };
const char* bundleModeName(BundleMode m);
const char* bundleModeLabel(BundleMode m);
std::optional<BundleMode> bundleModeOf(std::string_view name);
// The mode an existing bundle opens in.
BundleMode bundleModeOfPromo(const Promo& p);

struct PromoDraftLine {
  bool byItems = false;  // "Barang tertentu"; else "Kategori & merek"
  std::vector<std::string> itemIds;
  std::string categoryId;
  std::string brandId;
  std::optional<int64_t> minQty;
  bool isFree = false;
};

struct PromoDraft {
  std::string name;
  std::string description;
  PromoType type = PromoType::BASKET_DISCOUNT;
  bool percent = true;           // "Persen"; else "Rupiah"
  std::optional<int64_t> value;  // the percent, the amount or the package price
  std::optional<int64_t> minTotal;
  BundleMode bundleMode = BundleMode::FIXED_PRICE;
  std::string startDay;  // "YYYY-MM-DD"
  std::string endDay;
  std::string customerCategoryId;
  bool memberOnly = false;
  bool isActive = true;
  std::vector<PromoDraftLine> lines;
};

PromoDraft promoDraftFromJson(const nlohmann::json& j);
// The draft of an existing promo (its days read on this device).
PromoDraft draftOfPromo(const Promo& p, const Clock& clock);

// Field -> message: "name", "dates", "value", "lines", "line.<n>" (several joined by ". ").
std::map<std::string, std::string> validatePromo(const PromoDraft& d);
Promo buildPromo(const PromoDraft& d, const Clock& clock);

// ---- the page --------------------------------------------------------------------------------

struct PromoUsage {
  int64_t pakai = 0;
  int64_t nilai = 0;
};
// Per promo over the month "YYYY-MM": rows of sales not cancelled whose nota day is in it.
std::map<std::string, PromoUsage> promoUsage(const std::vector<nlohmann::json>& salePromos,
                                             const std::vector<nlohmann::json>& sales,
                                             const std::string& month);

// The page as the UI shows it: tiles, cards (filtered and sorted), the choices of the filters.
// `query`: {status, type, categoryId, brandId, pelanggan ("TERDAFTAR"|"SEMUA"), validToday,
// usage ("PERNAH"|"BELUM"), endingSoon, from, to, text, sort}.
nlohmann::json promoPage(const std::vector<Promo>& promos,
                         const std::map<std::string, PromoUsage>& usage, const PromoNames& names,
                         const nlohmann::json& query, int64_t nowMs, const Clock& clock);

}  // namespace dravona
