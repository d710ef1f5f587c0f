// Bridge commands of the application shell: the signed-in user's gates (which routes and dock
// tabs open, whether costs show) and the reading of typed money and quantities.
//
//   shell_gates {}                           -> {authenticated, owner, seeCost, open: [route...]}
//   gate_view {}                             -> the blocking dialog, frozen screen and update card
//   gate_config_refresh {}                   -> {loaded}: asks "/app/config" until it answered
//   entry_read {kind: "money"|"qty", text, allowNegative?} -> {value, text, error}
#include "core/app/app.h"
#include "core/app/session_subject.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/entry.h"
#include "core/domain/errors.h"
#include "core/domain/money.h"
#include "core/domain/permissions.h"
#include "core/replica/registry.h"

namespace dravona {

namespace {

inline constexpr const char* LOG_AREA = "[app-config]";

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

// Asks "/app/config" once it has not answered yet: without a token, a device id or the global
// unauthorized hook. True once a parsable answer was applied.
bool refreshAppConfig(AppServices& s) {
  if (s.gates->configLoaded()) return true;
  ApiResult r = s.api->result("/app/config", {.query = {{"platform", s.api->config().platform},
                                                        {"version", s.api->config().version}},
                                              .token = std::string(),
                                              .sendDeviceId = false,
                                              .skipGlobalUnauthorized = true});
  if (!r.ok || !s.gates->applyAppGate(r.data)) return false;
  s.gates->markConfigLoaded();
  return true;
}

int64_t outstandingHere(AppServices& s) {
  auto db = s.replicas->getOpenReplica();
  return db ? countOutstanding(*db) : 0;
}

json gateView(AppServices& s, const json&) { return s.gates->view(outstandingHere(s)); }

// Called at start and on every "online" until one call succeeds.
void gateConfigRefresh(AppServices& s, const json&, Reply reply) {
  onWorker(s.ctx, LOG_AREA, std::move(reply), [&s] {
    return json{{"loaded", refreshAppConfig(s)}};
  });
}

json shellGates(AppServices& s, const json&) {
  return gatesOf(sessionSubject(s.session->snapshot()));
}

json entryRead(AppServices&, const json& args) {
  std::string kind = requiredTextArg(args, "kind", "Jenis angka wajib diisi.");
  std::string text = textArg(args, "text");
  bool allowNegative = flagArg(args, "allowNegative", false);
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

void registerShellCommands(AppContext& ctx, AppServices& services) {
  registerCommands(ctx.bridge, services,
                   {
                       {"gate_view", gateView},
                       {"gate_config_refresh", gateConfigRefresh},
                       {"shell_gates", shellGates},
                       {"entry_read", entryRead},
                   });
}

}  // namespace dravona
