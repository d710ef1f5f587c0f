// The stock ledger read on the device: stock on hand in base units (with the sales and returns
// still waiting in the outbox laid over it), reserved stock, FIFO cost layers and their
// figures, cost of goods per sale line, consignment (titipan) gone, recipes (komposisi) and
// the makeable quantity, stock status and shelf value.
//
// Stock is never stored: every figure is a pure function of `stockMovements` rows.
//
//   RecipeIndex recipes = indexRecipes(recipeLines, units);
//   StockMap stock = stockOnDeviceAll(movements, outbox, units, recipes, items, salesById);
//   auto figures = layerCostsOnDevice(movements, consignedLineIds(purchases));
//   auto hpp = lineCostOf(movementsBySaleLine(movements)["line-id"]);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/domain/records.h"

namespace dravona {

inline constexpr int64_t LOW_STOCK_THRESHOLD = 5;

using StockMap = std::unordered_map<std::string, Qty>;
using IdSet = std::unordered_set<std::string>;
using SalesById = std::unordered_map<std::string, Sale>;

// ---- items, units and recipes --------------------------------------------------------------

// A recipe line with its quantity already in the ingredient's base units.
struct RecipeUse {
  std::string ingredientId;
  Qty baseQty;
};

// Live recipe lines by owning item and by pilihan option, in `position` order.
struct RecipeIndex {
  std::unordered_map<std::string, std::vector<RecipeUse>> byItem;
  std::unordered_map<std::string, std::vector<RecipeUse>> byOption;
};

Qty recipeLineBaseQty(const RecipeLine& line, const UnitsById& units);
RecipeIndex indexRecipes(const std::vector<RecipeLine>& lines, const UnitsById& units);
UnitsById indexUnits(const std::vector<ItemUnit>& units);
ItemsById indexItems(const std::vector<Item>& items);

bool sellableOf(const Item& item);  // every kind but BAHAN
// Has recipe lines, or is a JASA offered an option (by id) that has recipe lines.
bool isKomposit(const Item& item, const RecipeIndex& recipes,
                const std::vector<std::string>& offeredOptionIds = {});

// ---- stock on hand -------------------------------------------------------------------------

// Adds a sale line's stock effect (sign +1 or −1) into `target`: its ingredients for a
// composite item, else the item itself unless it is a service, then every option's
// ingredients. `qtyOverride` replaces the line quantity (a returned quantity).
void fanOutLine(const SaleLine& line, const UnitsById& units, const RecipeIndex& recipes,
                const ItemsById& items, StockMap& target, int sign,
                std::optional<Qty> qtyOverride = std::nullopt);

// The same effect as a list of (item id, base quantity), one entry per item in first-seen
// order, unsigned.
std::vector<std::pair<std::string, Qty>> lineStockEffects(
    const SaleLine& line, const UnitsById& units, const RecipeIndex& recipes,
    const ItemsById& items, std::optional<Qty> qtyOverride = std::nullopt);

// Sum of the ledger per item.
StockMap ledgerStockAll(const std::vector<StockMovement>& movements);

// Stock on hand as this device sees it: the ledger, less the goods handed over by sales still
// in the outbox, plus the good goods brought back by returns still in the outbox.
// `salesById` are the replica's sales (needed for pickups and returns of earlier notas).
StockMap stockOnDeviceAll(const std::vector<StockMovement>& movements,
                          const std::vector<OutboxRecord>& outbox, const UnitsById& units,
                          const RecipeIndex& recipes, const ItemsById& items,
                          const SalesById& salesById);
// Only the outbox's part of the above (added onto `target`).
void applyOutboxOverlay(const std::vector<OutboxRecord>& outbox, const UnitsById& units,
                        const RecipeIndex& recipes, const ItemsById& items,
                        const SalesById& salesById, StockMap& target);

// Quantities held for orders not yet handed over nor cancelled (shown as "dipesan").
StockMap reservedOnDeviceAll(const std::vector<Sale>& sales, const UnitsById& units,
                             const RecipeIndex& recipes, const ItemsById& items);

// ---- layers --------------------------------------------------------------------------------

// Remaining quantity of every layer (positive row), by layer id.
StockMap layerRemainders(const std::vector<StockMovement>& movements);
// The root layer id of a layer row: its origin, or itself.
const std::string& layerRootOf(const StockMovement& layer);
// Ids of the lines of consignment purchases.
IdSet consignedLineIds(const std::vector<Purchase>& purchases);

struct LayerFigures {
  int64_t cost = 0;       // average cost per base unit over open layers
  int64_t value = 0;      // own stock value
  int64_t consigned = 0;  // consigned stock value
  Qty open;               // open quantity
};

// Per item with at least one open layer.
std::unordered_map<std::string, LayerFigures> layerCostsOnDevice(
    const std::vector<StockMovement>& movements, const IdSet& consignedLines);

// The stock layer of a purchase line (its first positive row) and what is left of it.
struct PurchaseLineLayer {
  const StockMovement* layer = nullptr;
  Qty remaining;
};
std::optional<PurchaseLineLayer> purchaseLineLayerOf(const std::vector<StockMovement>& movements,
                                                     const std::string& purchaseLineId);

// ---- cost of goods -------------------------------------------------------------------------

struct LineCost {
  int64_t cost = 0;
  bool estimated = false;  // some units left without a layer or a cost
};

using MovementRefs = std::vector<const StockMovement*>;
std::unordered_map<std::string, MovementRefs> movementsBySaleLine(
    const std::vector<StockMovement>& movements);
// Cost of goods of one sale line from its rows; none when nothing left the shelf.
std::optional<LineCost> lineCostOf(const MovementRefs& lineMovements);
// Value of the goods that the given return lines put back; none when no such row.
std::optional<int64_t> returnRestockCostOf(const std::vector<StockMovement>& movements,
                                           const IdSet& returnLineIds);

// ---- consignment and suppliers -------------------------------------------------------------

struct ConsignmentGone {
  Qty received;
  Qty gone;
};

// Per purchase line of a root layer: what came in and what has left the shelf since.
std::unordered_map<std::string, ConsignmentGone> consignmentGoneOf(
    const std::vector<StockMovement>& movements);

struct SupplierStockValue {
  std::string supplierId;  // "" = without supplier
  int64_t own = 0;
  int64_t consigned = 0;
  int64_t total = 0;
};

// Open stock value grouped by the supplier of each layer's root, largest total first.
// `itemFilter` empty means every item.
std::vector<SupplierStockValue> stockValueBySupplier(const std::vector<StockMovement>& movements,
                                                     const std::vector<Purchase>& purchases,
                                                     const IdSet& itemFilter = {});
// Per item: the suppliers ("" for none) of its open layers.
std::unordered_map<std::string, std::unordered_set<std::string>> itemSuppliersOnShelf(
    const std::vector<StockMovement>& movements, const std::vector<Purchase>& purchases);

// The item's opening layer while its cost may still be edited.
std::optional<StockMovement> editableOpeningLayer(const std::string& itemId,
                                                  const std::vector<StockMovement>& movements);

// ---- recipes -------------------------------------------------------------------------------

// Whole units of an item (or option) that the ingredients on hand can make; none when it has
// no recipe line with a positive quantity.
std::optional<int64_t> makeableOnDevice(const std::vector<RecipeUse>* uses, const StockMap& stock);
// Cost of one unit from the ingredients' average layer costs; none without recipe lines.
std::optional<int64_t> recipeCost(const std::vector<RecipeUse>* uses,
                                  const std::unordered_map<std::string, LayerFigures>& figures);

// ---- shelf ---------------------------------------------------------------------------------

// "HABIS", "MENIPIS", "TERSEDIA"; none for a service.
std::optional<std::string> stockStatusFor(const std::string& kind, Qty stock,
                                          std::optional<int64_t> reorderPoint);

struct ShelfValue {
  int64_t inventoryValue = 0;
  int64_t consignedValue = 0;
};

// The layer value less the units this device sold that the ledger does not show yet (at
// average cost), split between own and consigned stock.
ShelfValue splitShelfValue(const std::optional<LayerFigures>& figures, Qty stockOnDevice);

}  // namespace dravona
