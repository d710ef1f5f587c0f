// The promotions engine: status, units, claims and the evaluation of a cart.
#include "core/domain/promo.h"

#include <algorithm>
#include <numeric>

#include "core/domain/dates.h"
#include "core/domain/json_fields.h"

namespace dravona {

using json = nlohmann::json;

namespace {

// One row per promo type, holding the wire name, the Indonesian label and the editor hint that the
// public lookups return.
struct TypeText {
  PromoType type;
  const char* name;
  const char* label;
  const char* hint;
};
// promoTypeOf scans these rows by name, and typeText falls back to the first row.
const TypeText TYPE_TEXTS[] = {
    {PromoType::BASKET_DISCOUNT, "BASKET_DISCOUNT", "Diskon belanja",
     "Potongan dari total belanja, tanpa memilih barang."},
    {PromoType::ITEM_DISCOUNT, "ITEM_DISCOUNT", "Diskon barang",
     "Potongan hanya untuk barang yang masuk cakupan."},
    {PromoType::BUNDLE, "BUNDLE", "Bundling",
     "Beberapa barang dibeli bersama dapat harga paket atau barang gratis."},
};
// Linear search by enum value. An enum value without a row gets the basket discount texts.
const TypeText& typeText(PromoType t) {
  for (const auto& x : TYPE_TEXTS) {
    if (x.type == t) return x;
  }
  return TYPE_TEXTS[0];
}

// An absent optional serialises as JSON null rather than being left out.
json orNull(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }
// An empty id or text is sent as null, so the payload never carries "" for an unset reference.
json textOrNull(const std::string& v) { return v.empty() ? json(nullptr) : json(v); }

// Keeps only non-empty strings from an array field. A missing or non-array field gives an empty
// list, which ruleMatches reads as no item restriction.
std::vector<std::string> textList(const json& row, const char* key) {
  std::vector<std::string> out;
  const json* list = fieldOf(row, key);
  if (!list || !list->is_array()) return out;
  for (const auto& v : *list) {
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) out.push_back(v);
  }
  return out;
}

// Money read leniently: an unreadable value is absent.
std::optional<int64_t> figure(const json& row, const char* key) {
  FieldRead<int64_t> r = readMoney(row, key);
  return r.ok() ? r.value : std::nullopt;
}

// Flat benefit on a base value: a percent floors, an amount never exceeds the base.
int64_t flatBenefit(const Promo& p, int64_t base) {
  // A percent takes precedence over an amount when both are set. The 128-bit product keeps base
  // times percent from overflowing before the division. A percent above 100 could exceed the base,
  // so every caller caps the result with std::min.
  if (p.discountPercent)
    return static_cast<int64_t>(static_cast<__int128>(base) * *p.discountPercent / 100);
  if (p.discountAmount) return std::min(*p.discountAmount, base);
  return 0;
}

// False for a promo without rules, as is hasPaidSlot.
bool hasFreeSlot(const Promo& p) {
  return std::any_of(p.rules.begin(), p.rules.end(), [](const PromoRule& r) { return r.isFree; });
}
bool hasPaidSlot(const Promo& p) {
  return std::any_of(p.rules.begin(), p.rules.end(), [](const PromoRule& r) { return !r.isFree; });
}

// Claims the untaken units' value for a basket discount and consumes no units, so the returned
// unit list stays empty. The minimum is checked against the whole cart subtotal, including units
// that earlier promos took. Example: subtotal 100,000, item promos took 40,000 of units, 10% off
// gives base 60,000 and amount 6,000.
PromoClaim claimBasket(const Promo& p, const std::vector<PromoCartLine>& cart,
                       const std::vector<PromoUnit>& units, const std::vector<bool>& taken) {
  if (p.minTotal && cartSubtotal(cart) < *p.minTotal) return {};
  int64_t base = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (!taken[i]) base += units[i].value;
  }
  // Zero when every unit is already taken or the cart is empty, and then nothing is claimed.
  if (base <= 0) return {};
  return {true, std::min(flatBenefit(p, base), base), {}};
}

