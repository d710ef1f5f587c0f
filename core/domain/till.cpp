// The till's cart and the rules that change it.
#include "core/domain/till.h"

#include <algorithm>

#include "core/domain/entry.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/json_fields.h"
#include "core/domain/text.h"

namespace dravona {

using nlohmann::json;

// ---- the catalogue ----------------------------------------------------------------------------

const ItemUnit* TillItem::unit(const std::string& unitId) const {
  // Linear search by id; the returned pointer points into `units` and is null when no unit has
  // that id.
  for (const auto& u : units) {
    if (u.id == unitId) return &u;
  }
  return nullptr;
}

const ItemUnit* TillItem::baseUnit() const {
  // Prefers the first unit whose pack size is 1. Without one, it falls back to the first unit
  // listed, and it returns null only when the item has no units at all.
  for (const auto& u : units) {
    if (u.packSize == 1) return &u;
  }
  return units.empty() ? nullptr : &units.front();
}

// Searches the groups in order and returns the first option with that id. `group` is written only
// on a match and only when it is not null, so a miss leaves the caller's pointer as it was.
const ModifierOption* TillItem::option(const std::string& optionId,
                                       const OfferedGroup** group) const {
  for (const auto& g : groups) {
    for (const auto& o : g.options) {
      if (o.id == optionId) {
        if (group) *group = &g;
        return &o;
      }
    }
  }
  return nullptr;
}

bool TillItem::hasRequiredGroup() const {
  // A group counts as required when it demands at least one pick (minPick of 1 or more).
  return std::any_of(groups.begin(), groups.end(),
                     [](const OfferedGroup& g) { return g.group.minPick >= 1; });
}

const TillItem* TillCatalog::find(const std::string& itemId) const {
  auto it = items.find(itemId);
  return it == items.end() ? nullptr : &it->second;
}

// ---- the cart record --------------------------------------------------------------------------

TillCart freshCart(const std::string& defaultMethod, const std::string& promiseDate) {
  TillCart c;
  // An empty default method falls back to "CASH".
  c.method = defaultMethod.empty() ? "CASH" : defaultMethod;
  c.promiseDate = promiseDate;
  return c;
}

namespace {

// Returns the non-empty strings of an array field in their order, keeping repeats. A missing
// field, a field that is not an array, and any element that is not a string all yield nothing.
std::vector<std::string> textList(const json& j, const char* key) {
  std::vector<std::string> out;
  const json* v = fieldOf(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& x : *v) {
    if (x.is_string() && !x.get<std::string>().empty()) out.push_back(x.get<std::string>());
  }
  return out;
}

std::string textAt(const json& j, const char* key) {
  const json* v = fieldOf(j, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool flagAt(const json& j, const char* key) {
  const json* v = fieldOf(j, key);
  // True only for a real JSON true. The string "true" and the number 1 both read as false.
  return v && v->is_boolean() && v->get<bool>();
}

json orNull(const std::string& s) { return s.empty() ? json() : json(s); }

// Sorts the ids, then removes adjacent repeats, so ["b","a","b"] becomes ["a","b"].
void sortIds(std::vector<std::string>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

TillCart tillCartFromJson(const json& j) {
  TillCart c;
  // Anything that is not an object yields a default cart: method "CASH", panel "KERANJANG", no
  // lines.
  if (!j.is_object()) return c;
  if (const json* lines = fieldOf(j, "lines"); lines && lines->is_array()) {
    for (const auto& l : *lines) {
      if (!l.is_object()) continue;
      TillLine line;
      line.itemId = textAt(l, "itemId");
      line.unitId = textAt(l, "unitId");
      if (line.itemId.empty() || line.unitId.empty()) continue;
      // When optionalQty yields nothing, the quantity becomes one unit. A quantity of zero or less
      // drops the line.
      line.qty = optionalQty(l, "qty").value_or(Qty::units(1));
      if (line.qty.milli <= 0) continue;
      // Negative prices are clamped to 0.
      line.price = std::max<int64_t>(moneyOr(l, "price"), 0);
      line.priceOverridden = flagAt(l, "priceOverridden");
      line.optionIds = textList(l, "optionIds");
      // Option ids are sorted and deduplicated so that the key rebuilt below matches cartLineKey
      // for the same picks.
      sortIds(line.optionIds);
      if (const json* m = fieldOf(l, "memo"); m && m->is_string())
        line.memo = m->get<std::string>();
      // The key is always rebuilt and never read from the JSON. Lines with equal keys merge into
      // the first one, which keeps its price, memo and override flag. For example, lines "i:u"
      // with qty 1 and qty 2 become a single line with qty 3.
      line.key = cartLineKey(line.itemId, line.unitId, line.optionIds);
      if (TillLine* same = lineByKey(c, line.key)) {
        same->qty += line.qty;
      } else {
        c.lines.push_back(std::move(line));
      }
    }
  }
  if (const json* cu = fieldOf(j, "customer"); cu && cu->is_object()) {
    std::string mode = textAt(*cu, "mode");
    // "existing" needs a customer id and "new" needs a name that is not blank after trimming,
    // though the name is stored untrimmed. Any other shape leaves the customer at NONE.
    if (mode == "existing" && !textAt(*cu, "customerId").empty()) {
      c.customer = {CustomerMode::EXISTING, textAt(*cu, "customerId"), "", ""};
    } else if (mode == "new" && !std::string(trimBlanks(textAt(*cu, "name"))).empty()) {
      c.customer = {CustomerMode::NEW, "", textAt(*cu, "name"), textAt(*cu, "phone")};
    }
  }
  c.agentCustomerId = textAt(j, "agentCustomerId");
  if (const json* d = fieldOf(j, "discount"); d && d->is_object()) {
    // Only the exact mode "PERSEN" means percent; every other value reads as rupiah.
    c.discountPercent = textAt(*d, "mode") == "PERSEN";
    c.discountText = textAt(*d, "text");
  }
  c.promoIds = textList(j, "promoIds");
  c.declinedPromoIds = textList(j, "declinedPromoIds");
  if (const json* p = fieldOf(j, "payment"); p && p->is_object()) {
    // An empty or missing method keeps the "CASH" default. `entered` stays empty unless the field
    // is a string.
    if (std::string m = textAt(*p, "method"); !m.empty()) c.method = m;
    c.accountId = textAt(*p, "accountId");
    if (const json* e = fieldOf(*p, "entered"); e && e->is_string())
      c.entered = e->get<std::string>();
    if (const json* splits = fieldOf(*p, "splits"); splits && splits->is_array()) {
      for (const auto& s : *splits) {
        if (!s.is_object()) continue;
        int64_t amount = moneyOr(s, "amount");
        // Splits whose amount is zero or less are dropped.
        if (amount > 0) c.splits.push_back({textAt(s, "method"), textAt(s, "accountId"), amount});
      }
    }
  }
  if (const json* o = fieldOf(j, "order"); o && o->is_object()) {
    c.order = flagAt(*o, "on");
    // When an order object is present, its promiseDate replaces the field even if it is missing,
    // in which case it becomes "".
    c.promiseDate = textAt(*o, "promiseDate");
  }
  c.backdate = textAt(j, "backdate");
  // fromBill is kept only when it has a non-empty id. It is rebuilt with just these three string
  // fields.
  if (const json* b = fieldOf(j, "fromBill"); b && b->is_object() && !textAt(*b, "id").empty()) {
    c.fromBill = {{"id", textAt(*b, "id")},
                  {"label", textAt(*b, "label")},
                  {"createdAt", textAt(*b, "createdAt")}};
  }
  // Any panel other than "PEMBAYARAN" becomes "KERANJANG".
  c.panel = textAt(j, "panel") == "PEMBAYARAN" ? "PEMBAYARAN" : "KERANJANG";
  c.search = textAt(j, "search");
  c.categoryId = textAt(j, "categoryId");
  c.includeEmpty = flagAt(j, "includeEmpty");
  return c;
}

// Writes the shape tillCartFromJson reads. Empty ids are written as null, which reads back as "".
// The customer is null for NONE.
json toJson(const TillCart& c) {
  json lines = json::array();
  for (const auto& l : c.lines) {
    lines.push_back({{"key", l.key},
                     {"itemId", l.itemId},
                     {"unitId", l.unitId},
                     {"qty", qtyJson(l.qty)},
                     {"price", l.price},
                     {"priceOverridden", l.priceOverridden},
                     {"optionIds", l.optionIds},
                     {"memo", l.memo ? json(*l.memo) : json()}});
  }
  json customer;
  if (c.customer.mode == CustomerMode::EXISTING) {
    customer = {{"mode", "existing"}, {"customerId", c.customer.customerId}};
  } else if (c.customer.mode == CustomerMode::NEW) {
    customer = {{"mode", "new"}, {"name", c.customer.name}, {"phone", c.customer.phone}};
  }
  json splits = json::array();
  for (const auto& s : c.splits) {
    splits.push_back(
        {{"method", s.method}, {"accountId", orNull(s.accountId)}, {"amount", s.amount}});
  }
  return {{"lines", lines},
          {"customer", customer},
          {"agentCustomerId", orNull(c.agentCustomerId)},
          {"discount", {{"mode", c.discountPercent ? "PERSEN" : "RP"}, {"text", c.discountText}}},
          {"promoIds", c.promoIds},
          {"declinedPromoIds", c.declinedPromoIds},
          {"payment",
           {{"method", c.method},
            {"accountId", orNull(c.accountId)},
            {"entered", c.entered ? json(*c.entered) : json()},
            {"splits", splits}}},
          {"order", {{"on", c.order}, {"promiseDate", c.promiseDate}}},
          {"backdate", orNull(c.backdate)},
          {"fromBill", c.fromBill.is_object() ? c.fromBill : json()},
          {"panel", c.panel},
          {"search", c.search},
          {"categoryId", orNull(c.categoryId)},
          {"includeEmpty", c.includeEmpty}};
}

// optionIds is taken by value, so sorting it leaves the caller's vector untouched. For example,
// "i1", "u1", {"b","a","a"} gives "i1:u1:a+b", and no options give "i1:u1".
std::string cartLineKey(const std::string& itemId, const std::string& unitId,
                        std::vector<std::string> optionIds) {
  std::string key = itemId + ":" + unitId;
  if (optionIds.empty()) return key;
  sortIds(optionIds);
  key += ":";
  for (size_t i = 0; i < optionIds.size(); ++i) {
    if (i) key += "+";
    key += optionIds[i];
  }
  return key;
}

TillLine* lineByKey(TillCart& cart, const std::string& key) {
  // Returns the first line with that key. The pointer becomes stale once `lines` is changed.
  for (auto& l : cart.lines) {
    if (l.key == key) return &l;
  }
  return nullptr;
}

const TillLine* lineByKey(const TillCart& cart, const std::string& key) {
  // Reuses the mutable search, which only reads the cart.
  return lineByKey(const_cast<TillCart&>(cart), key);
}

int64_t surchargesOf(const TillLine& line, const TillItem* item) {
  // A null item, and any picked option the catalogue no longer has, add nothing. For example,
  // options at +2000 and +500 on a price of 10000 give a unit price of 12500 below.
  if (!item) return 0;
  int64_t sum = 0;
  for (const auto& id : line.optionIds) {
    if (const ModifierOption* o = item->option(id, nullptr)) sum += o->priceDelta;
  }
  return sum;
}

int64_t cartLineUnitPrice(const TillLine& line, const TillItem* item) {
  return line.price + surchargesOf(line, item);
}

int64_t cartLineTotal(const TillLine& line, const TillItem* item) {
  return qtyTimesIDR(line.qty, cartLineUnitPrice(line, item));
}

Qty cartLineBaseQty(const TillLine& line, const TillItem* item) {
  const ItemUnit* u = item ? item->unit(line.unitId) : nullptr;
  // Scales the quantity by the unit's pack size. A pack size below 1, an unknown unit and a null
  // item all count as 1. For example, 2 of a pack of 12 gives 24 base units.
  return qtyTimesQty(line.qty, Qty::units(u ? std::max<int64_t>(u->packSize, 1) : 1));
}

Qty cartUnitCount(const TillCart& cart) {
  Qty n;
  // Adds the line quantities as they are, whatever their units, so 2 dus plus 3 pcs count as 5.
  for (const auto& l : cart.lines) n += l.qty;
  return n;
}

// ---- pilihan picks ----------------------------------------------------------------------------

namespace {

int64_t chosenIn(const OfferedGroup& g, const std::vector<std::string>& ids) {
  int64_t n = 0;
  // Counts every id that belongs to the group, and a repeated id counts each time.
  for (const auto& o : g.options) n += std::count(ids.begin(), ids.end(), o.id);
  return n;
}

const OfferedGroup* groupOf(const std::vector<OfferedGroup>& groups, const std::string& optionId) {
  for (const auto& g : groups) {
    for (const auto& o : g.options) {
      if (o.id == optionId) return &g;
    }
  }
  return nullptr;
}

}  // namespace

PickCheck validatePicks(const std::vector<OfferedGroup>& groups,
                        const std::vector<std::string>& optionIds) {
  // Checks the groups in order and reports only the first one that fails. Ids that belong to no
  // group are ignored.
  for (const auto& g : groups) {
    int64_t n = chosenIn(g, optionIds);
    if (g.group.minPick >= 1 && n < g.group.minPick) return {PickProblem::WAJIB, &g};
    // A maxPick of 0 or less is treated as 1. For example, with maxPick 0, two picks in the group
    // give MAX.
    if (n > std::max<int64_t>(g.group.maxPick, 1)) return {PickProblem::MAX, &g};
  }
  return {};
}

std::string pickHint(const PickCheck& check) {
  // Returns "" when the check passed or carries no group.
  if (check.valid() || !check.group) return "";
  const ModifierGroup& g = check.group->group;
  if (g.minPick > 1) return "Pilih " + std::to_string(g.minPick) + " opsi di " + g.name + " dulu";
  return "Pilih " + g.name + " dulu";
}

std::vector<std::string> togglePick(const std::vector<OfferedGroup>& groups,
                                    std::vector<std::string> ids, const std::string& optionId) {
  const OfferedGroup* g = groupOf(groups, optionId);
  // Returns the picks unchanged when the option belongs to no offered group.
  if (!g) return ids;
  const int64_t max = std::max<int64_t>(g->group.maxPick, 1);
  auto at = std::find(ids.begin(), ids.end(), optionId);
  if (at != ids.end()) {
    // A required single choice can only be replaced, never emptied.
    if (!(g->group.minPick >= 1 && max == 1)) ids.erase(at);
    return ids;
  }
  // In a single-choice group, every other pick of the same group is removed first, so the click
  // replaces the old pick.
  if (max == 1) {
    std::erase_if(ids, [&](const std::string& id) { return groupOf(groups, id) == g; });
  } else if (chosenIn(*g, ids) >= max) {
    return ids;
  }
  ids.push_back(optionId);
  // The result is always sorted and deduplicated, ready to be used as a key.
  sortIds(ids);
  return ids;
}

// ---- changing the cart ------------------------------------------------------------------------

namespace {

TillLine& requireLine(TillCart& cart, const std::string& key) {
  TillLine* l = lineByKey(cart, key);
  if (!l) throw UserError("Baris keranjang tidak ditemukan.");
  return *l;
}

const TillItem& requireItem(const TillCatalog& cat, const std::string& itemId) {
  const TillItem* item = cat.find(itemId);
  // Both an unknown item and an unsellable one are refused with the same message.
  if (!item || !item->sellable) throw UserError("Barang tidak ditemukan.");
  return *item;
}

// Gives the line at `index` its new key, merging it into another line that already has it.
void rekey(TillCart& cart, size_t index) {
  TillLine& line = cart.lines[index];
  line.key = cartLineKey(line.itemId, line.unitId, line.optionIds);
  // If another line already holds the new key, the rekeyed line's quantity is added to it and the
  // rekeyed line is erased. The surviving line keeps its own price and memo.
  for (size_t i = 0; i < cart.lines.size(); ++i) {
    if (i != index && cart.lines[i].key == line.key) {
      // The quantity is added before the erase, because `line` refers to the element being erased.
      cart.lines[i].qty += line.qty;
      cart.lines.erase(cart.lines.begin() + static_cast<std::ptrdiff_t>(index));
      return;
    }
  }
}

// Returns an index rather than a pointer, because rekey may erase elements and move the lines.
size_t indexOf(const TillCart& cart, const std::string& key) {
  for (size_t i = 0; i < cart.lines.size(); ++i) {
    if (cart.lines[i].key == key) return i;
  }
  throw UserError("Baris keranjang tidak ditemukan.");
}

void keepKnownPicks(const TillItem& item, std::vector<std::string>& ids) {
  // Drops ids the item no longer offers, then sorts and deduplicates what remains.
  std::erase_if(ids, [&](const std::string& id) { return !item.option(id, nullptr); });
  sortIds(ids);
}

}  // namespace

void addToCart(TillCart& cart, const TillCatalog& cat, const std::string& itemId,
               const std::string& unitId, const std::vector<std::string>& optionIds, Qty qty) {
  const TillItem& item = requireItem(cat, itemId);
  const ItemUnit* unit = unitId.empty() ? item.baseUnit() : item.unit(unitId);
  // The empty-units check comes before the unit check, so an item without units gets the message
  // that names it.
  if (item.units.empty()) {
    throw UserError(item.item.name + " belum punya satuan \xE2\x80\x94 lengkapi di Barang.");
  }
  if (!unit) throw UserError("Satuan barang tidak ditemukan.");
  std::vector<std::string> ids = optionIds;
  // Unknown picks are silently discarded before validation, and only the remaining picks must
  // satisfy the groups.
  keepKnownPicks(item, ids);
  PickCheck check = validatePicks(item.groups, ids);
  if (!check.valid()) throw UserError(pickHint(check));
  std::string key = cartLineKey(itemId, unit->id, ids);
  if (TillLine* same = lineByKey(cart, key)) {
    // A merge adds only the quantity. The existing line keeps its price, including a typed
    // override.
    same->qty += qty;
    return;
  }
  // A new line takes the unit's current sell price, with no override and no memo.
  cart.lines.push_back({key, itemId, unit->id, qty, unit->sellPrice, false, ids, std::nullopt});
}

void stepQty(TillCart& cart, const std::string& key, int delta) {
  TillLine& line = requireLine(cart, key);
  // Only the sign of delta matters: 5 or 0 adds one unit, and -3 removes one unit. At zero or
  // below the line is removed, and `line` is not touched afterwards.
  line.qty += Qty::units(delta >= 0 ? 1 : -1);
  if (line.qty.milli <= 0) removeLine(cart, key);
}

void typeQty(TillCart& cart, const std::string& key, const std::string& text) {
  TillLine& line = requireLine(cart, key);
  EntryReading r = readQtyEntry(text, true);
  // An unreadable entry changes nothing, and a value of zero or below removes the line. The
  // reading is in thousandths, as fromMilli shows.
  if (!r.value) return;
  if (*r.value <= 0) return removeLine(cart, key);
  line.qty = Qty::fromMilli(*r.value);
}

void changeUnit(TillCart& cart, const TillCatalog& cat, const std::string& key,
                const std::string& unitId) {
  size_t i = indexOf(cart, key);
  // The line's item must still be known and sellable, otherwise the change is refused.
  const TillItem& item = requireItem(cat, cart.lines[i].itemId);
  const ItemUnit* unit = item.unit(unitId);
  if (!unit) throw UserError("Satuan barang tidak ditemukan.");
  TillLine& line = cart.lines[i];
  line.unitId = unit->id;
  // The new unit resets the price to its sell price and clears the override, while the picks are
  // kept. The line may then merge into an existing line with the same key.
  line.price = unit->sellPrice;
  line.priceOverridden = false;
  rekey(cart, i);
}

void changeOptions(TillCart& cart, const TillCatalog& cat, const std::string& key,
                   const std::vector<std::string>& optionIds) {
  size_t i = indexOf(cart, key);
  const TillItem& item = requireItem(cat, cart.lines[i].itemId);
  std::vector<std::string> ids = optionIds;
  // The picks go through the same filtering and validation as addToCart. The price is kept, and
  // the line may merge after it is rekeyed.
  keepKnownPicks(item, ids);
  PickCheck check = validatePicks(item.groups, ids);
  if (!check.valid()) throw UserError(pickHint(check));
  cart.lines[i].optionIds = ids;
  rekey(cart, i);
}

void typePrice(TillCart& cart, const TillCatalog& cat, const std::string& key,
               const std::string& text) {
  TillLine& line = requireLine(cart, key);
  EntryReading r = readMoneyEntry(text);
  // An unreadable or negative entry is ignored. The item does not need to exist for the price to
  // change.
  if (!r.value || *r.value < 0) return;
  line.price = *r.value;
  const TillItem* item = cat.find(line.itemId);
  const ItemUnit* unit = item ? item->unit(line.unitId) : nullptr;
  // The override is set when the unit is unknown or the price differs from its sell price, so
  // typing back the list price clears it.
  line.priceOverridden = !unit || unit->sellPrice != line.price;
}

void removeLine(TillCart& cart, const std::string& key) {
  // An unknown key removes nothing and raises no error. An emptied cart goes back to the KERANJANG
  // panel.
  std::erase_if(cart.lines, [&](const TillLine& l) { return l.key == key; });
  if (cart.lines.empty()) cart.panel = "KERANJANG";
}

void pickCustomer(TillCart& cart, const TillCustomer& customer) {
  // Declined promotions are cleared only when the customer actually changes. The defaulted ==
  // compares all four fields.
  if (!(customer == cart.customer)) cart.declinedPromoIds.clear();
  cart.customer = customer;
}

bool typeDiscount(TillCart& cart, bool percent, const std::string& text) {
  // Only a non-blank percent entry is checked. Rupiah entries and blank entries are stored as
  // typed.
  if (percent && !std::string(trimBlanks(text)).empty()) {
    EntryReading r = readQtyEntry(text);
    // The value is in thousandths, so 100% is the cap and "% 10" allows at most two decimals: 12.5
    // reads as 12500 and passes, while 12.345 reads as 12345 and fails.
    if (!r.value || *r.value > 100 * QTY_SCALE || *r.value % 10 != 0) return false;
  }
  cart.discountPercent = percent;
  cart.discountText = text;
  return true;
}

void addPromo(TillCart& cart, const std::string& promoId) {
  // A promotion is either chosen or declined, never both. Adding it takes it off the declined
  // list, and it is added only once.
  std::erase(cart.declinedPromoIds, promoId);
  if (std::find(cart.promoIds.begin(), cart.promoIds.end(), promoId) == cart.promoIds.end())
    cart.promoIds.push_back(promoId);
}

void declinePromo(TillCart& cart, const std::string& promoId) {
  // Declining is the mirror of addPromo: it removes the id from the chosen list and records it
  // once as declined.
  std::erase(cart.promoIds, promoId);
  if (std::find(cart.declinedPromoIds.begin(), cart.declinedPromoIds.end(), promoId) ==
      cart.declinedPromoIds.end())
    cart.declinedPromoIds.push_back(promoId);
}

void setBackdate(TillCart& cart, const std::string& date, const std::string& today) {
  // The dates are compared as text, so both must share one sortable format. A refused future date
  // also clears any earlier backdate before the throw.
  if (!date.empty() && date > today) {
    cart.backdate.clear();
    throw UserError("Tanggal nota tidak boleh melewati hari ini");
  }
  // Choosing today, or an empty date, stores "", which means today.
  cart.backdate = date == today ? "" : date;
}

// ---- stock warnings ------------------------------------------------------------------------

std::string stockWarning(const TillCart& cart, const TillCatalog& cat, const TillLine& line) {
  const TillItem* item = cat.find(line.itemId);
  // Unknown items and items without a shelf figure (services) give no warning.
  if (!item || !item->shelf) return "";
  Qty asked;
  for (const auto& l : cart.lines) {
    // Sums the base quantity of every line of this item, across units and picks. For example, 1
    // dus of 12 plus 3 pcs gives 15, which warns against a shelf of 10.
    if (l.itemId == line.itemId) asked += cartLineBaseQty(l, item);
  }
  const Qty shelf = *item->shelf;
  if (asked <= shelf) return "";
  if (shelf.milli <= 0) return "Stok habis menurut catatan \xE2\x80\x94 tetap bisa disimpan.";
  const ItemUnit* base = item->baseUnit();
  return "Melebihi stok \xE2\x80\x94 tersisa " + formatQty(shelf) + " " +
         (base ? base->name : std::string()) + " menurut catatan.";
}

// ---- rebuilding ----------------------------------------------------------------------------

Rehydrated rehydrateLines(const std::vector<TillLine>& saved, const TillCatalog& cat) {
  Rehydrated out;
  // A scratch cart lets lineByKey merge the rebuilt lines.
  TillCart scratch;
  for (const auto& l : saved) {
    const TillItem* item = cat.find(l.itemId);
    // Lines are skipped when their item is gone or unsellable, or when the saved unit no longer
    // exists.
    if (!item || !item->sellable || !item->unit(l.unitId)) {
      ++out.skippedLines;
      continue;
    }
    TillLine line = l;
    size_t before = line.optionIds.size();
    keepKnownPicks(*item, line.optionIds);
    // Counts every id removed by keepKnownPicks, whether it was unknown or a repeat. The saved
    // price is kept and not refreshed from the catalogue.
    out.droppedOptions += static_cast<int64_t>(before - line.optionIds.size());
    line.key = cartLineKey(line.itemId, line.unitId, line.optionIds);
    // As in tillCartFromJson, equal keys merge into the first line and the quantities add up.
    if (TillLine* same = lineByKey(scratch, line.key)) {
      same->qty += line.qty;
    } else {
      scratch.lines.push_back(std::move(line));
    }
  }
  out.lines = std::move(scratch.lines);
  return out;
}

}  // namespace dravona
