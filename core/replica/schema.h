// The replica's tables: the 31 pulled tables in the order the pull engine names them, the three
// local ones, every table's key and secondary indexes, and the schema history that upgrades an
// older replica file in place.
//
//   for (const PullTable& t : PULL_TABLES) request.push_back(t.name);
//   PK_BY_TABLE.at("tenantSettings");   // "tenantId"
//   isPullTableKey("items");            // true
//
// Each table stores a row's JSON whole in `doc`, so fields the program does not know are kept
// untouched; the key and every indexed field are plain columns written beside it from the row
// (the outbox's are computed from the JSON).
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace dravona {

struct PullTable {
  const char* name;
  const char* key;
};

inline constexpr int PULL_TABLE_COUNT = 31;
extern const std::array<PullTable, PULL_TABLE_COUNT> PULL_TABLES;
// Table name -> key field of every pulled table.
extern const std::map<std::string, std::string, std::less<>> PK_BY_TABLE;
bool isPullTableKey(std::string_view name);

// The local tables.
inline constexpr const char* OPEN_BILLS_TABLE = "openBills";
inline constexpr const char* OUTBOX_TABLE = "outbox";
inline constexpr const char* META_TABLE = "meta";

// The current schema version of a replica file.
inline constexpr int REPLICA_SCHEMA_VERSION = 15;

// "By name" everywhere: SQLite's NOCASE (ASCII letters fold to lower case, then the text
// compares by code point), ties broken by key. compareNames is the same rule for sorts done
// in memory.
inline constexpr const char* NAME_COLLATION = "NOCASE";
int compareNames(std::string_view a, std::string_view b);

// One index: a field, or several fields for a compound index (["itemId", "occurredAt"]).
using IndexFields = std::vector<std::string>;

// A row table of the current schema (every table except `meta`, whose rows are key/value
// text, and `outbox`, keyed by its auto-incremented `seq`).
struct TableSchema {
  std::string name;
  std::string key;
  std::vector<IndexFields> indexes;
  bool pulled = false;
  // Every field the indexes name, once each: the columns stored beside `doc`.
  std::vector<std::string> columns{};
};

// Every row table of the current schema (pulled tables first, in pull order, then openBills).
const std::vector<TableSchema>& rowTables();
// The schema of a row table, or nullptr when the name is not one of them.
const TableSchema* rowTableSchema(std::string_view name);
// Whether the name is one of the 34 tables.
bool isReplicaTable(std::string_view name);

// Brings the file's schema from its stored version (PRAGMA user_version) to `target`, one
// version step at a time, inside one transaction. Steps run on connections whose file is older;
// a newer file is left alone. Returns the version the file had.
int upgradeReplicaSchema(sqlite3* db, int target = REPLICA_SCHEMA_VERSION);

// Name of the column of an indexed field ("name", "itemId").
std::string indexColumn(std::string_view field);

// The CREATE INDEX statements of a row table (IF NOT EXISTS).
std::vector<std::string> createIndexStatements(const TableSchema& t);

// The stored columns of a row table, quoted and comma-separated: its key, doc, then `columns`.
std::string storedColumns(const TableSchema& t);

}  // namespace dravona