// With paidOnly, free slots are ignored, so the line must fit a paid slot.
bool matchesAny(const Promo& p, const PromoCartLine& line, bool paidOnly) {
  return std::any_of(p.rules.begin(), p.rules.end(), [&](const PromoRule& r) {
    return (!paidOnly || !r.isFree) && ruleMatches(r, line);
  });
}

// Takes every untaken unit that any rule accepts, partial units included, and applies the benefit
// once to their combined value rather than per unit. minTotal is not consulted here. Example: two
// matching units of 20,000 with a 5,000 cut give 5,000 on a 40,000 base, not 10,000.
PromoClaim claimItemDiscount(const Promo& p, const std::vector<PromoCartLine>& cart,
                             const std::vector<PromoUnit>& units, const std::vector<bool>& taken) {
  // An item discount without scope rules never applies.
  if (p.rules.empty()) return {};
  PromoClaim c;
  int64_t value = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (taken[i] || !matchesAny(p, cart[units[i].line], false)) continue;
    c.units.push_back(i);
    value += units[i].value;
  }
  if (c.units.empty()) return {};
  c.eligible = true;
  c.amount = std::min(flatBenefit(p, value), value);
  return c;
}

// Fills each slot with its own units, paid slots first and then free slots, and fails as a whole
// if any slot cannot be filled. The amount is the free units' value when free slots exist.
// Otherwise it is the saving against bundlePrice, or the flat benefit on the paid units.
PromoClaim claimBundle(const Promo& p, const std::vector<PromoCartLine>& cart,
                       const std::vector<PromoUnit>& units, const std::vector<bool>& taken) {
  if (p.rules.empty()) return {};
  const bool anyPaid = hasPaidSlot(p), anyFree = hasFreeSlot(p);
  // The paid scope counts every unit the paid slots accept, including taken and partial units, not
  // only those the bundle will use.
  if (p.minTotal && anyPaid) {
    int64_t paidScope = 0;
    for (const auto& u : units) {
      if (matchesAny(p, cart[u.line], true)) paidScope += u.value;
    }
    if (paidScope < *p.minTotal) return {};
  }
  // A local copy, so that units taken by one slot are not reused by a later slot while the
  // caller's taken vector stays unchanged.
  std::vector<bool> used = taken;
  PromoClaim c;
  int64_t paidValue = 0, freeValue = 0;
  // Candidates exclude used and partial units. need is minQty, raised to at least 1. The stable
  // sort keeps cart order among equal prices, and the first need candidates are taken.
  auto fill = [&](const PromoRule& slot, bool dearestFirst) {
    std::vector<size_t> candidates;
    for (size_t i = 0; i < units.size(); ++i) {
      if (!used[i] && !units[i].partial && ruleMatches(slot, cart[units[i].line])) {
        candidates.push_back(i);
      }
    }
    size_t need = static_cast<size_t>(std::max<int64_t>(slot.minQty, 1));
    if (candidates.size() < need) return false;
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
      return dearestFirst ? units[a].value > units[b].value : units[a].value < units[b].value;
    });
    for (size_t n = 0; n < need; ++n) {
      size_t i = candidates[n];
      used[i] = true;
      c.units.push_back(i);
      (slot.isFree ? freeValue : paidValue) += units[i].value;
    }
    return true;
  };
  // With free slots the paid slots take the dearest units, so the gift is the cheapest.
  for (const auto& slot : p.rules) {
    // Paid slots are filled in rule order, so an earlier slot can take units that a later, broader
    // slot would also accept.
    if (!slot.isFree && !fill(slot, anyFree)) return {};
  }
  // Free slots take the cheapest of what the paid slots left. Example: units of 10,000, 20,000 and
  // 30,000 with a paid slot of 2 and a free slot of 1 give paid 30,000 and 20,000, and a free
  // 10,000 as the amount.
  for (const auto& slot : p.rules) {
    if (slot.isFree && !fill(slot, false)) return {};
  }
  // A bundle made only of free slots is triggered by minTotal alone, measured without the gifts.
  // Example: subtotal 120,000, free 20,000 and minTotal 100,000 leave exactly 100,000, which
  // qualifies. Without minTotal such a bundle never applies.
  if (!anyPaid) {
    if (!p.minTotal || cartSubtotal(cart) - freeValue < *p.minTotal) return {};
  }
  int64_t amount = 0;
  // With free slots, bundlePrice and the discount fields are ignored.
  if (anyFree) {
    amount = freeValue;
  } else {
    // Example: paid units worth 75,000 with a package price of 60,000 save 15,000. A price above
    // the paid value gives 0, which runApplied then drops.
    if (p.bundlePrice) {
      amount = std::max<int64_t>(0, paidValue - *p.bundlePrice);
    } else {
      amount = flatBenefit(p, paidValue);
    }
    amount = std::min(amount, paidValue);
  }
  c.eligible = true;
  c.amount = amount;
  return c;
}

