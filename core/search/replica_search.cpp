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

constexpr size_t PURCHASE_PICK_LIMIT = 8;

bool live(const json& row) { return textOr(row, "deletedAt").empty(); }

bool sellable(const json& item) { return textOr(item, "kind", "BARANG") != "BAHAN"; }

// The base unit (pack size 1), else nothing.
const json* baseUnitOf(const std::vector<json>& units) {
  for (const auto& u : units) {
    if (moneyOr(u, "packSize", 1) == 1) return &u;
  }
  return nullptr;
}

std::string joinedBarcodes(const CatalogRow& row) {
  std::string out;
  for (const auto& u : row.units) {
    if (u.barcode.empty()) continue;
    if (!out.empty()) out += ' ';
    out += u.barcode;
  }
  return out;
}

template <typename Row>
std::unordered_map<std::string, const Row*> indexById(const std::vector<Row>& rows) {
  std::unordered_map<std::string, const Row*> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.emplace(r.id, &r);
  return out;
}

}  // namespace

std::vector<CatalogRow> loadCatalogRows(ReplicaDB& db) {
  SearchSource src = loadSearchSource(db);
  auto brands = indexById(src.brands);
  auto categories = indexById(src.categories);
  std::unordered_map<std::string, std::vector<CatalogUnit>> unitsByItem;
  for (auto& u : src.units) {
    unitsByItem[u.itemId].push_back({std::move(u.id), std::move(u.barcode), u.packSize});
  }
  std::unordered_set<std::string> composite(src.recipeItemIds.begin(), src.recipeItemIds.end());
  std::vector<CatalogRow> rows;
  rows.reserve(src.items.size());
  for (auto& item : src.items) {
    CatalogRow row;
    if (auto b = brands.find(item.brandId); b != brands.end()) {
      row.brandName = b->second->name;
      row.categoryId = b->second->parentId;
      if (auto c = categories.find(row.categoryId); c != categories.end()) {
        row.categoryName = c->second->name;
      }
    }
    if (auto u = unitsByItem.find(item.id); u != unitsByItem.end()) {
      row.units = std::move(u->second);
      std::stable_sort(
          row.units.begin(), row.units.end(),
          [](const CatalogUnit& a, const CatalogUnit& b) { return a.packSize < b.packSize; });
    }
    std::string kind = item.kind.empty() ? "BARANG" : item.kind;
    row.sellable = kind != "BAHAN";
    row.stockTracked = kind != "JASA";
    row.composite = composite.count(item.id) > 0;
    row.id = std::move(item.id);
    row.name = std::move(item.name);
    row.code = std::move(item.code);
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const CatalogRow& a, const CatalogRow& b) {
    int c = compareNames(a.name, b.name);
    return c != 0 ? c < 0 : a.id < b.id;
  });
  return rows;
}

std::optional<BarcodeHit> lookupBarcode(ReplicaDB& db, std::string_view scanned) {
  std::string text(trimBlanks(scanned));
  if (text.empty()) return std::nullopt;
  return db.read([&]() -> std::optional<BarcodeHit> {
    for (auto& unit : db.byIndex("itemUnits", "barcode", text)) {
      if (!live(unit)) continue;
      auto item = db.get("items", textOr(unit, "itemId"));
      if (item && live(*item) && sellable(*item))
        return BarcodeHit{std::move(*item), std::move(unit)};
    }
    for (auto& item : db.byIndex("items", "code", text)) {
      if (!live(item) || !sellable(item)) continue;
      std::vector<json> units;
      for (auto& u : db.byIndex("itemUnits", "itemId", item["id"])) {
        if (live(u)) units.push_back(std::move(u));
      }
      if (const json* base = baseUnitOf(units)) return BarcodeHit{std::move(item), *base};
    }
    return std::nullopt;
  });
}

ReplicaSearch::ReplicaSearch(std::shared_ptr<ReplicaDB> db)
    : db_(std::move(db)),
      catalogStale_(std::make_shared<std::atomic<bool>>(true)),
      customersStale_(std::make_shared<std::atomic<bool>>(true)) {
  observer_ = db_->observe([cat = catalogStale_, cust = customersStale_](const auto& tables) {
    for (const char* t : {"items", "brands", "categories", "itemUnits", "recipeLines"}) {
      if (tables.count(t)) *cat = true;
    }
    if (tables.count("customers")) *cust = true;
  });
}

ReplicaSearch::~ReplicaSearch() { db_->unobserve(observer_); }

void ReplicaSearch::ensureCatalog() {
  if (!catalogStale_->exchange(false)) return;
  catalog_ = loadCatalogRows(*db_);
  std::vector<std::vector<std::string>> fields;
  fields.reserve(catalog_.size());
  catalogText_.clear();
  catalogText_.reserve(catalog_.size());
  for (const auto& row : catalog_) {
    std::string barcodes = joinedBarcodes(row);
    catalogText_.push_back(normalizeText(row.name + " " + row.brandName + " " + row.categoryName +
                                         " " + row.code + " " + barcodes));
    fields.push_back({row.name, row.brandName, row.categoryName, row.code, barcodes});
  }
  catalogSearcher_ = std::make_unique<Searcher>(fields, CATALOG_FIELDS);
  ++catalogBuilds_;
}

void ReplicaSearch::ensureCustomers() {
  if (!customersStale_->exchange(false)) return;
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
    out.push_back({&catalog_[h.row], h.score});
  }
  return out;
}

std::vector<const CatalogRow*> ReplicaSearch::containsCatalog(std::string_view query) {
  ensureCatalog();
  std::vector<std::string> words = tokenize(query);
  std::vector<const CatalogRow*> out;
  for (size_t i = 0; i < catalog_.size(); ++i) {
    if (containsEveryWord(catalogText_[i], words)) out.push_back(&catalog_[i]);
  }
  return out;
}

const CatalogRow* ReplicaSearch::exactBarcodeHit(std::string_view query) {
  ensureCatalog();
  std::string wanted = lowerAscii(trimBlanks(query));
  if (wanted.empty()) return nullptr;
  for (const auto& row : catalog_) {
    for (const auto& u : row.units) {
      if (lowerAscii(u.barcode) == wanted) return &row;
    }
  }
  return nullptr;
}

std::vector<CatalogHit> ReplicaSearch::purchasePick(std::string_view query) {
  ensureCatalog();
  auto candidate = [](const CatalogRow& r) { return r.stockTracked && !r.composite; };
  std::string wanted = lowerAscii(trimBlanks(query));
  if (!wanted.empty()) {
    for (const auto& row : catalog_) {
      if (!candidate(row)) continue;
      for (const auto& u : row.units) {
        if (lowerAscii(u.barcode) == wanted) return {{&row, 1}};
      }
    }
  }
  std::vector<CatalogHit> out;
  for (const auto& h : catalogSearcher_->search(query)) {
    if (!candidate(catalog_[h.row])) continue;
    out.push_back({&catalog_[h.row], h.score});
    if (out.size() == PURCHASE_PICK_LIMIT) break;
  }
  return out;
}

std::vector<CustomerHit> ReplicaSearch::searchCustomers(std::string_view query, size_t limit) {
  ensureCustomers();
  std::vector<CustomerHit> out;
  std::vector<bool> taken(customerIds_.size(), false);
  std::string digits = phoneDigits(query);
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
  if (limit && out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace dravona
