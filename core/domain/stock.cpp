// Stock on hand, the outbox overlay, layer figures, cost of goods, consignment and recipes.
#include "core/domain/stock.h"

#include <algorithm>
#include <string_view>

#include "core/domain/errors.h"
#include "core/domain/json_fields.h"
#include "core/domain/sale.h"

namespace dravona {

namespace {

// Keys are views into strings owned by the caller's vectors, so a map of this type is valid only
// while those vectors live and stay unchanged.
template <typename V>
using ViewMap = std::unordered_map<std::string_view, V>;

// Sums keyed by id in one flat open-addressing table: the ledger is summed per item on
// every change of the replica, over every row, so the per-row cost matters.
class FlatSums {
 public:
  // Starts with at least 64 slots and with twice the expected count, rounded up to a power of two
  // by rehash. For example, an expected count of 100 gives 256 slots, so a known row count seldom
  // triggers growth.
  explicit FlatSums(size_t expected) { rehash(std::max<size_t>(64, expected * 2)); }

  // Returns a reference to the sum for key, inserting a zero entry when it is absent. Probing is
  // linear from the hash's low bits. The key is stored as a view, so the string must outlive the
  // table.
  int64_t& at(std::string_view key) {
    // Or-ing in 1 keeps every stored hash nonzero, so zero can mark an empty slot. Keys differing
    // only in the lowest hash bit share a stored hash, but the string comparison still tells them
    // apart.
    uint64_t h = std::hash<std::string_view>{}(key) | 1;  // 0 marks an empty slot
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == 0) {
        // Keeps the load at or below three quarters. With 64 slots, the 49th insertion (49*4 = 196
        // > 192) doubles the table first, so an empty slot always remains and every probe ends.
        if ((used_ + 1) * 4 > slots_.size() * 3) {
          rehash(slots_.size() * 2);
          // Slot positions depend on the mask, and s points into the freed vector after growth, so
          // the probe has to restart.
          return at(key);
        }
        ++used_;
        s = Slot{h, key, 0};
        return s.value;
      }
      // The stored hash is compared first as a cheap filter before the string comparison.
      if (s.hash == h && s.key == key) return s.value;
    }
  }

