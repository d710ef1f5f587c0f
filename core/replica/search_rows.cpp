// Reading the search's fields, one statement per table: the indexed columns where the table
// keeps them (name, code, brandId, itemId, barcode, phone), json_extract for the rest.
#include "core/replica/search_rows.h"

#include "core/replica/sqlite_statement.h"

namespace dravona {

namespace {

// Turns the replica's items, units, brands, categories, recipe lines and customers into flat
// string rows for the search indexes, each query run inside db.read. rows steps one statement over
// a whole table; rowsPerKey reuses one statement, resetting it and binding ?1 for each key, so
// results come out grouped in the order of the keys. The SQL is glued from these fragments: LIVE
// keeps rows whose document has no non-null deletedAt and orders them by id. LIVE_AND opens the
// same filter and leaves the condition and any ORDER BY to the caller.
constexpr const char* LIVE = " WHERE json_extract(doc, '$.deletedAt') IS NULL ORDER BY id";
constexpr const char* ITEM_FIELDS =
    "SELECT id, name, code, json_extract(doc, '$.kind'), brandId FROM items";
constexpr const char* UNIT_FIELDS =
    "SELECT id, itemId, barcode, json_extract(doc, '$.packSize') FROM itemUnits";
constexpr const char* LIVE_AND = " WHERE json_extract(doc, '$.deletedAt') IS NULL AND ";

// A NULL column reads as an empty string, so an absent brandId or barcode becomes "" rather than
// an error.
std::string col(SqliteStatement& st, int i) { return st.isNull(i) ? std::string() : st.text(i); }

template <typename Row, typename F>
std::vector<Row> rows(ReplicaDB& db, const std::string& sql, F make) {
  std::vector<Row> out;
  // If step throws, the exception leaves this function and the partly filled vector is dropped.
  SqliteStatement st(db.handle(), sql);
  while (st.step()) out.push_back(make(st));
  return out;
}

// The rows `sql` selects for each key bound as its one parameter, in the order of the keys.
template <typename Row, typename F>
std::vector<Row> rowsPerKey(ReplicaDB& db, const std::string& sql,
                            const std::vector<std::string>& keys, F make) {
  std::vector<Row> out;
  SqliteStatement st(db.handle(), sql);
  for (const std::string& k : keys) {
    // Without this reset, binding after the previous key's rows had been stepped would fail with
    // SQLITE_MISUSE and throw. A key with no row adds nothing, and a repeated key adds its rows
    // twice.
    st.reset();
    st.bind(1, k);
    while (st.step()) out.push_back(make(st));
  }
  return out;
}

SearchItemRow itemRow(SqliteStatement& st) {
  return SearchItemRow{col(st, 0), col(st, 1), col(st, 2), col(st, 3), col(st, 4)};
}

SearchUnitRow unitRow(SqliteStatement& st) {
  // packSize stays 1 when the document has none, so a unit without it counts as a base unit.
  SearchUnitRow u{col(st, 0), col(st, 1), col(st, 2), 1};
  if (!st.isNull(3)) u.packSize = st.integer(3);
  return u;
}

}  // namespace

SearchSource loadSearchSource(ReplicaDB& db) {
  return db.read([&] {
    SearchSource s;
    s.items = rows<SearchItemRow>(db, std::string(ITEM_FIELDS) + LIVE, itemRow);
    s.units = rows<SearchUnitRow>(db, std::string(UNIT_FIELDS) + LIVE, unitRow);
    // Brands and categories share one row shape; the parent field's name is spliced into the JSON
    // path, so it must be a fixed field name.
    auto named = [&](const char* table, const char* parent) {
      return rows<SearchNamedRow>(
          db,
          std::string("SELECT id, json_extract(doc, '$.name'), json_extract(doc, '$.") + parent +
              "') FROM " + table + LIVE,
          [](SqliteStatement& st) {
            return SearchNamedRow{col(st, 0), col(st, 1), col(st, 2)};
          });
    };
    s.brands = named("brands", "categoryId");
    s.categories = named("categories", "parentId");
    // DISTINCT collapses lines that share an item, and the NOT NULL test keeps empty ids out;
    // there is no ORDER BY, so the order is whatever SQLite returns.
    s.recipeItemIds = rows<std::string>(
        db,
        "SELECT DISTINCT json_extract(doc, '$.itemId') FROM recipeLines WHERE "
        "json_extract(doc, '$.deletedAt') IS NULL AND json_extract(doc, '$.itemId') IS NOT NULL",
        [](SqliteStatement& st) { return col(st, 0); });
    return s;
  });
}

SearchSource loadSearchItems(ReplicaDB& db, const std::vector<std::string>& itemIds) {
  return db.read([&] {
    SearchSource s;
    // Deleted or unknown ids match nothing, so s.items holds only the live items, in the order of
    // itemIds.
    s.items = rowsPerKey<SearchItemRow>(db, std::string(ITEM_FIELDS) + LIVE_AND + "id = ?1",
                                        itemIds, itemRow);
    // Units are looked up only for items found live, so a deleted item brings back no units.
    std::vector<std::string> live;
    for (const auto& item : s.items) live.push_back(item.id);
    s.units = rowsPerKey<SearchUnitRow>(
        db, std::string(UNIT_FIELDS) + LIVE_AND + "itemId = ?1 ORDER BY id", live, unitRow);
    return s;
  });
}

std::vector<SearchUnitRow> loadSearchUnitOwners(ReplicaDB& db,
                                                const std::vector<std::string>& unitIds) {
  return db.read([&] {
    // No deletedAt filter, so a deleted unit still reports the item it belonged to.
    return rowsPerKey<SearchUnitRow>(db, std::string(UNIT_FIELDS) + " WHERE id = ?1", unitIds,
                                     unitRow);
  });
}

std::vector<SearchCustomerRow> loadSearchCustomers(ReplicaDB& db) {
  return db.read([&] {
    return rows<SearchCustomerRow>(
        db,
        std::string("SELECT id, name, json_extract(doc, '$.email'), phone FROM customers") + LIVE,
        [](SqliteStatement& st) {
          return SearchCustomerRow{col(st, 0), col(st, 1), col(st, 2), col(st, 3)};
        });
  });
}

}  // namespace dravona
