// Searchers over the open replica's catalogue and customers, and the barcode lookup.
#include "core/search/replica_search.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/domain/json_fields.h"
#include "core/domain/text.h"
#include "core/replica/schema.h"

namespace dravona {

namespace {

// Keeps an in-memory catalogue and customer list read from the replica, answers ranked, substring,
// barcode and purchase queries over them, and also looks a barcode up in the replica directly.
// ReplicaSearch registers a row observer that records, under a mutex, which items and units
// changed, or that the catalogue or the customers must be read again. Each query first calls
// ensureCatalog or ensureCustomers, which takes those pending changes and either rebuilds
// everything or patches single rows. Catalogue rows sit in slots that never move: catalog_,
// catalogText_ and the Searcher's rows share a slot number, slotOf_ maps an item id to its slot,
// and order_ lists the live slots in name order.
constexpr size_t PURCHASE_PICK_LIMIT = 8;

bool live(const json& row) { return textOr(row, "deletedAt").empty(); }

// A missing kind counts as BARANG, and only BAHAN is not sellable, the same rule makeRow applies.
bool sellable(const json& item) { return textOr(item, "kind", "BARANG") != "BAHAN"; }

// The base unit (pack size 1), else nothing.
const json* baseUnitOf(const std::vector<json>& units) {
  for (const auto& u : units) {
    // moneyOr falls back to 1, so a unit without packSize counts as the base unit; the first such
    // unit wins.
    if (moneyOr(u, "packSize", 1) == 1) return &u;
  }
  return nullptr;
}

// Empty barcodes are skipped so no double spaces appear; units with "123", "" and "456" give "123
// 456".
std::string joinedBarcodes(const CatalogRow& row) {
  std::string out;
  for (const auto& u : row.units) {
    if (u.barcode.empty()) continue;
    if (!out.empty()) out += ' ';
    out += u.barcode;
  }
  return out;
}

std::vector<std::string> searchedFields(const CatalogRow& row) {
  // The same five values containsText joins, kept apart so the Searcher can score each field on
  // its own.
  return {row.name, row.brandName, row.categoryName, row.code, joinedBarcodes(row)};
}

std::string containsText(const CatalogRow& row) {
  return normalizeText(row.name + " " + row.brandName + " " + row.categoryName + " " + row.code +
                       " " + joinedBarcodes(row));
}

bool nameOrder(const CatalogRow& a, const CatalogRow& b) {
  int c = compareNames(a.name, b.name);
  return c != 0 ? c < 0 : a.id < b.id;
}

std::unordered_map<std::string, SearchNamedRow> byId(std::vector<SearchNamedRow>& rows) {
  std::unordered_map<std::string, SearchNamedRow> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    // The key is copied before r is moved from. With duplicate ids, emplace keeps the first row,
    // and the input rows are left moved-from.
    std::string key = r.id;
    out.emplace(std::move(key), std::move(r));
  }
  return out;
}

std::unordered_map<std::string, std::vector<CatalogUnit>> unitsByItem(
    std::vector<SearchUnitRow>& units) {
  std::unordered_map<std::string, std::vector<CatalogUnit>> out;
  for (auto& u : units) {
    // Each item's units keep their source order, which is id order; the source units are moved
    // from.
    out[u.itemId].push_back({std::move(u.id), std::move(u.barcode), u.packSize});
  }
  return out;
}

// What a catalogue row takes from outside its item and units.
struct CatalogContext {
  const std::unordered_map<std::string, SearchNamedRow>& brands;
  const std::unordered_map<std::string, SearchNamedRow>& categories;
  const std::set<std::string>& composite;
};

CatalogRow makeRow(SearchItemRow& item,
                   std::unordered_map<std::string, std::vector<CatalogUnit>>& units,
                   const CatalogContext& ctx) {
  CatalogRow row;
  // The category comes only through the brand's parentId, so an item without a known brand gets no
  // brand, category or categoryId.
  if (auto b = ctx.brands.find(item.brandId); b != ctx.brands.end()) {
    row.brandName = b->second.name;
    row.categoryId = b->second.parentId;
    if (auto c = ctx.categories.find(row.categoryId); c != ctx.categories.end()) {
      row.categoryName = c->second.name;
    }
  }
  if (auto u = units.find(item.id); u != units.end()) {
    // The units are moved out of the map, so each item's units can be used only once.
    row.units = std::move(u->second);
    // Smallest pack size first; stable_sort keeps id order among equal sizes.
    std::stable_sort(
        row.units.begin(), row.units.end(),
        [](const CatalogUnit& a, const CatalogUnit& b) { return a.packSize < b.packSize; });
  }
  // BAHAN rows are not sellable, JASA rows are not stock-tracked, and every other kind is both.
  std::string kind = item.kind.empty() ? "BARANG" : item.kind;
  row.sellable = kind != "BAHAN";
  row.stockTracked = kind != "JASA";
  // Must read item.id before the next line moves it.
  row.composite = ctx.composite.count(item.id) > 0;
  row.id = std::move(item.id);
  row.name = std::move(item.name);
  row.code = std::move(item.code);
  return row;
}

// The whole catalogue in name order, with what it was built from.
struct LoadedCatalog {
  std::vector<CatalogRow> rows;
  std::unordered_map<std::string, SearchNamedRow> brands, categories;
  std::set<std::string> composite;
  std::unordered_map<std::string, std::string> unitOwner;
};

LoadedCatalog loadCatalog(ReplicaDB& db) {
  SearchSource src = loadSearchSource(db);
  LoadedCatalog out;
  out.brands = byId(src.brands);
  out.categories = byId(src.categories);
  out.composite.insert(src.recipeItemIds.begin(), src.recipeItemIds.end());
  out.unitOwner.reserve(src.units.size());
  // Built before unitsByItem, which moves the unit ids out of src.units.
  for (const auto& u : src.units) out.unitOwner.emplace(u.id, u.itemId);
  auto units = unitsByItem(src.units);
  CatalogContext ctx{out.brands, out.categories, out.composite};
  out.rows.reserve(src.items.size());
  for (auto& item : src.items) out.rows.push_back(makeRow(item, units, ctx));
  // Ties on name fall back to id, so the order is the same on every build.
  std::stable_sort(out.rows.begin(), out.rows.end(), nameOrder);
  return out;
}

}  // namespace