  // Uses the same probe as at but never inserts. Stopping at the first empty slot is correct
  // because entries are never erased.
  int64_t* find(std::string_view key) {
    uint64_t h = std::hash<std::string_view>{}(key) | 1;
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == 0) return nullptr;
      if (s.hash == h && s.key == key) return &s.value;
    }
  }

  // Visits live slots in table order, which follows hash values rather than insertion order.
  template <typename F>
  void forEach(F f) const {
    for (const auto& s : slots_) {
      if (s.hash != 0) f(s.key, s.value);
    }
  }
  // Counts distinct keys inserted, an empty key included.
  size_t size() const { return used_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view key;
    int64_t value = 0;
  };
  // Rounds n up to a power of two so mask_ can replace a modulo. Each old slot is reinserted by
  // its stored hash without rehashing its string, and its value moves with it.
  void rehash(size_t n) {
    size_t size = 1;
    while (size < n) size <<= 1;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (const auto& s : old) {
      if (s.hash == 0) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].hash != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

// Queued events carry their fields either inside an object named "payload" or at the top level;
// this returns whichever holds them.
const json& payloadOf(const json& event) {
  auto it = event.find("payload");
  if (it != event.end() && it->is_object()) return *it;
  return event;
}

// Lines without an item id add nothing; a missing entry starts at zero through operator[].
void addTo(StockMap& target, const std::string& itemId, Qty q) {
  if (itemId.empty()) return;
  target[itemId] += q;
}

// Positive rows (layers) by id.
ViewMap<const StockMovement*> layersById(const std::vector<StockMovement>& movements) {
  ViewMap<const StockMovement*> out;
  for (const auto& m : movements) {
    // When positive rows share an id, emplace keeps the first, so lookups resolve to the earliest
    // row in ledger order.
    if (m.delta.milli > 0 && !m.id.empty()) out.emplace(m.id, &m);
  }
  return out;
}

// Remainders of the layers, keyed by layer id.
FlatSums remaindersMilli(const std::vector<StockMovement>& movements) {
  // Counting layers first sizes the table so the summing pass rarely grows it; the +1 avoids a
  // zero size hint.
  size_t layers = 0;
  for (const auto& m : movements) layers += m.delta.milli > 0;
  FlatSums rem(layers + 1);
  for (const auto& m : movements) {
    // A layer's remainder starts at its own positive delta, summed if the id repeats.
    if (m.delta.milli > 0 && !m.id.empty()) rem.at(m.id) += m.delta.milli;
  }
  for (const auto& m : movements) {
    if (m.layerId.empty()) continue;
    // Every row naming a layer adds its signed delta to that layer. For example, a sale of -2
    // against a layer of 5 leaves 3. Rows naming an unknown layer id are ignored.
    if (int64_t* r = rem.find(m.layerId)) *r += m.delta.milli;
  }
  return rem;
}

// Open layers with their remainders, in ledger order.
struct OpenRef {
  const StockMovement* layer;
  Qty remaining;
};

// The result points into movements and must not outlive them.
std::vector<OpenRef> openLayers(const std::vector<StockMovement>& movements) {
  FlatSums rem = remaindersMilli(movements);
  std::vector<OpenRef> out;
  for (const auto& m : movements) {
    if (m.delta.milli <= 0 || m.id.empty()) continue;
    int64_t* r = rem.find(m.id);
    // Layers that are used up (zero) or overdrawn (negative) are left out.
    if (!r || *r <= 0) continue;
    out.push_back({&m, Qty::fromMilli(*r)});
    *r = 0;  // a duplicated row id counts once
  }
  return out;
}

// The purchase (by line id) that owns the root of a layer.
struct PurchaseIndex {
  // Maps each purchase line id to its purchase; a repeated line id keeps the first purchase seen.
  ViewMap<const Purchase*> byLineId;
  explicit PurchaseIndex(const std::vector<Purchase>& purchases) {
    for (const auto& p : purchases) {
      for (const auto& l : p.lines) byLineId.emplace(l.id, &p);
    }
  }
  // A layer split off another names its root in originLayerId, and the purchase is found from the
  // root's purchase line. Returns null when the root is not among the layers, has no purchase
  // line, or its line is unknown.
  const Purchase* ofLayer(const StockMovement& layer,
                          const ViewMap<const StockMovement*>& layers) const {
    const StockMovement* root = &layer;
    if (!layer.originLayerId.empty()) {
      auto it = layers.find(layer.originLayerId);
      if (it == layers.end()) return nullptr;
      root = it->second;
    }
    if (root->purchaseLineId.empty()) return nullptr;
    auto it = byLineId.find(root->purchaseLineId);
    return it == byLineId.end() ? nullptr : it->second;
  }
};

}  // namespace

// ---- items, units and recipes --------------------------------------------------------------

Qty recipeLineBaseQty(const RecipeLine& line, const UnitsById& units) {
  // Scales the recipe quantity by the pack size of its unit. For example, 2 of a unit packing 12
  // gives 2000*12 = 24000 milli base units.
  return Qty::fromMilli(line.qty.milli * packSizeOf(line.unitId, units));
}

// Drops deleted lines and lines without an ingredient. The rest are ordered by position, keeping
// input order for ties, then filed under their item, or under their option when the item is empty.
// A line with neither is dropped.
RecipeIndex indexRecipes(const std::vector<RecipeLine>& lines, const UnitsById& units) {
  std::vector<const RecipeLine*> live;
  for (const auto& l : lines) {
    if (l.deletedAt.empty() && !l.ingredientId.empty()) live.push_back(&l);
  }
  std::stable_sort(live.begin(), live.end(), [](const RecipeLine* a, const RecipeLine* b) {
    return a->position < b->position;
  });
  RecipeIndex idx;
  for (const RecipeLine* l : live) {
    RecipeUse use{l->ingredientId, recipeLineBaseQty(*l, units)};
    if (!l->itemId.empty()) {
      idx.byItem[l->itemId].push_back(use);
    } else if (!l->optionId.empty()) {
      idx.byOption[l->optionId].push_back(use);
    }
  }
  return idx;
}

