// Stock movements and FIFO layers (see stock_ledger.h).
#include "server/stock_ledger.h"

#include <algorithm>

#include "core/domain/ids.h"

namespace dravona::server {

using nlohmann::json;

namespace {
Qty qtyOf(const json& v) { return v.is_number() ? Qty::fromDouble(v.get<double>()) : Qty{}; }

std::string textOf(const json& row, const char* k) {
  auto it = row.find(k);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool live(const json& row) {
  auto it = row.find("deletedAt");
  return it == row.end() || it->is_null();
}

int64_t packSizeOf(StoreTx& tx, const std::string& tenantId, const std::string& unitId) {
  if (unitId.empty()) return 1;
  auto u = tx.row(tenantId, "itemUnits", unitId);
  if (!u || !u->data.value("packSize", json()).is_number_integer()) return 1;
  return std::max<int64_t>(1, u->data["packSize"].get<int64_t>());
}

// Base quantity of one recipe line: its qty in the unit it names, in base units.
Qty recipeLineBaseQty(StoreTx& tx, const std::string& tenantId, const json& line) {
  return qtyTimesQty(qtyOf(line.value("qty", json())),
                     Qty::units(packSizeOf(tx, tenantId, textOf(line, "unitId"))));
}

void addRecipe(StoreTx& tx, const std::string& tenantId, const std::vector<StoredRow>& lines,
               const char* ownerField, const std::string& owner, Qty base,
               std::map<std::string, Qty>& out) {
  for (const auto& r : lines) {
    if (!live(r.data) || textOf(r.data, ownerField) != owner) continue;
    std::string ingredient = textOf(r.data, "ingredientId");
    if (ingredient.empty()) continue;
    out[ingredient] += qtyTimesQty(base, recipeLineBaseQty(tx, tenantId, r.data));
  }
}

// Takes `need` base units of the item from its oldest open layers. Interim FIFO of the
// server: one outgoing row per layer touched, a shortage row when the shelf runs out.
std::vector<json> interimFifoTake(StoreTx& tx, const std::string& tenantId,
                                  const std::string& itemId, Qty need, const json& base) {
  std::vector<json> rows;
  for (LayerRec& layer : tx.openLayers(tenantId, itemId)) {
    if (need.milli <= 0) break;
    int64_t take = std::min(need.milli, layer.remainingMilli);
    json row = base;
    row["id"] = newId();
    row["delta"] = qtyJson(Qty::fromMilli(-take));
    row["unitCost"] = layer.unitCost ? json(*layer.unitCost) : json();
    row["layerId"] = layer.layerId;
    rows.push_back(std::move(row));
    layer.remainingMilli -= take;
    tx.putLayer(tenantId, layer);
    need.milli -= take;
  }
  if (need.milli > 0) {
    json row = base;
    row["id"] = newId();
    row["delta"] = qtyJson(-need);
    rows.push_back(std::move(row));
  }
  return rows;
}

void putMovement(StoreTx& tx, const std::string& tenantId, const json& row) {
  tx.putRow(tenantId, "stockMovements", row["id"].get<std::string>(), row);
}

// Opens a layer for an incoming row that is already built (id, delta, unitCost set).
void openLayer(StoreTx& tx, const std::string& tenantId, const json& row,
               const std::string& rootId) {
  LayerRec l;
  l.layerId = row["id"];
  l.itemId = row["itemId"];
  l.remainingMilli = qtyOf(row["delta"]).milli;
  if (row["unitCost"].is_number_integer()) l.unitCost = row["unitCost"].get<int64_t>();
  l.rootId = rootId.empty() ? l.layerId : rootId;
  l.occurredAt = row["occurredAt"];
  tx.putLayer(tenantId, l);
}
}  // namespace

json qtyJson(Qty q) {
  if (q.milli % QTY_SCALE == 0) return q.milli / QTY_SCALE;
  return q.toDouble();
}

json movementRow(const std::string& itemId, const std::string& type, Qty delta,
                 const std::string& occurredAt) {
  return {{"id", newId()},
          {"itemId", itemId},
          {"type", type},
          {"delta", qtyJson(delta)},
          {"unitCost", nullptr},
          {"layerId", nullptr},
          {"originLayerId", nullptr},
          {"reason", nullptr},
          {"note", nullptr},
          {"userId", nullptr},
          {"saleId", nullptr},
          {"saleItemId", nullptr},
          {"saleReturnLineId", nullptr},
          {"purchaseLineId", nullptr},
          {"purchaseReturnLineId", nullptr},
          {"opnameLineId", nullptr},
          {"occurredAt", occurredAt}};
}

void addOpeningStock(StoreTx& tx, const std::string& tenantId, const std::string& itemId, Qty qty,
                     int64_t unitCost, const std::string& userId, const std::string& occurredAt) {
  json row = movementRow(itemId, "KOREKSI", qty, occurredAt);
  row["unitCost"] = unitCost;
  row["reason"] = "Stok awal";
  row["userId"] = userId;
  putMovement(tx, tenantId, row);
  openLayer(tx, tenantId, row, "");
}

std::map<std::string, Qty> lineStockEffects(StoreTx& tx, const std::string& tenantId,
                                            const json& line, Qty qty) {
  std::map<std::string, Qty> out;
  std::string itemId = textOf(line, "itemId");
  if (itemId.empty()) return out;
  auto item = tx.row(tenantId, "items", itemId);
  if (!item) return out;
  Qty base = qtyTimesQty(qty, Qty::units(packSizeOf(tx, tenantId, textOf(line, "unitId"))));
  auto recipe = tx.rowsByKey(tenantId, "recipeLines", itemId);
  bool hasRecipe = std::any_of(recipe.begin(), recipe.end(), [&](const StoredRow& r) {
    return live(r.data) && textOf(r.data, "itemId") == itemId;
  });
  if (hasRecipe) {
    addRecipe(tx, tenantId, recipe, "itemId", itemId, base, out);
  } else if (textOf(item->data, "kind") != "JASA") {
    out[itemId] += base;
  }
  if (line.contains("modifiers") && line["modifiers"].is_array()) {
    for (const auto& m : line["modifiers"]) {
      std::string optionId = textOf(m, "optionId");
      if (optionId.empty()) continue;
      addRecipe(tx, tenantId, tx.rowsByKey2(tenantId, "recipeLines", optionId), "optionId",
                optionId, base, out);
    }
  }
  return out;
}

void handOverSale(StoreTx& tx, const std::string& tenantId, const json& sale,
                  const std::string& occurredAt) {
  std::string saleId = sale["id"];
  for (const auto& line : sale["items"]) {
    Qty qty = qtyOf(line.value("qty", json()));
    for (const auto& [itemId, need] : lineStockEffects(tx, tenantId, line, qty)) {
      if (need.milli <= 0) continue;
      json base = movementRow(itemId, "PENJUALAN", Qty{}, occurredAt);
      base["saleId"] = saleId;
      base["saleItemId"] = line["id"];
      base["userId"] = sale.value("cashierId", json());
      for (const json& row : interimFifoTake(tx, tenantId, itemId, need, base)) {
        putMovement(tx, tenantId, row);
      }
    }
  }
}

void putBackReturn(StoreTx& tx, const std::string& tenantId, const json& sale, const json& retur,
                   const std::string& occurredAt) {
  for (const auto& rl : retur["lines"]) {
    if (textOf(rl, "kondisi") != "LAYAK") continue;
    std::string saleItemId = textOf(rl, "saleItemId");
    auto lineIt = std::find_if(sale["items"].begin(), sale["items"].end(),
                               [&](const json& l) { return textOf(l, "id") == saleItemId; });
    if (lineIt == sale["items"].end()) continue;
    auto moved = tx.rowsByKey2(tenantId, "stockMovements", saleItemId);
    for (auto [itemId, back] : lineStockEffects(tx, tenantId, *lineIt, qtyOf(rl["qty"]))) {
      // Goods come back to the layers they left last; what earlier returns already put back
      // is skipped first.
      Qty already{};
      std::vector<const json*> taken;
      for (const auto& m : moved) {
        if (textOf(m.data, "itemId") != itemId) continue;
        std::string type = textOf(m.data, "type");
        if (type == "PENJUALAN") taken.push_back(&m.data);
        if (type == "BATAL" && !textOf(m.data, "saleReturnLineId").empty()) {
          already += qtyOf(m.data["delta"]);
        }
      }
      std::reverse(taken.begin(), taken.end());
      for (const json* t : taken) {
        if (back.milli <= 0) break;
        int64_t avail = -qtyOf((*t)["delta"]).milli;
        int64_t skip = std::min(avail, already.milli);
        already.milli -= skip;
        avail -= skip;
        if (avail <= 0) continue;
        int64_t put = std::min(avail, back.milli);
        json row = movementRow(itemId, "BATAL", Qty::fromMilli(put), occurredAt);
        row["unitCost"] = (*t)["unitCost"];
        std::string root;
        if ((*t)["layerId"].is_string()) {
          auto layer = tx.layer(tenantId, (*t)["layerId"]);
          root = layer ? layer->rootId : (*t)["layerId"].get<std::string>();
          row["originLayerId"] = root;
        }
        row["saleId"] = sale["id"];
        row["saleItemId"] = saleItemId;
        row["saleReturnLineId"] = rl["id"];
        row["userId"] = retur.value("userId", json());
        putMovement(tx, tenantId, row);
        openLayer(tx, tenantId, row, root);
        back.milli -= put;
      }
    }
  }
}

}  // namespace dravona::server