// First promo with the id, or nullptr for an unknown id.
const Promo* findPromo(const std::vector<Promo>& promos, const std::string& id) {
  for (const auto& p : promos) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

AppliedPromo appliedOf(const Promo& p, int64_t amount) { return {p.id, p.name, p.type, amount}; }

}  // namespace

// Table lookups through typeText, sharing its fallback to the basket discount texts.
const char* promoTypeName(PromoType t) { return typeText(t).name; }
const char* promoTypeLabel(PromoType t) { return typeText(t).label; }
const char* promoTypeHint(PromoType t) { return typeText(t).hint; }
// Exact, case-sensitive match on the wire name. An unknown name gives nullopt.
std::optional<PromoType> promoTypeOf(std::string_view name) {
  for (const auto& x : TYPE_TEXTS) {
    if (name == x.name) return x.type;
  }
  return std::nullopt;
}

// A missing or unknown type reads as BASKET_DISCOUNT, isActive defaults to true, and an empty
// description stays unset.
Promo promoFromJson(const json& row) {
  Promo p;
  p.id = textOr(row, "id");
  p.name = textOr(row, "name");
  if (auto d = textOr(row, "description"); !d.empty()) p.description = d;
  p.type = promoTypeOf(textOr(row, "type")).value_or(PromoType::BASKET_DISCOUNT);
  p.discountPercent = figure(row, "discountPercent");
  p.discountAmount = figure(row, "discountAmount");
  p.bundlePrice = figure(row, "bundlePrice");
  p.minTotal = figure(row, "minTotal");
  p.startsAt = textOr(row, "startsAt");
  p.endsAt = textOr(row, "endsAt");
  p.isActive = flagOr(row, "isActive", true);
  p.memberOnly = flagOr(row, "memberOnly", false);
  p.customerCategoryId = textOr(row, "customerCategoryId");
  p.deletedAt = textOr(row, "deletedAt");
  // Entries that are not objects are skipped. minQty is read through the money reader and defaults
  // to 1 when it is absent or unreadable.
  if (const json* rules = fieldOf(row, "rules"); rules && rules->is_array()) {
    for (const auto& r : *rules) {
      if (!r.is_object()) continue;
      PromoRule rule;
      rule.minQty = figure(r, "minQty").value_or(1);
      rule.isFree = flagOr(r, "isFree", false);
      rule.categoryId = textOr(r, "categoryId");
      rule.brandId = textOr(r, "brandId");
      rule.itemIds = textList(r, "itemIds");
      p.rules.push_back(std::move(rule));
    }
  }
  return p;
}

// Leaves out id and deletedAt. Empty optional ids become null, while startsAt and endsAt are sent
// as text even when empty.
json promoPayload(const Promo& p) {
  json rules = json::array();
  for (const auto& r : p.rules) {
    rules.push_back({{"minQty", r.minQty},
                     {"isFree", r.isFree},
                     {"categoryId", textOrNull(r.categoryId)},
                     {"brandId", textOrNull(r.brandId)},
                     {"itemIds", r.itemIds}});
  }
  return {{"name", p.name},
          {"description", p.description ? json(*p.description) : json(nullptr)},
          {"type", promoTypeName(p.type)},
          {"discountPercent", orNull(p.discountPercent)},
          {"discountAmount", orNull(p.discountAmount)},
          {"bundlePrice", orNull(p.bundlePrice)},
          {"minTotal", orNull(p.minTotal)},
          {"startsAt", p.startsAt},
          {"endsAt", p.endsAt},
          {"isActive", p.isActive},
          {"memberOnly", p.memberOnly},
          {"customerCategoryId", textOrNull(p.customerCategoryId)},
          {"rules", rules}};
}

