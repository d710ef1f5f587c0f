// The replica's own read models and the subscription hub that re-runs them after commits.
#include "core/replica/read_models.h"

#include <cstdio>

#include "core/replica/sqlite_statement.h"

namespace dravona {

namespace {

// SQL condition for rows that are not soft-deleted: json_extract returns NULL both when deletedAt
// is absent and when it is JSON null, so both count as live.
constexpr const char* LIVE = "json_extract(doc, '$.deletedAt') IS NULL";

// ORDER BY clause for sorting by name. Indexed tables sort on their name column; the others sort
// on the name inside the doc, case-insensitively. id breaks ties so equal names keep a stable
// order.
std::string byName(bool indexed) {
  return indexed ? "name, id" : "json_extract(doc, '$.name') COLLATE NOCASE, id";
}

// Turns the vector of docs that queryDocs returns into a JSON array; binds defaults to none.
json docs(ReplicaDB& db, const std::string& sql, const std::vector<json>& binds = {}) {
  return json(db.queryDocs(sql, binds));
}

// Returns a required string argument. A missing key, a non-string value or "" throws ReplicaError
// naming the argument.
std::string argText(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    throw ReplicaError(std::string("read model argument '") + name + "' is required");
  }
  return it->get<std::string>();
}

// "Live rows by name" of one table.
ReadModel liveByName(const char* model, const char* table, bool nameIndexed) {
  // The SQL is built once, when the model is made, and captured by value, so each run reuses the
  // same text; quoteIdent quotes the table name.
  std::string sql = std::string("SELECT doc FROM ") + quoteIdent(table) + " WHERE " + LIVE +
                    " ORDER BY " + byName(nameIndexed);
  return {model, {table}, [sql](ReplicaDB& db, const json&) { return docs(db, sql); }};
}

ReadModel liveRows(const char* model, const char* table) {
  std::string sql =
      std::string("SELECT doc FROM ") + quoteIdent(table) + " WHERE " + LIVE + " ORDER BY id";
  return {model, {table}, [sql](ReplicaDB& db, const json&) { return docs(db, sql); }};
}

// Fetches one row by the required "id" argument; JSON null when no row has that key.
ReadModel oneRow(const char* model, const char* table) {
  return {model, {table}, [table](ReplicaDB& db, const json& args) {
            auto r = db.get(table, argText(args, "id"));
            return r ? *r : json();
          }};
}

// The models present from the start. Each entry's reads lists the tables whose committed changes
// re-run it.
std::vector<ReadModel> builtIn() {
  std::vector<ReadModel> m;
  // Only the first row in tenantId order, or JSON null when the table is empty.
  m.push_back({"loadTenantSettings", {"tenantSettings"}, [](ReplicaDB& db, const json&) {
                 auto rows =
                     db.queryDocs("SELECT doc FROM tenantSettings ORDER BY tenantId LIMIT 1");
                 return rows.empty() ? json() : rows.front();
               }});
  // Unlike most models here, users are not filtered by deletedAt.
  m.push_back({"loadUsers", {"users"}, [](ReplicaDB& db, const json&) {
                 return docs(db, "SELECT doc FROM users ORDER BY " + byName(false));
               }});
  m.push_back(liveByName("loadCategories", "categories", true));
  m.push_back(liveByName("loadSuppliers", "suppliers", true));
  m.push_back(liveByName("loadPaymentAccounts", "paymentAccounts", false));
  m.push_back(liveByName("loadCustomerCategories", "customerCategories", true));
  // Reads all three tables: a renamed category or an added or deleted item changes this result
  // even when no brand row changes.
  m.push_back({"loadBrands", {"brands", "categories", "items"}, [](ReplicaDB& db, const json&) {
                 // Each live brand with its category's name and how many live items it holds.
                 return docs(db,
                             "SELECT json_set(b.doc, '$.categoryName', c.name, '$.itemCount', "
                             "(SELECT count(*) FROM items i WHERE i.brandId = b.id AND "
                             "json_extract(i.doc, '$.deletedAt') IS NULL)) "
                             "FROM brands b LEFT JOIN categories c ON c.id = b.categoryId "
                             "WHERE json_extract(b.doc, '$.deletedAt') IS NULL "
                             "ORDER BY b.name, b.id");
               }});
  // Maps each account id to its name, or to JSON null when the row has no name.
  m.push_back({"loadPaymentAccountNames", {"paymentAccounts"}, [](ReplicaDB& db, const json&) {
                 json names = json::object();
                 for (const json& r : db.all("paymentAccounts"))
                   names[r["id"]] = r.value("name", json());
                 return names;
               }});
  // Sorts by direction, then ranks jenis with a fixed CASE (0 to 4; any other value gets 5 and
  // comes last), then by name.
  m.push_back({"loadCashCategories", {"cashCategories"}, [](ReplicaDB& db, const json&) {
                 return docs(
                     db, std::string("SELECT doc FROM cashCategories WHERE ") + LIVE +
                             " ORDER BY direction, CASE json_extract(doc, '$.jenis') "
                             "WHEN 'BEBAN' THEN 0 WHEN 'PENDAPATAN_LAIN' THEN 1 WHEN 'MODAL' "
                             "THEN 2 WHEN 'TRANSFER' THEN 3 WHEN 'PINJAMAN' THEN 4 ELSE 5 END, " +
                             byName(false));
               }});
  // Adds a derived difference = countedCash − expected, where a missing or non-numeric field
  // counts as 0; for example, countedCash 150000 and expected 152000 give −2000.
  m.push_back({"loadCashCounts", {"cashCounts"}, [](ReplicaDB& db, const json&) {
                 json rows = docs(db, "SELECT doc FROM cashCounts ORDER BY number DESC, id");
                 for (json& r : rows) {
                   auto money = [&](const char* f) {
                     return r.contains(f) && r[f].is_number() ? r[f].get<int64_t>() : 0;
                   };
                   r["difference"] = money("countedCash") - money("expected");
                 }
                 return rows;
               }});
  m.push_back({"loadPromos", {"promos"}, [](ReplicaDB& db, const json&) {
                 return docs(db, std::string("SELECT doc FROM promos WHERE ") + LIVE +
                                     " ORDER BY json_extract(doc, '$.startsAt') DESC, id");
               }});
  m.push_back(liveRows("loadCommissionRules", "commissionRules"));
  m.push_back(liveRows("loadAgentPayouts", "agentPayouts"));
  m.push_back({"loadAgentTiers", {"agentTiers"}, [](ReplicaDB& db, const json&) {
                 return docs(db, std::string("SELECT doc FROM agentTiers WHERE ") + LIVE +
                                     " ORDER BY json_extract(doc, '$.percent') DESC, " +
                                     byName(false));
               }});
  // With a string userId argument, returns only that user's payouts through the userId index;
  // otherwise returns all payouts.
  m.push_back({"loadCommissionPayouts", {"commissionPayouts"}, [](ReplicaDB& db, const json& a) {
                 if (a.contains("userId") && a["userId"].is_string()) {
                   return json(db.byIndex("commissionPayouts", "userId", a["userId"]));
                 }
                 return json(db.all("commissionPayouts"));
               }});
  m.push_back({"loadPurchases", {"purchases"}, [](ReplicaDB& db, const json&) {
                 return docs(db, std::string("SELECT doc FROM purchases WHERE ") + LIVE +
                                     " ORDER BY number DESC, id");
               }});
  m.push_back({"loadStockOpnames", {"stockOpnames"}, [](ReplicaDB& db, const json&) {
                 return docs(db, "SELECT doc FROM stockOpnames ORDER BY number DESC, id");
               }});
  m.push_back(oneRow("loadPurchase", "purchases"));
  m.push_back(oneRow("loadStockOpname", "stockOpnames"));
  // Builds the model name by upper-casing the first ASCII letter: "purchasePayments" becomes
  // "loadPurchasePayments".
  for (const char* t : {"purchasePayments", "purchaseReturns"}) {
    std::string model = std::string("load") + char(t[0] - 32) + (t + 1);
    std::string sql =
        "SELECT doc FROM " + quoteIdent(t) + " ORDER BY json_extract(doc, '$.occurredAt'), id";
    m.push_back({model, {t}, [sql](ReplicaDB& db, const json&) { return docs(db, sql); }});
  }
  // The first row that range yields over the day index (limit 1), or JSON null when it yields
  // none.
  m.push_back({"loadDoviBriefing", {"doviBriefings"}, [](ReplicaDB& db, const json&) {
                 auto rows = db.range("doviBriefings", {"day"}, json(), json(), true, 1);
                 return rows.empty() ? json() : rows.front();
               }});
  m.push_back({"loadOpenBills", {"openBills"}, [](ReplicaDB& db, const json&) {
                 return json(db.range("openBills", {"updatedAt"}, json(), json(), true));
               }});
  // itemId is required. Passing the same item as both bounds of the (itemId, occurredAt) range
  // limits the result to that item's movements, in index order.
  m.push_back({"loadItemMovements", {"stockMovements"}, [](ReplicaDB& db, const json& a) {
                 std::string item = argText(a, "itemId");
                 return json(db.range("stockMovements", {"itemId", "occurredAt"}, {item}, {item}));
               }});
  return m;
}

// A function-local static, so the mutex exists before its first use; it guards every access to
// catalog().
std::mutex& catalogMu() {
  static std::mutex mu;
  return mu;
}

// Built from builtIn() on first call. std::less<> lets find take a string_view without building a
// string. Entries are shared_ptr<const>, so a subscription keeps its model even after
// registerReadModel replaces the entry.
std::map<std::string, std::shared_ptr<const ReadModel>, std::less<>>& catalog() {
  static std::map<std::string, std::shared_ptr<const ReadModel>, std::less<>> models = [] {
    std::map<std::string, std::shared_ptr<const ReadModel>, std::less<>> m;
    for (ReadModel& r : builtIn()) {
      // The name is copied before r is moved: argument evaluation order is unspecified, so r.name
      // could already be moved-from.
      std::string name = r.name;
      m.emplace(name, std::make_shared<const ReadModel>(std::move(r)));
    }
    return m;
  }();
  return models;
}

}  // namespace

