// The till's reads of the open replica.
#include "core/app/till_env.h"

#include <algorithm>

#include "core/app/write_permission.h"
#include "core/domain/dates.h"
#include "core/domain/item_figures.h"
#include "core/domain/json_fields.h"
#include "core/domain/stock.h"
#include "core/replica/schema.h"

namespace dravona {

namespace {

// A row counts as live when its deletedAt text is empty, so every read that goes through this
// check leaves soft-deleted rows out.
bool live(const json& row) { return textOr(row, "deletedAt").empty(); }

// Converts each live row of the table with fromJson and keeps the order in which db.all returns
// the rows.
template <typename T, typename F>
std::vector<T> liveRows(ReplicaDB& db, const char* table, F fromJson) {
  std::vector<T> out;
  for (const auto& row : db.all(table)) {
    if (live(row)) out.push_back(fromJson(row));
  }
  return out;
}

// The pilihan groups offered to each item (linked, or owned by the item), in their order, each
// with its live options in order.
std::unordered_map<std::string, std::vector<OfferedGroup>> offeredGroups(ReplicaDB& db) {
  // Groups are keyed by id. On a duplicate id, emplace keeps the first row and ignores the later
  // ones.
  std::unordered_map<std::string, ModifierGroup> groups;
  for (auto& g : liveRows<ModifierGroup>(db, "modifierGroups", modifierGroupFromJson))
    groups.emplace(g.id, g);
  std::unordered_map<std::string, std::vector<ModifierOption>> options;
  // Options are bucketed by their groupId. A group with no live options has no bucket here.
  for (auto& o : liveRows<ModifierOption>(db, "modifierOptions", modifierOptionFromJson))
    options[o.groupId].push_back(o);
  // The stable sort orders each group's options by position, and options with equal positions keep
  // the replica's row order.
  for (auto& [id, list] : options) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
  }
  // Links are sorted by position across all items, so each item's linked groups come out in
  // position order.
  auto links = liveRows<ItemModifierGroup>(db, "itemModifierGroups", itemModifierGroupFromJson);
  std::stable_sort(links.begin(), links.end(),
                   [](const auto& a, const auto& b) { return a.position < b.position; });
  std::unordered_map<std::string, std::vector<OfferedGroup>> out;
  // The lambda skips a group that is not live. It also skips a group the item already has, so a
  // group that is both linked and owned by the item appears once, at its linked place.
  // options[groupId] yields an empty list when the group has no options.
  auto offer = [&](const std::string& itemId, const std::string& groupId) {
    auto g = groups.find(groupId);
    if (g == groups.end()) return;
    auto& list = out[itemId];
    for (const auto& x : list) {
      if (x.group.id == groupId) return;
    }
    list.push_back({g->second, options[groupId]});
  };
  for (const auto& l : links) offer(l.itemId, l.groupId);
  // Owned groups are appended after all linked ones. Because they come from an unordered_map,
  // their order among themselves is unspecified.
  for (const auto& [id, g] : groups) {
    if (!g.itemId.empty()) offer(g.itemId, id);
  }
  return out;
}

}  // namespace