UnitsById indexUnits(const std::vector<ItemUnit>& units) {
  UnitsById out;
  out.reserve(units.size());
  // A repeated unit id keeps the first unit.
  for (const auto& u : units) out.emplace(u.id, u);
  return out;
}

ItemsById indexItems(const std::vector<Item>& items) {
  ItemsById out;
  out.reserve(items.size());
  // A repeated item id keeps the first item.
  for (const auto& i : items) out.emplace(i.id, i);
  return out;
}

// Every kind other than "BAHAN" counts as sellable, services included.
bool sellableOf(const Item& item) { return item.kind != "BAHAN"; }

// An item is composite when it has recipe lines of its own. A "JASA" item without them also counts
// when any offered option has recipe lines.
bool isKomposit(const Item& item, const RecipeIndex& recipes,
                const std::vector<std::string>& offeredOptionIds) {
  auto it = recipes.byItem.find(item.id);
  if (it != recipes.byItem.end() && !it->second.empty()) return true;
  if (item.kind != "JASA") return false;
  return std::any_of(offeredOptionIds.begin(), offeredOptionIds.end(), [&](const std::string& o) {
    auto r = recipes.byOption.find(o);
    return r != recipes.byOption.end() && !r->second.empty();
  });
}

// ---- stock on hand -------------------------------------------------------------------------

namespace {
// Calls add(itemId, base quantity) for each stock effect of one unit-signed line.
template <typename Add>
void forEachEffect(const SaleLine& line, const UnitsById& units, const RecipeIndex& recipes,
                   const ItemsById& items, std::optional<Qty> qtyOverride, Add add) {
  // A line without an item has no stock effect.
  if (line.itemId.empty()) return;
  Qty q = qtyOverride ? *qtyOverride : line.qty;
  // b is the line quantity in base units; for example, 3 of a pack of 6 gives 18.
  Qty b = Qty::fromMilli(q.milli * packSizeOf(line.unitId, units));
  auto uses = [&](const std::vector<RecipeUse>& list) {
    // Each ingredient moves by the line's base quantity times the recipe's base quantity per unit.
    for (const auto& u : list) add(u.ingredientId, qtyTimesQty(b, u.baseQty));
  };
  auto rec = recipes.byItem.find(line.itemId);
  // An item with a recipe moves only its ingredients, never itself. Without a recipe it moves
  // itself, unless it is a "JASA" item, which has no stock.
  if (rec != recipes.byItem.end() && !rec->second.empty()) {
    uses(rec->second);
  } else {
    auto item = items.find(line.itemId);
    bool service = item != items.end() && item->second.kind == "JASA";
    if (!service) add(line.itemId, b);
  }
  // Modifier options add their recipes whether or not the item had one; options without recipe
  // lines add nothing.
  for (const auto& m : line.modifiers) {
    auto opt = recipes.byOption.find(m.optionId);
    if (opt != recipes.byOption.end()) uses(opt->second);
  }
}
}  // namespace

// A negative sign negates each effect and any other value keeps it. qtyOverride replaces the line
// quantity, as for a partial return.
void fanOutLine(const SaleLine& line, const UnitsById& units, const RecipeIndex& recipes,
                const ItemsById& items, StockMap& target, int sign,
                std::optional<Qty> qtyOverride) {
  forEachEffect(line, units, recipes, items, qtyOverride,
                [&](const std::string& id, Qty q) { addTo(target, id, sign < 0 ? -q : q); });
}

std::vector<std::pair<std::string, Qty>> lineStockEffects(const SaleLine& line,
                                                          const UnitsById& units,
                                                          const RecipeIndex& recipes,
                                                          const ItemsById& items,
                                                          std::optional<Qty> qtyOverride) {
  std::vector<std::pair<std::string, Qty>> out;
  // The list is ordered by first appearance, and effects repeating an id are summed into one entry
  // by a linear search.
  forEachEffect(line, units, recipes, items, qtyOverride, [&](const std::string& id, Qty q) {
    if (id.empty()) return;
    for (auto& e : out) {
      if (e.first == id) {
        e.second += q;
        return;
      }
    }
    out.emplace_back(id, q);
  });
  return out;
}