std::vector<CatalogRow> loadCatalogRows(ReplicaDB& db) { return loadCatalog(db).rows; }

std::optional<BarcodeHit> lookupBarcode(ReplicaDB& db, std::string_view scanned) {
  // A blank scan returns without reading the replica.
  std::string text(trimBlanks(scanned));
  if (text.empty()) return std::nullopt;
  return db.read([&]() -> std::optional<BarcodeHit> {
    // A unit barcode match wins first, but only if its item is live and sellable; among several
    // matches, the index order decides.
    for (auto& unit : db.byIndex("itemUnits", "barcode", text)) {
      if (!live(unit)) continue;
      auto item = db.get("items", textOr(unit, "itemId"));
      if (item && live(*item) && sellable(*item))
        return BarcodeHit{std::move(*item), std::move(unit)};
    }
    // Then an item code is matched. It is returned with its live base unit, and an item without
    // one is skipped.
    for (auto& item : db.byIndex("items", "code", text)) {
      if (!live(item) || !sellable(item)) continue;
      std::vector<json> units;
      for (auto& u : db.byIndex("itemUnits", "itemId", item["id"])) {
        if (live(u)) units.push_back(std::move(u));
      }
      // The unit is copied because base points into the local units vector.
      if (const json* base = baseUnitOf(units)) return BarcodeHit{std::move(item), *base};
    }
    return std::nullopt;
  });
}

ReplicaSearch::ReplicaSearch(std::shared_ptr<ReplicaDB> db)
    : db_(std::move(db)), shared_(std::make_shared<Shared>()) {
  // The callback captures only shared_, and every touch of the pending state happens under its
  // mutex, as ensureCatalog's does.
  observer_ = db_->observeRows([shared = shared_](const ReplicaDB::RowChanges& changes) {
    std::lock_guard lock(shared->mu);
    Pending& p = shared->pending;
    for (const auto& [table, change] : changes) {
      if (table == "items" || table == "itemUnits") {
        auto& keys = table == "items" ? p.items : p.units;
        if (change.whole) p.catalogWhole = true;
        // Once the catalogue is marked whole, the key sets stop growing, because a rebuild rereads
        // everything.
        if (!p.catalogWhole) keys.insert(change.keys.begin(), change.keys.end());
      } else if (table == "brands" || table == "categories" || table == "recipeLines") {
        p.catalogWhole = true;
      } else if (table == "customers") {
        p.customers = true;
      }
    }
    // Past this many rows a rebuild reads less than row-by-row updates would.
    if (p.catalogWhole || p.items.size() + p.units.size() > ReplicaDB::ROW_KEYS_LISTED) {
      p.catalogWhole = true;
      p.items.clear();
      p.units.clear();
    }
  });
}

ReplicaSearch::~ReplicaSearch() { db_->unobserveRows(observer_); }

void ReplicaSearch::ensureCatalog() {
  Pending todo;
  {
    std::lock_guard lock(shared_->mu);
    Pending& p = shared_->pending;
    // With no searcher built yet, the first query always does a full build.
    todo.catalogWhole = p.catalogWhole || !catalogSearcher_;
    // The swaps empty the pending sets under the lock, so a change that arrives during the update
    // waits for the next call.
    std::swap(todo.items, p.items);
    std::swap(todo.units, p.units);
    p.catalogWhole = false;
  }
  // A rebuild ignores the swapped key sets, since it rereads every row.
  if (todo.catalogWhole) return rebuildCatalog();
  if (!todo.items.empty() || !todo.units.empty()) updateCatalog(todo.items, todo.units);
}

