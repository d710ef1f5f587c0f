// Bridge commands of the catalogue and customer search over the open replica. The searchers are
// kept between calls and rebuilt only after their tables change, so typing a longer query over
// the same catalogue never re-indexes it.
//
//   catalog_search      {query?, limit?}  -> [row + {score}]   ranked; every row for a blank query
//   catalog_contains    {query?}          -> [row]             every query word inside the row
//   catalog_barcode_hit {query}           -> row or null       a unit's barcode, ignoring case
//   barcode_lookup      {text}            -> {item, unit} or null   the scan box's exact lookup
//   purchase_line_pick  {query?}          -> [row + {score}]   stocked, non-composite, at most 8
//   customer_search     {query?, limit?}  -> [customer + {score, byPhone}]
// A row is the item as stored with brandName, categoryId, categoryName, units (live, smallest
// pack first), sellable, stockTracked and composite.
#include "core/app/app.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/search/replica_search.h"

namespace dravona {

namespace {

struct SearchEnv {
  explicit SearchEnv(AppServices& s) : services(s) {}
  AppServices& services;
  std::unique_ptr<ReplicaSearch> search;

  // The searchers of the replica open now; a different shop's replica starts afresh.
  ReplicaSearch& current() {
    auto db = services.requireOpenReplica();
    if (!search || search->db() != db) search = std::make_unique<ReplicaSearch>(db);
    return *search;
  }
};

size_t limitArg(const json& args) {
  auto limit = optionalIntArg(args, "limit");
  return limit && *limit > 0 ? static_cast<size_t>(*limit) : 0;
}

// The stored item with what the search knows of it; its live units as stored, in the row's order.
json rowJson(ReplicaDB& db, const CatalogRow& r) {
  json j = db.get("items", r.id).value_or(json{{"id", r.id}, {"name", r.name}});
  json units = json::array();
  for (const auto& u : r.units) {
    if (auto stored = db.get("itemUnits", u.id)) units.push_back(std::move(*stored));
  }
  j["brandName"] = r.brandName;
  j["categoryId"] = r.categoryId.empty() ? json() : json(r.categoryId);
  j["categoryName"] = r.categoryName;
  j["units"] = std::move(units);
  j["sellable"] = r.sellable;
  j["stockTracked"] = r.stockTracked;
  j["composite"] = r.composite;
  return j;
}

json hitsJson(ReplicaDB& db, const std::vector<CatalogHit>& hits) {
  json out = json::array();
  for (const auto& h : hits) {
    json j = rowJson(db, *h.row);
    j["score"] = h.score;
    out.push_back(std::move(j));
  }
  return out;
}

json catalogSearch(SearchEnv& e, const json& a) {
  ReplicaSearch& s = e.current();
  return hitsJson(*s.db(), s.searchCatalog(textArg(a, "query"), limitArg(a)));
}

json catalogContains(SearchEnv& e, const json& a) {
  json out = json::array();
  ReplicaSearch& s = e.current();
  for (const CatalogRow* r : s.containsCatalog(textArg(a, "query"))) {
    out.push_back(rowJson(*s.db(), *r));
  }
  return out;
}

json catalogBarcodeHit(SearchEnv& e, const json& a) {
  ReplicaSearch& s = e.current();
  const CatalogRow* r = s.exactBarcodeHit(textArg(a, "query"));
  return r ? rowJson(*s.db(), *r) : json();
}

json barcodeLookup(SearchEnv& e, const json& a) {
  auto hit = lookupBarcode(*e.current().db(), textArg(a, "text"));
  return hit ? json{{"item", hit->item}, {"unit", hit->unit}} : json();
}

json purchaseLinePick(SearchEnv& e, const json& a) {
  ReplicaSearch& s = e.current();
  return hitsJson(*s.db(), s.purchasePick(textArg(a, "query")));
}

json customerSearch(SearchEnv& e, const json& a) {
  json out = json::array();
  ReplicaSearch& s = e.current();
  for (const auto& h : s.searchCustomers(textArg(a, "query"), limitArg(a))) {
    json j = s.db()->get("customers", h.customerId).value_or(json{{"id", h.customerId}});
    j["score"] = h.score;
    j["byPhone"] = h.byPhone;
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

void registerSearchCommands(AppContext& ctx, AppServices& services) {
  registerCommands(ctx.bridge, std::make_shared<SearchEnv>(services),
                   {
                       {"catalog_search", catalogSearch},
                       {"catalog_contains", catalogContains},
                       {"catalog_barcode_hit", catalogBarcodeHit},
                       {"barcode_lookup", barcodeLookup},
                       {"purchase_line_pick", purchaseLinePick},
                       {"customer_search", customerSearch},
                   });
}

}  // namespace dravona
