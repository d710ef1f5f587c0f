// Catalogue figures of an item: units, stock, status, shelf value, costs, margin, variants.
#include "core/domain/item_figures.h"

#include <algorithm>

namespace dravona {

std::vector<ItemUnit> unitsOfItemSorted(const std::vector<ItemUnit>& units) {
  std::vector<ItemUnit> out;
  for (const auto& u : units) {
    // Units with a deletedAt stamp are dropped. stable_sort keeps the input order of units that
    // are equal in both pack size and name.
    if (u.deletedAt.empty()) out.push_back(u);
  }
  std::stable_sort(out.begin(), out.end(), [](const ItemUnit& a, const ItemUnit& b) {
    if (a.packSize != b.packSize) return a.packSize < b.packSize;
    return a.name < b.name;
  });
  return out;
}

// Expects the sorted list, so when no unit has pack size 1 the smallest pack is the fallback.
std::optional<ItemUnit> baseUnitOf(const std::vector<ItemUnit>& sortedUnits) {
  for (const auto& u : sortedUnits) {
    if (u.packSize == 1) return u;
  }
  if (sortedUnits.empty()) return std::nullopt;
  return sortedUnits.front();
}

namespace {

const std::vector<RecipeUse>* usesOf(
    const std::unordered_map<std::string, std::vector<RecipeUse>>& m, const std::string& id) {
  auto it = m.find(id);
  return it == m.end() ? nullptr : &it->second;
}

Qty qtyIn(const StockMap* map, const std::string& id) {
  if (!map) return {};
  auto it = map->find(id);
  return it == map->end() ? Qty{} : it->second;
}

std::optional<int64_t> smallerKnown(std::optional<int64_t> a, std::optional<int64_t> b) {
  // Combines two limits where nothing means unknown: an unknown side defers to the other, so the
  // result is unknown only when both are.
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Variants exist when exactly one required group with options is offered.
const OfferedGroup* variantGroupOf(const std::vector<OfferedGroup>& groups) {
  const OfferedGroup* found = nullptr;
  int required = 0;
  for (const auto& g : groups) {
    if (g.group.minPick > 0) {
      ++required;
      found = &g;
    }
  }
  // found is set whenever required is at least 1, so it is only read here when it is not null. Two
  // required groups, or one with no options, give no variants.
  if (required != 1 || found->options.empty()) return nullptr;
  return found;
}

}  // namespace

ItemFigures itemFiguresOf(const Item& item, const std::vector<ItemUnit>& unitsOfItem,
                          const std::vector<OfferedGroup>& groups, const CatalogContext& ctx) {
  static const RecipeIndex noRecipes;
  static const std::unordered_map<std::string, LayerFigures> noLayers;
  static const StockMap noStock;
  // Empty statics let the lookups below run when the context gives a null map; stock and reserved
  // go through qtyIn, which answers zero for null.
  const RecipeIndex& recipes = ctx.recipes ? *ctx.recipes : noRecipes;
  const auto& layers = ctx.layers ? *ctx.layers : noLayers;
  const StockMap& stock = ctx.stock ? *ctx.stock : noStock;

  ItemFigures f;
  f.baseUnit = baseUnitOf(unitsOfItemSorted(unitsOfItem));
  f.sellPrice = f.baseUnit ? f.baseUnit->sellPrice : 0;
  f.stock = qtyIn(ctx.stock, item.id);
  f.reserved = qtyIn(ctx.reserved, item.id);
  // Only the kind "JASA" is untracked: it gets no shelf value.
  f.tracked = item.kind != "JASA";
  std::vector<std::string> optionIds;
  for (const auto& g : groups) {
    for (const auto& o : g.options) optionIds.push_back(o.id);
  }
  f.komposit = isKomposit(item, recipes, optionIds);

  auto layer = layers.find(item.id);
  std::optional<LayerFigures> figures;
  if (layer != layers.end()) figures = layer->second;
  // A plain item takes its status, shelf value and cost from its stock and its layer row. With no
  // layer row its cost stays unknown.
  if (!f.komposit) {
    f.status = stockStatusFor(item.kind, f.stock, item.reorderPoint);
    if (f.tracked) {
      ShelfValue v = splitShelfValue(figures, f.stock);
      f.inventoryValue = v.inventoryValue;
      f.consignedValue = v.consignedValue;
    }
    if (figures) f.costPrice = figures->cost;
    f.effectiveCost = f.costPrice;
  } else {
    const auto* own = usesOf(recipes.byItem, item.id);
    f.effectiveCost = recipeCost(own, layers);
    f.makeable = makeableOnDevice(own, stock);
    if (const OfferedGroup* g = variantGroupOf(groups)) {
      std::optional<int64_t> best;
      for (const auto& o : g->options) {
        const auto* extra = usesOf(recipes.byOption, o.id);
        // Each variant is priced at the base sell price plus the option's delta. Its cost is the
        // item recipe plus the option recipe, and stays unknown only when both are unknown.
        ItemVariant v{o.id, o.name, f.sellPrice + o.priceDelta, std::nullopt, std::nullopt};
        auto extraCost = recipeCost(extra, layers);
        if (f.effectiveCost || extraCost)
          v.cost = f.effectiveCost.value_or(0) + extraCost.value_or(0);
        // A variant can be made only as often as the lower known count of the item's and the
        // option's own recipe allows.
        v.makeable = smallerKnown(f.makeable, makeableOnDevice(extra, stock));
        if (v.makeable && (!best || *v.makeable > *best)) best = v.makeable;
        f.variants.push_back(std::move(v));
      }
      // The item's makeable count becomes the highest variant count, replacing its own. With no
      // known variant count it becomes unknown.
      f.makeable = best;
    }
  }
  if (f.effectiveCost) {
    f.marginAmount = f.sellPrice - *f.effectiveCost;
    // Margin percent is taken over cost, not over price: selling at 15000 with a cost of 10000
    // gives 5000 and 50.0. A zero cost leaves the percent unset.
    if (*f.effectiveCost > 0) {
      f.marginPercent =
          static_cast<double>(*f.marginAmount) / static_cast<double>(*f.effectiveCost) * 100.0;
    }
  }
  return f;
}

}  // namespace dravona
