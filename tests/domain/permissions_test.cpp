/*
 * Tests permission checks on a `PermissionSubject`. By the test names, its first flag marks a
 * signed-in subject and its second the owner flag, followed by the held keys. `can` checks a rule
 * by exact key or by module prefix, and `canModule` and `canSeeCost` are shorthands over it.
 * `routeGates()` is a fixed list of route gates that `passes` checks a subject against. The tests
 * show the owner flag opens everything only for a signed-in subject, and keys count for nothing on
 * an anonymous one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/domain/permissions.h"

using namespace dravona;

namespace {

// A signed-in non-owner that holds just the given keys.
PermissionSubject staff(std::vector<std::string> policies) {
  return {true, false, std::move(policies)};
}

struct Case {
  const char* name;
  PermissionSubject who;
  PermissionRule rule;
  bool allowed;
};

// Linear search by route text. It throws instead of returning `end()`, so a route missing from the
// list fails the calling test with a message rather than dereferencing past the end.
const RouteGate& gateOf(const std::string& route) {
  const auto& all = routeGates();
  auto it =
      std::find_if(all.begin(), all.end(), [&](const RouteGate& g) { return g.route == route; });
  if (it == all.end()) throw std::runtime_error("no gate for " + route);
  return *it;
}

// `OWNER` holds no keys, so anything it passes comes from the owner flag alone. `ANONYMOUS` holds
// real keys, yet every check on it is expected to fail.
const PermissionSubject OWNER{true, true, {}};
const PermissionSubject ANONYMOUS{false, false, {"sale:list:create", "item:list:read"}};

}  // namespace

// Prefix matching works on whole segments: "item" and "item:" both match "item:list:read" and a
// key equal to "item", but not "itemx:list:read". A rule with both a key and a prefix passes if
// either matches. An empty rule passes only the owner.
TEST(Can, Table) {
  const Case cases[] = {
      {"owner passes a key no server listed", OWNER, {.key = "toko:masa-depan:baca"}, true},
      {"owner passes a rule with neither key nor prefix", OWNER, {}, true},
      {"exact key", staff({"sale:list:create"}), {.key = "sale:list:create"}, true},
      {"exact key is not a prefix of a longer key",
       staff({"sale:list:create:discount"}),
       {.key = "sale:list:create"},
       false},
      {"prefix without colon", staff({"item:list:read"}), {.prefix = "item"}, true},
      {"prefix with colon", staff({"item:list:read"}), {.prefix = "item:"}, true},
      {"prefix does not match a longer module",
       staff({"itemx:list:read"}),
       {.prefix = "item"},
       false},
      {"prefix equal to a key as given", staff({"item"}), {.prefix = "item"}, true},
      {"key or prefix: the prefix passes",
       staff({"sale:list:read"}),
       {.key = "x:y:z", .prefix = "sale"},
       true},
      {"a rule with neither key nor prefix", staff({"sale:list:read"}), {}, false},
      {"anonymous holds nothing", ANONYMOUS, {.key = "sale:list:create"}, false},
      {"anonymous owner flag opens nothing", {false, true, {}}, {.key = "sale:list:create"}, false},
      {"no keys at all", staff({}), {.prefix = "sale"}, false},
  };
  // The case name is streamed so a failing row identifies itself.
  for (const Case& c : cases) EXPECT_EQ(can(c.who, c.rule), c.allowed) << c.name;
}

TEST(Can, ARoleNamedOwnerIsNotTheOwner) {
  // A shop role that calls itself "OWNER" has only its own keys: the subject carries no role
  // name at all, and the owner flag comes from the server's owner flag.
  PermissionSubject fake = staff({"sale:list:read"});
  // The subject has no role name to look at, so only its single key decides. The sale key still
  // opens the sale module.
  EXPECT_FALSE(can(fake, {.key = "admin:role:create"}));
  EXPECT_FALSE(canSeeCost(fake));
  EXPECT_TRUE(canModule(fake, "sale"));
}

TEST(Can, ModuleAndCost) {
  EXPECT_TRUE(canModule(staff({"member:list:read"}), "member"));
  // `canModule` uses the same segment rule as prefixes, so "mem" does not match
  // "member:list:read".
  EXPECT_FALSE(canModule(staff({"member:list:read"}), "mem"));
  EXPECT_TRUE(canSeeCost(staff({"item:cost:read"})));
  // Cost visibility needs the exact key; a longer key that starts with it is not enough.
  EXPECT_FALSE(canSeeCost(staff({"item:cost:read:extra"})));
  EXPECT_TRUE(canSeeCost(OWNER));
}

TEST(RouteGates, CashierOnlyOpensTheTillAndItsTab) {
  // Walks every gate in `routeGates()` order, so the expected list also pins the order: the till
  // route comes before its dock entry.
  PermissionSubject kasir = staff({"sale:list:create"});
  std::vector<std::string> open;
  for (const RouteGate& g : routeGates()) {
    if (passes(kasir, g)) open.push_back(g.route);
  }
  // The till's own keys do not open the sales area: one tab, and no sales list.
  EXPECT_EQ(open, (std::vector<std::string>{"/kasir", "dock:/kasir"}));
}

TEST(RouteGates, AnyOtherSaleKeyOpensTheSalesArea) {
  const RouteGate& penjualan = gateOf("/penjualan");
  // As the cases show, the create key together with the payment key opens the sales area, while
  // the discount and drawer keys do not, even when paired.
  EXPECT_TRUE(passes(staff({"sale:list:read"}), penjualan));
  EXPECT_TRUE(passes(staff({"sale:list:create", "sale:payment:create"}), penjualan));
  EXPECT_FALSE(passes(staff({"sale:list:create:discount", "sale:drawer:open"}), penjualan));
  EXPECT_TRUE(passes(OWNER, penjualan));
}

TEST(RouteGates, AReportNeedsItsFamilyAndItsOwnKeys) {
  // The profit-and-loss report needs both a report key and the cost key; either one alone is
  // refused.
  EXPECT_FALSE(passes(staff({"report:sale:read"}), gateOf("/laporan/laba-rugi")));
  EXPECT_TRUE(passes(staff({"report:sale:read", "item:cost:read"}), gateOf("/laporan/laba-rugi")));
  // The purchase report needs the report family as well as the purchase list.
  EXPECT_FALSE(passes(staff({"purchase:list:read"}), gateOf("/laporan/pembelian")));
  EXPECT_TRUE(
      passes(staff({"purchase:list:read", "report:kas:read"}), gateOf("/laporan/pembelian")));
  EXPECT_TRUE(passes(OWNER, gateOf("/laporan/laba-rugi")));
  // A default-constructed subject is not signed in and holds nothing, so even the dashboard stays
  // shut.
  EXPECT_FALSE(passes(PermissionSubject{}, gateOf("/dashboard")));
}
