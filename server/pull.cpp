// The pull page (see pull.h).
#include "server/pull.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "server/crypto.h"
#include "server/gates.h"
#include "server/policies.h"

namespace dravona::server {

namespace {
// A missing or empty value, text that is not a number, trailing characters such as "10x", or a
// number outside int64 all give `fallback`, which is returned unclamped; anything else is clamped,
// so limit=0 becomes 1 and limit=9000 becomes 5000.
int64_t numberParam(const Call& c, const char* name, int64_t fallback, int64_t lo, int64_t hi) {
  std::string v = c.query(name);
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return fallback;
  return std::clamp(n, lo, hi);
}

// A text counts as a date when addDays returns a non-empty result for it.
bool isDate(const std::string& s) { return !addDays(s, 0).empty(); }

// The sales fields the filter reads, in the order of StoredRowText::fields.
const std::vector<std::string> SALES_FIELDS = {"deletedAt", "orderDate", "pickedUpDate",
                                               "canceledAt"};

// The stock movement field a device without the cost right receives as null.
const std::vector<std::string> UNIT_COST = {"unitCost"};

// Which sales rows a device receives.
struct SalesFilter {
  std::string windowFrom;  // regular pull: the history window
  std::string salesFrom;   // backfill: "all" or the earliest order date
  bool backfill = false;

