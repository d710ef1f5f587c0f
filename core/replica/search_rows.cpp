// Reading the search's fields, one statement per table: the indexed columns where the table
// keeps them (name, code, brandId, itemId, barcode, phone), json_extract for the rest.
#include "core/replica/search_rows.h"

#include "core/replica/sqlite_statement.h"

namespace dravona {

namespace {

constexpr const char* LIVE = " WHERE json_extract(doc, '$.deletedAt') IS NULL ORDER BY id";

std::string col(SqliteStatement& st, int i) { return st.isNull(i) ? std::string() : st.text(i); }

template <typename Row, typename F>
std::vector<Row> rows(ReplicaDB& db, const std::string& sql, F make) {
  std::vector<Row> out;
  SqliteStatement st(db.handle(), sql);
  while (st.step()) out.push_back(make(st));
  return out;
}

}  // namespace

SearchSource loadSearchSource(ReplicaDB& db) {
  return db.read([&] {
    SearchSource s;
    s.items = rows<SearchItemRow>(
        db,
        std::string("SELECT id, name, code, json_extract(doc, '$.kind'), brandId FROM items") +
            LIVE,
        [](SqliteStatement& st) {
          return SearchItemRow{col(st, 0), col(st, 1), col(st, 2), col(st, 3), col(st, 4)};
        });
    s.units = rows<SearchUnitRow>(
        db,
        std::string("SELECT id, itemId, barcode, json_extract(doc, '$.packSize') FROM itemUnits") +
            LIVE,
        [](SqliteStatement& st) {
          SearchUnitRow u{col(st, 0), col(st, 1), col(st, 2), 1};
          if (!st.isNull(3)) u.packSize = st.integer(3);
          return u;
        });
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
    s.recipeItemIds = rows<std::string>(
        db,
        "SELECT DISTINCT json_extract(doc, '$.itemId') FROM recipeLines WHERE "
        "json_extract(doc, '$.deletedAt') IS NULL AND json_extract(doc, '$.itemId') IS NOT NULL",
        [](SqliteStatement& st) { return col(st, 0); });
    return s;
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
