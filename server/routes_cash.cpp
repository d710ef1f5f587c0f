// The shop's cash drawer written from the back office: changing and deleting entries (refused
// with 409 once a count has absorbed them), counting the drawer (the server numbers the counts
// and freezes what was expected), the recap a till shows while counting, and the categories.
// The figures are the core's deriveDrawer over every row the shop holds, so the till's own
// figures and the server's differ only by what the till has not pulled yet. Each endpoint
// checks its key against the sender's role; new entries arrive through the push.
#include <algorithm>
#include <limits>

#include "core/domain/cash.h"
#include "core/domain/ids.h"
#include "core/domain/json_fields.h"
#include "core/domain/text.h"
#include "server/policies.h"
#include "server/routes.h"

namespace dravona::server {

namespace {

constexpr const char* LOCKED =
    "Catatan sebelum hitungan terakhir terkunci \xE2\x80\x94 sudah terhitung dalam selisih "
    "hitungan itu.";

// Every row of a table of the caller's shop, deleted ones too.
std::vector<json> allRows(const Call& c, StoreTx& tx, const char* table) {
  std::vector<json> out;
  for (const auto& r :
       tx.rowTextsSince(c.who.tenantId, table, 0, std::numeric_limits<int64_t>::max(), {}, {})) {
    out.push_back(json::parse(r.text));
  }
  return out;
}

std::vector<CashCategory> categories(const Call& c, StoreTx& tx) {
  std::vector<CashCategory> out;
  for (const json& r : allRows(c, tx, "cashCategories")) out.push_back(cashCategoryFromJson(r));
  return out;
}

DrawerState drawerOf(const Call& c, StoreTx& tx) {
  DrawerInputs in;
  for (const json& r : allRows(c, tx, "cashCounts")) in.counts.push_back(cashCountFromJson(r));
  for (const json& r : allRows(c, tx, "cashEntries")) in.entries.push_back(cashEntryFromJson(r));
  for (const json& r : allRows(c, tx, "sales")) {
    try {
      in.sales.push_back(saleFromJson(r));
    } catch (const UserError&) {
      // A row the sale rules cannot read moved no cash the drawer can know of.
    }
  }
  for (const json& r : allRows(c, tx, "purchasePayments")) {
    in.purchasePayments.push_back(purchasePaymentFromJson(r));
  }
  return deriveDrawer(in);
}

// A rule of the domain refused the request: 400 with its sentence.
template <typename Fn>
auto checked(Fn fn) {
  try {
    return fn();
  } catch (const UserError& e) {
    throw HttpError(400, e.what(), "invalid_payload");
  }
}

// ---- entries -----------------------------------------------------------------------------------

// A live entry no count has absorbed yet.
CashEntry openEntry(const Call& c, StoreTx& tx, const std::string& id) {
  auto row = tx.row(c.who.tenantId, "cashEntries", id);
  if (!row || !textOr(row->data, "deletedAt").empty()) {
    throw HttpError(404, "Catatan kas tidak ditemukan.", "not_found");
  }
  CashEntry e = cashEntryFromJson(row->data);
  std::vector<CashCount> counts;
  for (const json& r : allRows(c, tx, "cashCounts")) counts.push_back(cashCountFromJson(r));
  if (cashEntryLocked(e, pickAnchor(counts))) throw HttpError(409, LOCKED, "locked");
  return e;
}

json patchEntry(Call& c) {
  requireKey(c.who, "kas:list:update");
  const json& body = c.objectBody();
  std::string id = c.pathParam(1);
  c.ctx.store->write([&](StoreTx& tx) {
    CashEntry e = openEntry(c, tx, id);
    checked([&] {
      e.kind = textOr(body, "kind");
      e.amount = moneyOr(body, "amount");
      e.note = std::string(trimBlanks(textOr(body, "note")));
      e.categoryId = textOr(body, "categoryId");
      checkCashEntry(e, categories(c, tx));
      return 0;
    });
    e.updatedAt = c.ctx.now();
    tx.putRow(c.who.tenantId, "cashEntries", id, toJson(e));
  });
  return {{"id", id}};
}

json deleteEntry(Call& c) {
  requireKey(c.who, "kas:list:delete");
  std::string id = c.pathParam(1);
  c.ctx.store->write([&](StoreTx& tx) {
    CashEntry e = openEntry(c, tx, id);
    e.updatedAt = c.ctx.now();
    e.deletedAt = e.updatedAt;
    tx.putRow(c.who.tenantId, "cashEntries", id, toJson(e));
  });
  return json::object();
}

// ---- counts ------------------------------------------------------------------------------------

json createCount(Call& c) {
  requireKey(c.who, "kas:count:create");
  const json& body = c.objectBody();
  CashCount count;
  checked([&] {
    count.countedCash = requiredMoney(body, "countedCash");
    count.note = std::string(trimBlanks(textOr(body, "note")));
    return 0;
  });
  if (count.countedCash < 0) {
    throw HttpError(400, "Uang di laci tidak boleh kurang dari 0.", "invalid_payload");
  }
  c.ctx.store->write([&](StoreTx& tx) {
    DrawerState d = drawerOf(c, tx);
    int64_t last = 0;
    for (const json& r : allRows(c, tx, "cashCounts")) last = std::max(last, moneyOr(r, "number"));
    count.id = newId();
    count.number = last + 1;
    count.expected = d.expected;
    count.userId = c.who.userId;
    count.occurredAt = c.ctx.now();
    count.updatedAt = count.occurredAt;
    tx.putRow(c.who.tenantId, "cashCounts", count.id, toJson(count));
  });
  return {{"count", toJson(count)}, {"selisih", cashCountSelisih(count)}};
}

json summary(Call& c) {
  if (auto missing = firstMissing(c.who, {{.prefix = "kas"}})) {
    throw HttpError(403, notPermittedMessage(*missing), "forbidden");
  }
  json out;
  c.ctx.store->read([&](StoreTx& tx) { out = drawerRecapJson(drawerOf(c, tx)); });
  return out;
}

// ---- categories --------------------------------------------------------------------------------

constexpr const char* CATEGORY_KEY = "kas:category:manage";

CashCategory liveCategory(const Call& c, StoreTx& tx, const std::string& id) {
  auto row = tx.row(c.who.tenantId, "cashCategories", id);
  if (!row || !textOr(row->data, "deletedAt").empty()) {
    throw HttpError(404, "Kategori tidak ditemukan.", "not_found");
  }
  return cashCategoryFromJson(row->data);
}

void readCategory(const json& body, CashCategory& cat) {
  checked([&] {
    cat.jenis = textOr(body, "jenis");
    cat.name = std::string(trimBlanks(textOr(body, "name")));
    checkCashCategory(cat);
    return 0;
  });
}

json createCategory(Call& c) {
  requireKey(c.who, CATEGORY_KEY);
  CashCategory cat;
  cat.direction = textOr(c.objectBody(), "direction");
  readCategory(c.objectBody(), cat);
  cat.id = newId();
  cat.updatedAt = c.ctx.now();
  c.ctx.store->write(
      [&](StoreTx& tx) { tx.putRow(c.who.tenantId, "cashCategories", cat.id, toJson(cat)); });
  return {{"id", cat.id}};
}

json patchCategory(Call& c) {
  requireKey(c.who, CATEGORY_KEY);
  const json& body = c.objectBody();
  std::string id = c.pathParam(1);
  c.ctx.store->write([&](StoreTx& tx) {
    CashCategory cat = liveCategory(c, tx, id);
    // The direction is what the entries of the category already are: it stays.
    std::string direction = textOr(body, "direction");
    if (!direction.empty() && direction != cat.direction) {
      throw HttpError(400, "Arah kategori tidak bisa diubah.", "invalid_payload");
    }
    readCategory(body, cat);
    cat.updatedAt = c.ctx.now();
    tx.putRow(c.who.tenantId, "cashCategories", id, toJson(cat));
  });
  return {{"id", id}};
}

json deleteCategory(Call& c) {
  requireKey(c.who, CATEGORY_KEY);
  std::string id = c.pathParam(1);
  c.ctx.store->write([&](StoreTx& tx) {
    CashCategory cat = liveCategory(c, tx, id);
    cat.updatedAt = c.ctx.now();
    cat.deletedAt = cat.updatedAt;
    tx.putRow(c.who.tenantId, "cashCategories", id, toJson(cat));
  });
  return json::object();
}

}  // namespace

void registerCashRoutes(Router& r, ServerContext&) {
  r.add("PATCH", R"(/cash-entries/([^/]+))", Access::SHOP, patchEntry);
  r.add("DELETE", R"(/cash-entries/([^/]+))", Access::SHOP, deleteEntry);
  r.add("POST", "/cash-counts", Access::SHOP, createCount);
  r.add("GET", "/cash-summary", Access::SHOP, summary);
  r.add("POST", "/cash-categories", Access::SHOP, createCategory);
  r.add("PATCH", R"(/cash-categories/([^/]+))", Access::SHOP, patchCategory);
  r.add("DELETE", R"(/cash-categories/([^/]+))", Access::SHOP, deleteCategory);
}

}  // namespace dravona::server
