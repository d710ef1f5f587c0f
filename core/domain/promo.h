// Promotions: a discount on the whole basket, a discount on chosen goods, and bundles (goods
// bought together at a package price or with free goods). The engine is a pure function of the
// promo list, the cart, the promos the cashier chose and the moment; it keeps no state.
//
//   PromoEvaluation e = evaluateWithKategori(promos, cart, {"p-bundle"}, {}, {now, true, "cat-1"});
//   int64_t promo = std::min(promoTotal(e.applied), cartSubtotal(cart));   // the till caps it
//   promoStatus(promo, nowMs);                                              // AKTIF, ...
//
// A bundle with free slots gives away the cheapest qualifying units, as its offer says ("gratis
// ... termurah"): its paid slots take the dearest qualifying units and its free slots the
// cheapest that remain. Bundles without free slots fill every slot cheapest first.
// Rows are read leniently (a stored promo with an unreadable field reads it as absent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/money.h"

namespace dravona {

enum class PromoType { BASKET_DISCOUNT, ITEM_DISCOUNT, BUNDLE };
const char* promoTypeName(PromoType t);
std::optional<PromoType> promoTypeOf(std::string_view name);
const char* promoTypeLabel(PromoType t);  // "Diskon belanja", "Diskon barang", "Bundling"
const char* promoTypeHint(PromoType t);

// A scope line of an item discount, or a slot of a bundle.
struct PromoRule {
  int64_t minQty = 1;  // units per slot
  bool isFree = false;
  std::string categoryId;
  std::string brandId;
  std::vector<std::string> itemIds;
};

struct Promo {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  PromoType type = PromoType::BASKET_DISCOUNT;
  std::optional<int64_t> discountPercent;
  std::optional<int64_t> discountAmount;
  std::optional<int64_t> bundlePrice;
  std::optional<int64_t> minTotal;
  std::string startsAt;
  std::string endsAt;
  bool isActive = true;
  bool memberOnly = false;
  std::string customerCategoryId;
  std::string deletedAt;
  std::vector<PromoRule> rules;
};

Promo promoFromJson(const nlohmann::json& row);
// The server's write payload: every field of the promo but its id and deletion.
nlohmann::json promoPayload(const Promo& p);

enum class PromoStatus { AKTIF, TERJADWAL, BERAKHIR, NONAKTIF };
const char* promoStatusName(PromoStatus s);
const char* promoStatusLabel(PromoStatus s);  // "Aktif", "Terjadwal", "Berakhir", "Nonaktif"
PromoStatus promoStatus(const Promo& p, int64_t nowMs);

// A cart line as the engine sees it.
struct PromoCartLine {
  std::string itemId;
  std::string nama;
  std::string categoryId;  // the item's, through its brand
  std::string brandId;
  int64_t harga = 0;  // unit price with the chosen options
  Qty qty;
};

struct PromoContext {
  std::string nowIso;
  bool hasPelanggan = false;
  std::string customerCategoryId;  // of an existing customer
};

// One unit of the cart: each line gives floor(qty) whole units and, for a fraction, one partial
// unit worth what the fraction costs.
struct PromoUnit {
  size_t line = 0;
  int64_t value = 0;
  bool partial = false;
};
std::vector<PromoUnit> expandUnits(const std::vector<PromoCartLine>& cart);
int64_t cartSubtotal(const std::vector<PromoCartLine>& cart);
bool ruleMatches(const PromoRule& rule, const PromoCartLine& line);

struct PromoClaim {
  bool eligible = false;
  int64_t amount = 0;
  std::vector<size_t> units;  // indexes into the expanded units
};
// `taken[i]` marks unit i as used by a promo applied earlier in the same evaluation.
PromoClaim claimPromo(const Promo& p, const std::vector<PromoCartLine>& cart,
                      const std::vector<PromoUnit>& units, const std::vector<bool>& taken);

struct AppliedPromo {
  std::string promoId;
  std::string name;
  PromoType type = PromoType::BASKET_DISCOUNT;
  int64_t amount = 0;
};
struct AvailablePromo : AppliedPromo {
  bool blockedByPelanggan = false;
  bool forKategori = false;
};

struct PromoEvaluation {
  std::vector<AppliedPromo> applied;
  std::vector<AvailablePromo> available;
  std::vector<std::string> appliedIds;
};

bool passesGates(const Promo& p, const PromoContext& ctx);
// The chosen promos applied in order (item and bundle promos first, then at most one basket
// promo on what is left); `taken` receives the units they consumed.
std::vector<AppliedPromo> runApplied(const std::vector<Promo>& promos,
                                     const std::vector<PromoCartLine>& cart,
                                     const std::vector<std::string>& appliedIds,
                                     const PromoContext& ctx, std::vector<bool>& taken);
// The other promos that would still give something, unblocked first, then by amount.
std::vector<AvailablePromo> availableFrom(const std::vector<Promo>& promos,
                                          const std::vector<PromoCartLine>& cart,
                                          const std::vector<AppliedPromo>& applied,
                                          const std::vector<bool>& taken, const PromoContext& ctx);
PromoEvaluation evaluatePromos(const std::vector<Promo>& promos,
                               const std::vector<PromoCartLine>& cart,
                               const std::vector<std::string>& appliedIds, const PromoContext& ctx);
// What the till calls: promos of the attached customer's category join on their own unless the
// cashier dismissed them for this customer.
PromoEvaluation evaluateWithKategori(const std::vector<Promo>& promos,
                                     const std::vector<PromoCartLine>& cart,
                                     const std::vector<std::string>& appliedIds,
                                     const std::vector<std::string>& dismissedIds,
                                     const PromoContext& ctx);
int64_t promoTotal(const std::vector<AppliedPromo>& applied);

nlohmann::json toJson(const AppliedPromo& a);
nlohmann::json toJson(const AvailablePromo& a);
nlohmann::json toJson(const PromoEvaluation& e);

}  // namespace dravona
