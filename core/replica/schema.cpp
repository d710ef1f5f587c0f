// Table list, keys, indexes and the version ladder of the replica file.
#include "core/replica/schema.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

#include "core/replica/sqlite_statement.h"

namespace dravona {

// The order here is the order rowTables() lists the pulled tables and the order the ladder's
// current definitions follow. The array length is fixed by PULL_TABLE_COUNT, so adding or removing
// a table means changing that constant too. tenantSettings is the one table keyed by tenantId;
// every other pulled table is keyed by id.
const std::array<PullTable, PULL_TABLE_COUNT> PULL_TABLES = {{
    {"tenantSettings", "tenantId"},
    {"categories", "id"},
    {"brands", "id"},
    {"items", "id"},
    {"itemUnits", "id"},
    {"recipeLines", "id"},
    {"modifierGroups", "id"},
    {"modifierOptions", "id"},
    {"itemModifierGroups", "id"},
    {"users", "id"},
    {"paymentAccounts", "id"},
    {"cashCategories", "id"},
    {"agentTiers", "id"},
    {"customerCategories", "id"},
    {"customers", "id"},
    {"suppliers", "id"},
    {"promos", "id"},
    {"commissionRules", "id"},
    {"stockMovements", "id"},
    {"sales", "id"},
    {"cashEntries", "id"},
    {"cashCounts", "id"},
    {"saleCredits", "id"},
    {"salePromos", "id"},
    {"commissionPayouts", "id"},
    {"agentPayouts", "id"},
    {"purchases", "id"},
    {"purchasePayments", "id"},
    {"purchaseReturns", "id"},
    {"doviBriefings", "id"},
    {"stockOpnames", "id"},
}};

// Built once, during static initialisation, from PULL_TABLES. PULL_TABLES is defined above it in
// this file, so it is already filled when this lambda runs.
const std::map<std::string, std::string, std::less<>> PK_BY_TABLE = [] {
  std::map<std::string, std::string, std::less<>> m;
  for (const PullTable& t : PULL_TABLES) m.emplace(t.name, t.key);
  return m;
}();

// The transparent comparator lets a string_view be looked up without building a std::string.
bool isPullTableKey(std::string_view name) { return PK_BY_TABLE.count(name) > 0; }

// Folds only ASCII A–Z to lower case and compares the other bytes raw, like NOCASE. When one name
// is a prefix of the other, the shorter one sorts first. For example, "B" against "a" compares 'b'
// (98) with 'a' (97) and returns 1, and "apple" against "Apple2" returns -1.
int compareNames(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {

using Indexes = std::vector<IndexFields>;

// The indexes of the current schema, per table.
const std::vector<TableSchema>& currentTables() {
  // Built on the first call. idx[t.name] uses operator[], so a pulled table with no entry here
  // (tenantSettings, users, agentTiers) gets an empty index list rather than an error.
  static const std::vector<TableSchema> tables = [] {
    std::map<std::string, Indexes> idx = {
        {"categories", {{"name"}}},
        {"brands", {{"name"}, {"categoryId"}}},
        {"items", {{"name"}, {"brandId"}, {"code"}}},
        {"itemUnits", {{"itemId"}, {"barcode"}}},
        {"recipeLines", {{"itemId"}, {"ingredientId"}, {"optionId"}}},
        {"modifierGroups", {{"name"}}},
        {"modifierOptions", {{"groupId"}}},
        {"itemModifierGroups", {{"itemId"}, {"groupId"}}},
        {"paymentAccounts", {{"method"}}},
        {"cashCategories", {{"direction"}}},
        {"customerCategories", {{"name"}}},
        {"customers", {{"name"}, {"phone"}}},
        {"suppliers", {{"name"}}},
        {"promos", {{"name"}}},
        {"commissionRules", {{"categoryId"}, {"userId"}}},
        {"stockMovements", {{"itemId", "occurredAt"}, {"occurredAt"}, {"saleItemId"}, {"layerId"}}},
        {"sales", {{"nota"}, {"orderDate"}, {"promiseDate"}, {"customerId"}}},
        {"cashEntries", {{"occurredAt"}}},
        {"cashCounts", {{"number"}}},
        {"saleCredits", {{"saleId"}, {"userId"}}},
        {"salePromos", {{"saleId"}, {"promoId"}}},
        {"commissionPayouts", {{"saleId"}, {"userId"}, {"paidDate"}}},
        {"agentPayouts", {{"saleId"}, {"customerId"}, {"paidDate"}}},
        {"purchases", {{"number"}, {"supplierId"}}},
        {"purchasePayments", {{"purchaseId"}, {"payDate"}}},
        {"purchaseReturns", {{"purchaseId"}, {"returnDate"}}},
        {"doviBriefings", {{"day"}}},
        {"stockOpnames", {{"number"}, {"status"}}},
    };
    std::vector<TableSchema> out;
    // Pulled tables are marked pulled; openBills is appended last as the only local row table.
    for (const PullTable& t : PULL_TABLES) out.push_back({t.name, t.key, idx[t.name], true});
    out.push_back({OPEN_BILLS_TABLE, "id", {{"updatedAt"}}, false});
    // Collects each indexed field once, in first-seen order. stockMovements gets itemId,
    // occurredAt, saleItemId, layerId; occurredAt is not repeated for its second index.
    // storedColumns and storeIndexedFieldsPlain both rely on this same order.
    for (TableSchema& t : out) {
      for (const IndexFields& fields : t.indexes) {
        for (const std::string& f : fields) {
          if (std::find(t.columns.begin(), t.columns.end(), f) == t.columns.end()) {
            t.columns.push_back(f);
          }
        }
      }
    }
    return out;
  }();
  return tables;
}

// The outbox has fixed indexes on state and recordId. meta, and any name that is not a row table,
// gets the empty list.
const Indexes& currentIndexes(const std::string& table) {
  if (table == OUTBOX_TABLE) {
    static const Indexes outbox = {{"state"}, {"recordId"}};
    return outbox;
  }
  static const Indexes none;
  const TableSchema* t = rowTableSchema(table);
  return t ? t->indexes : none;
}

// A table as one version step states it. Indexed fields are plain columns written by the
// replica (from version 15) or columns computed from `doc` (before, and always for the outbox).
struct TableDef {
  std::string name;
  std::string key;
  Indexes indexes;
  bool plainColumns = false;
};

// Apart from meta and outbox, the name must be a current row table, because t is dereferenced
// without a check. The outbox is returned with plainColumns false, so its index fields are always
// generated columns.
TableDef current(const std::string& name, bool plainColumns) {
  if (name == META_TABLE) return {name, "key", {}};
  if (name == OUTBOX_TABLE) return {name, "seq", currentIndexes(name)};
  const TableSchema* t = rowTableSchema(name);
  return {name, t->key, t->indexes, plainColumns};
}

// A schema version: the tables it (re)applies, then an optional hook run after them in the same
// transaction.
struct Step {
  int version;
  std::vector<TableDef> tables;
  void (*after)(sqlite3*) = nullptr;
};

void forgetRepulledCursors(sqlite3* db);
void storeIndexedFieldsPlain(sqlite3* db);

// Most steps restate tables in their current form through cur, with generated columns. A file that
// skips many versions therefore gets the current indexes at the first step naming a table. Version
// 1's tenantSettings keyed by id and stockMovements with a saleId index are older forms. Steps 7
// and 3 replace them, and step 7 rebuilds tenantSettings under tenantId.
const std::vector<Step>& ladder() {
  static const std::vector<Step> steps = [] {
    auto cur = [](std::initializer_list<const char*> names) {
      std::vector<TableDef> v;
      for (const char* n : names) v.push_back(current(n, false));
      return v;
    };
    std::vector<Step> s;
    std::vector<TableDef> v1 = cur(
        {"categories", "brands", "items", "itemUnits", "users", "customers", "suppliers", "promos",
         "commissionRules", "sales", "cashEntries", "cashCounts", "saleCredits", "salePromos",
         "commissionPayouts", "purchases", "stockOpnames", OUTBOX_TABLE, META_TABLE});
    v1.push_back({"tenantSettings", "id", {}});
    v1.push_back({"stockMovements", "id", {{"itemId", "occurredAt"}, {"occurredAt"}, {"saleId"}}});
    s.push_back({1, v1});
    s.push_back({2, {{"recipeLines", "id", {{"itemId"}, {"ingredientId"}}}}});
    s.push_back({3, cur({"stockMovements"})});
    s.push_back({4, cur({"agentTiers", "agentPayouts"})});
    s.push_back({5, cur({"paymentAccounts"})});
    s.push_back({6, cur({"cashCategories"})});
    s.push_back({7, cur({"tenantSettings"})});
    s.push_back({8, cur({"purchasePayments"})});
    s.push_back({9, cur({OPEN_BILLS_TABLE})});
    s.push_back({10, cur({"sales"})});
    s.push_back({11, cur({"doviBriefings"})});
    s.push_back(
        {12, cur({"recipeLines", "modifierGroups", "modifierOptions", "itemModifierGroups"})});
    s.push_back({13, cur({"purchaseReturns"})});
    s.push_back({14, cur({"customerCategories"}), forgetRepulledCursors});
    s.push_back({15, {}, storeIndexedFieldsPlain});
    return s;
  }();
  return steps;
}

bool tableExists(sqlite3* db, const std::string& name) {
  SqliteStatement st(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  st.bind(1, name);
  return st.step();
}

std::string keyColumnOf(sqlite3* db, const std::string& table) {
  SqliteStatement st(db, "SELECT name FROM pragma_table_info(?1) WHERE pk = 1");
  st.bind(1, table);
  return st.step() ? st.text(0) : std::string();
}

bool columnExists(sqlite3* db, const std::string& table, const std::string& column) {
  SqliteStatement st(db, "SELECT 1 FROM pragma_table_xinfo(?1) WHERE name = ?2");
  st.bind(1, table).bind(2, column);
  return st.step();
}

// Produces a JSON path literal, e.g. itemId gives '$.itemId'.
std::string jsonPath(std::string_view field) { return "'$." + std::string(field) + "'"; }

// Name columns carry NOCASE, so an index on name orders rows case-insensitively, matching
// compareNames.
std::string plainColumn(std::string_view field) {
  return quoteIdent(field) +
         (field == "name" ? std::string(" COLLATE ") + NAME_COLLATION : std::string());
}

// A VIRTUAL column is computed from doc on every read and is not stored, so rows need no backfill
// when it is added.
std::string generatedColumn(std::string_view field) {
  return plainColumn(field) + " GENERATED ALWAYS AS (json_extract(doc, " + jsonPath(field) +
         ")) VIRTUAL";
}

std::string columnOf(const TableDef& t, std::string_view field) {
  return t.plainColumns ? plainColumn(field) : generatedColumn(field);
}

// Creates the table with a column for every field its indexes name.
void createTable(sqlite3* db, const TableDef& t, const std::string& as) {
  const std::string q = quoteIdent(as);
  if (t.name == META_TABLE) {
    sqliteExec(db, "CREATE TABLE " + q + "(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
    return;
  }
  std::string columns = t.name == OUTBOX_TABLE
                            ? "seq INTEGER PRIMARY KEY AUTOINCREMENT, doc TEXT NOT NULL"
                            : quoteIdent(t.key) + " TEXT PRIMARY KEY NOT NULL, doc TEXT NOT NULL";
  std::set<std::string> added;
  for (const IndexFields& fields : t.indexes) {
    for (const std::string& f : fields) {
      if (added.insert(f).second) columns += ", " + columnOf(t, f);
    }
  }
  sqliteExec(db, "CREATE TABLE " + q + "(" + columns + ")");
}

// A key change means a new table: rows are copied with their key read from the JSON.
void rebuildWithKey(sqlite3* db, const TableDef& t) {
  const std::string tmp = t.name + "__rebuild";
  createTable(db, t, tmp);
  sqliteExec(db, "INSERT OR REPLACE INTO " + quoteIdent(tmp) + "(" + quoteIdent(t.key) +
                     ", doc) SELECT json_extract(doc, " + jsonPath(t.key) + "), doc FROM " +
                     quoteIdent(t.name) + " WHERE json_type(doc, " + jsonPath(t.key) +
                     ") = 'text'");
  sqliteExec(db, "DROP TABLE " + quoteIdent(t.name));
  sqliteExec(db, "ALTER TABLE " + quoteIdent(tmp) + " RENAME TO " + quoteIdent(t.name));
}

// "CREATE INDEX IF NOT EXISTS t_a_b ON t(a, b)" for every index of the table.
std::vector<std::string> indexStatements(const std::string& table, const Indexes& indexes) {
  std::vector<std::string> out;
  for (const IndexFields& fields : indexes) {
    std::string idxName = table, cols;
    for (const std::string& f : fields) {
      idxName += "_" + f;
      cols += (cols.empty() ? "" : ", ") + quoteIdent(f);
    }
    out.push_back("CREATE INDEX IF NOT EXISTS " + quoteIdent(idxName) + " ON " + quoteIdent(table) +
                  "(" + cols + ")");
  }
  return out;
}

// `sql IS NOT NULL` skips the automatic primary-key index, which cannot be dropped. A column that
// no longer backs any index is left in place. Plain columns added by ALTER start as NULL, so they
// are filled from doc at once; generated ones need no fill.
void replaceIndexes(sqlite3* db, const TableDef& t) {
  std::vector<std::string> old;
  {
    SqliteStatement st(db,
                       "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 "
                       "AND sql IS NOT NULL");
    st.bind(1, t.name);
    while (st.step()) old.push_back(st.text(0));
  }
  for (const std::string& name : old) sqliteExec(db, "DROP INDEX " + quoteIdent(name));
  for (const IndexFields& fields : t.indexes) {
    for (const std::string& f : fields) {
      if (columnExists(db, t.name, f)) continue;
      sqliteExec(db, "ALTER TABLE " + quoteIdent(t.name) + " ADD COLUMN " + columnOf(t, f));
      if (t.plainColumns) {
        sqliteExec(db, "UPDATE " + quoteIdent(t.name) + " SET " + quoteIdent(f) +
                           " = json_extract(doc, " + jsonPath(f) + ")");
      }
    }
  }
  for (const std::string& sql : indexStatements(t.name, t.indexes)) sqliteExec(db, sql);
}

// meta and outbox are never rebuilt for a key change; only their indexes are replaced.
void applyTable(sqlite3* db, const TableDef& t) {
  if (!tableExists(db, t.name)) {
    createTable(db, t, t.name);
  } else if (t.name != META_TABLE && t.name != OUTBOX_TABLE && keyColumnOf(db, t.name) != t.key) {
    rebuildWithKey(db, t);
  }
  replaceIndexes(db, t);
}

// Version 14: customers and promos are pulled again from the start, so their cursors go.
void forgetRepulledCursors(sqlite3* db) {
  SqliteStatement read(db, "SELECT value FROM meta WHERE key = 'pullCursors'");
  if (!read.step() || read.isNull(0)) return;
  nlohmann::json cursors = nlohmann::json::parse(read.text(0), nullptr, false);
  if (cursors.is_discarded() || !cursors.is_object()) return;
  cursors.erase("customers");
  cursors.erase("promos");
  SqliteStatement write(db, "UPDATE meta SET value = ?1 WHERE key = 'pullCursors'");
  write.bind(1, cursors.dump()).run();
}

// Version 15: every row table's indexed fields become plain columns written with the row, so
// an insert no longer parses the row's JSON once per index.
void storeIndexedFieldsPlain(sqlite3* db) {
  for (const TableSchema& schema : currentTables()) {
    const TableDef t = current(schema.name, true);
    if (!tableExists(db, t.name)) {
      applyTable(db, t);
      continue;
    }
    const std::string tmp = t.name + "__plain";
    createTable(db, t, tmp);
    std::string values = quoteIdent(t.key) + ", doc";
    for (const std::string& f : schema.columns)
      values += ", json_extract(doc, " + jsonPath(f) + ")";
    sqliteExec(db, "INSERT INTO " + quoteIdent(tmp) + "(" + storedColumns(schema) + ") SELECT " +
                       values + " FROM " + quoteIdent(t.name));
    sqliteExec(db, "DROP TABLE " + quoteIdent(t.name));
    sqliteExec(db, "ALTER TABLE " + quoteIdent(tmp) + " RENAME TO " + quoteIdent(t.name));
    replaceIndexes(db, t);
  }
}

// A new, empty file reads as 0.
int userVersion(sqlite3* db) {
  SqliteStatement st(db, "PRAGMA user_version");
  return st.step() ? static_cast<int>(st.integer(0)) : 0;
}

}  // namespace

const std::vector<TableSchema>& rowTables() { return currentTables(); }

// A linear scan over the 32 row tables.
const TableSchema* rowTableSchema(std::string_view name) {
  for (const TableSchema& t : currentTables()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// Covers 34 names: 32 row tables, plus outbox and meta.
bool isReplicaTable(std::string_view name) {
  return rowTableSchema(name) || name == OUTBOX_TABLE || name == META_TABLE;
}

// From version 15 a column is named exactly after its field, so this only quotes the field.
std::string indexColumn(std::string_view field) { return quoteIdent(field); }

std::vector<std::string> createIndexStatements(const TableSchema& t) {
  return indexStatements(t.name, t.indexes);
}

// For items this gives the quoted id, then doc, then the quoted name, brandId and code, in the
// order of t.columns.
std::string storedColumns(const TableSchema& t) {
  std::string cols = quoteIdent(t.key) + ", doc";
  for (const std::string& c : t.columns) cols += ", " + quoteIdent(c);
  return cols;
}

// BEGIN IMMEDIATE takes the write lock before anything is read, so no other connection can write
// between reading the version and applying the steps. If any step fails, ROLLBACK restores the
// file, user_version included, and the next open tries again. A file already newer than target
// runs no steps and keeps its version.
int upgradeReplicaSchema(sqlite3* db, int target) {
  sqliteExec(db, "BEGIN IMMEDIATE");
  try {
    int from = userVersion(db);
    // The shortcut applies only to a new file upgraded to the current version; a new file with a
    // lower target climbs the ladder from step 1.
    if (from == 0 && target == REPLICA_SCHEMA_VERSION) {
      // A new file gets the current schema at once; the steps are for older files.
      for (const char* local : {META_TABLE, OUTBOX_TABLE}) applyTable(db, current(local, true));
      for (const TableSchema& t : currentTables()) applyTable(db, current(t.name, true));
      sqliteExec(db, "PRAGMA user_version = " + std::to_string(target));
      sqliteExec(db, "COMMIT");
      return from;
    }
    // Runs each step with from < version <= target, in ladder order. A file at 13 upgraded to 15
    // runs step 14 (customerCategories, then dropping the cursors) and step 15 (plain columns).
    for (const Step& step : ladder()) {
      if (step.version <= from || step.version > target) continue;
      for (const TableDef& t : step.tables) applyTable(db, t);
      if (step.after) step.after(db);
    }
    if (target > from) sqliteExec(db, "PRAGMA user_version = " + std::to_string(target));
    sqliteExec(db, "COMMIT");
    return from;
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace dravona
