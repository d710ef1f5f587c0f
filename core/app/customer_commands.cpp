// Bridge commands and read models of the customer screen and of the customer categories section.
//
//   loadCustomers        {query?, showInactive?} -> {rows, hiddenInactive, total}   (read model)
//   loadCustomer         {id}                    -> the detail, or null              (read model)
//   customer_page        {}                      -> {canCreate, canUpdate, canDelete}
//   customer_form        {id?}                   -> {draft, categories, tiers, tierHint, ...}
//   customer_check       {id?, draft}            -> {problems, warnings}
//   customer_save        {id?, draft}            -> {id, toast, queued}
//   customer_set_active  {ids, active}           -> {toast, hint?}
//   customer_delete      {ids}                   -> {toast}
//   customer_lifetime    {id}                    -> {online, figures | note}
//   customer_categories_view {} | customer_category_save {id?, name} | customer_category_delete
//   {id}
// A new customer is sent to the server with an id made here; when the server cannot be reached or
// does not answer in time, the same customer (same id) goes through the outbox instead. Every
// other write needs the server and is followed by a pull of what it changed; each one checks the
// signed-in user's permission first, whatever the screen showed.
#include <algorithm>
#include <functional>

#include "core/api/api_error.h"
#include "core/api/url.h"
#include "core/app/app.h"
#include "core/app/server_commands.h"
#include "core/app/till_writes.h"
#include "core/app/write_permission.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/customer.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/ids.h"
#include "core/domain/json_fields.h"
#include "core/domain/sale.h"
#include "core/domain/text.h"
#include "core/platform/sync_log.h"
#include "core/search/replica_search.h"

