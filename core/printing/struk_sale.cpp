// The one place where a struk's figures come from: a stored sale row, run through the domain's
// sale arithmetic, joined with the names the UI looked up.
#include "core/printing/struk_sale.h"

#include "core/domain/errors.h"
#include "core/domain/json_fields.h"
#include "core/domain/sale.h"

namespace dravona {

using nlohmann::json;

namespace {

// [[noreturn]] lets orBadField's catch branch end without a return value.
[[noreturn]] void badField(const char* key) {
  throw UserError(std::string("Data struk tidak sah: kolom '") + key + "'.");
}

// The shared readers (json_fields.h), with the struk's own sentence for a bad field.
template <typename Read>
auto orBadField(const char* key, Read read) {
  // Only FieldError from the shared readers becomes the struk's UserError naming the key; any
  // other exception passes through unchanged.
  try {
    return read();
  } catch (const FieldError&) {
    badField(key);
  }
}

// A missing field reads as "", a field of the wrong type throws through badField.
std::string text(const json& obj, const char* key) {
  return orBadField(key, [&] { return optionalText(obj, key).value_or(""); });
}

int64_t amount(const json& obj, const char* key) {
  return orBadField(key, [&] { return optionalMoney(obj, key).value_or(0); });
}

// The fallback applies only when the field is absent; a present non-boolean value still throws.
bool flag(const json& obj, const char* key, bool fallback) {
  return orBadField(key, [&] { return optionalFlag(obj, key).value_or(fallback); });
}

// The static empty array lets callers range-for over a missing list without a check; a present
// non-array throws.
const json& list(const json& obj, const char* key) {
  static const json EMPTY = json::array();
  const json* v = fieldOf(obj, key);
  if (!v) return EMPTY;
  if (!v->is_array()) badField(key);
  return *v;
}

template <typename Map>
void readNames(const json& obj, const char* key, Map& out) {
  const json* v = fieldOf(obj, key);
  if (!v) return;
  if (!v->is_object()) badField(key);
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  }
}

std::string lookup(const std::unordered_map<std::string, std::string>& names,
                   const std::string& id) {
  // An empty id is never looked up, and an unknown id gives "", which callers treat as no name
  // found.
  if (id.empty()) return "";
  auto it = names.find(id);
  return it == names.end() ? "" : it->second;
}

std::optional<std::string> unitNameOf(const StrukNames& names, const std::string& unitId) {
  std::string n = lookup(names.units, unitId);
  if (n.empty()) return std::nullopt;
  return n;
}

StrukLine lineOf(const SaleLine& l, int64_t total, const StrukNames& names) {
  StrukLine out;
  out.id = l.id;
  // The looked-up item name wins when the line has an itemId; when the lookup finds nothing the
  // stored line name is kept.
  out.name = l.itemId.empty() ? l.name : lookup(names.items, l.itemId);
  if (out.name.empty()) out.name = l.name;
  out.qty = l.qty;
  out.unitName = unitNameOf(names, l.unitId);
  out.price = l.price;
  out.discount = l.discount;
  // The total comes from saleViewOf rather than price times quantity, so modifiers and discounts
  // are counted as the domain counts them.
  out.lineTotal = total;
  for (const LineModifier& m : l.modifiers) {
    // An option id missing from names.options prints with an empty name.
    out.modifiers.push_back({m.id, lookup(names.options, m.optionId), m.priceDelta});
  }
  out.memo = l.memo;
  return out;
}

}  // namespace

StrukSale strukSaleOf(const Sale& sale, const StrukNames& names) {
  const SaleView v = saleViewOf(sale);
  StrukSale s;
  s.nota = sale.nota;
  s.orderDate = sale.orderDate;
  s.occurredAt = sale.occurredAt;
  s.cashierName = names.cashierName;
  // An empty customer name is printed as the walk-in "Umum".
  s.customerName = names.customerName.empty() ? "Umum" : names.customerName;
  for (size_t i = 0; i < sale.items.size(); ++i) {
    // Assumes v.lines is parallel to sale.items, index for index.
    s.items.push_back(lineOf(sale.items[i], v.lines[i].total, names));
  }
  s.subtotal = v.subtotal;
  s.discount = v.discount;
  s.promos = names.promos;
  s.ppnRate = v.terms.rate;
  s.ppnMode = ppnModeName(v.terms.mode);
  s.ppn = v.ppn;
  s.dpp = v.dpp;
  s.total = v.total;
  // Payments go out in paymentsInPayOrder's order; the stage is empty when paymentStageOf gives
  // none.
  for (const SalePayment& p : paymentsInPayOrder(sale, sale.payments)) {
    s.payments.push_back({p.id, p.kind, p.method, p.amount, p.accountId, p.occurredAt, p.note,
                          paymentStageOf(sale, p).value_or("")});
  }
  s.paidInStages = v.paidInStages;
  s.returned = v.returned;
  s.netTotal = v.netTotal;
  for (const SaleReturn& r : sale.returns) {
    for (const ReturnLine& rl : r.lines) {
      // The name stays empty and unitName unset when no sale line has the returned line's
      // saleItemId.
      StrukReturnLine out{rl.id, "", std::nullopt, rl.qty, rl.amount};
      for (const SaleLine& l : sale.items) {
        if (l.id != rl.saleItemId) continue;
        // Unlike lineOf, an item-name lookup that finds nothing leaves the name empty rather than
        // falling back to l.name.
        out.name = l.itemId.empty() ? l.name : lookup(names.items, l.itemId);
        out.unitName = unitNameOf(names, l.unitId);
        break;
      }
      s.returnLines.push_back(std::move(out));
    }
  }
  s.outstanding = v.outstanding;
  s.promiseDate = sale.promiseDate;
  s.memo = sale.memo;
  return s;
}

StrukNames strukNamesFromJson(const json& v) {
  StrukNames n;
  // A null value yields all defaults; any other non-object throws.
  if (v.is_null()) return n;
  if (!v.is_object()) throw UserError("Data nama untuk struk tidak sah.");
  n.cashierName = text(v, "cashierName");
  n.customerName = text(v, "customerName");
  readNames(v, "items", n.items);
  readNames(v, "units", n.units);
  readNames(v, "options", n.options);
  for (const json& p : list(v, "promos")) {
    // Every promo entry must be an object; a missing amount reads as 0.
    if (!p.is_object()) badField("promos");
    n.promos.push_back({text(p, "promoId"), text(p, "name"), amount(p, "amount")});
  }
  return n;
}

StrukShop strukShopFromJson(const json& v) {
  StrukShop s;
  if (v.is_null()) return s;
  if (!v.is_object()) throw UserError("Data toko untuk struk tidak sah.");
  s.name = text(v, "name");
  s.address = text(v, "address");
  s.phone = text(v, "phone");
  s.header = text(v, "header");
  s.footer = text(v, "footer");
  // These fallbacks match the StrukShop field defaults, so a missing flag prints as a
  // default-built shop would.
  s.showLogo = flag(v, "showLogo", false);
  s.largeText = flag(v, "largeText", false);
  s.showCashier = flag(v, "showCashier", true);
  s.logoSrc = text(v, "logoSrc");
  readNames(v, "accountNames", s.accountNames);
  for (const json& a : list(v, "transferAccounts")) {
    if (!a.is_object()) badField("transferAccounts");
    s.transferAccounts.push_back({text(a, "name"), text(a, "detail")});
  }
  return s;
}

}  // namespace dravona
