// The few fields the on-device search indexes, read straight from the replica's columns without
// parsing whole rows: a catalogue of 50 000 items and 80 000 units loads in a fraction of what
// reading every document costs. Live rows only (no deletedAt), in key order.
//
//   SearchSource src = loadSearchSource(db);
//   for (const auto& item : src.items) ...            // id, name, code, kind, brandId
//   std::vector<SearchCustomerRow> people = loadSearchCustomers(db);
//   SearchSource changed = loadSearchItems(db, {"i7"});  // one item again after a write
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/replica/replica_db.h"

namespace dravona {

struct SearchItemRow {
  std::string id, name, code, kind, brandId;
};
struct SearchUnitRow {
  std::string id, itemId, barcode;
  int64_t packSize = 1;
};
struct SearchNamedRow {
  std::string id, name, parentId;  // a brand's parent is its category
};
struct SearchSource {
  std::vector<SearchItemRow> items;
  std::vector<SearchUnitRow> units;
  std::vector<SearchNamedRow> brands;
  std::vector<SearchNamedRow> categories;
  std::vector<std::string> recipeItemIds;  // items that have live recipe lines
};
SearchSource loadSearchSource(ReplicaDB& db);

// For a catalogue kept up to date row by row: the live items among `itemIds` with their live
// units (brands, categories and recipe items left empty), read as loadSearchSource reads them.
SearchSource loadSearchItems(ReplicaDB& db, const std::vector<std::string>& itemIds);
// The item each of these units belongs to (deleted units too; units not stored are left out).
std::vector<SearchUnitRow> loadSearchUnitOwners(ReplicaDB& db,
                                                const std::vector<std::string>& unitIds);

struct SearchCustomerRow {
  std::string id, name, email, phone;
};
std::vector<SearchCustomerRow> loadSearchCustomers(ReplicaDB& db);

}  // namespace dravona