namespace dravona {

namespace {

// Kept as an array so it can be the template argument of onServer. It also prefixes each failed id
// logged by eachThenPull.
constexpr char LOG_AREA[] = "[pelanggan]";
// These keys drive both the buttons customerPage reports and the requireWritePermission checks
// inside each write.
constexpr const char* CREATE_KEY = "member:list:create";
constexpr const char* UPDATE_KEY = "member:list:update";
constexpr const char* DELETE_KEY = "member:list:delete";
constexpr const char* CATEGORY_KEY = "member:category:manage";

constexpr const char* NEEDS_CONNECTION = "Perlu koneksi internet";
constexpr const char* SAVED = "Pelanggan tersimpan";
constexpr const char* SAVED_QUEUED =
    "Pelanggan tersimpan \xE2\x80\x94 menunggu koneksi untuk sinkron";
constexpr const char* NO_LOCAL_STORE =
    "Penyimpanan lokal belum siap \xE2\x80\x94 coba lagi sebentar lagi";
constexpr const char* SAVE_FAILED = "Pelanggan gagal disimpan";
constexpr const char* UPDATED = "Pelanggan diperbarui";
constexpr const char* UPDATE_FAILED = "Pelanggan gagal diperbarui";
constexpr const char* DELETE_PARTLY_FAILED = "Sebagian pelanggan gagal dihapus";
constexpr const char* NOT_FOUND = "Pelanggan tidak ditemukan.";
constexpr const char* LIFETIME_OFFLINE =
    "Angka seumur hidup dihitung di server \xE2\x80\x94 perlu koneksi internet";
constexpr const char* INACTIVE_HIDDEN_HINT =
    "Buka \"Filter\" dan centang \"Tampilkan pelanggan non-aktif\" untuk melihatnya lagi";
constexpr const char* TIER_HINT =
    "Referral mendapat persen tier dari setiap nota yang ia bawa. Pilih referralnya di kasir saat "
    "mencatat penjualan.";
constexpr const char* CATEGORY_HINT =
    "Promo khusus kategori ini langsung terpasang di kasir saat pelanggan ini dipilih.";

// ---- what the replica holds ----------------------------------------------------------------

std::vector<Customer> liveCustomers(ReplicaDB& db) {
  // Soft-deleted rows (non-empty deletedAt) are dropped. The sort is by lowercased name, then id,
  // so two customers with the same name keep one fixed order. lowerAscii only folds ASCII, so
  // other letters compare by their bytes.
  std::vector<Customer> out;
  for (const json& row : db.all("customers")) {
    Customer c = customerFromJson(row);
    if (c.deletedAt.empty()) out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), [](const Customer& a, const Customer& b) {
    return std::make_pair(lowerAscii(a.name), a.id) < std::make_pair(lowerAscii(b.name), b.id);
  });
  return out;
}

// Every sale is kept, canceled ones included. Callers decide what to count.
std::vector<Sale> allSales(ReplicaDB& db) {
  std::vector<Sale> out;
  for (const json& row : db.all("sales")) out.push_back(saleFromJson(row));
  return out;
}

// Maps each non-deleted category and tier id to its display label. Deleted ids are absent, so
// nameIn shows them blank.
struct Names {
  std::map<std::string, std::string> categories;
  std::map<std::string, std::string> tiers;  // "Agen Perak · 2%"
};

Names namesIn(ReplicaDB& db) {
  Names n;
  for (const json& r : db.all("customerCategories")) {
    if (textOr(r, "deletedAt").empty()) n.categories[textOr(r, "id")] = textOr(r, "name");
  }
  for (const json& r : db.all("agentTiers")) {
    if (!textOr(r, "deletedAt").empty()) continue;
    n.tiers[textOr(r, "id")] =
        textOr(r, "name") + " \xC2\xB7 " + std::to_string(moneyOr(r, "percent")) + "%";
  }
  return n;
}

// An unknown or deleted id gives an empty label rather than an error.
std::string nameIn(const std::map<std::string, std::string>& names, const std::string& id) {
  auto it = names.find(id);
  return it == names.end() ? "" : it->second;
}

// The sync chip of a row from its outstanding records in the outbox index ("byRecordId" for a
// customer, "bySaleId" for a sale), or null when every record went through.
json chipOf(const json& outboxIndex, const char* by, const std::string& id) {
  // An index without the key or the id yields an empty record list, and that list is what
  // syncBadgeOf decides on.
  json records = outboxIndex.value(by, json::object()).value(id, json::array());
  auto badge = syncBadgeOf(records.get<std::vector<json>>());
  if (!badge) return nullptr;
  json chip = syncChipOf(*badge);
  chip["badge"] = *badge;
  return chip;
}

// A negative outstanding, meaning an overpayment, is shown as 0. An empty lastVisit becomes null
// plus a dash for its text.
json figuresJson(const CustomerStats& st) {
  return {{"notas", st.orderCount},
          {"spend", st.totalSpend},
          {"spendText", formatIDR(st.totalSpend)},
          {"lastVisit", st.lastVisit.empty() ? json() : json(st.lastVisit)},
          {"lastVisitText", st.lastVisit.empty() ? "\xE2\x80\x94" : shortDayText(st.lastVisit)},
          {"outstanding", std::max<int64_t>(st.outstanding, 0)},
          {"outstandingText", formatIDR(std::max<int64_t>(st.outstanding, 0))}};
}

json customerJson(const Customer& c, const Names& names) {
  json j = toJson(c);
  j["categoryName"] = nameIn(names.categories, c.categoryId);
  j["tierLabel"] = nameIn(names.tiers, c.agentTierId);
  // Only the codes "L" and "P" get a label; any other value shows blank.
  j["genderLabel"] = c.gender == "L" ? "Laki-laki" : c.gender == "P" ? "Perempuan" : "";
  j["birthdayText"] = shortDayText(c.birthday);
  return j;
}

// The ids in the order the customer search gives for the query (phone matches first).
std::vector<std::string> searchOrder(ReplicaDB& db, const std::string& query) {
  // The searcher reads this replica only while the model runs; it does not own it.
  ReplicaSearch search(std::shared_ptr<ReplicaDB>(std::shared_ptr<ReplicaDB>(), &db));
  std::vector<std::string> ids;
  for (const CustomerHit& h : search.searchCustomers(query)) ids.push_back(h.customerId);
  return ids;
}

// Example: 10 live customers, 3 inactive, no query, showInactive false gives 7 rows,
// hiddenInactive 3 and total 10. total always counts every live customer, whatever the query.
// hiddenInactive counts only the inactive customers among the query's matches.
json customerList(ReplicaDB& db, const json& a) {
  std::vector<Customer> live = liveCustomers(db);
  std::set<std::string> dups = duplicatePhoneIds(live);
  // stats is indexed with [] below, so a customer with no sales reads a default CustomerStats.
  auto stats = foldCustomerStats(allSales(db));
  json outbox = loadOutboxIndex(db);
  Names names = namesIn(db);
  // These pointers point into live, which is not changed after this line, so they stay valid for
  // the whole call.
  std::map<std::string, const Customer*> byId;
  for (const Customer& c : live) byId[c.id] = &c;

  std::vector<const Customer*> ordered;
  std::string query(trimBlanks(textArg(a, "query")));
  if (query.empty()) {
    for (const Customer& c : live) ordered.push_back(&c);
  } else {
    // Search hits that are not live customers (soft-deleted ones) have no entry in byId and are
    // dropped.
    for (const std::string& id : searchOrder(db, query)) {
      if (auto it = byId.find(id); it != byId.end()) ordered.push_back(it->second);
    }
  }
  bool showInactive = flagArg(a, "showInactive", false);
  json rows = json::array();
  int64_t hidden = 0;
  for (const Customer* c : ordered) {
    if (!c->active && !showInactive) {
      ++hidden;
      continue;
    }
    json row = customerJson(*c, names);
    row.update(figuresJson(stats[c->id]));
    row["duplicatePhone"] = dups.count(c->id) > 0;
    row["phoneWarning"] = dups.count(c->id) ? json(CUSTOMER_PHONE_SHARED) : json();
    row["syncChip"] = chipOf(outbox, "byRecordId", c->id);
    rows.push_back(std::move(row));
  }
  return {{"rows", rows}, {"hiddenInactive", hidden}, {"total", live.size()}};
}

// A cancellation wins over a return, and a return wins over the taken status. Any status other
// than STATUS_DIAMBIL reads as pending.
const char* saleStatusLabel(const Sale& s, const SaleView& v) {
  if (v.canceled) return "Batal";
  if (!s.returns.empty()) return "Retur";
  return v.status == std::string(STATUS_DIAMBIL) ? "Selesai" : "Pending";
}

// Returns null for an empty id, a missing row or a soft-deleted customer.
json customerDetail(ReplicaDB& db, const json& a) {
  std::string id = textArg(a, "id");
  std::optional<json> row;
  if (!id.empty()) row = db.get("customers", id);
  if (!row) return nullptr;
  Customer c = customerFromJson(*row);
  if (!c.deletedAt.empty()) return nullptr;
  std::vector<Sale> mine;
  for (Sale& s : allSales(db)) {
    if (s.customerId == id) mine.push_back(std::move(s));
  }
  // Newest first: the pairs compare by orderDate and then occurredAt, with > giving descending
  // order.
  std::sort(mine.begin(), mine.end(), [](const Sale& x, const Sale& y) {
    return std::make_pair(x.orderDate, x.occurredAt) > std::make_pair(y.orderDate, y.occurredAt);
  });
  json outbox = loadOutboxIndex(db);
  json sales = json::array();
  for (const Sale& s : mine) {
    SaleView v = saleViewOf(s);
    // A canceled sale owes nothing, and an overpaid one is shown as 0 remaining.
    int64_t remaining = v.canceled ? 0 : std::max<int64_t>(v.outstanding, 0);
    sales.push_back({{"id", s.id},
                     {"nota", s.nota},
                     {"dateText", shortDayText(s.orderDate)},
                     {"status", saleStatusLabel(s, v)},
                     {"canceled", v.canceled},
                     {"totalText", formatIDR(v.total)},
                     {"remaining", remaining},
                     {"remainingText", formatIDR(remaining)},
                     {"syncChip", chipOf(outbox, "bySaleId", s.id)}});
  }
  Names names = namesIn(db);
  json out = customerJson(c, names);
  // The figures are folded from this customer's sales only, so they match the list row, which
  // folds all sales and picks this id.
  out.update(figuresJson(foldCustomerStats(mine)[id]));
  // The duplicate check needs every live customer, not just this one, to find another holder of
  // the same phone.
  out["duplicatePhone"] = duplicatePhoneIds(liveCustomers(db)).count(id) > 0;
  out["syncChip"] = chipOf(outbox, "byRecordId", id);
  out["sales"] = std::move(sales);
  return out;
}

// ---- the form ------------------------------------------------------------------------------

json customerPage(AppServices& s, const json&) {
  // These flags only decide which buttons the screen shows. Each write checks the permission again
  // itself.
  PermissionSubject who = currentSubject(s);
  return {{"canCreate", can(who, {.key = CREATE_KEY})},
          {"canUpdate", can(who, {.key = UPDATE_KEY})},
          {"canDelete", can(who, {.key = DELETE_KEY})}};
}

// The map iterates by id, so the choices are re-sorted by lowercased label. The sort is stable, so
// equal labels stay in id order.
json choicesOf(const std::map<std::string, std::string>& names) {
  json out = json::array();
  for (const auto& [id, name] : names) out.push_back({{"value", id}, {"label", name}});
  std::stable_sort(out.begin(), out.end(), [](const json& x, const json& y) {
    return lowerAscii(x["label"].get<std::string>()) < lowerAscii(y["label"].get<std::string>());
  });
  return out;
}

json customerForm(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  // These keys are the whole set of fields the form edits. When editing, each one is filled from
  // the stored row through textOr.
  json draft = {{"name", ""},        {"phone", ""},     {"email", ""},   {"identityNumber", ""},
                {"gender", ""},      {"birthday", ""},  {"address", ""}, {"memo", ""},
                {"agentTierId", ""}, {"categoryId", ""}};
  if (auto id = optionalTextArg(a, "id")) {
    auto row = db->get("customers", *id);
    // A missing or soft-deleted customer cannot be edited and is reported as not found.
    if (!row || !textOr(*row, "deletedAt").empty()) throw UserError(NOT_FOUND);
    for (auto it = draft.begin(); it != draft.end(); ++it) *it = textOr(*row, it.key());
  }
  Names names = namesIn(*db);
  return {{"draft", draft},
          {"categories", choicesOf(names.categories)},
          {"tiers", choicesOf(names.tiers)},
          {"tierHint", TIER_HINT},
          {"categoryHint", CATEGORY_HINT},
          {"genders", json::array({{{"value", "L"}, {"label", "Laki-laki"}},
                                   {{"value", "P"}, {"label", "Perempuan"}}})},
          {"today", todayISO(s.ctx.clock)}};
}

// For a new customer the id is whatever textArg gives for an absent id. createCustomer overwrites
// it with a fresh one anyway.
Customer draftOf(const json& a) {
  Customer c = customerOfDraft(objectArg(a, "draft"));
  c.id = textArg(a, "id");
  return c;
}

json problemsJson(const std::map<std::string, std::string>& problems) {
  json out = json::object();
  for (const auto& [field, message] : problems) out[field] = message;
  return out;
}

// Warnings never block a save. With no open replica the answer is simply empty, unlike
// createCustomer, which refuses.
json warningsOf(AppServices& s, const Customer& c) {
  json out = json::object();
  auto db = s.replicas->getOpenReplica();
  if (!db) return out;
  CustomerWarnings w = customerWarnings(c, liveCustomers(*db));
  if (!w.phone.empty()) out["phone"] = w.phone;
  if (!w.email.empty()) out["email"] = w.email;
  return out;
}

// The form's live check: problems and warnings are returned and never thrown.
json customerCheck(AppServices& s, const json& a) {
  Customer c = draftOf(a);
  return {{"problems", problemsJson(validateCustomer(c, todayISO(s.ctx.clock)))},
          {"warnings", warningsOf(s, c)}};
}

// Runs the same validation as customerCheck at save time. The first problem in field order becomes
// the error text, and the full set rides along under "problems" for the form.
void requireValid(AppServices& s, const Customer& c) {
  auto problems = validateCustomer(c, todayISO(s.ctx.clock));
  if (!problems.empty()) {
    throw UserError(problems.begin()->second, json{{"problems", problemsJson(problems)}});
  }
}

// Only network and timeout failures count as out of reach. Every other kind is treated as the
// server's own answer.
bool unreachable(const ApiError& e) {
  return e.kind == ApiErrorKind::Network || e.kind == ApiErrorKind::Timeout;
}

// A failure that is out of reach, or that has an empty message, shows the local fallback text
// instead of the raw error.
std::string messageOr(const ApiError& e, const char* fallback) {
  std::string m = e.what();
  return m.empty() || unreachable(e) ? fallback : m;
}

// The offline path of a new customer: the same record, through the outbox.
json queueCustomer(AppServices& s, ReplicaDB& db, const Customer& c) {
  json draft = toJson(c);
  json record = enqueueCustomer(outboxContext(s), db, draft);
  announceWrite(s);
  return {{"id", c.id}, {"toast", SAVED_QUEUED}, {"queued", true}, {"record", record}};
}

json createCustomer(AppServices& s, Customer c) {
  // The replica is required before the server is called, because the offline fallback has to write
  // to it.
  auto db = s.replicas->getOpenReplica();
  if (!db) throw UserError(NO_LOCAL_STORE);
  c.id = newId();
  json body = customerPayload(c);
  body["id"] = c.id;
  try {
    callServer(s, "/customers", "POST", body);
  } catch (const ApiError& e) {
    // Only a server out of reach falls back: a refusal is an answer, and queueing the same
    // customer would only be refused again at the push.
    if (!unreachable(e)) throw UserError(messageOr(e, SAVE_FAILED));
    return queueCustomer(s, *db, c);
  }
  // On success, the pull brings the server's stored row into the replica.
  pullAfterWrite(s, {"customers"});
  return {{"id", c.id}, {"toast", SAVED}, {"queued", false}};
}

// Edits have no offline path: a server out of reach becomes NEEDS_CONNECTION.
json updateCustomer(AppServices& s, const Customer& c) {
  try {
    callServer(s, "/customers/" + encodePathSegment(c.id), "PATCH", customerPayload(c));
  } catch (const ApiError& e) {
    if (unreachable(e)) throw UserError(NEEDS_CONNECTION);
    throw UserError(messageOr(e, UPDATE_FAILED));
  }
  pullAfterWrite(s, {"customers"});
  return {{"id", c.id}, {"toast", UPDATED}, {"queued", false}};
}

// An id means editing. Permission is checked before validation, so a user without the right gets
// the permission error even for an invalid draft.
json customerSave(AppServices& s, const json& a) {
  bool editing = optionalTextArg(a, "id").has_value();
  requireWritePermission(s, {.key = editing ? UPDATE_KEY : CREATE_KEY});
  Customer c = draftOf(a);
  requireValid(s, c);
  return editing ? updateCustomer(s, c) : createCustomer(s, c);
}

// ---- bulk actions --------------------------------------------------------------------------

std::vector<std::string> idsArg(const json& a) {
  // Entries that are not strings, or are empty, are skipped silently. Duplicate ids are kept and
  // sent twice.
  std::vector<std::string> ids;
  for (const json& v : listArg(a, "ids")) {
    if (v.is_string() && !v.get<std::string>().empty()) ids.push_back(v);
  }
  return ids;
}

// Runs `one` for every id and pulls `customers` once at the end, whatever failed; the number of
// ids that went through.
size_t eachThenPull(AppServices& s, const std::vector<std::string>& ids,
                    const std::function<void(const std::string&)>& one) {
  // Only ApiError is caught. Any other exception stops the loop and skips the pull.
  size_t done = 0;
  for (const std::string& id : ids) {
    try {
      one(id);
      ++done;
    } catch (const ApiError& e) {
      syncLog(std::string(LOG_AREA) + " " + id + ": " + e.what());
    }
  }
  // The pull runs even after failures, so the ids that did go through show up locally.
  pullAfterWrite(s, {"customers"});
  return done;
}

json customerSetActive(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = UPDATE_KEY});
  std::vector<std::string> ids = idsArg(a);
  bool active = flagArg(a, "active", true);
  // Only the flag: the rest of the local copy may be older than another device's edit.
  size_t done = eachThenPull(s, ids, [&](const std::string& id) {
    callServer(s, "/customers/" + encodePathSegment(id), "PATCH", json{{"active", active}});
  });
  if (done < ids.size()) throw UserError(UPDATE_FAILED);
  json out = {{"toast", std::to_string(done) + " pelanggan " +
                            (active ? "diaktifkan kembali" : "dinonaktifkan")}};
  // The hint is given only on deactivating, because the list hides inactive customers by default.
  if (!active) out["hint"] = INACTIVE_HIDDEN_HINT;
  return out;
}