StockMap ledgerStockAll(const std::vector<StockMovement>& movements) {
  // Sums every movement's delta by item id in milli; rows with an empty item id are summed but
  // left out of the result.
  FlatSums sums(4096);
  for (const auto& m : movements) sums.at(m.itemId) += m.delta.milli;
  StockMap out;
  out.reserve(sums.size());
  sums.forEach([&](std::string_view id, int64_t milli) {
    if (!id.empty()) out.emplace(std::string(id), Qty::fromMilli(milli));
  });
  return out;
}

namespace {

// A sale handed over is in the ledger once any of its lines has a sale row there.
IdSet ledgerSaleLines(const std::vector<StockMovement>& movements) {
  // Collects the sale line ids that have a "PENJUALAN" row.
  IdSet out;
  for (const auto& m : movements) {
    if (m.type == "PENJUALAN" && !m.saleItemId.empty()) out.insert(m.saleItemId);
  }
  return out;
}

bool saleInLedger(const Sale& sale, const IdSet& lines) {
  return std::any_of(sale.items.begin(), sale.items.end(),
                     [&](const SaleLine& l) { return lines.count(l.id) > 0; });
}

void overlay(const std::vector<OutboxRecord>& outbox, const UnitsById& units,
             const RecipeIndex& recipes, const ItemsById& items, const SalesById& salesById,
             const IdSet* inLedger, StockMap& target) {
  // Sales written on this device and not yet synced, as their queued events carry them.
  SalesById queued;
  for (const auto& rec : outbox) {
    // The first pass gathers every unsynced queued sale so the second pass can resolve a sale id
    // wherever its nota sits in the queue.
    if (rec.state == OutboxState::Synced || rec.kind() != EventKind::SaleCreate) continue;
    const json& p = payloadOf(rec.event);
    auto s = p.find("sale");
    if (s == p.end() || !s->is_object()) continue;
    try {
      Sale sale = saleFromJson(*s);
      queued.emplace(sale.id, std::move(sale));
    } catch (const UserError&) {
      // A damaged queued event must not take the whole stock view down; it stays in the
      // queue, where the sync screen shows it.
    }
  }
  // A queued copy of a sale takes precedence over the replica's copy with the same id.
  auto saleNamed = [&](const std::string& id) -> const Sale* {
    if (auto it = queued.find(id); it != queued.end()) return &it->second;
    if (auto it = salesById.find(id); it != salesById.end()) return &it->second;
    return nullptr;
  };
  // Each sale leaves the shelf once, whether its handover came with the nota or later.
  IdSet handedOver;
  auto handOver = [&](const Sale& sale) {
    // A sale without an id, or already handed over in this call, is skipped. This is how a nota
    // with a pickup date plus a later pickup event subtract only once.
    if (sale.id.empty() || !handedOver.insert(sale.id).second) return;
    // With no ledger set nothing is checked; with one, a sale having any ledger sale row is
    // already off the shelf.
    if (inLedger && saleInLedger(sale, *inLedger)) return;
    for (const auto& l : sale.items) fanOutLine(l, units, recipes, items, target, -1);
  };
  for (const auto& rec : outbox) {
    if (rec.state == OutboxState::Synced) continue;
    std::optional<EventKind> kind = rec.kind();
    const json& p = payloadOf(rec.event);
    if (kind == EventKind::SaleCreate) {
      // Whether the goods went with the nota is what the queued event says, not what the
      // replica's row says now (a later pickup also sets it there).
      auto s = p.find("sale");
      // Only a nota carrying a pickup date takes goods now; others wait for a pickup event.
      if (s == p.end() || !s->is_object() || textOr(*s, "pickedUpDate").empty()) continue;
      if (const Sale* sale = saleNamed(textOr(*s, "id"))) handOver(*sale);
    } else if (kind == EventKind::SalePickup) {
      std::string saleId = textOr(p, "saleId");
      // A pickup event holds saleId either at the top level or inside "pickup".
      if (saleId.empty() && p.contains("pickup")) saleId = textOr(p["pickup"], "saleId");
      if (const Sale* sale = saleNamed(saleId)) handOver(*sale);
    } else if (kind == EventKind::SaleReturnCreate) {
      auto r = p.find("retur");
      if (r == p.end() || !r->is_object()) continue;
      std::string saleId = textOr(p, "saleId");
      if (saleId.empty()) saleId = textOr(*r, "saleId");
      const Sale* sale = saleNamed(saleId);
      if (!sale) continue;
      SaleReturn ret;
      try {
        ret = saleReturnFromJson(*r);
      } catch (const UserError&) {
        continue;  // a damaged queued return is left to the sync screen
      }
      for (const auto& rl : ret.lines) {
        // Only "LAYAK" lines return to stock, by the returned quantity through the original line's
        // units, recipes and modifiers; other conditions add nothing.
        if (rl.kondisi != "LAYAK") continue;
        if (const SaleLine* line = saleLineOf(*sale, rl.saleItemId)) {
          fanOutLine(*line, units, recipes, items, target, +1, rl.qty);
        }
      }
    }
  }
}

bool overlayNeedsLedger(const std::vector<OutboxRecord>& outbox) {
  return std::any_of(outbox.begin(), outbox.end(), [](const OutboxRecord& r) {
    // Only unsynced pickups can repeat a handover the ledger already holds, so only they require
    // the ledger scan.
    return r.state != OutboxState::Synced && r.kind() == EventKind::SalePickup;
  });
}

}  // namespace