// The return after the switch covers values outside the enum, as in promoStatusLabel.
const char* promoStatusName(PromoStatus s) {
  switch (s) {
    case PromoStatus::AKTIF:
      return "AKTIF";
    case PromoStatus::TERJADWAL:
      return "TERJADWAL";
    case PromoStatus::BERAKHIR:
      return "BERAKHIR";
    case PromoStatus::NONAKTIF:
      return "NONAKTIF";
  }
  return "NONAKTIF";
}

const char* promoStatusLabel(PromoStatus s) {
  switch (s) {
    case PromoStatus::AKTIF:
      return "Aktif";
    case PromoStatus::TERJADWAL:
      return "Terjadwal";
    case PromoStatus::BERAKHIR:
      return "Berakhir";
    case PromoStatus::NONAKTIF:
      return "Nonaktif";
  }
  return "Nonaktif";
}

// Deletion or switching off wins over the dates. The start is inclusive and the end exclusive, so
// nowMs equal to the end instant is BERAKHIR. A date that does not parse sets no bound on that
// side.
PromoStatus promoStatus(const Promo& p, int64_t nowMs) {
  if (!p.deletedAt.empty() || !p.isActive) return PromoStatus::NONAKTIF;
  int64_t start = instantOf(p.startsAt), end = instantOf(p.endsAt);
  if (start != INSTANT_MISSING && nowMs < start) return PromoStatus::TERJADWAL;
  if (end != INSTANT_MISSING && nowMs >= end) return PromoStatus::BERAKHIR;
  return PromoStatus::AKTIF;
}

// Lines with zero or negative quantity give no units. The partial unit is worth the line total
// minus the whole units, so the units add up to what qtyTimesIDR charges for the line. Example:
// qty 2.5 at 10,000 gives two units of 10,000 and a partial one of 5,000 when the line total is
// 25,000. Each unit's line indexes back into cart.
std::vector<PromoUnit> expandUnits(const std::vector<PromoCartLine>& cart) {
  std::vector<PromoUnit> units;
  for (size_t i = 0; i < cart.size(); ++i) {
    const auto& l = cart[i];
    if (l.qty.milli <= 0) continue;
    int64_t whole = l.qty.milli / QTY_SCALE;
    for (int64_t n = 0; n < whole; ++n) units.push_back({i, l.harga, false});
    if (l.qty.milli % QTY_SCALE != 0) {
      int64_t rest = qtyTimesIDR(l.qty, l.harga) - whole * l.harga;
      // No partial unit when the fraction's cost rounds to nothing.
      if (rest > 0) units.push_back({i, rest, true});
    }
  }
  return units;
}

// Sums every line, including those that expandUnits skips.
int64_t cartSubtotal(const std::vector<PromoCartLine>& cart) {
  int64_t sum = 0;
  for (const auto& l : cart) sum += qtyTimesIDR(l.qty, l.harga);
  return sum;
}

// An item list overrides category and brand, and a line without an itemId never matches one.
// Otherwise category and brand each narrow the match only when set, so a rule with neither accepts
// every line.
bool ruleMatches(const PromoRule& rule, const PromoCartLine& line) {
  if (!rule.itemIds.empty()) {
    return !line.itemId.empty() &&
           std::find(rule.itemIds.begin(), rule.itemIds.end(), line.itemId) != rule.itemIds.end();
  }
  if (!rule.categoryId.empty() && rule.categoryId != line.categoryId) return false;
  if (!rule.brandId.empty() && rule.brandId != line.brandId) return false;
  return true;
}

