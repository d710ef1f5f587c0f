// The permission check (see permissions.h).
#include "core/domain/permissions.h"

#include <algorithm>

#include "core/domain/sale.h"

namespace dravona {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

PermissionRule key(const char* k) { return {.key = k}; }

// The till's own keys: ringing up a sale and opening the drawer.
const std::vector<std::string> TILL_KEYS = {"sale:list:create", "sale:drawer:open"};

// A policy is ignored if it equals an ignored key or extends it with ':' qualifiers. For example,
// ignoring "sale:list:create" drops "sale:list:create:backdate" but not "sale:list:created".
bool ignored(const std::string& policy, const std::vector<std::string>& ignoring) {
  return std::any_of(ignoring.begin(), ignoring.end(), [&](const std::string& k) {
    return policy == k ||
           (startsWith(policy, k) && policy.size() > k.size() && policy[k.size()] == ':');
  });
}
PermissionRule prefix(const char* p) { return {.prefix = p}; }

}  // namespace

// The order matters. A signed-out subject fails first; the owner then passes any rule, even an
// empty one. For everyone else an empty rule fails, and otherwise one matching policy is enough.
bool can(const PermissionSubject& who, const PermissionRule& rule) {
  if (!who.authenticated) return false;
  if (who.owner) return true;
  if (!rule.key && !rule.prefix) return false;
  std::string withColon;
  if (rule.prefix) {
    withColon = *rule.prefix;
    // A colon is appended so that prefix "sale" matches "sale:list:read" but not
    // "salesman:list:read". A policy equal to the bare prefix also passes.
    if (withColon.empty() || withColon.back() != ':') withColon += ':';
  }
  return std::any_of(who.policies.begin(), who.policies.end(), [&](const std::string& p) {
    if (rule.key && p == *rule.key) return true;
    return rule.prefix && (startsWith(p, withColon) || p == *rule.prefix);
  });
}

bool canModule(const PermissionSubject& who, std::string_view module) {
  return can(who, {.prefix = std::string(module)});
}

bool canSeeCost(const PermissionSubject& who) { return can(who, {.key = COST_READ_KEY}); }

bool canAll(const PermissionSubject& who, const std::vector<PermissionRule>& rules) {
  // This check is needed because all_of over an empty list is true and would otherwise pass a
  // signed-out subject.
  if (!who.authenticated) return false;
  return std::all_of(rules.begin(), rules.end(),
                     [&](const PermissionRule& r) { return can(who, r); });
}

bool handsOverUnpaid(const Sale& sale) {
  SaleView v = saleViewOf(sale);
  // This is false for a canceled sale, a sale already picked up, or one with nothing outstanding.
  return !v.canceled && sale.pickedUpDate.empty() && v.outstanding > 0;
}

std::vector<PermissionRule> writePermissions(EventKind kind, const WriteAsks& asks) {
  switch (kind) {
    case EventKind::SaleCreate: {
      // Every extra key is needed on top of the base key, because canAll requires each rule in the
      // list.
      std::vector<PermissionRule> rules = {key("sale:list:create")};
      if (asks.backdated) rules.push_back(key("sale:list:create:backdate"));
      if (asks.priceOverride) rules.push_back(key("sale:line:update:price"));
      return rules;
    }
    case EventKind::SalePaymentCreate:
      return {key("sale:payment:create")};
    case EventKind::SalePickup:
      if (asks.unpaidHandover) {
        return {key("sale:pickup:create"), key("sale:list:update:fulfillment-unpaid")};
      }
      return {key("sale:pickup:create")};
    case EventKind::SaleReturnCreate:
      return {key("sale:return:create")};
    case EventKind::CashEntryCreate:
      return {key("kas:list:create")};
    case EventKind::CustomerCreate:
      return {key("member:list:create")};
  }
  // An empty rule fails can() for everyone except the owner.
  return {PermissionRule{}};  // a kind no table names: the owner's alone
}