json customerDelete(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = DELETE_KEY});
  std::vector<std::string> ids = idsArg(a);
  size_t done = eachThenPull(s, ids, [&](const std::string& id) {
    callServer(s, "/customers/" + encodePathSegment(id), "DELETE");
  });
  if (done < ids.size()) throw UserError(DELETE_PARTLY_FAILED);
  return {{"toast", std::to_string(done) + " pelanggan dihapus"}};
}

// ---- lifetime figures ----------------------------------------------------------------------

json customerLifetime(AppServices& s, const json& a) {
  // Fetches the stats of all customers and picks one. An unknown id reads an empty object, so its
  // figures come from the moneyOr and textOr defaults.
  std::string id = textArg(a, "id");
  json stats;
  try {
    stats = callServer(s, "/customers/stats");
  } catch (const ApiError&) {
    return {{"online", false}, {"note", LIFETIME_OFFLINE}};
  }
  json one = stats.value("customers", json::object()).value(id, json::object());
  int64_t spend = moneyOr(one, "totalSpend");
  std::string first = textOr(one, "firstVisit"), last = textOr(one, "lastVisit");
  return {{"online", true},
          {"notas", moneyOr(one, "orderCount")},
          {"spendText", formatIDR(spend)},
          {"firstVisitText", first.empty() ? "\xE2\x80\x94" : shortDayText(first)},
          {"lastVisitText", last.empty() ? "\xE2\x80\x94" : shortDayText(last)}};
}

