// Writing the stock ledger: the rows that a handed-over sale, a cancellation, a return, a
// purchase posting (or its undoing), a return to the supplier and a correction append, each
// outgoing row assigned to a cost layer first in, first out. The shop server appends these;
// devices only read them (stock.h).
//
//   FifoLedger ledger(existingMovements);            // open layers per item, oldest first
//   MovementStamp stamp{nowIso(), userId};
//   auto rows = saleHandoverMovements(sale, units, recipes, items, ledger, stamp);
//   // rows are already applied to `ledger`; store them, then build the next event's rows.
//
// An outgoing quantity that no open layer covers becomes a shortage row: no layer, no cost.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/domain/records.h"
#include "core/domain/stock.h"

namespace dravona {

// Who and when for the rows about to be written; ids come from `newId` unless given.
struct MovementStamp {
  std::string occurredAt;
  std::string userId;
  std::function<std::string()> makeId;
  std::string nextId() const;
};

struct FifoLayer {
  std::string id;
  std::string rootId;
  std::string occurredAt;
  Qty remaining;
  std::optional<int64_t> unitCost;
};

// Open layers per item, oldest first (by instant, then id), kept up to date as rows are
// applied.
class FifoLedger {
 public:
  FifoLedger() = default;
  explicit FifoLedger(const std::vector<StockMovement>& movements);

  // Records a row already in the ledger (a new layer, or a take from a layer).
  void apply(const StockMovement& row);
  // Rows taking qty (> 0) of an item, oldest layer first, each a copy of `shape` with id,
  // item, delta, layer, cost and stamp filled in; the uncovered rest is a shortage row.
  // The rows are applied.
  std::vector<StockMovement> take(const std::string& itemId, Qty qty, const StockMovement& shape,
                                  const MovementStamp& stamp);

  const std::deque<FifoLayer>& openLayers(const std::string& itemId) const;
  Qty onHandInLayers(const std::string& itemId) const;
  // Root layer id of a known layer (the layer itself when unknown).
  std::string rootOf(const std::string& layerId) const;
  std::optional<int64_t> costOf(const std::string& layerId) const;
  // Average cost of the item's open layers, none without any.
  std::optional<int64_t> averageCost(const std::string& itemId) const;

 private:
  struct Known {
    std::string itemId;
    std::string rootId;
    std::optional<int64_t> unitCost;
  };
  std::unordered_map<std::string, std::deque<FifoLayer>> open_;
  std::unordered_map<std::string, Known> layers_;
};

// PENJUALAN rows of a sale whose goods are handed over: every stocked item of every line
// (ingredients for komposisi and pilihan), taken FIFO.
std::vector<StockMovement> saleHandoverMovements(const Sale& sale, const UnitsById& units,
                                                 const RecipeIndex& recipes, const ItemsById& items,
                                                 FifoLedger& ledger, const MovementStamp& stamp);

// BATAL rows putting back what a cancelled sale took and has not yet come back (goods
// returned damaged stay off the shelf), on the layers the goods came from.
// `saleMovements` are the ledger rows of this sale's lines.
std::vector<StockMovement> saleCancelMovements(const Sale& sale,
                                               const std::vector<StockMovement>& saleMovements,
                                               const UnitsById& units, const RecipeIndex& recipes,
                                               const ItemsById& items, FifoLedger& ledger,
                                               const MovementStamp& stamp);

// BATAL rows of a return: each LAYAK line puts its goods back, valued at the layers they
// left, with `saleReturnLineId` and the root layer as origin. RUSAK lines move nothing.
std::vector<StockMovement> saleReturnMovements(const Sale& sale, const SaleReturn& ret,
                                               const std::vector<StockMovement>& saleMovements,
                                               const UnitsById& units, const RecipeIndex& recipes,
                                               const ItemsById& items, FifoLedger& ledger,
                                               const MovementStamp& stamp);

// Cost per base unit of a purchase line priced per unit of its unit.
std::optional<int64_t> purchaseBaseUnitCost(const PurchaseLine& line, const UnitsById& units);

// PEMBELIAN layers of a posted purchase, one per line with an item and a positive quantity.
std::vector<StockMovement> purchasePostingMovements(const Purchase& purchase,
                                                    const UnitsById& units, FifoLedger& ledger,
                                                    const MovementStamp& stamp);

// True when goods of the purchase's layers already left them (the posting cannot be undone).
bool purchaseGoodsUsed(const Purchase& purchase, const std::vector<StockMovement>& movements);
// Negative PEMBELIAN rows emptying each line's layer (undoing a posting).
std::vector<StockMovement> purchaseUnpostMovements(const Purchase& purchase,
                                                   const std::vector<StockMovement>& movements,
                                                   FifoLedger& ledger, const MovementStamp& stamp);

// RETUR_BELI rows of goods sent back to the supplier, taken from each line's own layer.
std::vector<StockMovement> purchaseReturnMovements(const Purchase& purchase,
                                                   const PurchaseReturn& ret,
                                                   const UnitsById& units,
                                                   const std::vector<StockMovement>& movements,
                                                   FifoLedger& ledger, const MovementStamp& stamp);

// A correction, opname difference or write-off of `delta` base units of an item. Incoming
// goods form a layer at `unitCost` (else the item's average cost); outgoing are taken FIFO.
// `shape` carries the type and the reason, note, opname line.
std::vector<StockMovement> adjustmentMovements(const std::string& itemId, Qty delta,
                                               std::optional<int64_t> unitCost,
                                               const StockMovement& shape, FifoLedger& ledger,
                                               const MovementStamp& stamp);

}  // namespace dravona
