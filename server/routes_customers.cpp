// The shop's customers and customer categories written from the back office, and the lifetime
// figures of every customer over all the shop's notas.
//
//   POST   /customers            create with the id the device made; the same id again answers
//                                the stored customer and changes nothing
//   PATCH  /customers/{id}       only the fields sent (activating sends `active` alone)
//   DELETE /customers/{id}       kept with deletedAt, so old notas still name the customer
//   GET    /customers/stats      {customers: {id: {orderCount, totalSpend, firstVisit, lastVisit}}}
//   POST /customer-categories, PATCH and DELETE /customer-categories/{id}
// Each checks the caller's key ("member:list:*", "member:category:manage"); a customer is checked
// with the device's own form rules and refused with 422 and the form's sentence.
#include "core/domain/customer.h"
#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "core/domain/json_fields.h"
#include "core/domain/records.h"
#include "core/domain/sale.h"
#include "server/policies.h"
#include "server/routes.h"

namespace dravona::server {

namespace {

constexpr const char* READ_KEY = "member:list:read";
constexpr const char* CREATE_KEY = "member:list:create";
constexpr const char* UPDATE_KEY = "member:list:update";
constexpr const char* DELETE_KEY = "member:list:delete";
constexpr const char* CATEGORY_KEY = "member:category:manage";
constexpr const char* CUSTOMER_GONE = "Pelanggan tidak ditemukan.";
constexpr const char* CATEGORY_GONE = "Kategori pelanggan tidak ditemukan.";
constexpr int64_t STATS_PAGE = 1000;

// The fields of a customer the back office may send.
const char* const SENDABLE_FIELDS[] = {"name",        "phone",     "email",   "identityNumber",
                                       "gender",      "birthday",  "address", "memo",
                                       "agentTierId", "categoryId"};

[[noreturn]] void refuse(const std::string& message, const std::string& field = {}) {
  json extra = json::object();
  if (!field.empty()) extra["field"] = field;
  throw HttpError(422, message, "invalid", extra);
}

bool liveRow(StoreTx& tx, const Call& c, const char* table, const std::string& id) {
  auto r = isUuid(id) ? tx.row(c.who.tenantId, table, id) : std::nullopt;
  return r && r->data.is_object() && r->data.value("deletedAt", json()).is_null();
}

json liveRowOr404(StoreTx& tx, const Call& c, const char* table, const std::string& id,
                  const char* gone) {
  if (!liveRow(tx, c, table, id)) throw HttpError(404, gone, "not_found");
  return tx.row(c.who.tenantId, table, id)->data;
}

// The form's rules, and the category and referral tier must be the shop's own.
void checkCustomer(StoreTx& tx, const Call& c, const Customer& cu) {
  auto problems = validateCustomer(cu, businessDate(c.ctx.nowMs(), c.ctx.clock));
  if (!problems.empty()) refuse(problems.begin()->second, problems.begin()->first);
  if (!cu.categoryId.empty() && !liveRow(tx, c, "customerCategories", cu.categoryId)) {
    refuse(CATEGORY_GONE, "categoryId");
  }
  if (!cu.agentTierId.empty() && !liveRow(tx, c, "agentTiers", cu.agentTierId)) {
    refuse("Tier referral tidak ditemukan.", "agentTierId");
  }
}

json createCustomer(Call& c) {
  requireKey(c.who, CREATE_KEY);
  const json& body = c.objectBody();
  std::string id = c.rawText("id");
  if (id.empty()) id = newId();
  if (!isUuid(id)) refuse("ID pelanggan tidak valid.", "id");
  Customer cu = customerOfDraft(body);
  json saved;
  c.ctx.store->write([&](StoreTx& tx) {
    // A create sent again after its answer was lost: it already happened.
    if (auto existing = tx.row(c.who.tenantId, "customers", id)) {
      saved = existing->data;
      return;
    }
    checkCustomer(tx, c, cu);
    cu.id = id;
    cu.active = true;
    cu.createdAt = cu.updatedAt = c.ctx.now();
    saved = toJson(cu);
    tx.putRow(c.who.tenantId, "customers", id, saved);
  });
  return saved;
}

json patchCustomer(Call& c) {
  requireKey(c.who, UPDATE_KEY);
  const json& body = c.objectBody();
  if (body.contains("active") && !body["active"].is_boolean()) {
    refuse("Isian active tidak sah.", "active");
  }
  std::string id = c.pathParam(1);
  json saved;
  c.ctx.store->write([&](StoreTx& tx) {
    json row = liveRowOr404(tx, c, "customers", id, CUSTOMER_GONE);
    json sent = toJson(customerOfDraft(body));
    for (const char* field : SENDABLE_FIELDS) {
      if (body.contains(field)) row[field] = sent[field];
    }
    if (body.contains("active")) row["active"] = body["active"];
    Customer cu = customerFromJson(row);
    checkCustomer(tx, c, cu);
    cu.updatedAt = c.ctx.now();
    saved = toJson(cu);
    tx.putRow(c.who.tenantId, "customers", id, saved);
  });
  return saved;
}

json deleteCustomer(Call& c) {
  requireKey(c.who, DELETE_KEY);
  std::string id = c.pathParam(1);
  c.ctx.store->write([&](StoreTx& tx) {
    json row = liveRowOr404(tx, c, "customers", id, CUSTOMER_GONE);
    row["deletedAt"] = c.ctx.now();
    row["updatedAt"] = c.ctx.now();
    tx.putRow(c.who.tenantId, "customers", id, row);
  });
  return {{"ok", true}};
}

// Every sale of the shop, page by page in revision order.
std::vector<Sale> shopSales(const Call& c) {
  std::vector<Sale> out;
  c.ctx.store->read([&](StoreTx& tx) {
    int64_t after = 0;
    for (;;) {
      auto page = tx.rowTextsSince(c.who.tenantId, "sales", after, STATS_PAGE, {}, {});
      for (const auto& r : page) {
        json row = json::parse(r.text, nullptr, false);
        if (row.is_object()) out.push_back(saleFromJson(row));
        after = r.rev;
      }
      if (static_cast<int64_t>(page.size()) < STATS_PAGE) break;
    }
  });
  return out;
}

json customerStats(Call& c) {
  requireKey(c.who, READ_KEY);
  std::vector<Sale> sales = shopSales(c);
  std::map<std::string, std::string> firstVisit;
  for (const Sale& s : sales) {
    if (s.customerId.empty() || saleIsCanceled(s)) continue;
    std::string& first = firstVisit[s.customerId];
    if (first.empty() || s.orderDate < first) first = s.orderDate;
  }
  json out = json::object();
  for (const auto& [id, st] : foldCustomerStats(sales)) {
    out[id] = {{"orderCount", st.orderCount},
               {"totalSpend", st.totalSpend},
               {"firstVisit", firstVisit[id].empty() ? json() : json(firstVisit[id])},
               {"lastVisit", st.lastVisit.empty() ? json() : json(st.lastVisit)}};
  }
  return {{"customers", out}};
}

// ---- customer categories ----

std::string categoryName(const Call& c) {
  std::string name = c.text("name");
  std::string problem = customerCategoryNameProblem(name);
  if (!problem.empty()) refuse(problem, "name");
  return name;
}

json addCategory(Call& c) {
  requireKey(c.who, CATEGORY_KEY);
  c.objectBody();
  json row = {{"id", newId()},
              {"name", categoryName(c)},
              {"deletedAt", nullptr},
              {"createdAt", c.ctx.now()},
              {"updatedAt", c.ctx.now()}};
  c.ctx.store->write(
      [&](StoreTx& tx) { tx.putRow(c.who.tenantId, "customerCategories", row["id"], row); });
  return row;
}

json renameCategory(Call& c) {
  requireKey(c.who, CATEGORY_KEY);
  c.objectBody();
  std::string name = categoryName(c);
  json saved;
  c.ctx.store->write([&](StoreTx& tx) {
    saved = liveRowOr404(tx, c, "customerCategories", c.pathParam(1), CATEGORY_GONE);
    saved["name"] = name;
    saved["updatedAt"] = c.ctx.now();
    tx.putRow(c.who.tenantId, "customerCategories", saved["id"], saved);
  });
  return saved;
}

json removeCategory(Call& c) {
  requireKey(c.who, CATEGORY_KEY);
  c.ctx.store->write([&](StoreTx& tx) {
    json row = liveRowOr404(tx, c, "customerCategories", c.pathParam(1), CATEGORY_GONE);
    row["deletedAt"] = c.ctx.now();
    row["updatedAt"] = c.ctx.now();
    tx.putRow(c.who.tenantId, "customerCategories", row["id"], row);
  });
  return {{"ok", true}};
}

}  // namespace

void registerCustomerRoutes(Router& r, ServerContext&) {
  r.add("GET", "/customers/stats", Access::SHOP, customerStats);
  r.add("POST", "/customers", Access::SHOP, createCustomer);
  r.add("PATCH", R"(/customers/([^/]+))", Access::SHOP, patchCustomer);
  r.add("DELETE", R"(/customers/([^/]+))", Access::SHOP, deleteCustomer);
  r.add("POST", "/customer-categories", Access::SHOP, addCategory);
  r.add("PATCH", R"(/customer-categories/([^/]+))", Access::SHOP, renameCategory);
  r.add("DELETE", R"(/customer-categories/([^/]+))", Access::SHOP, removeCategory);
}

}  // namespace dravona::server