  // The field indexes follow SALES_FIELDS: 0 deletedAt, 1 orderDate, 2 pickedUpDate, 3 canceledAt.
  // Dates are compared as strings, so a missing orderDate ("") is older than any window and falls
  // through to the open-nota test; in backfill, open notas are not kept just for being open.
  bool keep(const StoredRowText& sale) const {
    const auto& f = sale.fields;
    if (!f[0].value_or("").empty()) return true;  // tombstones always travel
    const std::string orderDate = f[1].value_or("");
    if (backfill) return salesFrom == "all" || orderDate >= salesFrom;
    if (orderDate >= windowFrom) return true;
    // Open notas (goods not handed over, not cancelled) are kept whatever their age.
    return !f[2] && !f[3];
  }
};

// The row's text as sent: stored text unchanged, except the shop's settings, which carry the
// replica generation.
std::string sentText(const std::string& table, StoredRowText& r, int64_t epoch) {
  // Rows of other tables have their text moved out of `r`, which is not used again. Settings text
  // that cannot be parsed becomes null, and assigning the key turns it into an object holding only
  // replicaEpoch; the replace handler keeps invalid UTF-8 from throwing.
  if (table != "tenantSettings") return std::move(r.text);
  json row = json::parse(r.text, nullptr, false);
  if (row.is_discarded()) row = json();
  row["replicaEpoch"] = epoch;
  return row.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The output follows pullTables order rather than the request's; unknown names, duplicates and the
// empty piece left by a trailing comma all drop out. For example "sales,items,bogus" gives items,
// then sales.
std::vector<std::string> requestedTables(const Call& c) {
  const auto& all = pullTables();
  if (!c.hasQuery("tables") || c.query("tables").empty()) return all;
  std::set<std::string> wanted;
  std::string list = c.query("tables");
  size_t start = 0;
  // Using <= lets the piece after the last comma be read: for "a,b", "b" is found with start 2 and
  // the loop ends with start 4.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    wanted.insert(list.substr(start, comma - start));
    start = comma + 1;
  }
  std::vector<std::string> out;
  for (const auto& t : all) {
    if (wanted.count(t)) out.push_back(t);
  }
  return out;
}
}  // namespace

// Tables are filled in this order from one shared row budget, so when the budget runs out, the
// tables near the end are the ones left for a later page.
const std::vector<std::string>& pullTables() {
  static const std::vector<std::string> TABLES = {"tenantSettings",
                                                  "categories",
                                                  "brands",
                                                  "items",
                                                  "itemUnits",
                                                  "recipeLines",
                                                  "modifierGroups",
                                                  "modifierOptions",
                                                  "itemModifierGroups",
                                                  "users",
                                                  "paymentAccounts",
                                                  "cashCategories",
                                                  "agentTiers",
                                                  "customerCategories",
                                                  "customers",
                                                  "suppliers",
                                                  "promos",
                                                  "commissionRules",
                                                  "stockMovements",
                                                  "sales",
                                                  "cashEntries",
                                                  "cashCounts",
                                                  "saleCredits",
                                                  "salePromos",
                                                  "commissionPayouts",
                                                  "agentPayouts",
                                                  "purchases",
                                                  "purchasePayments",
                                                  "purchaseReturns",
                                                  "doviBriefings",
                                                  "stockOpnames"};
  return TABLES;
}

std::string encodeCursor(int64_t epoch, int64_t rev) {
  return "c1." + base64UrlEncode(std::to_string(epoch) + ":" + std::to_string(rev));
}

// Any failure gives 0, which makes the device receive the whole table again. A cursor from another
// replica generation also gives 0, so after the epoch changes every device starts over.
int64_t decodeCursor(const std::string& cursor, int64_t epoch) {
  if (cursor.rfind("c1.", 0) != 0) return 0;
  auto raw = base64UrlDecode(cursor.substr(3));
  if (!raw) return 0;
  size_t colon = raw->find(':');
  if (colon == std::string::npos) return 0;
  int64_t e = 0, rev = 0;
  auto r1 = std::from_chars(raw->data(), raw->data() + colon, e);
  auto r2 = std::from_chars(raw->data() + colon + 1, raw->data() + raw->size(), rev);
  if (r1.ec != std::errc() || r2.ec != std::errc() || e != epoch || rev < 0) return 0;
  return rev;
}

json pullPage(Call& c) {
  json cursorsIn = json::object();
  if (c.hasQuery("cursors")) {
    cursorsIn = json::parse(c.query("cursors"), nullptr, false);
    if (cursorsIn.is_discarded() || !cursorsIn.is_object()) {
      throw HttpError(400, "Parameter cursors tidak dapat dibaca.", "bad_cursors");
    }
  }
  // `limit` caps each table's rows, while `budget` caps the whole page and shrinks as tables are
  // filled.
  int64_t limit = numberParam(c, "limit", DEFAULT_PULL_LIMIT, 1, MAX_PULL_LIMIT);
  int64_t budget = numberParam(c, "maxRows", DEFAULT_PULL_MAX_ROWS, 1, MAX_PULL_MAX_ROWS);
  bool costVisible = roleCan(c.who.policies, COST_READ_POLICY);
  // The device reports whether the stock movements it holds showed costs; when that differs from
  // the current right, for example costSeen=1 after the right was removed, stock movements start
  // again from revision 0.
  bool costReset = c.hasQuery("costSeen") && (c.query("costSeen") == "1") != costVisible;

  SalesFilter sales;
  int64_t windowDays = DEFAULT_WINDOW_DAYS;
  // The window starts DEFAULT_WINDOW_DAYS before today's business date in the shop's clock.
  sales.windowFrom =
      addDays(businessDate(c.ctx.nowMs(), c.ctx.clock), -static_cast<int>(windowDays));
  // The mere presence of salesFrom switches to backfill, which pulls only sales and ignores the
  // tables parameter.
  if (c.hasQuery("salesFrom")) {
    sales.backfill = true;
    sales.salesFrom = c.query("salesFrom");
    if (sales.salesFrom != "all" && !isDate(sales.salesFrom)) {
      throw HttpError(400, "Tanggal salesFrom tidak valid.", "bad_sales_from");
    }
  }
  std::vector<std::string> tables = requestedTables(c);
  if (sales.backfill) tables = {"sales"};

  // The tables part is written as text: rows go out as they are stored.
  std::string pages;
  bool hasMore = false;
  GateSettings gate;
  // A single read covers the epoch, the gate settings and every table, so the cursors of one page
  // come from one snapshot.
  c.ctx.store->read([&](StoreTx& tx) {
    auto tenant = tx.tenant(c.who.tenantId);
    int64_t epoch = tenant->replicaEpoch;
    gate = readGateSettings(tx);
    for (const auto& table : tables) {
      // A cursor that is missing or not a string decodes as 0.
      std::string given = cursorsIn.value(table, json()).is_string()
                              ? cursorsIn[table].get<std::string>()
                              : std::string();
      int64_t after = decodeCursor(given, epoch);
      if (table == "stockMovements" && costReset) after = 0;  // resend with the right costs
      // With limit 1000 and maxRows 1500, a first table that fills its limit leaves 500 rows for
      // the next table, and 0 for the ones after it.
      int64_t take = std::min(limit, budget);
      const std::vector<std::string> none;
      // Once the budget is spent, one row is probed only to set hasMore; the table stays out of
      // the page, so the device keeps its old cursor.
      if (take <= 0) {
        if (!tx.rowTextsSince(c.who.tenantId, table, after, 1, none, none).empty()) hasMore = true;
        continue;
      }
      // A device without the cost right gets stock movements without their unit cost.
      const bool hideCost = table == "stockMovements" && !costVisible;
      // Asking for take+1 rows shows whether more remain without a count query.
      std::vector<StoredRowText> got =
          tx.rowTextsSince(c.who.tenantId, table, after, take + 1,
                           table == "sales" ? SALES_FIELDS : none, hideCost ? UNIT_COST : none);
      bool more = static_cast<int64_t>(got.size()) > take;
      if (more) got.pop_back();
      // A table with no new rows is left out, so its cursor is not resent.
      if (got.empty()) continue;
      // The budget is charged for every row read, including sales rows dropped below.
      budget -= static_cast<int64_t>(got.size());
      pages += pages.empty() ? "{" : ",";
      pages += json(table).dump() + ":{\"rows\":[";
      bool first = true;
      for (auto& r : got) {
        // Dropped sales still advance the cursor, because it takes the revision of the last row
        // read, so such a sale comes again only when a later write gives it a new revision.
        if (table == "sales" && !sales.keep(r)) continue;
        if (!first) pages += ',';
        first = false;
        pages += sentText(table, r, epoch);
      }
      pages += "],\"cursor\":" + json(encodeCursor(epoch, got.back().rev)).dump();
      // Only backfill reports more rows per table; a regular pull reports it just once for the
      // whole page.
      if (sales.backfill) pages += std::string(",\"hasMore\":") + (more ? "true" : "false");
      pages += "}";
      hasMore = hasMore || more;
    }
  });
  if (pages.empty())
    pages = "{}";
  else
    pages += "}";
  std::string now = c.ctx.now();
  json reply = {{"hasMore", hasMore},
                {"serverTime", now},
                {"windowDays", windowDays},
                {"windowFrom", sales.windowFrom},
                {"costVisible", costVisible},
                {"appGate", appGateFor(gate, c.req.get_header_value("X-App-Platform"),
                                       c.req.get_header_value("X-App-Version"), now)}};
  if (sales.backfill) reply["salesFrom"] = sales.salesFrom;
  std::string rest = reply.dump(-1, ' ', false, json::error_handler_t::replace);
  // The reply object always has keys, so dropping its opening brace and prefixing the tables text
  // yields one object with "tables" first.
  c.preparedReply = "{\"tables\":" + pages + "," + rest.substr(1);
  return json();
}

}  // namespace dravona::server