void ReplicaSearch::rebuildCatalog() {
  LoadedCatalog loaded = loadCatalog(*db_);
  brands_ = std::move(loaded.brands);
  categories_ = std::move(loaded.categories);
  composite_ = std::move(loaded.composite);
  unitOwner_ = std::move(loaded.unitOwner);
  catalog_.clear();
  order_.clear();
  slotOf_.clear();
  catalogText_.clear();
  std::vector<std::vector<std::string>> fields;
  fields.reserve(loaded.rows.size());
  catalogText_.reserve(loaded.rows.size());
  order_.reserve(loaded.rows.size());
  for (auto& row : loaded.rows) {
    const auto slot = static_cast<uint32_t>(catalog_.size());
    catalogText_.push_back(containsText(row));
    fields.push_back(searchedFields(row));
    slotOf_.emplace(row.id, slot);
    order_.push_back(slot);
    catalog_.push_back(std::move(row));
  }
  // Slots start in name order, which is the searcher's row order.
  catalogSearcher_ = std::make_unique<Searcher>(fields, CATALOG_FIELDS);
  ++catalogBuilds_;
}

void ReplicaSearch::updateCatalog(const std::set<std::string>& items,
                                  const std::set<std::string>& units) {
  // A changed unit touches both its old item, from unitOwner_, and its current one, from the
  // store; for example, a unit moved from A to B makes both A and B be read again.
  std::set<std::string> affected = items;
  std::vector<std::string> unitIds(units.begin(), units.end());
  for (const auto& u : unitIds) {
    if (auto it = unitOwner_.find(u); it != unitOwner_.end()) {
      affected.insert(it->second);  // the item it belonged to
      // Erased so deleted units do not linger; live units are added back from src.units.
      unitOwner_.erase(it);
    }
  }
  for (const auto& u : loadSearchUnitOwners(*db_, unitIds)) affected.insert(u.itemId);
  std::vector<std::string> ids(affected.begin(), affected.end());
  SearchSource src = loadSearchItems(*db_, ids);
  for (const auto& u : src.units) unitOwner_[u.id] = u.itemId;
  auto unitsOf = unitsByItem(src.units);
  std::unordered_map<std::string, SearchItemRow*> live;
  for (auto& item : src.items) live.emplace(item.id, &item);
  CatalogContext ctx{brands_, categories_, composite_};
  for (const auto& id : ids) {
    auto it = live.find(id);
    // An id the replica no longer has as a live item is removed from the catalogue.
    placeRow(id, it == live.end() ? std::nullopt
                                  : std::optional<CatalogRow>(makeRow(*it->second, unitsOf, ctx)));
  }
  // Run once after all placements, not once per row.
  rankRows();
}

void ReplicaSearch::placeRow(const std::string& itemId, std::optional<CatalogRow> row) {
  auto known = slotOf_.find(itemId);
  if (known != slotOf_.end()) {
    // Relies on order_ holding every slot listed in slotOf_. The slot is taken out before its row
    // changes, so order_ stays sorted when it is reinserted.
    order_.erase(std::find(order_.begin(), order_.end(), known->second));
  }
  if (!row) {
    if (known == slotOf_.end()) return;
    const uint32_t slot = known->second;
    // The slot is emptied and hidden but never reused, so catalog_ only grows until the next
    // rebuild.
    catalog_[slot] = CatalogRow{};
    catalogText_[slot].clear();
    catalogSearcher_->hideRow(slot);
    slotOf_.erase(known);
    return;
  }
  uint32_t slot;
  if (known != slotOf_.end()) {
    slot = known->second;
    catalog_[slot] = std::move(*row);
  } else {
    slot = static_cast<uint32_t>(catalog_.size());
    catalog_.push_back(std::move(*row));
    catalogText_.emplace_back();
    slotOf_.emplace(itemId, slot);
  }
  const CatalogRow& placed = catalog_[slot];
  catalogText_[slot] = containsText(placed);
  catalogSearcher_->setRow(slot, searchedFields(placed));
  // Binary search on order_, using the row's new name; this is valid because order_ is still
  // sorted.
  auto at = std::lower_bound(order_.begin(), order_.end(), slot, [&](uint32_t a, uint32_t b) {
    return nameOrder(catalog_[a], catalog_[b]);
  });
  order_.insert(at, slot);
}

void ReplicaSearch::rankRows() {
  // Empty slots rank last; they are hidden from every result anyway.
  std::vector<uint32_t> rank(catalog_.size(), static_cast<uint32_t>(catalog_.size()));
  for (size_t i = 0; i < order_.size(); ++i) rank[order_[i]] = static_cast<uint32_t>(i);
  catalogSearcher_->setTieOrder(std::move(rank));
}