// Dispatches on type. An enum value outside the switch gets an empty, ineligible claim.
PromoClaim claimPromo(const Promo& p, const std::vector<PromoCartLine>& cart,
                      const std::vector<PromoUnit>& units, const std::vector<bool>& taken) {
  switch (p.type) {
    case PromoType::BASKET_DISCOUNT:
      return claimBasket(p, cart, units, taken);
    case PromoType::ITEM_DISCOUNT:
      return claimItemDiscount(p, cart, units, taken);
    case PromoType::BUNDLE:
      return claimBundle(p, cart, units, taken);
  }
  return {};
}

// Status is judged at ctx.nowIso. A member-only promo needs an attached customer, and a category
// promo needs a customer of exactly that category.
bool passesGates(const Promo& p, const PromoContext& ctx) {
  if (promoStatus(p, instantOf(ctx.nowIso)) != PromoStatus::AKTIF) return false;
  if (p.memberOnly && !ctx.hasPelanggan) return false;
  if (!p.customerCategoryId.empty() &&
      (!ctx.hasPelanggan || ctx.customerCategoryId != p.customerCategoryId)) {
    return false;
  }
  return true;
}

// Unknown ids are dropped and duplicates keep their first position, so the cashier's order decides
// which promo picks units first.
std::vector<AppliedPromo> runApplied(const std::vector<Promo>& promos,
                                     const std::vector<PromoCartLine>& cart,
                                     const std::vector<std::string>& appliedIds,
                                     const PromoContext& ctx, std::vector<bool>& taken) {
  std::vector<PromoUnit> units = expandUnits(cart);
  // taken is resized to the current unit count, so any earlier contents are discarded.
  taken.assign(units.size(), false);
  std::vector<const Promo*> chosen;
  for (const auto& id : appliedIds) {
    const Promo* p = findPromo(promos, id);
    if (p && std::find(chosen.begin(), chosen.end(), p) == chosen.end()) chosen.push_back(p);
  }
  std::vector<AppliedPromo> applied;
  // Item and bundle promos run first. A claim that is ineligible or worth nothing consumes no
  // units.
  for (const Promo* p : chosen) {
    if (p->type == PromoType::BASKET_DISCOUNT || !passesGates(*p, ctx)) continue;
    PromoClaim c = claimPromo(*p, cart, units, taken);
    if (!c.eligible || c.amount <= 0) continue;
    for (size_t i : c.units) taken[i] = true;
    applied.push_back(appliedOf(*p, c.amount));
  }
  // Only the first basket promo that yields something is applied. Basket claims mark no units, so
  // the order of this pass only matters among basket promos.
  for (const Promo* p : chosen) {
    if (p->type != PromoType::BASKET_DISCOUNT || !passesGates(*p, ctx)) continue;
    PromoClaim c = claimPromo(*p, cart, units, taken);
    if (!c.eligible || c.amount <= 0) continue;
    applied.push_back(appliedOf(*p, c.amount));
    break;
  }
  return applied;
}

// taken must come from runApplied on the same cart, because the units are expanded again here and
// indexed the same way. A basket promo is not offered once one is applied. A missing customer does
// not hide member-only or category promos: they are listed and flagged. A customer of another
// category hides them.
std::vector<AvailablePromo> availableFrom(const std::vector<Promo>& promos,
                                          const std::vector<PromoCartLine>& cart,
                                          const std::vector<AppliedPromo>& applied,
                                          const std::vector<bool>& taken, const PromoContext& ctx) {
  std::vector<PromoUnit> units = expandUnits(cart);
  int64_t now = instantOf(ctx.nowIso);
  bool basketApplied = std::any_of(applied.begin(), applied.end(), [](const AppliedPromo& a) {
    return a.type == PromoType::BASKET_DISCOUNT;
  });
  std::vector<AvailablePromo> out;
  for (const auto& p : promos) {
    bool isApplied = std::any_of(applied.begin(), applied.end(),
                                 [&](const AppliedPromo& a) { return a.promoId == p.id; });
    if (isApplied || (basketApplied && p.type == PromoType::BASKET_DISCOUNT)) continue;
    if (promoStatus(p, now) != PromoStatus::AKTIF) continue;
    bool hasCategory = !p.customerCategoryId.empty();
    if (ctx.hasPelanggan && hasCategory && p.customerCategoryId != ctx.customerCategoryId) {
      continue;
    }
    // Each candidate is claimed alone against the units left after the applied promos, so the
    // listed amounts do not add up to a combined result.
    PromoClaim c = claimPromo(p, cart, units, taken);
    if (!c.eligible || c.amount <= 0) continue;
    AvailablePromo a;
    static_cast<AppliedPromo&>(a) = appliedOf(p, c.amount);
    // Blocked when the promo needs a customer and none is attached. forKategori marks a promo for
    // the attached customer's category, which evaluateWithKategori adds on its own.
    a.blockedByPelanggan = (p.memberOnly || hasCategory) && !ctx.hasPelanggan;
    a.forKategori =
        hasCategory && ctx.hasPelanggan && ctx.customerCategoryId == p.customerCategoryId;
    out.push_back(std::move(a));
  }
  // Unblocked first, then the larger amount, then the id, so equal promos always list in the same
  // order.
  std::stable_sort(out.begin(), out.end(), [](const AvailablePromo& a, const AvailablePromo& b) {
    if (a.blockedByPelanggan != b.blockedByPelanggan) return !a.blockedByPelanggan;
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.promoId < b.promoId;
  });
  return out;
}