void applyOutboxOverlay(const std::vector<OutboxRecord>& outbox, const UnitsById& units,
                        const RecipeIndex& recipes, const ItemsById& items,
                        const SalesById& salesById, StockMap& target) {
  // Passes no ledger set, so every queued handover found is subtracted.
  overlay(outbox, units, recipes, items, salesById, nullptr, target);
}

StockMap stockOnDeviceAll(const std::vector<StockMovement>& movements,
                          const std::vector<OutboxRecord>& outbox, const UnitsById& units,
                          const RecipeIndex& recipes, const ItemsById& items,
                          const SalesById& salesById) {
  StockMap stock = ledgerStockAll(movements);
  // With an empty outbox the ledger sums are returned as they are.
  if (outbox.empty()) return stock;
  // A pickup queued for a sale whose handover the server already put in the ledger must
  // not take the goods off a second time.
  IdSet inLedger;
  bool check = overlayNeedsLedger(outbox);
  // The movements are scanned for sale rows only when a queued pickup needs them.
  if (check) inLedger = ledgerSaleLines(movements);
  overlay(outbox, units, recipes, items, salesById, check ? &inLedger : nullptr, stock);
  return stock;
}

// Sums, as positive quantities per item or ingredient, what sales not yet picked up and not
// canceled will take.
StockMap reservedOnDeviceAll(const std::vector<Sale>& sales, const UnitsById& units,
                             const RecipeIndex& recipes, const ItemsById& items) {
  StockMap out;
  for (const auto& s : sales) {
    if (!s.pickedUpDate.empty() || saleIsCanceled(s)) continue;
    for (const auto& l : s.items) fanOutLine(l, units, recipes, items, out, +1);
  }
  return out;
}

// ---- layers --------------------------------------------------------------------------------

StockMap layerRemainders(const std::vector<StockMovement>& movements) {
  StockMap out;
  // Includes used-up and overdrawn layers, unlike openLayers.
  remaindersMilli(movements).forEach([&](std::string_view id, int64_t milli) {
    out.emplace(std::string(id), Qty::fromMilli(milli));
  });
  return out;
}

const std::string& layerRootOf(const StockMovement& layer) {
  // A root layer is its own root; a split layer names its root.
  return layer.originLayerId.empty() ? layer.id : layer.originLayerId;
}

IdSet consignedLineIds(const std::vector<Purchase>& purchases) {
  IdSet out;
  for (const auto& p : purchases) {
    // Collects the line ids of consignment purchases only.
    if (!p.isConsignment) continue;
    for (const auto& l : p.lines) out.insert(l.id);
  }
  return out;
}

