// Searchers over the open replica's catalogue and customers, and the barcode lookup.
#include "core/search/replica_search.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/domain/json_fields.h"
#include "core/replica/schema.h"

namespace dravona {

namespace {

constexpr size_t PURCHASE_PICK_LIMIT = 8;

bool live(const json& row) { return textOr(row, "deletedAt").empty(); }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool sellable(const json& item) { return textOr(item, "kind", "BARANG") != "BAHAN"; }

std::unordered_map<std::string, json> byId(std::vector<json> rows) {
  std::unordered_map<std::string, json> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    std::string id = textOr(r, "id");
    out.emplace(std::move(id), std::move(r));
  }
  return out;
}

std::string joinedBarcodes(const CatalogRow& row) {
  std::string out;
  for (const auto& u : row.units) {
    std::string b = textOr(u, "barcode");
    if (b.empty()) continue;
    if (!out.empty()) out += ' ';
    out += b;
  }
  return out;
}

// The base unit (pack size 1), else nothing.
const json* baseUnitOf(const std::vector<json>& units) {
  for (const auto& u : units) {
    if (moneyOr(u, "packSize", 1) == 1) return &u;
  }
  return nullptr;
}

}  // namespace

std::vector<CatalogRow> loadCatalogRows(ReplicaDB& db) {
  return db.read([&] {
    auto brands = byId(db.all("brands"));
    auto categories = byId(db.all("categories"));
    std::unordered_map<std::string, std::vector<json>> unitsByItem;
    for (auto& u : db.all("itemUnits")) {
      if (!live(u)) continue;
      std::string itemId = textOr(u, "itemId");
      unitsByItem[itemId].push_back(std::move(u));
    }
    std::unordered_set<std::string> composite;
    for (const auto& r : db.all("recipeLines")) {
      if (live(r)) composite.insert(textOr(r, "itemId"));
    }
    std::vector<CatalogRow> rows;
    for (auto& item : db.all("items")) {
      if (!live(item)) continue;
      CatalogRow row;
      std::string id = textOr(item, "id");
      if (auto b = brands.find(textOr(item, "brandId")); b != brands.end()) {
        row.brandName = textOr(b->second, "name");
        row.categoryId = textOr(b->second, "categoryId");
        if (auto c = categories.find(row.categoryId); c != categories.end()) {
          row.categoryName = textOr(c->second, "name");
        }
      }
      if (auto u = unitsByItem.find(id); u != unitsByItem.end()) {
        row.units = std::move(u->second);
        std::stable_sort(row.units.begin(), row.units.end(), [](const json& a, const json& b) {
          return moneyOr(a, "packSize", 1) < moneyOr(b, "packSize", 1);
        });
      }
      std::string kind = textOr(item, "kind", "BARANG");
      row.sellable = kind != "BAHAN";
      row.stockTracked = kind != "JASA";
      row.composite = composite.count(id) > 0;
      row.item = std::move(item);
      rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CatalogRow& a, const CatalogRow& b) {
      int c = compareNames(textOr(a.item, "name"), textOr(b.item, "name"));
      return c != 0 ? c < 0 : textOr(a.item, "id") < textOr(b.item, "id");
    });
    return rows;
  });
}

std::optional<BarcodeHit> lookupBarcode(ReplicaDB& db, std::string_view scanned) {
  std::string text(trimBlanks(scanned));
  if (text.empty()) return std::nullopt;
  return db.read([&]() -> std::optional<BarcodeHit> {
    for (auto& unit : db.byIndex("itemUnits", "barcode", text)) {
      if (!live(unit)) continue;
      auto item = db.get("items", textOr(unit, "itemId"));
      if (item && live(*item) && sellable(*item)) return BarcodeHit{std::move(*item), std::move(unit)};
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
    std::string name = textOr(row.item, "name"), code = textOr(row.item, "code");
    std::string barcodes = joinedBarcodes(row);
    catalogText_.push_back(normalizeText(name + " " + row.brandName + " " + row.categoryName +
                                         " " + code + " " + barcodes));
    fields.push_back({name, row.brandName, row.categoryName, code, barcodes});
  }
  catalogSearcher_ = std::make_unique<Searcher>(fields, CATALOG_FIELDS);
  ++catalogBuilds_;
}

void ReplicaSearch::ensureCustomers() {
  if (!customersStale_->exchange(false)) return;
  customers_ = db_->read([&] {
    std::vector<json> rows;
    for (auto& c : db_->all("customers")) {
      if (live(c)) rows.push_back(std::move(c));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
      int c = compareNames(textOr(a, "name"), textOr(b, "name"));
      return c != 0 ? c < 0 : textOr(a, "id") < textOr(b, "id");
    });
    return rows;
  });
  std::vector<std::vector<std::string>> fields;
  customerPhones_.clear();
  for (const auto& c : customers_) {
    fields.push_back({textOr(c, "name"), textOr(c, "email")});
    customerPhones_.push_back(phoneDigits(textOr(c, "phone")));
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
      if (lowerAscii(textOr(u, "barcode")) == wanted) return &row;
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
        if (lowerAscii(textOr(u, "barcode")) == wanted) return {{&row, 1}};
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
  std::vector<bool> taken(customers_.size(), false);
  std::string digits = phoneDigits(query);
  if (digits.size() >= PHONE_MIN_DIGITS) {
    for (size_t i = 0; i < customers_.size(); ++i) {
      if (customerPhones_[i].find(digits) != std::string::npos) {
        out.push_back({&customers_[i], 1, true});
        taken[i] = true;
      }
    }
  }
  for (const auto& h : customerSearcher_->search(query)) {
    if (!taken[h.row]) out.push_back({&customers_[h.row], h.score, false});
  }
  if (limit && out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace dravona
