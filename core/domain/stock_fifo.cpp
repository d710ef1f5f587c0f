// Writing the stock ledger: FIFO layer assignment and the rows each stock event appends.
#include "core/domain/stock_fifo.h"

#include <algorithm>

#include "core/domain/ids.h"
#include "core/domain/sale.h"

namespace dravona {

// Each call yields one row id: from the stamp's makeId callback when one is set, so a caller can
// choose the ids, otherwise a fresh newId().
std::string MovementStamp::nextId() const { return makeId ? makeId() : newId(); }

namespace {

// Orders layers oldest first by occurredAt, compared as plain strings, so instants must sort
// lexically; equal instants fall back to id so the order is always fixed.
bool fifoBefore(const FifoLayer& a, const FifoLayer& b) {
  if (a.occurredAt != b.occurredAt) return a.occurredAt < b.occurredAt;
  return a.id < b.id;
}

// Copies the caller's shape and overwrites id, item, delta and time; the shape's userId is kept
// when the stamp has none. Each call uses up one id from the stamp.
StockMovement stamped(const StockMovement& shape, const std::string& itemId, Qty delta,
                      const MovementStamp& stamp) {
  StockMovement row = shape;
  row.id = stamp.nextId();
  row.itemId = itemId;
  row.delta = delta;
  row.occurredAt = stamp.occurredAt;
  if (!stamp.userId.empty()) row.userId = stamp.userId;
  return row;
}

}  // namespace

// ---- the ledger ----------------------------------------------------------------------------

FifoLedger::FifoLedger(const std::vector<StockMovement>& movements) {
  // Three passes. First, every positive row with an id becomes a known layer whose remainder
  // starts at its delta. Second, every row naming a layerId adds its delta to that layer; rows
  // naming an unknown layer are ignored. Third, layers still above zero are opened. Example:
  // +10000 milli on L, then −4000 and −6000 on L, leaves L at 0, so it is not opened.
  std::unordered_map<std::string, int64_t> rem;
  for (const auto& m : movements) {
    if (m.delta.milli <= 0 || m.id.empty()) continue;
    // Emptied layers stay in layers_ as well, so rootOf and costOf still answer for layers that
    // goods were taken from.
    layers_[m.id] = Known{m.itemId, layerRootOf(m), m.unitCost};
    rem[m.id] += m.delta.milli;
  }
  for (const auto& m : movements) {
    if (m.layerId.empty()) continue;
    if (auto it = rem.find(m.layerId); it != rem.end()) it->second += m.delta.milli;
  }
  for (const auto& m : movements) {
    if (m.delta.milli <= 0 || m.id.empty()) continue;
    auto it = rem.find(m.id);
    if (it == rem.end() || it->second <= 0) continue;
    open_[m.itemId].push_back(
        FifoLayer{m.id, layerRootOf(m), m.occurredAt, Qty::fromMilli(it->second), m.unitCost});
    // Zeroing the remainder means a layer id that appears twice is opened only once.
    it->second = 0;
  }
  // Rows arrive in ledger order, not time order, so each item's layers are sorted before any take.
  for (auto& [item, layers] : open_) std::sort(layers.begin(), layers.end(), fifoBefore);
}

// A positive row with an id always becomes a new open layer, even a put-back, because its layerId
// is not checked; upper_bound places it after layers with an equal key, which keeps the deque
// sorted.
void FifoLedger::apply(const StockMovement& row) {
  if (row.delta.milli > 0 && !row.id.empty()) {
    layers_[row.id] = Known{row.itemId, layerRootOf(row), row.unitCost};
    auto& layers = open_[row.itemId];
    FifoLayer layer{row.id, layerRootOf(row), row.occurredAt, row.delta, row.unitCost};
    layers.insert(std::upper_bound(layers.begin(), layers.end(), layer, fifoBefore), layer);
    return;
  }
  if (row.layerId.empty()) return;  // a shortage row takes from no layer
  auto known = layers_.find(row.layerId);
  // Rows naming a layer this ledger never saw change nothing.
  if (known == layers_.end()) return;
  auto& layers = open_[known->second.itemId];
  auto it = std::find_if(layers.begin(), layers.end(),
                         [&](const FifoLayer& l) { return l.id == row.layerId; });
  if (it == layers.end()) return;
  it->remaining += row.delta;
  // Dropping a layer at zero keeps open_ holding only layers with stock left, which take relies
  // on.
  if (it->remaining.milli <= 0) layers.erase(it);
}

// Example: open layers A 3000 and B 10000 milli, take 5000 → −3000 on A at A's cost (A removed),
// then −2000 on B (B left 8000). With only A open, the result is −3000 on A plus a −2000 shortage
// row.
std::vector<StockMovement> FifoLedger::take(const std::string& itemId, Qty qty,
                                            const StockMovement& shape,
                                            const MovementStamp& stamp) {
  std::vector<StockMovement> rows;
  // Zero or negative quantities produce no rows.
  if (qty.milli <= 0) return rows;
  int64_t need = qty.milli;
  auto& layers = open_[itemId];
  while (need > 0 && !layers.empty()) {
    FifoLayer& front = layers.front();
    int64_t piece = std::min(front.remaining.milli, need);
    StockMovement row = stamped(shape, itemId, Qty::fromMilli(-piece), stamp);
    row.layerId = front.id;
    // The shape may carry layer and origin fields from the caller; a take row points only at the
    // layer it consumed.
    row.originLayerId.clear();
    row.unitCost = front.unitCost;
    rows.push_back(std::move(row));
    // The layer is reduced here directly rather than through apply, so the rows returned are
    // already applied.
    front.remaining.milli -= piece;
    need -= piece;
    if (front.remaining.milli <= 0) layers.pop_front();
  }
  if (need > 0) {
    // Stock goes below zero: the cost of these units is unknown.
    StockMovement row = stamped(shape, itemId, Qty::fromMilli(-need), stamp);
    row.layerId.clear();
    row.originLayerId.clear();
    // Clears any cost carried in by the shape, so a shortage row never has a cost.
    row.unitCost.reset();
    rows.push_back(std::move(row));
  }
  return rows;
}

// A static empty deque lets unknown items return a reference that stays valid after the call.
const std::deque<FifoLayer>& FifoLedger::openLayers(const std::string& itemId) const {
  static const std::deque<FifoLayer> none;
  auto it = open_.find(itemId);
  return it == open_.end() ? none : it->second;
}

// Shortage rows belong to no layer, so this sum never goes below zero, even when the ledger's own
// sum does.
Qty FifoLedger::onHandInLayers(const std::string& itemId) const {
  Qty sum;
  for (const auto& l : openLayers(itemId)) sum += l.remaining;
  return sum;
}

// An unknown id is returned unchanged, matching the rule that a layer with no origin is its own
// root.
std::string FifoLedger::rootOf(const std::string& layerId) const {
  auto it = layers_.find(layerId);
  return it == layers_.end() ? layerId : it->second.rootId;
}

// None both for an unknown layer and for a known layer that has no cost.
std::optional<int64_t> FifoLedger::costOf(const std::string& layerId) const {
  auto it = layers_.find(layerId);
  if (it == layers_.end()) return std::nullopt;
  return it->second.unitCost;
}

// Layers without a cost count as zero value but keep their quantity, so they pull the average
// down. Example: 2 units at 100 plus 1 at 400 → value 600 over 3 units → 200 per base unit. The
// product is widened to 128 bits before dividing, and the result is rounded half up.
std::optional<int64_t> FifoLedger::averageCost(const std::string& itemId) const {
  int64_t value = 0;
  int64_t open = 0;
  for (const auto& l : openLayers(itemId)) {
    value += qtyTimesIDR(l.remaining, l.unitCost.value_or(0));
    open += l.remaining.milli;
  }
  if (open <= 0) return std::nullopt;
  return divRoundHalfUp(static_cast<__int128>(value) * QTY_SCALE, open);
}

// ---- sales ---------------------------------------------------------------------------------

namespace {

// All other fields keep their defaults; callers add the return line id and so on.
StockMovement saleShape(const Sale& sale, const SaleLine& line, const char* type) {
  StockMovement shape;
  shape.type = type;
  shape.saleId = sale.id;
  shape.saleItemId = line.id;
  return shape;
}

// The line's sale rows for one item, in ledger order, and what its put-back rows returned.
struct LineRows {
  // Negative PENJUALAN rows in ledger order, held as pointers into the scanned vector, which must
  // outlive this struct.
  std::vector<const StockMovement*> taken;
  // Sum of positive BATAL rows for the line and item, from cancellations and returns alike.
  int64_t putBackMilli = 0;
};

LineRows lineRowsFor(const std::vector<StockMovement>& movements, const std::string& lineId,
                     const std::string& itemId) {
  LineRows r;
  for (const auto& m : movements) {
    if (m.saleItemId != lineId || m.itemId != itemId) continue;
    if (m.type == "PENJUALAN" && m.delta.milli < 0) r.taken.push_back(&m);
    if (m.type == "BATAL" && m.delta.milli > 0) r.putBackMilli += m.delta.milli;
  }
  return r;
}

// Puts `qtyMilli` back on the layers the line's rows took from, past the first `skipMilli`
// that already came back.
void putBack(const std::vector<const StockMovement*>& taken, int64_t skipMilli, int64_t qtyMilli,
             const StockMovement& shape, const std::string& itemId, FifoLedger& ledger,
             const MovementStamp& stamp, std::vector<StockMovement>& out) {
  // A put-back row has no layerId, so apply opens it as a new layer. Its origin is the root of the
  // layer the goods left, and it takes that row's cost.
  auto emit = [&](int64_t milli, const std::string& fromLayer, std::optional<int64_t> cost) {
    StockMovement row = stamped(shape, itemId, Qty::fromMilli(milli), stamp);
    row.layerId.clear();
    row.originLayerId = fromLayer.empty() ? std::string() : ledger.rootOf(fromLayer);
    row.unitCost = cost;
    ledger.apply(row);
    out.push_back(std::move(row));
  };
  // Example: taken −3000 on A and −2000 on B, 3500 already back, putting back 1000: all of A and
  // 500 of B are skipped, giving one +1000 row from B at B's cost.
  for (const StockMovement* row : taken) {
    if (qtyMilli <= 0) break;
    int64_t avail = -row->delta.milli;
    if (skipMilli >= avail) {
      skipMilli -= avail;
      continue;
    }
    avail -= skipMilli;
    skipMilli = 0;
    int64_t piece = std::min(avail, qtyMilli);
    // Units that left as shortage go back with no origin and no cost.
    emit(piece, row->layerId, row->layerId.empty() ? std::nullopt : row->unitCost);
    qtyMilli -= piece;
  }
  // More than the rows show left the shelf (rows of an older ledger): value at average cost.
  if (qtyMilli > 0) emit(qtyMilli, std::string(), ledger.averageCost(itemId));
}

}  // namespace

// All rows share one stamp instant. Each take is applied before the next, so two lines of the same
// item draw on successive layers.
std::vector<StockMovement> saleHandoverMovements(const Sale& sale, const UnitsById& units,
                                                 const RecipeIndex& recipes, const ItemsById& items,
                                                 FifoLedger& ledger, const MovementStamp& stamp) {
  std::vector<StockMovement> out;
  for (const auto& line : sale.items) {
    StockMovement shape = saleShape(sale, line, "PENJUALAN");
    for (const auto& [itemId, qty] : lineStockEffects(line, units, recipes, items)) {
      auto rows = ledger.take(itemId, qty, shape, stamp);
      out.insert(out.end(), rows.begin(), rows.end());
    }
  }
  return out;
}

std::vector<StockMovement> saleCancelMovements(const Sale& sale,
                                               const std::vector<StockMovement>& saleMovements,
                                               const UnitsById& units, const RecipeIndex& recipes,
                                               const ItemsById& items, FifoLedger& ledger,
                                               const MovementStamp& stamp) {
  std::vector<StockMovement> out;
  for (const auto& line : sale.items) {
    // Goods returned damaged came off the shelf for good.
    StockMap damaged;
    // Damaged quantities are expanded through fanOutLine, so a damaged composite counts against
    // its ingredients, not against itself.
    for (const auto& r : sale.returns) {
      for (const auto& rl : r.lines) {
        if (rl.saleItemId == line.id && rl.kondisi == "RUSAK") {
          fanOutLine(line, units, recipes, items, damaged, +1, rl.qty);
        }
      }
    }
    StockMovement shape = saleShape(sale, line, "BATAL");
    for (const auto& [itemId, qty] : lineStockEffects(line, units, recipes, items)) {
      LineRows rows = lineRowsFor(saleMovements, line.id, itemId);
      int64_t sold = 0;
      for (const auto* m : rows.taken) sold -= m->delta.milli;
      int64_t gone = damaged.count(itemId) ? damaged[itemId].milli : 0;
      // Example: 5 sold, 2 already back from a LAYAK return, 1 returned RUSAK → 2 go back,
      // skipping the first 3 taken units.
      int64_t back = sold - rows.putBackMilli - gone;
      // Nothing is left to return, or returns and damage already cover what was sold.
      if (back <= 0) continue;
      putBack(rows.taken, rows.putBackMilli + gone, back, shape, itemId, ledger, stamp, out);
    }
  }
  return out;
}

std::vector<StockMovement> saleReturnMovements(const Sale& sale, const SaleReturn& ret,
                                               const std::vector<StockMovement>& saleMovements,
                                               const UnitsById& units, const RecipeIndex& recipes,
                                               const ItemsById& items, FifoLedger& ledger,
                                               const MovementStamp& stamp) {
  std::vector<StockMovement> out;
  for (const auto& rl : ret.lines) {
    // Only LAYAK lines with a positive quantity move stock; RUSAK lines and lines whose sale line
    // is not found are skipped.
    if (rl.kondisi != "LAYAK" || rl.qty.milli <= 0) continue;
    const SaleLine* line = saleLineOf(sale, rl.saleItemId);
    if (!line) continue;
    StockMovement shape = saleShape(sale, *line, "BATAL");
    shape.saleReturnLineId = rl.id;
    for (const auto& [itemId, qty] : lineStockEffects(*line, units, recipes, items, rl.qty)) {
      LineRows rows = lineRowsFor(saleMovements, line->id, itemId);
      LineRows mine = lineRowsFor(out, line->id, itemId);  // earlier lines of this return
      // The skip adds rows emitted earlier in this call, because saleMovements does not hold them
      // yet; without this, two return lines of one sale line would reuse the same layer slice.
      // Units beyond the taken rows are valued at average cost inside putBack.
      putBack(rows.taken, rows.putBackMilli + mine.putBackMilli, qty.milli, shape, itemId, ledger,
              stamp, out);
    }
  }
  return out;
}

// ---- purchases -----------------------------------------------------------------------------

std::optional<int64_t> purchaseBaseUnitCost(const PurchaseLine& line, const UnitsById& units) {
  if (!line.unitCost) return std::nullopt;
  // Example: 12000 per unit of pack size 12 → 1000 per base unit, rounded half up.
  return divRoundHalfUp(*line.unitCost, packSizeOf(line.unitId, units));
}

std::vector<StockMovement> purchasePostingMovements(const Purchase& purchase,
                                                    const UnitsById& units, FifoLedger& ledger,
                                                    const MovementStamp& stamp) {
  std::vector<StockMovement> out;
  for (const auto& line : purchase.lines) {
    if (line.itemId.empty() || line.qty.milli <= 0) continue;
    StockMovement shape;
    shape.type = "PEMBELIAN";
    shape.purchaseLineId = line.id;
    StockMovement row = stamped(
        shape, line.itemId, Qty::fromMilli(line.qty.milli * packSizeOf(line.unitId, units)), stamp);
    row.unitCost = purchaseBaseUnitCost(line, units);
    // Applied at once, so later lines of this purchase and later events see the layer.
    ledger.apply(row);
    out.push_back(std::move(row));
  }
  return out;
}

bool purchaseGoodsUsed(const Purchase& purchase, const std::vector<StockMovement>& movements) {
  for (const auto& line : purchase.lines) {
    auto layer = purchaseLineLayerOf(movements, line.id);
    // Any take at all (a sale, a return to supplier, an adjustment) leaves the remainder below the
    // layer's delta; lines without a layer are skipped.
    if (layer && layer->remaining < layer->layer->delta) return true;
  }
  return false;
}

std::vector<StockMovement> purchaseUnpostMovements(const Purchase& purchase,
                                                   const std::vector<StockMovement>& movements,
                                                   FifoLedger& ledger, const MovementStamp& stamp) {
  std::vector<StockMovement> out;
  for (const auto& line : purchase.lines) {
    auto layer = purchaseLineLayerOf(movements, line.id);
    // Lines whose layer is missing or already empty get no row.
    if (!layer || layer->remaining.milli <= 0) continue;
    StockMovement shape;
    shape.type = "PEMBELIAN";
    shape.purchaseLineId = line.id;
    // One row per line for exactly the remainder, bringing the layer to zero at the layer's cost.
    StockMovement row = stamped(shape, layer->layer->itemId, -layer->remaining, stamp);
    row.layerId = layer->layer->id;
    row.unitCost = layer->layer->unitCost;
    ledger.apply(row);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<StockMovement> purchaseReturnMovements(const Purchase& purchase,
                                                   const PurchaseReturn& ret,
                                                   const UnitsById& units,
                                                   const std::vector<StockMovement>& movements,
                                                   FifoLedger& ledger, const MovementStamp& stamp) {
  std::vector<StockMovement> out;
  for (const auto& rl : ret.lines) {
    auto pl = std::find_if(purchase.lines.begin(), purchase.lines.end(),
                           [&](const PurchaseLine& l) { return l.id == rl.purchaseLineId; });
    if (pl == purchase.lines.end() || rl.qty.milli <= 0) continue;
    // The goods come off the purchase line's own layer, not FIFO.
    auto layer = purchaseLineLayerOf(movements, pl->id);
    StockMovement shape;
    shape.type = "RETUR_BELI";
    shape.purchaseReturnLineId = rl.id;
    std::string itemId = layer ? layer->layer->itemId : pl->itemId;
    StockMovement row = stamped(
        shape, itemId, Qty::fromMilli(-rl.qty.milli * packSizeOf(pl->unitId, units)), stamp);
    row.layerId = layer ? layer->layer->id : std::string();
    // Without a layer, the row has no layerId and is valued at the purchase price per base unit.
    row.unitCost = layer ? layer->layer->unitCost : purchaseBaseUnitCost(*pl, units);
    ledger.apply(row);
    out.push_back(std::move(row));
  }
  return out;
}

// ---- corrections ---------------------------------------------------------------------------

std::vector<StockMovement> adjustmentMovements(const std::string& itemId, Qty delta,
                                               std::optional<int64_t> unitCost,
                                               const StockMovement& shape, FifoLedger& ledger,
                                               const MovementStamp& stamp) {
  // Outgoing corrections go through take, so anything beyond the open layers becomes a shortage
  // row.
  if (delta.milli < 0) return ledger.take(itemId, -delta, shape, stamp);
  if (delta.milli == 0) return {};
  StockMovement row = stamped(shape, itemId, delta, stamp);
  row.layerId.clear();
  // The average is read before apply, so the new row does not affect its own cost; with no open
  // layers it stays without a cost.
  row.unitCost = unitCost ? unitCost : ledger.averageCost(itemId);
  ledger.apply(row);
  return {row};
}

}  // namespace dravona
