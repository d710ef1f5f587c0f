// Stock movements with FIFO layers, written through the core's ledger rules (see
// stock_ledger.h).
#include "server/stock_ledger.h"

#include <set>

#include "core/domain/records.h"
#include "core/domain/stock.h"
#include "core/domain/stock_fifo.h"

namespace dravona::server {

using nlohmann::json;

namespace {
// The catalogue rows one sale touches: its items, their ingredients, units and recipes.
struct Catalogue {
  UnitsById units;
  RecipeIndex recipes;
  ItemsById items;
  std::set<std::string> stocked;  // every item whose layers the event may touch
};

Catalogue catalogueFor(StoreTx& tx, const std::string& tenantId, const Sale& sale) {
  std::set<std::string> itemIds;
  std::vector<RecipeLine> recipeLines;
  auto addRecipes = [&](const std::vector<StoredRow>& rows) {
    for (const auto& r : rows) {
      RecipeLine line = recipeLineFromJson(r.data);
      if (!line.ingredientId.empty()) itemIds.insert(line.ingredientId);
      recipeLines.push_back(std::move(line));
    }
  };
  for (const auto& line : sale.items) {
    if (line.itemId.empty()) continue;
    itemIds.insert(line.itemId);
    addRecipes(tx.rowsByKey(tenantId, "recipeLines", line.itemId));
    for (const auto& m : line.modifiers) {
      if (!m.optionId.empty()) addRecipes(tx.rowsByKey2(tenantId, "recipeLines", m.optionId));
    }
  }
  std::vector<Item> items;
  std::vector<ItemUnit> units;
  for (const auto& id : itemIds) {
    if (auto row = tx.row(tenantId, "items", id)) items.push_back(itemFromJson(row->data));
    for (const auto& u : tx.rowsByKey(tenantId, "itemUnits", id)) {
      units.push_back(itemUnitFromJson(u.data));
    }
  }
  Catalogue c;
  c.units = indexUnits(units);
  c.recipes = indexRecipes(recipeLines, c.units);
  c.items = indexItems(items);
  c.stocked = std::move(itemIds);
  return c;
}

// A layer as the ledger rules see it: an incoming row holding its remainder.
StockMovement layerRow(const LayerRec& l, Qty amount) {
  StockMovement m;
  m.id = l.layerId;
  m.itemId = l.itemId;
  m.type = "KOREKSI";
  m.delta = amount;
  m.unitCost = l.unitCost;
  if (l.rootId != l.layerId) m.originLayerId = l.rootId;
  m.occurredAt = l.occurredAt;
  return m;
}

// The ledger state the event needs: the open layers of the items it touches, and the layers
// (open or not) that its earlier rows took from, so goods put back find their root and cost.
FifoLedger ledgerFor(StoreTx& tx, const std::string& tenantId, const std::set<std::string>& items,
                     const std::vector<StockMovement>& earlierRows = {}) {
  std::vector<StockMovement> rows;
  std::set<std::string> known;
  for (const auto& itemId : items) {
    for (const auto& l : tx.openLayers(tenantId, itemId)) {
      rows.push_back(layerRow(l, Qty::fromMilli(l.remainingMilli)));
      known.insert(l.layerId);
    }
  }
  for (const auto& m : earlierRows) {
    if (m.layerId.empty() || !known.insert(m.layerId).second) continue;
    auto l = tx.layer(tenantId, m.layerId);
    if (!l) continue;
    if (l->remainingMilli > 0) {
      rows.push_back(layerRow(*l, Qty::fromMilli(l->remainingMilli)));
      continue;
    }
    // A used-up layer: known to the ledger (root, cost) but holding nothing.
    rows.push_back(layerRow(*l, Qty::fromMilli(1)));
    StockMovement emptied;
    emptied.id = l->layerId + ":habis";
    emptied.itemId = l->itemId;
    emptied.delta = Qty::fromMilli(-1);
    emptied.layerId = l->layerId;
    rows.push_back(emptied);
  }
  return FifoLedger(rows);
}

// Stores the rows and keeps the open-layer index in step with them.
void writeRows(StoreTx& tx, const std::string& tenantId, const std::vector<StockMovement>& rows) {
  for (const auto& m : rows) {
    tx.putRow(tenantId, "stockMovements", m.id, toJson(m));
    if (m.delta.milli > 0) {
      LayerRec l;
      l.layerId = m.id;
      l.itemId = m.itemId;
      l.remainingMilli = m.delta.milli;
      l.unitCost = m.unitCost;
      l.rootId = layerRootOf(m);
      l.occurredAt = m.occurredAt;
      tx.putLayer(tenantId, l);
    } else if (!m.layerId.empty()) {
      if (auto l = tx.layer(tenantId, m.layerId)) {
        l->remainingMilli += m.delta.milli;
        tx.putLayer(tenantId, *l);
      }
    }
  }
}

std::vector<StockMovement> saleRows(StoreTx& tx, const std::string& tenantId, const Sale& sale) {
  std::vector<StockMovement> out;
  for (const auto& line : sale.items) {
    for (const auto& r : tx.rowsByKey2(tenantId, "stockMovements", line.id)) {
      out.push_back(stockMovementFromJson(r.data));
    }
  }
  return out;
}
}  // namespace

void addOpeningStock(StoreTx& tx, const std::string& tenantId, const std::string& itemId, Qty qty,
                     int64_t unitCost, const std::string& userId, const std::string& occurredAt) {
  FifoLedger ledger = ledgerFor(tx, tenantId, {itemId});
  StockMovement shape;
  shape.type = "KOREKSI";
  shape.reason = "Stok awal";
  MovementStamp stamp{occurredAt, userId, {}};
  writeRows(tx, tenantId, adjustmentMovements(itemId, qty, unitCost, shape, ledger, stamp));
}

void handOverSale(StoreTx& tx, const std::string& tenantId, const json& saleRow,
                  const std::string& occurredAt) {
  Sale sale = saleFromJson(saleRow);
  Catalogue c = catalogueFor(tx, tenantId, sale);
  FifoLedger ledger = ledgerFor(tx, tenantId, c.stocked);
  MovementStamp stamp{occurredAt, sale.cashierId, {}};
  writeRows(tx, tenantId, saleHandoverMovements(sale, c.units, c.recipes, c.items, ledger, stamp));
}

void putBackReturn(StoreTx& tx, const std::string& tenantId, const json& saleRow,
                   const json& returRow, const std::string& occurredAt) {
  Sale sale = saleFromJson(saleRow);
  SaleReturn ret = saleReturnFromJson(returRow);
  Catalogue c = catalogueFor(tx, tenantId, sale);
  std::vector<StockMovement> earlier = saleRows(tx, tenantId, sale);
  FifoLedger ledger = ledgerFor(tx, tenantId, c.stocked, earlier);
  MovementStamp stamp{occurredAt, ret.userId, {}};
  writeRows(tx, tenantId,
            saleReturnMovements(sale, ret, earlier, c.units, c.recipes, c.items, ledger, stamp));
}

}  // namespace dravona::server