void registerReadModel(ReadModel model) {
  std::lock_guard lock(catalogMu());
  std::string name = model.name;
  // Replaces any entry with that name. Existing subscriptions keep running the old model through
  // their own pointer.
  catalog()[name] = std::make_shared<const ReadModel>(std::move(model));
}

std::shared_ptr<const ReadModel> findReadModel(std::string_view name) {
  std::lock_guard lock(catalogMu());
  auto it = catalog().find(name);
  return it == catalog().end() ? nullptr : it->second;
}

std::vector<std::string> readModelNames() {
  std::lock_guard lock(catalogMu());
  std::vector<std::string> out;
  // std::map iteration, so the names come out sorted.
  for (const auto& [name, _] : catalog()) out.push_back(name);
  return out;
}

// --- hub ---

ReadModelHub::ReadModelHub(ReplicaRegistry& replicas, Post post, Push push)
    : replicas_(replicas),
      post_(std::move(post)),
      push_(std::move(push)),
      alive_(std::make_shared<bool>(true)) {
  // When the open replica changes, re-attach to the new one and mark every subscription dirty, so
  // all of them re-run. With no replica open, each pushes "loading".
  registryObserver_ = replicas_.observe([this] {
    attach();
    {
      std::lock_guard lock(mu_);
      for (auto& [_, s] : subs_) s.dirty = true;
    }
    schedule();
  });
  // Picks up a replica that is already open when the hub is built.
  attach();
}

