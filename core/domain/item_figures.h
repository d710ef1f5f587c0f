// The figures of one catalogue item as its row shows them: base unit and price, stock and
// reserved, status, shelf value, cost price, margin, and for a komposisi item what can be
// made and its variants (one per option of its single required pilihan group).
//
//   ItemFigures f = itemFiguresOf(item, unitsOfItem, ctx);
//   f.marginAmount;    // sell price − effective cost, when a cost is known
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/domain/records.h"
#include "core/domain/stock.h"

namespace dravona {

// The item's live units sorted by pack size, then name.
std::vector<ItemUnit> unitsOfItemSorted(const std::vector<ItemUnit>& units);
// The unit with pack size 1, else the first after sorting; none without units.
std::optional<ItemUnit> baseUnitOf(const std::vector<ItemUnit>& sortedUnits);

// A pilihan group offered to the item, with its live options in order.
struct OfferedGroup {
  ModifierGroup group;
  std::vector<ModifierOption> options;
};

struct ItemVariant {
  std::string optionId;
  std::string name;
  int64_t price = 0;
  std::optional<int64_t> cost;
  std::optional<int64_t> makeable;
};

// What the figures of every item are computed from, shared across the catalogue.
struct CatalogContext {
  const StockMap* stock = nullptr;     // stock on this device
  const StockMap* reserved = nullptr;  // held by open orders
  const std::unordered_map<std::string, LayerFigures>* layers = nullptr;
  const RecipeIndex* recipes = nullptr;
};

struct ItemFigures {
  std::optional<ItemUnit> baseUnit;
  int64_t sellPrice = 0;
  Qty stock;
  Qty reserved;
  bool tracked = false;  // not a service
  bool komposit = false;
  std::optional<std::string> status;
  int64_t inventoryValue = 0;
  int64_t consignedValue = 0;
  std::optional<int64_t> costPrice;      // average layer cost (none for komposisi)
  std::optional<int64_t> effectiveCost;  // recipe cost for komposisi, else the cost price
  std::optional<int64_t> marginAmount;
  std::optional<double> marginPercent;
  std::optional<int64_t> makeable;  // komposisi only: the best of its variants, or its own
  std::vector<ItemVariant> variants;
};

ItemFigures itemFiguresOf(const Item& item, const std::vector<ItemUnit>& unitsOfItem,
                          const std::vector<OfferedGroup>& groups, const CatalogContext& ctx);

}  // namespace dravona