std::unordered_map<std::string, LayerFigures> layerCostsOnDevice(
    const std::vector<StockMovement>& movements, const IdSet& consignedLines) {
  // Only a shop with consignment notes needs the layer family.
  ViewMap<const StockMovement*> layers;
  if (!consignedLines.empty()) layers = layersById(movements);
  auto consigned = [&](const StockMovement& layer) {
    if (consignedLines.empty()) return false;
    const std::string& rootId = layerRootOf(layer);
    auto it = layers.find(rootId);
    // When the root is not among the layers, the layer itself is judged.
    const StockMovement* root = it == layers.end() ? &layer : it->second;
    return !root->purchaseLineId.empty() && consignedLines.count(root->purchaseLineId) > 0;
  };
  ViewMap<LayerFigures> acc;
  for (const auto& o : openLayers(movements)) {
    LayerFigures& f = acc[o.layer->itemId];
    // Values the remainder at the layer's unit cost; a missing cost counts as zero.
    int64_t value = qtyTimesIDR(o.remaining, o.layer->unitCost.value_or(0));
    (consigned(*o.layer) ? f.consigned : f.value) += value;
    f.open += o.remaining;
  }
  std::unordered_map<std::string, LayerFigures> out;
  out.reserve(acc.size());
  for (auto& [item, f] : acc) {
    // f.open is positive here because each open layer adds a positive remainder, so the divisor is
    // never zero. The 128-bit product keeps value times QTY_SCALE from overflowing before the
    // half-up division.
    f.cost = divRoundHalfUp(static_cast<__int128>(f.value + f.consigned) * QTY_SCALE, f.open.milli);
    out.emplace(std::string(item), f);
  }
  return out;
}

std::optional<PurchaseLineLayer> purchaseLineLayerOf(const std::vector<StockMovement>& movements,
                                                     const std::string& purchaseLineId) {
  // Takes the first positive row for the purchase line, then adds every row naming that row's id
  // to its delta.
  if (purchaseLineId.empty()) return std::nullopt;
  const StockMovement* layer = nullptr;
  for (const auto& m : movements) {
    if (m.delta.milli > 0 && m.purchaseLineId == purchaseLineId) {
      layer = &m;
      break;
    }
  }
  if (!layer) return std::nullopt;
  Qty rem = layer->delta;
  for (const auto& m : movements) {
    if (!layer->id.empty() && m.layerId == layer->id) rem += m.delta;
  }
  return PurchaseLineLayer{layer, rem};
}

// ---- cost of goods -------------------------------------------------------------------------

std::unordered_map<std::string, MovementRefs> movementsBySaleLine(
    const std::vector<StockMovement>& movements) {
  std::unordered_map<std::string, MovementRefs> out;
  for (const auto& m : movements) {
    // Groups rows by sale line, keeping ledger order within each group.
    if (!m.saleItemId.empty()) out[m.saleItemId].push_back(&m);
  }
  return out;
}

// Nets sale and cancel rows; cost adds minus delta times unit cost, so a sale of -2 at 5000 adds
// 10000 and a cancel of +2 takes it back. Cost is returned only while the net quantity is
// negative; no rows or a full cancel give nullopt. A sale row without a layer or unit cost marks
// the cost estimated.
std::optional<LineCost> lineCostOf(const MovementRefs& lineMovements) {
  Qty qty;
  LineCost c;
  for (const StockMovement* m : lineMovements) {
    if (m->type != "PENJUALAN" && m->type != "BATAL") continue;
    if (!m->saleReturnLineId.empty()) continue;  // returns are valued on their own
    qty += m->delta;
    c.cost += qtyTimesIDR(-m->delta, m->unitCost.value_or(0));
    if (m->type == "PENJUALAN" && (m->layerId.empty() || !m->unitCost)) c.estimated = true;
  }
  if (qty.milli < 0) return c;
  return std::nullopt;
}

std::optional<int64_t> returnRestockCostOf(const std::vector<StockMovement>& movements,
                                           const IdSet& returnLineIds) {
  // Stays nullopt when no row matches, so "no restock rows" differs from a sum of zero.
  std::optional<int64_t> sum;
  for (const auto& m : movements) {
    if (m.type != "BATAL" || m.saleReturnLineId.empty()) continue;
    if (!returnLineIds.count(m.saleReturnLineId)) continue;
    sum = sum.value_or(0) + qtyTimesIDR(m.delta, m.unitCost.value_or(0));
  }
  return sum;
}

