// Read models: the functions of the open replica that screens observe. Each declares the tables
// it reads; a subscription re-runs it after a committed write to one of them (never after a
// rollback) and whenever the open replica changes, and pushes the new result.
//
//   registerReadModel({"loadUnits", {"itemUnits"}, [](ReplicaDB& db, const json& args) {
//     return json(db.byIndex("itemUnits", "itemId", args.at("itemId")));
//   }});
//   ReadModelHub hub(replicas, post, push);   // post: run on the core loop; push: to the UI
//   int64_t id = hub.subscribe("loadCategories", json::object());
//   // push({"subscription": id, "model": "loadCategories", "status": "ready", "value": [...]})
//
// Results carry "status": "loading" (no replica open), "ready" with "value", or "error" with
// "error" {"message"}. Rows are the stored JSON; "by name" means NAME_COLLATION, ties by id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/replica/registry.h"

namespace dravona {

struct ReadModel {
  std::string name;
  std::vector<std::string> reads;
  std::function<json(ReplicaDB& db, const json& args)> run;
};

// Adds (or replaces) a read model of that name; the replica's own are present from the start.
void registerReadModel(ReadModel model);
// nullptr when no model has that name.
std::shared_ptr<const ReadModel> findReadModel(std::string_view name);
std::vector<std::string> readModelNames();

class ReadModelHub {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Push = std::function<void(const json& update)>;

  ReadModelHub(ReplicaRegistry& replicas, Post post, Push push);
  ~ReadModelHub();
  ReadModelHub(const ReadModelHub&) = delete;
  ReadModelHub& operator=(const ReadModelHub&) = delete;

  // Throws ReplicaError "unknown read model <name>". The first result is pushed soon after.
  int64_t subscribe(const std::string& model, json args);
  void unsubscribe(int64_t id);
  size_t subscriptions() const;
  // Read-model runs so far (for diagnostics and tests).
  int64_t runs() const;
  // Runs every subscription that is waiting for a re-run now (what the posted task does).
  void flush();

 private:
  struct Subscription {
    std::shared_ptr<const ReadModel> model;
    json args;
    bool dirty = true;
  };
  void attach();
  void onTablesChanged(const ReplicaDB::TableSet& tables);
  void schedule();

  ReplicaRegistry& replicas_;
  Post post_;
  Push push_;
  mutable std::mutex mu_;
  std::map<int64_t, Subscription> subs_;
  int64_t nextId_ = 1;
  int64_t runs_ = 0;
  bool scheduled_ = false;
  int registryObserver_ = 0;
  std::shared_ptr<ReplicaDB> watched_;
  int dbObserver_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace dravona
