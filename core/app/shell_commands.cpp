// Bridge commands of the application shell: the signed-in user's gates (which routes and dock
// tabs open, whether costs show) and the reading of typed money and quantities.
//
//   shell_gates {}                           -> {authenticated, owner, seeCost, open: [route...]}
//   entry_read {kind: "money"|"qty", text, allowNegative?} -> {value, text, error}
#include "core/bridge/args.h"
#include "core/bridge/context.h"
#include "core/domain/entry.h"
#include "core/domain/errors.h"
#include "core/domain/permissions.h"
#include "core/session/services.h"

namespace dravona {

namespace {

// The permission subject of a session snapshot. The owner is the session's owner flag (sent by
// the server with "/me"), never the role's name.
PermissionSubject subjectOf(const json& snapshot) {
  PermissionSubject who;
  const json& state = snapshot.contains("session") ? snapshot["session"] : json::object();
  who.authenticated = state.value("status", "") == "authenticated";
  if (!who.authenticated) return who;
  const json& fields = state.contains("session") ? state["session"] : json::object();
  who.owner = fields.is_object() && fields.value("owner", json(false)) == json(true);
  if (state.contains("policies") && state["policies"].is_array()) {
    for (const json& p : state["policies"]) {
      if (p.is_string()) who.policies.push_back(p.get<std::string>());
    }
  }
  return who;
}

json gatesOf(const PermissionSubject& who) {
  json open = json::array();
  for (const RouteGate& g : routeGates()) {
    if (passes(who, g)) open.push_back(g.route);
  }
  return {{"authenticated", who.authenticated},
          {"owner", who.authenticated && who.owner},
          {"seeCost", canSeeCost(who)},
          {"open", open}};
}

json entryRead(const json& args) {
  std::string kind = requiredTextArg(args, "kind", "Jenis angka wajib diisi.");
  std::string text = textArg(args, "text");
  bool allowNegative = args.value("allowNegative", json(false)) == json(true);
  EntryReading r;
  if (kind == "money") {
    r = readMoneyEntry(text, allowNegative);
  } else if (kind == "qty") {
    r = readQtyEntry(text, allowNegative);
  } else {
    throw UserError("Jenis angka harus \"money\" atau \"qty\".");
  }
  json value = nullptr;
  if (r.value) value = kind == "money" ? json(*r.value) : json(Qty::fromMilli(*r.value).toDouble());
  return {{"value", value}, {"text", r.text}, {"error", r.error ? json(*r.error) : json()}};
}

}  // namespace

void registerShellCommands(AppContext& ctx) {
  auto session = sessionServices(ctx)->session;
  Bridge& b = ctx.bridge;
  b.addSync("shell_gates",
            [session](const json&) { return gatesOf(subjectOf(session->snapshot())); });
  b.addSync("entry_read", entryRead);
}

}  // namespace dravona