// The taken vector carries the consumed units from the applied pass to the available pass.
// appliedIds is echoed as given, unknown and duplicate ids included.
PromoEvaluation evaluatePromos(const std::vector<Promo>& promos,
                               const std::vector<PromoCartLine>& cart,
                               const std::vector<std::string>& appliedIds,
                               const PromoContext& ctx) {
  PromoEvaluation e;
  std::vector<bool> taken;
  e.applied = runApplied(promos, cart, appliedIds, ctx, taken);
  e.available = availableFrom(promos, cart, e.applied, taken, ctx);
  e.appliedIds = appliedIds;
  return e;
}

// A first pass finds available promos for the customer's category. Those not dismissed and not
// already chosen are appended after the cashier's ids, then the evaluation runs again. The second
// result's appliedIds includes the added ids.
PromoEvaluation evaluateWithKategori(const std::vector<Promo>& promos,
                                     const std::vector<PromoCartLine>& cart,
                                     const std::vector<std::string>& appliedIds,
                                     const std::vector<std::string>& dismissedIds,
                                     const PromoContext& ctx) {
  PromoEvaluation first = evaluatePromos(promos, cart, appliedIds, ctx);
  auto listed = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::vector<std::string> extended = appliedIds;
  for (const auto& a : first.available) {
    if (a.forKategori && !a.blockedByPelanggan && !listed(dismissedIds, a.promoId) &&
        !listed(appliedIds, a.promoId)) {
      extended.push_back(a.promoId);
    }
  }
  // Nothing added, so the first evaluation stands and no second pass is made.
  if (extended.size() == appliedIds.size()) return first;
  return evaluatePromos(promos, cart, extended, ctx);
}

// A plain sum with no cap. The total can exceed the cart subtotal.
int64_t promoTotal(const std::vector<AppliedPromo>& applied) {
  return std::accumulate(applied.begin(), applied.end(), int64_t{0},
                         [](int64_t s, const AppliedPromo& a) { return s + a.amount; });
}

json toJson(const AppliedPromo& a) {
  return {{"promoId", a.promoId},
          {"name", a.name},
          {"type", promoTypeName(a.type)},
          {"amount", a.amount}};
}

json toJson(const AvailablePromo& a) {
  json j = toJson(static_cast<const AppliedPromo&>(a));
  j["blockedByPelanggan"] = a.blockedByPelanggan;
  j["forKategori"] = a.forKategori;
  return j;
}

// total is the sum of the applied amounts only.
json toJson(const PromoEvaluation& e) {
  json applied = json::array(), available = json::array();
  for (const auto& a : e.applied) applied.push_back(toJson(a));
  for (const auto& a : e.available) available.push_back(toJson(a));
  return {{"applied", applied},
          {"available", available},
          {"appliedIds", e.appliedIds},
          {"total", promoTotal(e.applied)}};
}

}  // namespace dravona