// ---- consignment and suppliers -------------------------------------------------------------

std::unordered_map<std::string, ConsignmentGone> consignmentGoneOf(
    const std::vector<StockMovement>& movements) {
  struct Root {
    const StockMovement* row;
    // goneMilli collects, in milli, what has left this root and its splits.
    int64_t goneMilli = 0;
  };
  ViewMap<Root> roots;
  for (const auto& m : movements) {
    // Roots are positive purchase-line rows that are not splits of another layer.
    if (m.delta.milli > 0 && !m.purchaseLineId.empty() && m.originLayerId.empty()) {
      roots.emplace(m.id, Root{&m, 0});
    }
  }
  auto layers = layersById(movements);
  for (const auto& m : movements) {
    // Outflows against a layer count as gone from its root, except "RETUR_BELI" and "PEMBELIAN"
    // rows.
    if (m.delta.milli >= 0 || m.layerId.empty()) continue;
    if (m.type == "RETUR_BELI" || m.type == "PEMBELIAN") continue;
    auto layer = layers.find(m.layerId);
    // A layer id not found among the layers is taken as a root id itself.
    std::string_view root = layer == layers.end() ? std::string_view(m.layerId)
                                                  : std::string_view(layerRootOf(*layer->second));
    if (auto it = roots.find(root); it != roots.end()) it->second.goneMilli += -m.delta.milli;
  }
  for (const auto& m : movements) {
    // A split's incoming positive row offsets the matching outflow counted against its root, so
    // quantity moved into a split is not gone until it leaves the split.
    if (m.delta.milli <= 0 || m.originLayerId.empty()) continue;
    if (auto it = roots.find(m.originLayerId); it != roots.end()) {
      it->second.goneMilli -= m.delta.milli;
    }
  }
  std::unordered_map<std::string, ConsignmentGone> out;
  for (const auto& [id, r] : roots) {
    // Keyed by purchase line; roots sharing a line are summed.
    ConsignmentGone& g = out[r.row->purchaseLineId];
    g.received += r.row->delta;
    g.gone += Qty::fromMilli(r.goneMilli);
  }
  return out;
}

std::vector<SupplierStockValue> stockValueBySupplier(const std::vector<StockMovement>& movements,
                                                     const std::vector<Purchase>& purchases,
                                                     const IdSet& itemFilter) {
  PurchaseIndex index(purchases);
  auto layers = layersById(movements);
  struct Sums {
    __int128 own = 0;
    __int128 consigned = 0;
  };
  std::unordered_map<std::string, Sums> groups;
  for (const auto& o : openLayers(movements)) {
    if (!itemFilter.empty() && !itemFilter.count(o.layer->itemId)) continue;
    const Purchase* p = index.ofLayer(*o.layer, layers);
    // Layers with no traceable purchase are grouped under an empty supplier id.
    Sums& s = groups[p ? p->supplierId : std::string()];
    // Sums stay in 128-bit milli times IDR and are divided by QTY_SCALE once per group, rounding
    // half up, so per-layer rounding does not pile up.
    __int128 v = static_cast<__int128>(o.remaining.milli) * o.layer->unitCost.value_or(0);
    (p && p->isConsignment ? s.consigned : s.own) += v;
  }
  std::vector<SupplierStockValue> out;
  for (const auto& [supplier, s] : groups) {
    SupplierStockValue row{supplier, divRoundHalfUp(s.own, QTY_SCALE),
                           divRoundHalfUp(s.consigned, QTY_SCALE), 0};
    row.total = row.own + row.consigned;
    // Groups netting zero are dropped; the rest sort by total descending, then by supplier id.
    if (row.total != 0) out.push_back(row);
  }
  std::sort(out.begin(), out.end(), [](const SupplierStockValue& a, const SupplierStockValue& b) {
    if (a.total != b.total) return a.total > b.total;
    return a.supplierId < b.supplierId;
  });
  return out;
}