// ---- customer categories -------------------------------------------------------------------

json categoriesView(AppServices& s, const json&) {
  json list = json::array();
  // With no open replica the list is empty, but canManage is still reported.
  if (auto db = s.replicas->getOpenReplica()) {
    for (const json& c : choicesOf(namesIn(*db).categories)) {
      list.push_back({{"id", c["value"]}, {"name", c["label"]}});
    }
  }
  return {{"categories", list}, {"canManage", can(currentSubject(s), {.key = CATEGORY_KEY})}};
}

// Pulls categories on both success and failure, so the replica matches whatever the server now
// holds. The failure is then rethrown as a UserError.
json categoryCall(AppServices& s, const std::string& path, const std::string& method,
                  std::optional<json> body) {
  try {
    json answer = callServer(s, path, method, std::move(body));
    pullAfterWrite(s, {"customerCategories"});
    return answer;
  } catch (const ApiError& e) {
    pullAfterWrite(s, {"customerCategories"});
    throw UserError(unreachable(e) ? NEEDS_CONNECTION : messageOr(e, "Kategori gagal disimpan"));
  }
}

json categorySave(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = CATEGORY_KEY});
  // The name is trimmed before it is validated and sent. A problem is keyed to "name" so the form
  // can mark that field.
  std::string name(trimBlanks(textArg(a, "name")));
  std::string problem = customerCategoryNameProblem(name);
  if (!problem.empty()) throw UserError(problem, json{{"problems", {{"name", problem}}}});
  auto id = optionalTextArg(a, "id");
  // No id means a new category via POST; an id means a rename via PATCH.
  if (!id) return categoryCall(s, "/customer-categories", "POST", json{{"name", name}});
  return categoryCall(s, "/customer-categories/" + encodePathSegment(*id), "PATCH",
                      json{{"name", name}});
}