TillCatalog loadTillCatalog(ReplicaDB& db) {
  TillCatalog cat;
  // Maps a brand id to its name and categoryId. An item's category is reached only through its
  // brand.
  std::unordered_map<std::string, std::pair<std::string, std::string>> brands;  // name, category
  for (const auto& b : db.all("brands")) {
    if (live(b)) brands[textOr(b, "id")] = {textOr(b, "name"), textOr(b, "categoryId")};
  }
  std::unordered_map<std::string, std::string> categories;
  for (const auto& c : db.all("categories")) {
    if (!live(c)) continue;
    categories[textOr(c, "id")] = textOr(c, "name");
    // Categories go out as (id, name) pairs and are then ordered by compareNames on the name.
    cat.categories.emplace_back(textOr(c, "id"), textOr(c, "name"));
  }
  std::sort(cat.categories.begin(), cat.categories.end(),
            [](const auto& a, const auto& b) { return compareNames(a.second, b.second) < 0; });
  std::vector<ItemUnit> allUnits = liveRows<ItemUnit>(db, "itemUnits", itemUnitFromJson);
  std::unordered_map<std::string, std::vector<ItemUnit>> unitsByItem;
  for (const auto& u : allUnits) unitsByItem[u.itemId].push_back(u);
  std::vector<json> itemRows;
  std::vector<Item> items;
  // items and itemRows grow together, so index i refers to the same row in both. The raw row is
  // kept because photoUrl is read from it further down.
  for (auto& row : db.all("items")) {
    if (!live(row)) continue;
    items.push_back(itemFromJson(row));
    itemRows.push_back(std::move(row));
  }
  // Stock on this device, what open orders hold, and what recipes can make.
  UnitsById units = indexUnits(allUnits);
  ItemsById itemsById = indexItems(items);
  RecipeIndex recipes =
      indexRecipes(liveRows<RecipeLine>(db, "recipeLines", recipeLineFromJson), units);
  // The sales list is read without the live filter and feeds both the stock figure and the
  // reserved figure below.
  std::vector<Sale> sales = listFromJson<Sale>(json(db.all("sales")), saleFromJson);
  SalesById salesById;
  for (const auto& s : sales) salesById.emplace(s.id, s);
  std::vector<OutboxRecord> outbox;
  for (const auto& r : db.outboxRecords()) outbox.push_back(outboxRecordFromJson(r));
  // The on-device stock figure combines stock movements, the outbox records, and the sales, with
  // recipes used to resolve composite items.
  StockMap stock = stockOnDeviceAll(
      listFromJson<StockMovement>(json(db.all("stockMovements")), stockMovementFromJson), outbox,
      units, recipes, itemsById, salesById);
  StockMap reserved = reservedOnDeviceAll(sales, units, recipes, itemsById);
  CatalogContext ctx{&stock, &reserved, nullptr, &recipes};
  auto groups = offeredGroups(db);

  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    TillItem t;
    t.item = item;
    t.units = unitsOfItemSorted(unitsByItem[item.id]);
    // operator[] gives an empty group list to an item that is offered no groups.
    t.groups = groups[item.id];
    t.sellable = sellableOf(item);
    t.photoUrl = textOr(itemRows[i], "photoUrl");
    if (auto b = brands.find(item.brandId); b != brands.end()) {
      t.brandName = b->second.first;
      t.categoryId = b->second.second;
      // The category name is set only when the brand's category is live; otherwise categoryId
      // stays set and categoryName stays empty.
      if (auto c = categories.find(t.categoryId); c != categories.end()) {
        t.categoryName = c->second;
      }
    }
    ItemFigures f = itemFiguresOf(item, t.units, t.groups, ctx);
    t.composite = f.komposit;
    t.reserved = f.reserved;
    // A composite item shows what its recipe can make, or 0 when nothing is known. A tracked item
    // shows its stock. Any other item keeps the default shelf value.
    if (f.komposit) {
      t.shelf = Qty::units(f.makeable.value_or(0));
    } else if (f.tracked) {
      t.shelf = f.stock;
    }
    cat.order.push_back(item.id);
    cat.items.emplace(item.id, std::move(t));
  }
  // Items are ordered by compareNames on the name, with ties broken by id, so two items with the
  // same name always keep the same relative order.
  std::sort(cat.order.begin(), cat.order.end(), [&](const std::string& a, const std::string& b) {
    int c = compareNames(cat.items[a].item.name, cat.items[b].item.name);
    return c != 0 ? c < 0 : a < b;
  });
  return cat;
}

// Detaching the observer stops the replica from calling back after the cache is gone.
TillCatalogCache::~TillCatalogCache() {
  if (db_) db_->unobserve(observer_);
}

