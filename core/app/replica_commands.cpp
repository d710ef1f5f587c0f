// Bridge commands of the replica: status, read-model subscriptions and the nota number rules
// the settings screen shows.
#include "core/app/app.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/nota_format.h"
#include "core/prefs/meta_store.h"

namespace dravona {

namespace {

// Maps a missing problem to JSON null and a present one to its text.
json problemOrNull(const std::optional<std::string>& p) { return p ? json(*p) : json(); }

// Uses `getOpenReplica`, so it never throws. With nothing open, `tenantId` is null and
// `outstanding` is 0.
json replicaStatus(AppServices& s, const json&) {
  auto db = s.replicas->getOpenReplica();
  auto shop = s.replicas->openReplicaTenantId();
  return json{{"open", db != nullptr},
              {"tenantId", shop ? json(*shop) : json()},
              {"outstanding", db ? countOutstanding(*db) : 0}};
}

// The replica is a file in the program's own data folder: nothing evicts it when the disk
// runs low, so storage is always durable here. The verdict is kept like any other answer.
json storagePersistedCheck(AppServices& s, const json&) {
  writeStoragePersisted(*s.device, "granted");
  return json{{"verdict", "granted"}, {"checkedAt", nowIso(s.ctx.clock)}};
}

// An unknown model is refused with code `unknown_model` before the hub is asked to subscribe. A
// missing `args` subscribes with an empty object.
json readModelSubscribe(AppServices& s, const json& a) {
  std::string model = requiredTextArg(a, "model", "Nilai 'model' wajib diisi.");
  if (!findReadModel(model)) {
    throw UserError("Data yang diminta tidak dikenal: " + model, json{{"code", "unknown_model"}});
  }
  json args = a.value("args", json::object());
  return json{{"subscription", s.readModels.subscribe(model, args)}};
}

json readModelUnsubscribe(AppServices& s, const json& a) {
  s.readModels.unsubscribe(intArg(a, "subscription"));
  return json::object();
}

// Renders an example nota for the settings screen; nothing when the values cannot make one.
std::optional<std::string> example(const std::optional<std::string>& format, const NotaValues& v) {
  // Only a `NotaError` becomes `nullopt`; any other exception still reaches the caller.
  try {
    return formatNota(format, v);
  } catch (const NotaError&) {
    return std::nullopt;
  }
}

// Returns the normalised prefix, so the screen shows what would actually be used next to its
// problem, or null.
json notaPrefixCheck(AppServices&, const json& a) {
  std::string prefix = normalizeNotaPrefix(textArg(a, "prefix"));
  return json{{"prefix", prefix}, {"problem", problemOrNull(notaPrefixProblem(prefix))}};
}

json notaFormatCheck(AppServices&, const json& a) {
  auto format = normalizeNotaFormat(optionalTextArg(a, "format"));
  return json{{"format", format ? json(*format) : json()},
              {"problem", problemOrNull(notaFormatProblem(format))}};
}

// "Contoh nota:" with this device's slot and counter 42; without a slot, 9999 and 1, shown
// with "…" in place of 9999.
json notaExample(AppServices& s, const json& a) {
  // The prefix is checked before the format. The first problem found is returned with a null nota.
  std::string prefix = normalizeNotaPrefix(textArg(a, "prefix"));
  if (auto p = notaPrefixProblem(prefix)) return json{{"nota", nullptr}, {"problem", *p}};
  auto format = normalizeNotaFormat(optionalTextArg(a, "format"));
  if (auto p = notaFormatProblem(format)) return json{{"nota", nullptr}, {"problem", *p}};
  auto db = s.replicas->getOpenReplica();
  int64_t slot = 0;
  // The slot is 0 when no replica is open or the device has none stored.
  if (db) slot = getDeviceSlot(*db).value_or(0);
  std::string date = optionalTextArg(a, "date").value_or(todayISO(s.ctx.clock));
  // With a slot, a format that still fails to render gives a null nota, not an empty one.
  if (slot > 0) {
    auto nota = example(format, {prefix, slot, 42, date});
    return json{{"nota", nota ? json(*nota) : json()}, {"problem", nullptr}};
  }
  // Without a slot, a failed render gives an empty string. Only the first "9999" becomes the
  // ellipsis, and a format without the slot has nothing replaced.
  std::string nota = example(format, {prefix, 9999, 1, date}).value_or("");
  if (auto at = nota.find("9999"); at != std::string::npos) nota.replace(at, 4, "\xE2\x80\xA6");
  return json{{"nota", nota}, {"problem", nullptr}};
}

json notaPresets(AppServices& s, const json& a) {
  // A missing prefix becomes `SR`, and so does any prefix that fails validation after normalising.
  // This lets every preset render an example.
  std::string prefix = normalizeNotaPrefix(optionalTextArg(a, "prefix").value_or("SR"));
  if (!isValidNotaPrefix(prefix)) prefix = "SR";
  json out = json::array();
  // Each preset is rendered with slot 2, counter 42 and today's date. A preset that cannot render
  // shows an empty example.
  for (const char* preset : NOTA_FORMAT_PRESETS) {
    out.push_back(
        {{"format", preset},
         {"isDefault", std::string(preset) == NOTA_FORMAT_DEFAULT},
         {"example",
          example(std::string(preset), {prefix, 2, 42, todayISO(s.ctx.clock)}).value_or("")}});
  }
  json tokens = json::array();
  for (const auto& [token, hint] : NOTA_FORMAT_TOKEN_HINT) {
    tokens.push_back({{"token", token}, {"hint", hint}});
  }
  return json{{"presets", out}, {"tokens", tokens}, {"default", NOTA_FORMAT_DEFAULT}};
}

}  // namespace

// All eight commands run as registered, with none wrapped by `onServer`.
void registerReplicaCommands(AppContext& ctx, AppServices& services) {
  registerCommands(ctx.bridge, services,
                   {
                       {"replica_status", replicaStatus},
                       {"storage_persisted_check", storagePersistedCheck},
                       {"read_model_subscribe", readModelSubscribe},
                       {"read_model_unsubscribe", readModelUnsubscribe},
                       {"nota_prefix_check", notaPrefixCheck},
                       {"nota_format_check", notaFormatCheck},
                       {"nota_example", notaExample},
                       {"nota_presets", notaPresets},
                   });
}

}  // namespace dravona
