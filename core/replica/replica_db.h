// ReplicaDB: one open replica file of one shop (SQLite, WAL). Rows are JSON objects stored
// whole; every write goes through this class so the tables a committed transaction touched
// are announced to the observers (the read models), and a rolled-back one announces nothing.
//
//   auto db = ReplicaDB::open(path, "dravona-replica-<shop>");
//   db->write([&] {                                  // one transaction over many tables
//     db->put("sales", sale);
//     db->outboxAppend(record);
//     db->metaSet("notaCounter", "42");
//   });                                              // Durability::Full: fsync on commit
//   db->write([&] { db->putMany("items", rows); }, Durability::Relaxed);   // a pull page
//   std::optional<json> item = db->get("items", id);
//   auto moves = db->range("stockMovements", {"itemId", "occurredAt"}, {id}, {id});
//
// A write() inside another write() joins the outer transaction (all or nothing together); a
// Full write cannot join a Relaxed one (std::logic_error: a programmer fault).
// Use one ReplicaDB from one thread at a time (the core loop); calls are serialised anyway.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/observer_list.h"
#include "core/replica/schema.h"

struct sqlite3;

namespace dravona {

class SqliteConnection;

using json = nlohmann::json;

// A fault of the replica store (closed, corrupt, a row without its key). The message is the
// store's own diagnostic text.
class ReplicaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Durability {
  Full,     // synced to disk at commit: every write that holds the device's own work
  Relaxed,  // may be lost (never corrupted) by a power cut: re-pullable rows
};

class ReplicaDB {
 public:
  using TableSet = std::set<std::string, std::less<>>;
  using ChangeObserver = std::function<void(const TableSet& tables)>;
  // Which rows of one table a committed transaction wrote or removed: their keys, or `whole`
  // when the table was cleared, replaced, written through the handle, or more rows changed
  // than are worth listing (ROW_KEYS_LISTED). A listed key may name a row left unchanged (a
  // rolled-back savepoint), never the other way round.
  struct TableChange {
    bool whole = false;
    std::set<std::string, std::less<>> keys;
  };
  using RowChanges = std::map<std::string, TableChange, std::less<>>;
  using RowChangeObserver = std::function<void(const RowChanges& changes)>;
  static constexpr size_t ROW_KEYS_LISTED = 512;

  // Opens (creating if needed) the file, upgrading its schema. The file is made 0600.
  static std::unique_ptr<ReplicaDB> open(const std::filesystem::path& file, std::string name);
  ~ReplicaDB();
  ReplicaDB(const ReplicaDB&) = delete;
  ReplicaDB& operator=(const ReplicaDB&) = delete;

  const std::string& name() const { return name_; }
  const std::filesystem::path& path() const { return path_; }
  bool isOpen() const;
  // The schema version the file had before this open upgraded it.
  int openedFromVersion() const { return fromVersion_; }
  void close();