const TillCatalog& TillCatalogCache::get(const std::shared_ptr<ReplicaDB>& db) {
  // A new db replaces the old observer, and the stale flag is set so the first get on that db
  // builds the catalogue.
  if (db != db_) {
    if (db_) db_->unobserve(observer_);
    db_ = db;
    stale_->store(true);
    // The callback captures the shared flag rather than this, and it marks the catalogue stale
    // when any table read by loadTillCatalog changes.
    observer_ = db_->observe([stale = stale_](const ReplicaDB::TableSet& tables) {
      for (const char* t :
           {"items", "brands", "categories", "itemUnits", "recipeLines", "modifierGroups",
            "modifierOptions", "itemModifierGroups", "stockMovements", "sales", OUTBOX_TABLE}) {
        if (tables.count(t)) *stale = true;
      }
    });
  }
  // exchange clears the flag before the rebuild, so a change that arrives during loadTillCatalog
  // leaves the flag set and forces another rebuild on the next get. The returned reference stays
  // valid until a later get rebuilds the catalogue.
  if (stale_->exchange(false)) catalog_ = loadTillCatalog(*db_);
  return catalog_;
}

TokoSettings tillSettingsOf(ReplicaDB& db) {
  std::vector<json> rows = db.all("tenantSettings");
  // The first tenantSettings row is used, or a null json when the table is empty, which yields the
  // defaults.
  return tokoSettingsFromRow(rows.empty() ? json() : rows.front(), {});
}

std::string signedInUserId(const AppServices& s) {
  json st = s.session->state();
  // Any status other than "authenticated" yields an empty id, as does a session field that is not
  // an object.
  if (st.value("status", "") != "authenticated") return "";
  const json* fields = fieldOf(st, "session");
  return fields && fields->is_object() ? textOr(*fields, "userId") : std::string();
}

TillEnv tillEnvOf(const AppServices& s, ReplicaDB& db, const TillCart& cart, bool salesWindow) {
  TillEnv env;
  for (const auto& row : db.all("promos")) {
    if (live(row)) env.promos.push_back(promoFromJson(row));
  }
  TokoSettings settings = tillSettingsOf(db);
  env.kasir = settings.kasir;
  env.discountPasswordSet = settings.discountPasswordSet;
  env.who = currentSubject(s);
  // Without a sync service the till counts as offline.
  env.online = s.sync ? s.sync->statusSnapshot().online : false;
  for (const auto& row : db.all("paymentAccounts")) {
    env.accounts.push_back(paymentAccountFromRow(row));
  }
  env.nowIso = nowIso(s.ctx.clock);
  env.today = todayISO(s.ctx.clock);
  if (cart.customer.mode == CustomerMode::EXISTING) {
    // The customer is looked up only for an existing-customer cart. If the id has no row,
    // env.customer is left unset.
    if (auto c = db.get("customers", cart.customer.customerId)) {
      env.customer =
          TillCustomerInfo{textOr(*c, "name"), textOr(*c, "phone"), textOr(*c, "categoryId")};
    }
  }
  std::unordered_map<std::string, json> tiers;
  for (auto& t : db.all("agentTiers")) {
    if (live(t)) tiers[textOr(t, "id")] = t;
  }
  // Agents are listed only when some live tier exists. A customer becomes an agent only when it is
  // live and its agentTierId names a live tier.
  if (!tiers.empty()) {
    for (const auto& c : db.all("customers")) {
      auto tier = tiers.find(textOr(c, "agentTierId"));
      if (!live(c) || tier == tiers.end()) continue;
      // The percent is the JSON text of the tier's value, or "0" when the field is absent. For
      // example, a tier "Gold" with percent 5 produces a label of "Gold", the separator, and "5%".
      std::string percent = tier->second.contains("percent") ? tier->second["percent"].dump() : "0";
      env.agents.push_back({textOr(c, "id"), textOr(c, "name"), textOr(c, "identityNumber"),
                            textOr(tier->second, "name") + " \xC2\xB7 " + percent + "%"});
    }
    std::sort(env.agents.begin(), env.agents.end(), [](const TillAgent& a, const TillAgent& b) {
      return compareNames(a.name, b.name) < 0;
    });
  }
  env.salesWindow = salesWindow;
  return env;
}

}  // namespace dravona
