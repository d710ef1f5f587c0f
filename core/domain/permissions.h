// Who may open what: the permission check of every gate, in the UI's courtesy gates and before
// every write command. A permission key is module ":" object ":" action with optional further
// qualifiers ("item:cost:read", "sale:list:create:discount"); a role holds a list of keys; the
// shop's owner holds every key, including keys no server has listed yet.
//
//   PermissionSubject me{.authenticated = true, .owner = false, .policies = {"sale:list:read"}};
//   can(me, {.prefix = "sale"});              // true: "sale:list:read" starts with "sale:"
//   can(me, {.key = "sale:list:create"});     // false
//   canSeeCost(me);                           // false
//
// The till's writes need their keys too, checked on the device before a write and by the server
// before it applies a pushed event:
//
//   canAll(me, writePermissions(EventKind::SalePaymentCreate));   // "sale:payment:create"
//
// The owner is recognised only by its flag (the server's owner flag or the system owner role's
// id, set by whoever builds the subject), never by a role's name: a shop role that happens to be
// called "OWNER" opens nothing by that name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/events.h"
#include "core/domain/records.h"

namespace dravona {

struct PermissionSubject {
  bool authenticated = false;
  bool owner = false;
  std::vector<std::string> policies{};
};

// An exact key, a prefix, or both (either passing is enough).
struct PermissionRule {
  std::optional<std::string> key{};
  std::optional<std::string> prefix{};
};

inline constexpr const char* COST_READ_KEY = "item:cost:read";

bool can(const PermissionSubject& who, const PermissionRule& rule);
// `can` with the module as prefix.
bool canModule(const PermissionSubject& who, std::string_view module);
// `can` with the exact key "item:cost:read".
bool canSeeCost(const PermissionSubject& who);

// Every rule passes (an empty list passes for anyone signed in).
bool canAll(const PermissionSubject& who, const std::vector<PermissionRule>& rules);

// What a write asks beyond its kind: a sale's earlier nota date or a price typed over a line's;
// a pickup that hands goods over before the nota is paid in full.
struct WriteAsks {
  bool backdated = false;
  bool priceOverride = false;
  bool unpaidHandover = false;
};

// Whether handing this sale over now leaves part of it unpaid.
bool handsOverUnpaid(const Sale& sale);

// The rules a till write needs, every one of them: "sale.create" needs "sale:list:create" (and
// "sale:list:create:backdate" when backdated, "sale:line:update:price" when a price was typed
// over), a payment "sale:payment:create", a pickup "sale:pickup:create" (and
// "sale:list:update:fulfillment-unpaid" when the nota is not paid in full), a return
// "sale:return:create", a cash entry "kas:list:create", a new customer "member:list:create".
std::vector<PermissionRule> writePermissions(EventKind kind, const WriteAsks& asks = {});
// The same for a typed event, with what its sale asks (a pickup's sale is not in the event: the
// caller that holds it asks with writePermissions(EventKind::SalePickup, asks)).
std::vector<PermissionRule> writePermissions(const OutboxEvent& event);

// A screen's gate: every rule must pass (a report needs its family and its own key). Keys in
// `ignoring` (each with its further qualifiers) do not count for this gate: the till's own keys
// do not open the sales area, so a till-only role sees the till and nothing of the sales list.
struct RouteGate {
  std::string route;  // the route's pattern, e.g. "/pembelian/:id"
  std::vector<PermissionRule> all{};
  std::vector<std::string> ignoring{};
};

// The gate of every routed screen and of the dock's tabs ("dock:" + path). A route not listed
// here needs nothing beyond a session.
const std::vector<RouteGate>& routeGates();
bool passes(const PermissionSubject& who, const RouteGate& gate);

}  // namespace dravona