// Stops registry callbacks first. Setting *alive_ to false under the lock makes a flush that was
// already posted do nothing. The database observer is removed with the hub unlocked, keeping the
// lock order.
ReadModelHub::~ReadModelHub() {
  replicas_.unobserve(registryObserver_);
  std::shared_ptr<ReplicaDB> watched;
  int id = 0;
  {
    std::lock_guard lock(mu_);
    *alive_ = false;
    watched = watched_;
    id = dbObserver_;
  }
  if (watched) watched->unobserve(id);
}

// Lock order is always replica before hub (commits notify with the replica locked), so the
// replica's observer list is changed with the hub unlocked.
void ReadModelHub::attach() {
  // Swaps watched_ under the lock, then unobserves the old replica and observes the new one
  // outside it. dbObserver_ stays 0 until the new id is stored.
  std::shared_ptr<ReplicaDB> open = replicas_.getOpenReplica();
  std::shared_ptr<ReplicaDB> old;
  int oldId = 0;
  {
    std::lock_guard lock(mu_);
    // No change (both may be null): keep the current observer.
    if (open == watched_) return;
    old = watched_;
    oldId = dbObserver_;
    watched_ = open;
    dbObserver_ = 0;
  }
  if (old) old->unobserve(oldId);
  if (!open) return;
  int id = open->observe([this](const ReplicaDB::TableSet& t) { onTablesChanged(t); });
  std::lock_guard lock(mu_);
  dbObserver_ = id;
}