std::unordered_map<std::string, std::unordered_set<std::string>> itemSuppliersOnShelf(
    const std::vector<StockMovement>& movements, const std::vector<Purchase>& purchases) {
  PurchaseIndex index(purchases);
  auto layers = layersById(movements);
  std::unordered_map<std::string, std::unordered_set<std::string>> out;
  for (const auto& o : openLayers(movements)) {
    const Purchase* p = index.ofLayer(*o.layer, layers);
    // An empty string marks open stock with no traced supplier.
    out[o.layer->itemId].insert(p ? p->supplierId : std::string());
  }
  return out;
}

// Returns the item's single positive row only when it is a "KOREKSI" row with a unit cost and the
// item has no outflow. Any negative row or a second positive row gives nullopt at once.
std::optional<StockMovement> editableOpeningLayer(const std::string& itemId,
                                                  const std::vector<StockMovement>& movements) {
  const StockMovement* positive = nullptr;
  for (const auto& m : movements) {
    if (m.itemId != itemId) continue;
    if (m.delta.milli < 0) return std::nullopt;
    if (m.delta.milli > 0) {
      if (positive) return std::nullopt;
      positive = &m;
    }
  }
  if (!positive || positive->type != "KOREKSI" || !positive->unitCost) return std::nullopt;
  return *positive;
}

// ---- recipes -------------------------------------------------------------------------------

std::optional<int64_t> makeableOnDevice(const std::vector<RecipeUse>* uses, const StockMap& stock) {
  // A null list, or one with no positive quantities, gives nullopt.
  if (!uses) return std::nullopt;
  std::optional<int64_t> least;
  for (const auto& u : *uses) {
    if (u.baseQty.milli <= 0) continue;
    auto it = stock.find(u.ingredientId);
    int64_t have = it == stock.end() ? 0 : it->second.milli;
    // Integer division truncates toward zero, so negative stock with a remainder steps down: -500
    // over 200 gives -2, then -3. The result is clamped to zero.
    int64_t n = have / u.baseQty.milli;
    if (have % u.baseQty.milli != 0 && have < 0) --n;  // floor
    if (!least || n < *least) least = n;
  }
  if (!least) return std::nullopt;
  return std::max<int64_t>(*least, 0);
}

std::optional<int64_t> recipeCost(const std::vector<RecipeUse>* uses,
                                  const std::unordered_map<std::string, LayerFigures>& figures) {
  // Each ingredient is valued at its average layer cost, and ingredients without figures count as
  // zero.
  if (!uses || uses->empty()) return std::nullopt;
  int64_t sum = 0;
  for (const auto& u : *uses) {
    auto it = figures.find(u.ingredientId);
    sum += qtyTimesIDR(u.baseQty, it == figures.end() ? 0 : it->second.cost);
  }
  return sum;
}

// ---- shelf ---------------------------------------------------------------------------------

std::optional<std::string> stockStatusFor(const std::string& kind, Qty stock,
                                          std::optional<int64_t> reorderPoint) {
  // "JASA" has no status. Zero or less is "HABIS". At or below the reorder point, or the default
  // threshold in whole units, is "MENIPIS".
  if (kind == "JASA") return std::nullopt;
  if (stock.milli <= 0) return "HABIS";
  if (stock <= Qty::units(reorderPoint.value_or(LOW_STOCK_THRESHOLD))) return "MENIPIS";
  return "TERSEDIA";
}

// Open layer quantity above device stock (negative stock taken as zero) is valued at the average
// cost and removed from the total. The rest is split in proportion to the layer figures. For
// example, open 10, device 7, cost 1000 and total 12000 with 4000 consigned gives kept 9000,
// consigned 3000 and own 6000.
ShelfValue splitShelfValue(const std::optional<LayerFigures>& figures, Qty stockOnDevice) {
  if (!figures) return {};
  const LayerFigures& f = *figures;
  int64_t total = f.value + f.consigned;
  Qty unsynced = std::max(f.open - std::max(stockOnDevice, Qty{}), Qty{});
  int64_t kept = std::max<int64_t>(total - qtyTimesIDR(unsynced, f.cost), 0);
  if (f.consigned == 0 || total <= 0) return {kept, 0};
  int64_t consigned = divRoundHalfUp(static_cast<__int128>(kept) * f.consigned, total);
  return {kept - consigned, consigned};
}

}  // namespace dravona
