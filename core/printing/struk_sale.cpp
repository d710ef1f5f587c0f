// The one place where a struk's figures come from: a sale view as JSON, read field by field
// into StrukSale. When the domain's sale view is available as a C++ record, its adapter goes
// here too and the composer stays untouched.
#include "core/printing/struk_sale.h"

#include <cmath>

#include "core/domain/dates.h"
#include "core/domain/errors.h"

namespace dravona {

using nlohmann::json;

namespace {

[[noreturn]] void badField(const char* key) {
  throw UserError(std::string("Data nota untuk struk tidak sah: kolom '") + key + "'.");
}

const json* field(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string text(const json& obj, const char* key, std::string fallback = "") {
  const json* v = field(obj, key);
  if (!v) return fallback;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  badField(key);
}

std::optional<std::string> optText(const json& obj, const char* key) {
  if (!field(obj, key)) return std::nullopt;
  return text(obj, key);
}

int64_t amount(const json& obj, const char* key, int64_t fallback = 0) {
  const json* v = field(obj, key);
  if (!v) return fallback;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9e15) return roundHalfUp(d);
  }
  badField(key);
}

bool flag(const json& obj, const char* key, bool fallback) {
  const json* v = field(obj, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  badField(key);
}

Qty quantity(const json& obj, const char* key) {
  const json* v = field(obj, key);
  if (!v) return Qty{};
  if (v->is_number()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9e12) return Qty::fromDouble(d);
  } else if (v->is_string()) {
    if (auto q = Qty::parse(v->get<std::string>())) return *q;
  }
  badField(key);
}

const json& list(const json& obj, const char* key) {
  static const json EMPTY = json::array();
  const json* v = field(obj, key);
  if (!v) return EMPTY;
  if (!v->is_array()) badField(key);
  return *v;
}

StrukLine lineOf(const json& j) {
  StrukLine l;
  l.id = text(j, "id");
  l.name = text(j, "name");
  l.qty = quantity(j, "qty");
  l.unitName = optText(j, "unitName");
  l.price = amount(j, "price");
  l.discount = amount(j, "discount");
  l.lineTotal = amount(j, "lineTotal");
  for (const json& m : list(j, "modifiers")) {
    l.modifiers.push_back({text(m, "id"), text(m, "name"), amount(m, "priceDelta")});
  }
  l.memo = text(j, "memo");
  return l;
}

StrukPayment paymentOf(const json& j) {
  StrukPayment p;
  p.id = text(j, "id");
  p.kind = text(j, "kind", "PAYMENT");
  p.method = text(j, "method", "CASH");
  p.amount = amount(j, "amount");
  p.accountId = text(j, "accountId");
  p.occurredAt = text(j, "occurredAt");
  p.note = text(j, "note");
  return p;
}

}  // namespace

std::vector<std::string> paymentStageLabels(const std::vector<StrukPayment>& payments) {
  std::vector<std::string> groupKeys;
  std::vector<int> groupOf(payments.size(), -1);
  std::vector<bool> groupIsDp;
  for (size_t i = 0; i < payments.size(); ++i) {
    const StrukPayment& p = payments[i];
    if (p.kind == "REFUND") continue;
    const int64_t ms = instantOf(p.occurredAt);
    const std::string key = ms == INSTANT_MISSING ? "t:" + p.occurredAt : std::to_string(ms);
    size_t g = 0;
    while (g < groupKeys.size() && groupKeys[g] != key) ++g;
    if (g == groupKeys.size()) {
      groupKeys.push_back(key);
      groupIsDp.push_back(false);
    }
    if (p.note == "DP") groupIsDp[g] = true;
    groupOf[i] = static_cast<int>(g);
  }
  std::vector<std::string> labels(payments.size());
  const bool firstIsDp = !groupIsDp.empty() && groupIsDp[0];
  if (groupKeys.size() < 2 && !firstIsDp) return labels;
  for (size_t i = 0; i < payments.size(); ++i) {
    const int g = groupOf[i];
    if (g < 0) continue;
    if (firstIsDp) {
      labels[i] = g == 0 ? "DP" : "Pembayaran " + std::to_string(g);
    } else {
      labels[i] = "Pembayaran " + std::to_string(g + 1);
    }
  }
  return labels;
}

StrukSale strukSaleFromJson(const json& v) {
  if (!v.is_object()) throw UserError("Data nota untuk struk tidak ada.");
  StrukSale s;
  s.nota = text(v, "nota");
  s.orderDate = text(v, "orderDate");
  s.occurredAt = text(v, "occurredAt");
  s.cashierName = text(v, "cashierName");
  s.customerName = text(v, "customerName", "Umum");
  for (const json& l : list(v, "items")) s.items.push_back(lineOf(l));
  s.subtotal = amount(v, "subtotal");
  s.discount = amount(v, "discount");
  for (const json& p : list(v, "promos")) {
    s.promos.push_back({text(p, "promoId"), text(p, "name"), amount(p, "amount")});
  }
  s.ppnRate = amount(v, "ppnRate");
  s.ppnMode = text(v, "ppnMode");
  s.ppn = amount(v, "ppn");
  s.dpp = amount(v, "dpp");
  s.total = amount(v, "total");
  for (const json& p : list(v, "payments")) s.payments.push_back(paymentOf(p));
  const std::vector<std::string> stages = paymentStageLabels(s.payments);
  for (size_t i = 0; i < stages.size(); ++i) {
    s.payments[i].stage = stages[i];
    if (!stages[i].empty()) s.paidInStages = true;
  }
  s.returned = amount(v, "returned");
  if (field(v, "netTotal")) s.netTotal = amount(v, "netTotal");
  for (const json& r : list(v, "returns")) {
    for (const json& l : list(r, "lines")) {
      s.returnLines.push_back({text(l, "id"), text(l, "name"), optText(l, "unitName"),
                               quantity(l, "qty"), amount(l, "amount")});
    }
  }
  s.outstanding = amount(v, "outstanding");
  s.promiseDate = text(v, "promiseDate");
  s.memo = text(v, "memo");
  return s;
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
  s.showLogo = flag(v, "showLogo", false);
  s.largeText = flag(v, "largeText", false);
  s.showCashier = flag(v, "showCashier", true);
  s.logoSrc = text(v, "logoSrc");
  if (const json* names = field(v, "accountNames")) {
    if (!names->is_object()) badField("accountNames");
    for (auto it = names->begin(); it != names->end(); ++it) {
      if (it.value().is_string()) s.accountNames[it.key()] = it.value().get<std::string>();
    }
  }
  for (const json& a : list(v, "transferAccounts")) {
    s.transferAccounts.push_back({text(a, "name"), text(a, "detail")});
  }
  return s;
}

}  // namespace dravona
