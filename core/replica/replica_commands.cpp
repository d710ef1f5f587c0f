// Bridge commands of the replica: status, read-model subscriptions and the nota number rules
// the settings screen shows.
#include "core/bridge/args.h"
#include "core/bridge/context.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/nota_format.h"
#include "core/prefs/meta_store.h"
#include "core/replica/replica_service.h"

namespace dravona {

// registerReplicaCommands calls this last, after the read-model and nota commands are on the
// bridge.
void registerPrefsCommands(AppContext& ctx);

namespace {

// Turns a checker's optional problem text into a JSON string, or JSON null when there is none, so
// every answer carries a "problem" key.
json problemOrNull(const std::optional<std::string>& p) { return p ? json(*p) : json(); }

void registerReadModelCommands(AppContext& ctx) {
  Bridge& b = ctx.bridge;
  // Reports whether a replica is open and its tenant id, or null without one. The outstanding
  // count is 0 when no replica is open, so countOutstanding only ever runs on an open database.
  b.addSync("replica_status", [&ctx](const json&) {
    ReplicaService& rs = replicaService(ctx);
    auto db = rs.replicas->getOpenReplica();
    auto shop = rs.replicas->openReplicaTenantId();
    return json{{"open", db != nullptr},
                {"tenantId", shop ? json(*shop) : json()},
                {"outstanding", db ? countOutstanding(*db) : 0}};
  });
  // The replica is a file in the program's own data folder: nothing evicts it when the disk
  // runs low, so storage is always durable here. The verdict is kept like any other answer.
  b.addSync("storage_persisted_check", [&ctx](const json&) {
    // The verdict is stored through the device store before the answer goes back; checkedAt is
    // read from the context clock, not the system clock.
    writeStoragePersisted(*replicaService(ctx).device, "granted");
    return json{{"verdict", "granted"}, {"checkedAt", nowIso(ctx.clock)}};
  });
  // The model name is checked against the known read models before subscribing, so an unknown name
  // fails with code "unknown_model" and no id. A missing "args" subscribes with an empty object.
  b.addSync("read_model_subscribe", [&ctx](const json& a) {
    std::string model = a.at("model").get<std::string>();
    if (!findReadModel(model)) {
      throw UserError("Data yang diminta tidak dikenal: " + model, json{{"code", "unknown_model"}});
    }
    int64_t id = replicaService(ctx).readModels.subscribe(model, a.value("args", json::object()));
    return json{{"subscription", id}};
  });
  b.addSync("read_model_unsubscribe", [&ctx](const json& a) {
    // at() throws when "subscription" is absent; the answer is an empty object.
    replicaService(ctx).readModels.unsubscribe(a.at("subscription").get<int64_t>());
    return json::object();
  });
}

// Renders an example nota for the settings screen; nothing when the values cannot make one.
std::optional<std::string> example(const std::optional<std::string>& format, const NotaValues& v) {
  // Only NotaError becomes an empty optional; any other exception still reaches the bridge caller.
  try {
    return formatNota(format, v);
  } catch (const NotaError&) {
    return std::nullopt;
  }
}

void registerNotaCommands(AppContext& ctx) {
  Bridge& b = ctx.bridge;
  b.addSync("nota_prefix_check", [](const json& a) {
    // The prefix is normalized before it is checked, and the normalized form is what the answer
    // returns.
    std::string prefix = normalizeNotaPrefix(textArg(a, "prefix"));
    return json{{"prefix", prefix}, {"problem", problemOrNull(notaPrefixProblem(prefix))}};
  });
  b.addSync("nota_format_check", [](const json& a) {
    // An absent format stays empty and is answered as JSON null; notaFormatProblem decides whether
    // an empty format is acceptable.
    auto format = normalizeNotaFormat(optionalTextArg(a, "format"));
    return json{{"format", format ? json(*format) : json()},
                {"problem", problemOrNull(notaFormatProblem(format))}};
  });
  // "Contoh nota:" with this device's slot and counter 42; without a slot, 9999 and 1, shown
  // with "…" in place of 9999.
  b.addSync("nota_example", [&ctx](const json& a) {
    std::string prefix = normalizeNotaPrefix(textArg(a, "prefix"));
    // The prefix is checked before the format is read, so when both are wrong only the prefix
    // problem comes back.
    if (auto p = notaPrefixProblem(prefix)) return json{{"nota", nullptr}, {"problem", *p}};
    auto format = normalizeNotaFormat(optionalTextArg(a, "format"));
    if (auto p = notaFormatProblem(format)) return json{{"nota", nullptr}, {"problem", *p}};
    auto db = replicaService(ctx).replicas->getOpenReplica();
    int64_t slot = 0;
    // Without an open replica or a stored slot, slot stays 0 and the placeholder branch below
    // runs.
    if (db) slot = getDeviceSlot(*db).value_or(0);
    std::string date = optionalTextArg(a, "date").value_or(todayISO(ctx.clock));
    if (slot > 0) {
      // For example, with prefix "SR" and slot 2, the example is rendered with counter 42. A
      // format that cannot render gives nota null while problem is still null.
      auto nota = example(format, {prefix, slot, 42, date});
      return json{{"nota", nota ? json(*nota) : json()}, {"problem", nullptr}};
    }
    // A failed render yields an empty string here, not null. Only the first "9999" found in the
    // result is replaced, so a counter or date that also contains it is left alone.
    std::string nota = example(format, {prefix, 9999, 1, date}).value_or("");
    if (auto at = nota.find("9999"); at != std::string::npos) nota.replace(at, 4, "\xE2\x80\xA6");
    return json{{"nota", nota}, {"problem", nullptr}};
  });
  b.addSync("nota_presets", [&ctx](const json& a) {
    // A missing prefix defaults to "SR", and an invalid normalized prefix also falls back to "SR",
    // so the preset examples never render with a bad prefix.
    std::string prefix = normalizeNotaPrefix(optionalTextArg(a, "prefix").value_or("SR"));
    if (!isValidNotaPrefix(prefix)) prefix = "SR";
    json out = json::array();
    // Each preset is rendered with slot 2, counter 42 and today's date; a preset that cannot
    // render gets an empty example.
    for (const char* preset : NOTA_FORMAT_PRESETS) {
      out.push_back(
          {{"format", preset},
           {"isDefault", std::string(preset) == NOTA_FORMAT_DEFAULT},
           {"example",
            example(std::string(preset), {prefix, 2, 42, todayISO(ctx.clock)}).value_or("")}});
    }
    json tokens = json::array();
    for (const auto& [token, hint] : NOTA_FORMAT_TOKEN_HINT) {
      tokens.push_back({{"token", token}, {"hint", hint}});
    }
    return json{{"presets", out}, {"tokens", tokens}, {"default", NOTA_FORMAT_DEFAULT}};
  });
}

}  // namespace

void registerReplicaCommands(AppContext& ctx) {
  // The call's result is discarded; it runs before any command is registered.
  replicaService(ctx);
  registerReadModelCommands(ctx);
  registerNotaCommands(ctx);
  registerPrefsCommands(ctx);
}

}  // namespace dravona