json categoryDelete(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = CATEGORY_KEY});
  // A missing id fails here with the given message, before any server call.
  std::string id = requiredTextArg(a, "id", "Kategori wajib dipilih.");
  return categoryCall(s, "/customer-categories/" + encodePathSegment(id), "DELETE", std::nullopt);
}

}  // namespace

void registerCustomerCommands(AppContext& ctx, AppServices& services) {
  // Each read model lists every table it reads: customers, sales, the outbox index, categories and
  // tiers.
  registerReadModel({"loadCustomers",
                     {"customers", "sales", "outbox", "customerCategories", "agentTiers"},
                     customerList});
  registerReadModel({"loadCustomer",
                     {"customers", "sales", "outbox", "customerCategories", "agentTiers"},
                     customerDetail});
  // Only the commands that reach the server are wrapped in onServer. The page, form, check and
  // categories view read just permissions or the replica.
  registerCommands(ctx.bridge, services,
                   {
                       {"customer_page", customerPage},
                       {"customer_form", customerForm},
                       {"customer_check", customerCheck},
                       {"customer_save", onServer<customerSave, LOG_AREA>},
                       {"customer_set_active", onServer<customerSetActive, LOG_AREA>},
                       {"customer_delete", onServer<customerDelete, LOG_AREA>},
                       {"customer_lifetime", onServer<customerLifetime, LOG_AREA>},
                       {"customer_categories_view", categoriesView},
                       {"customer_category_save", onServer<categorySave, LOG_AREA>},
                       {"customer_category_delete", onServer<categoryDelete, LOG_AREA>},
                   });
}

}  // namespace dravona