// Marks dirty each subscription whose model reads any changed table. It schedules only when some
// subscription was clean, because one already dirty is already waiting for a flush.
void ReadModelHub::onTablesChanged(const ReplicaDB::TableSet& tables) {
  bool any = false;
  {
    std::lock_guard lock(mu_);
    for (auto& [_, s] : subs_) {
      for (const std::string& t : s.model->reads) {
        if (tables.count(t)) {
          any = any || !s.dirty;
          s.dirty = true;
          break;
        }
      }
    }
  }
  if (any) schedule();
}

// Coalesces: at most one flush is posted at a time. flush clears scheduled_ before running, so
// changes made during its runs post another one.
void ReadModelHub::schedule() {
  {
    std::lock_guard lock(mu_);
    if (scheduled_) return;
    scheduled_ = true;
  }
  // The posted task can outlive the hub. The weak pointer fails to lock once the hub is destroyed,
  // and *a is false while it is being destroyed.
  std::weak_ptr<bool> alive = alive_;
  post_([this, alive] {
    auto a = alive.lock();
    if (a && *a) flush();
  });
}

// A new subscription starts dirty, so the next flush pushes its first result. Arguments that are
// not an object become an empty object.
int64_t ReadModelHub::subscribe(const std::string& model, json args) {
  auto m = findReadModel(model);
  if (!m) throw ReplicaError("unknown read model " + model);
  int64_t id;
  {
    std::lock_guard lock(mu_);
    id = nextId_++;
    subs_.emplace(id, Subscription{m, args.is_object() ? std::move(args) : json::object(), true});
  }
  schedule();
  return id;
}

void ReadModelHub::unsubscribe(int64_t id) {
  std::lock_guard lock(mu_);
  subs_.erase(id);
}

size_t ReadModelHub::subscriptions() const {
  std::lock_guard lock(mu_);
  return subs_.size();
}

int64_t ReadModelHub::runs() const {
  std::lock_guard lock(mu_);
  return runs_;
}

// Under the lock, copies the dirty subscriptions (model pointer and args) and clears their flags.
// The models then run without the hub lock, so a commit during a run marks them dirty again and
// schedules another flush.
void ReadModelHub::flush() {
  std::vector<std::pair<int64_t, Subscription>> due;
  std::shared_ptr<ReplicaDB> db;
  {
    std::lock_guard lock(mu_);
    scheduled_ = false;
    for (auto& [id, s] : subs_) {
      if (!s.dirty) continue;
      s.dirty = false;
      due.emplace_back(id, s);
    }
    db = watched_;
  }
  for (const auto& entry : due) {
    // Named, not bound: lambdas below capture them (clang 14 cannot capture a structured binding).
    const auto& id = entry.first;
    const auto& s = entry.second;
    json update = {{"subscription", id}, {"model", s.model->name}};
    // With no open replica, "loading" is pushed and the run is not counted.
    if (!db || !db->isOpen()) {
      update["status"] = "loading";
    } else {
      try {
        // The model runs inside db->read. Any exception becomes status "error" with a fixed
        // message, and the details go only to stderr.
        update["value"] = db->read([&] { return s.model->run(*db, s.args); });
        update["status"] = "ready";
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[replica] read model %s failed: %s\n", s.model->name.c_str(),
                     e.what());
        update["status"] = "error";
        update["error"] = {{"message", "Data tidak dapat dibaca dari perangkat ini."}};
      }
      // Counts failed runs as well as successful ones.
      std::lock_guard lock(mu_);
      ++runs_;
    }
    {
      std::lock_guard lock(mu_);
      // A subscription removed while its model ran gets no push.
      if (!subs_.count(id)) continue;  // unsubscribed meanwhile
    }
    push_(update);
  }
}

}  // namespace dravona