  // --- transactions ---
  template <class F>
  auto write(F&& fn, Durability durability = Durability::Full) {
    std::lock_guard lock(mu_);
    begin(durability);
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        fn();
        end(true);
      } else {
        auto result = fn();
        end(true);
        return result;
      }
    } catch (...) {
      end(false);
      throw;
    }
  }
  // A consistent snapshot for several reads.
  template <class F>
  auto read(F&& fn) {
    std::lock_guard lock(mu_);
    beginRead();
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        fn();
        endRead();
      } else {
        auto result = fn();
        endRead();
        return result;
      }
    } catch (...) {
      endRead();
      throw;
    }
  }
  bool inTransaction() const { return depth_ > 0; }

  // --- row tables (the 31 pulled tables and openBills) ---
  std::optional<json> get(std::string_view table, std::string_view key);
  // Every row in key order.
  std::vector<json> all(std::string_view table);
  int64_t count(std::string_view table);
  // Rows whose indexed field equals value (an index of the table), in key order.
  std::vector<json> byIndex(std::string_view table, std::string_view field, const json& value);
  // Rows between lower and upper (inclusive, compared field by field over the given prefix of
  // the index; an empty bound is open), ascending by the index, or descending when reverse.
  std::vector<json> range(std::string_view table, const IndexFields& index, const json& lower,
                          const json& upper, bool reverse = false, int64_t limit = -1);
  // Replaces the row with the same key (the row must carry its key as non-empty text).
  void put(std::string_view table, const json& row);
  void putMany(std::string_view table, const std::vector<json>& rows);
  bool remove(std::string_view table, std::string_view key);
  int64_t removeMany(std::string_view table, const std::vector<std::string>& keys);
  void clear(std::string_view table);

  // --- meta: text key/value ---
  std::optional<std::string> metaGet(std::string_view key);
  void metaSet(std::string_view key, std::string_view value);
  void metaDelete(std::string_view key);
  // Keys beginning with prefix, with their values, in key order.
  std::vector<std::pair<std::string, std::string>> metaWithPrefix(std::string_view prefix);
  int64_t metaDeletePrefix(std::string_view prefix);

  // --- outbox: records keyed by an auto-incremented seq ---
  // Appends the record (its `seq` is assigned; other fields kept) and returns the seq.
  int64_t outboxAppend(const json& record);
  std::optional<json> outboxGet(int64_t seq);
  // Replaces the record with record["seq"].
  void outboxPut(const json& record);
  bool outboxRemove(int64_t seq);
  // Records in seq order; `state` / `recordId` filter through their indexes when given.
  std::vector<json> outboxRecords(const std::optional<std::string>& state = std::nullopt,
                                  const std::optional<std::string>& recordId = std::nullopt);
  // Records whose state is not "synced" (through the state index).
  int64_t outboxCountNotSynced();
  // Records grouped by state: `count` records hold `state`; `seq` and `queuedAt` are those of
  // the first queued of them. Counted on the state index; only that first record of each state
  // is read (a field that is absent or not text reads as empty).
  struct OutboxMark {
    int64_t seq = 0;
    std::string state;
    std::string queuedAt;
    int64_t count = 1;
  };
  std::vector<OutboxMark> outboxStateCounts();
  // The seqs of the records in `state`, in seq order, from the state index alone.
  std::vector<int64_t> outboxSeqsIn(std::string_view state);
  // The queuedAt of one record ("" when absent, not text or no such record).
  std::string outboxQueuedAt(int64_t seq);
  // The highest seq present (0 for an empty outbox).
  int64_t outboxLastSeq();

  // --- whole-replica operations ---
  // Replaces every pulled table, and the meta keys named, with those of the replica file at
  // `copy` (a complete copy pulled beside this one), in one durable transaction that also runs
  // `alsoInside` (which may write through this object). A meta key the copy lacks is deleted.
  void replacePulledTablesFrom(const std::filesystem::path& copy,
                               const std::vector<std::string>& metaKeys,
                               const std::function<void()>& alsoInside);

  // A first load of many rows: the pulled tables' secondary indexes are dropped and the page
  // cache grows; endBulkLoad builds the indexes once and shrinks the cache. A load cut off
  // before its end gets its indexes back at the next open.
  void beginBulkLoad();
  void endBulkLoad();

  // --- for the replica's own modules (read models) and tests, never for code outside ---
  // The connection; writes made through it must be announced with markChanged inside write().
  sqlite3* handle();
  void markChanged(std::string_view table);
  // The rows (doc JSON) selected by `sql`, whose first column must be the doc text.
  std::vector<json> queryDocs(const std::string& sql, const std::vector<json>& binds = {});

  // --- change observation ---
  int observe(ChangeObserver observer);
  void unobserve(int id);
  // The same commits, told with the rows they touched (after the table observers).
  int observeRows(RowChangeObserver observer);
  void unobserveRows(int id);

 private:
  ReplicaDB(SqliteConnection conn, std::filesystem::path path, std::string name);
  void begin(Durability durability);
  void end(bool commit);
  void beginRead();
  void endRead();
  void requireOpen() const;
  // The connection's handle; null once closed.
  sqlite3* db() const;
  void ensureIndexes();
  const TableSchema& rowTable(std::string_view table) const;
  void putRows(const TableSchema& t, std::span<const json> rows);
  // Inside a write: a row of the table changed, or the whole table did.
  void noteRow(const std::string& table, std::string_view key);
  void noteWholeTable(const std::string& table);
  template <class F>
  void autoWrite(F&& fn) {
    if (depth_ > 0) {
      std::lock_guard lock(mu_);
      fn();
    } else {
      write(std::forward<F>(fn));
    }
  }

  mutable std::recursive_mutex mu_;
  std::unique_ptr<SqliteConnection> conn_;
  std::filesystem::path path_;
  std::string name_;
  int fromVersion_;
  int depth_ = 0;
  int readDepth_ = 0;
  Durability durability_ = Durability::Full;
  TableSet dirty_;
  RowChanges dirtyRows_;  // tables of dirty_ written row by row, with their keys
  ObserverList<const TableSet&> observers_;
  ObserverList<const RowChanges&> rowObservers_;
};

}  // namespace dravona