std::vector<PermissionRule> writePermissions(const OutboxEvent& event) {
  WriteAsks asks;
  // Only a sale creation carries asks; unpaidHandover is never set here, so the caller that holds
  // the sale must ask for pickups.
  if (const auto* sale = std::get_if<SaleCreateEvent>(&event)) {
    asks.backdated = sale->sale.backdated;
    asks.priceOverride = std::any_of(sale->sale.items.begin(), sale->sale.items.end(),
                                     [](const SaleLine& l) { return l.priceOverride; });
  }
  return writePermissions(kindOf(event), asks);
}

const std::vector<RouteGate>& routeGates() {
  // The table is built once, on the first call, and shared afterwards.
  static const std::vector<RouteGate> gates = [] {
    std::vector<RouteGate> g = {
        {"/dashboard", {key("dashboard:main:read")}},
        {"/kasir", {key("sale:list:create")}},
        {"/penjualan", {prefix("sale:")}, TILL_KEYS},
        {"/barang", {prefix("item:")}},
        {"/barang/:id", {prefix("item:")}},
        {"/komposisi", {key("item:komposisi:manage")}},
        {"/pelanggan", {prefix("member:")}},
        {"/kas", {prefix("kas:")}},
        {"/pembelian", {prefix("purchase:")}},
        {"/pembelian/:id", {prefix("purchase:")}},
        {"/stok-opname", {prefix("stock-opname:")}},
        {"/stok-opname/:id", {prefix("stock-opname:")}},
        {"/stok-opname/:id/tinjau", {prefix("stock-opname:")}},
        {"/promo", {prefix("promo:")}},
        {"/komisi", {prefix("komisi:")}},
        {"/komisi/referral", {prefix("komisi:")}},
        {"/komisi/pengaturan", {key("komisi:setting:update")}},
        {"/laporan", {prefix("report:")}},
        {"/dovi", {prefix("report:")}},
        {"/pengaturan?bagian=pengguna", {key("setting:user:list")}},
        {"/pengaturan?bagian=role", {key("setting:user:list"), key("admin:role:list")}},
        {"dock:/kasir", {key("sale:list:create")}},
        {"dock:/penjualan", {prefix("sale")}, TILL_KEYS},
        {"dock:/barang", {prefix("item")}},
        {"dock:/pelanggan", {prefix("member")}},
        {"dock:/kas", {prefix("kas")}},
    };
    // Each report needs the report family and its own key.
    const std::pair<const char*, std::vector<const char*>> reports[] = {
        {"laba-rugi", {"report:sale:read", COST_READ_KEY}},
        {"penjualan", {"report:sale:read"}},
        {"penjualan-barang", {"report:sale:read"}},
        {"pembayaran", {"report:sale:read"}},
        {"piutang", {"report:sale:read"}},
        {"kasir", {"report:kasir:read"}},
        {"pembelian", {"purchase:list:read"}},
        {"masuk-keluar", {"report:kas:read"}},
        {"kas", {"report:kas:read"}},
        {"stok", {"report:stock:read"}},
        {"koreksi-stok", {"report:stock:read"}},
        {"barang-rusak", {"report:stock:read"}},
    };
    // Each report route needs the "report:" family plus all its own keys. For example, laba-rugi
    // needs report:sale:read and item:cost:read.
    for (const auto& [child, keys] : reports) {
      RouteGate r{std::string("/laporan/") + child, {prefix("report:")}};
      for (const char* k : keys) r.all.push_back(key(k));
      g.push_back(std::move(r));
    }
    return g;
  }();
  return gates;
}

bool passes(const PermissionSubject& who, const RouteGate& gate) {
  if (!who.authenticated) return false;
  // The subject is copied so that removing ignored policies leaves the caller's subject untouched.
  PermissionSubject counted = who;
  // A till-only role holding just sale:list:create and sale:drawer:open loses both here, so the
  // "sale:" prefix finds nothing. The owner still passes because can() checks the owner flag. A
  // gate with no rules passes anyone signed in.
  std::erase_if(counted.policies, [&](const std::string& p) { return ignored(p, gate.ignoring); });
  return std::all_of(gate.all.begin(), gate.all.end(),
                     [&](const PermissionRule& r) { return can(counted, r); });
}

}  // namespace dravona
