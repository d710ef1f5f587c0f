// The catalogue and customer searchers of one open replica, kept in memory and brought up to date
// from the replica's change notices at the next search: items and units changed by key are read
// again and re-indexed alone; a change to brands, categories or recipes, a whole table replaced,
// or many rows at once rebuild the catalogue. Customers rebuild when their table changes. Also
// the till's exact barcode lookup, which reads the replica's indexes.
//
//   ReplicaSearch search(db);
//   auto hits = search.searchCatalog("brs 5kg", 20);          // ranked, best first
//   auto pick = search.purchasePick("8991001");               // exact barcode alone, else <= 8
//   auto unit = lookupBarcode(*db, " 8991001 ");              // item and unit, or nothing
//   auto people = search.searchCustomers("0812345");          // phone matches first
// Use from one thread (the core loop); the notifications arrive on the thread that commits.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/domain/search.h"
#include "core/replica/replica_db.h"
#include "core/replica/search_rows.h"

namespace dravona {

// One live item as the searches see it (the stored rows are read by id when shown).
struct CatalogUnit {
  std::string id;
  std::string barcode;
  int64_t packSize = 1;
};
struct CatalogRow {
  std::string id;
  std::string name;
  std::string code;
  std::string brandName;
  std::string categoryId;
  std::string categoryName;
  std::vector<CatalogUnit> units;  // live units, smallest pack first
  bool sellable = true;            // kind is not BAHAN
  bool stockTracked = true;        // kind is not JASA
  bool composite = false;          // has recipe lines
};

struct CatalogHit {
  const CatalogRow* row = nullptr;
  double score = 0;
};

struct CustomerHit {
  std::string customerId;
  double score = 0;  // 1 for a phone match
  bool byPhone = false;
};

// Scanned text to item and unit: a live unit with exactly that barcode on a live sellable item,
// else a live sellable item with exactly that code and its base unit; the text is trimmed.
struct BarcodeHit {
  json item;
  json unit;
};
std::optional<BarcodeHit> lookupBarcode(ReplicaDB& db, std::string_view scanned);

// The catalogue's rows as they are indexed: live items by name, each with its brand, category
// and live units. Exposed for the benchmark's plain scan.
std::vector<CatalogRow> loadCatalogRows(ReplicaDB& db);

class ReplicaSearch {
 public:
  explicit ReplicaSearch(std::shared_ptr<ReplicaDB> db);
  ~ReplicaSearch();
  ReplicaSearch(const ReplicaSearch&) = delete;
  ReplicaSearch& operator=(const ReplicaSearch&) = delete;

  const std::shared_ptr<ReplicaDB>& db() const { return db_; }

  // Ranked rows (every row, in name order, for a blank query), at most `limit` (0: all).
  std::vector<CatalogHit> searchCatalog(std::string_view query, size_t limit = 0);
  // Rows whose name, brand, category, code and barcodes hold every query word.
  std::vector<const CatalogRow*> containsCatalog(std::string_view query);
  // The first row with a unit whose barcode equals the trimmed query, ignoring case.
  const CatalogRow* exactBarcodeHit(std::string_view query);
  // The purchase line picker: stock-tracked, non-composite items; an exact barcode hit alone,
  // else at most 8 ranked rows.
  std::vector<CatalogHit> purchasePick(std::string_view query);
  std::vector<CustomerHit> searchCustomers(std::string_view query, size_t limit = 0);

  // How often each searcher was built whole (for tests).
  int catalogBuilds() const { return catalogBuilds_; }
  int customerBuilds() const { return customerBuilds_; }

 private:
  // What the change notices asked for since the last search (filled on the committing thread).
  struct Pending {
    bool catalogWhole = true;
    std::set<std::string> items, units;
    bool customers = true;
  };
  struct Shared {
    std::mutex mu;
    Pending pending;
  };

  void ensureCatalog();
  void ensureCustomers();
  void rebuildCatalog();
  void updateCatalog(const std::set<std::string>& items, const std::set<std::string>& units);
  // Puts the row in its slot (a new slot for a new item) and re-indexes it; an item now absent
  // leaves the catalogue.
  void placeRow(const std::string& itemId, std::optional<CatalogRow> row);
  void rankRows();

  std::shared_ptr<ReplicaDB> db_;
  int observer_ = 0;
  std::shared_ptr<Shared> shared_;
  // The catalogue by slot (stable addresses; a removed item leaves an empty slot) and the live
  // slots in name order.
  std::deque<CatalogRow> catalog_;
  std::vector<uint32_t> order_;
  std::unordered_map<std::string, uint32_t> slotOf_;
  std::unordered_map<std::string, std::string> unitOwner_;  // unit id -> item id
  std::unordered_map<std::string, SearchNamedRow> brands_, categories_;
  std::set<std::string> composite_;
  std::vector<std::string> catalogText_;  // normalised, for the contains filter; by slot
  std::unique_ptr<Searcher> catalogSearcher_;
  std::vector<std::string> customerIds_;
  std::vector<std::string> customerPhones_;
  std::unique_ptr<Searcher> customerSearcher_;
  int catalogBuilds_ = 0;
  int customerBuilds_ = 0;
};

}  // namespace dravona