void ReplicaSearch::ensureCustomers() {
  {
    std::lock_guard lock(shared_->mu);
    bool stale = shared_->pending.customers || !customerSearcher_;
    // Cleared before the reload, so a change that arrives during it triggers another reload on the
    // next call.
    shared_->pending.customers = false;
    if (!stale) return;
  }
  std::vector<SearchCustomerRow> rows = loadSearchCustomers(*db_);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SearchCustomerRow& a, const SearchCustomerRow& b) {
                     int c = compareNames(a.name, b.name);
                     return c != 0 ? c < 0 : a.id < b.id;
                   });
  std::vector<std::vector<std::string>> fields;
  customerIds_.clear();
  customerPhones_.clear();
  for (auto& c : rows) {
    fields.push_back({c.name, c.email});
    // The phone is kept apart as digits for the substring match in searchCustomers.
    customerPhones_.push_back(phoneDigits(c.phone));
    customerIds_.push_back(std::move(c.id));
  }
  customerSearcher_ = std::make_unique<Searcher>(fields, CUSTOMER_FIELDS);
  ++customerBuilds_;
}

std::vector<CatalogHit> ReplicaSearch::searchCatalog(std::string_view query, size_t limit) {
  ensureCatalog();
  std::vector<CatalogHit> out;
  for (const auto& h : catalogSearcher_->search(query, limit)) {
    // The pointers point into catalog_; a later call that appends a slot may reallocate it and
    // leave them dangling.
    out.push_back({&catalog_[h.row], h.score});
  }
  return out;
}

std::vector<const CatalogRow*> ReplicaSearch::containsCatalog(std::string_view query) {
  ensureCatalog();
  std::vector<std::string> words = tokenize(query);
  std::vector<const CatalogRow*> out;
  // Walks order_, so hits come out in name order, and every query word must occur in the joined
  // text.
  for (uint32_t slot : order_) {
    if (containsEveryWord(catalogText_[slot], words)) out.push_back(&catalog_[slot]);
  }
  return out;
}

const CatalogRow* ReplicaSearch::exactBarcodeHit(std::string_view query) {
  ensureCatalog();
  // An exact, ASCII case-insensitive barcode match; the first match in name order is returned.
  std::string wanted = lowerAscii(trimBlanks(query));
  if (wanted.empty()) return nullptr;
  for (uint32_t slot : order_) {
    const CatalogRow& row = catalog_[slot];
    for (const auto& u : row.units) {
      if (lowerAscii(u.barcode) == wanted) return &row;
    }
  }
  return nullptr;
}

std::vector<CatalogHit> ReplicaSearch::purchasePick(std::string_view query) {
  ensureCatalog();
  // Purchases take only stock-tracked rows that have no live recipe lines.
  auto candidate = [](const CatalogRow& r) { return r.stockTracked && !r.composite; };
  std::string wanted = lowerAscii(trimBlanks(query));
  if (!wanted.empty()) {
    for (uint32_t slot : order_) {
      const CatalogRow& row = catalog_[slot];
      if (!candidate(row)) continue;
      for (const auto& u : row.units) {
        // An exact barcode match returns that single row with score 1 and skips ranked search.
        if (lowerAscii(u.barcode) == wanted) return {{&row, 1}};
      }
    }
  }
  std::vector<CatalogHit> out;
  for (const auto& h : catalogSearcher_->search(query)) {
    if (!candidate(catalog_[h.row])) continue;
    out.push_back({&catalog_[h.row], h.score});
    // Otherwise at most PURCHASE_PICK_LIMIT, that is 8, candidates are returned in the searcher's
    // order.
    if (out.size() == PURCHASE_PICK_LIMIT) break;
  }
  return out;
}

std::vector<CustomerHit> ReplicaSearch::searchCustomers(std::string_view query, size_t limit) {
  ensureCustomers();
  std::vector<CustomerHit> out;
  std::vector<bool> taken(customerIds_.size(), false);
  std::string digits = phoneDigits(query);
  // A query with at least PHONE_MIN_DIGITS digits matches any phone containing them. These
  // customers come first with score 1, and taken stops the searcher from listing them twice.
  if (digits.size() >= PHONE_MIN_DIGITS) {
    for (size_t i = 0; i < customerIds_.size(); ++i) {
      if (customerPhones_[i].find(digits) != std::string::npos) {
        out.push_back({customerIds_[i], 1, true});
        taken[i] = true;
      }
    }
  }
  for (const auto& h : customerSearcher_->search(query)) {
    if (!taken[h.row]) out.push_back({customerIds_[h.row], h.score, false});
  }
  // A limit of 0 means no limit.
  if (limit && out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace dravona
