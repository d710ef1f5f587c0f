// Bridge commands of the preferences: the device-wide keys the UI may read and write, flags,
// telemetry, and the per-shop drafts and printer lists of the open replica.
//
// Secrets (the token, the device credential) and bookkeeping keys are never reachable here.
#include <set>

#include "core/app/app.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/bridge/context.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/prefs/meta_store.h"

namespace dravona {

namespace {

// The device-wide keys the UI owns; a value check per key where the format is fixed.
bool uiDeviceKey(std::string_view key) {
  // The transparent comparator std::less<> lets a string_view be looked up without building a
  // std::string.
  static const std::set<std::string, std::less<>> keys = {
      TEMA_KEY,           DOCK_FOLDED_KEY,     GRACE_DISMISSED_KEY,   PRINTER_STRUK_KEY,
      PRINTER_LABEL_KEY,  BARANG_SORT_KEY,     STORAGE_PERSISTED_KEY, INSTALL_DISMISSED_KEY,
      LAPORAN_KERTAS_KEY, LAPORAN_SERTAKAN_KEY};
  // rfind with position 0 only matches at the start, so this is a prefix test: any key that begins
  // with REPORT_COLUMNS_PREFIX is accepted.
  return keys.count(key) > 0 || key.rfind(REPORT_COLUMNS_PREFIX, 0) == 0;
}

// A text argument that must be filled in.
std::string filledArg(const json& a, const char* name) {
  // The refusal names the argument, for example "Nilai 'key' wajib diisi." for a missing key.
  return requiredTextArg(a, name, std::string("Nilai '") + name + "' wajib diisi.");
}

// Get, set and remove all pass through this check, so they share one allowlist. An unknown key
// carries the code "unknown_key" in its details for the UI to tell apart.
std::string deviceKeyArg(const json& a) {
  std::string key = filledArg(a, "key");
  if (!uiDeviceKey(key)) {
    throw UserError("Pengaturan perangkat tidak dikenal: " + key, json{{"code", "unknown_key"}});
  }
  return key;
}

std::string purposeArg(const json& a) {
  // An absent purpose means "struk", and any value other than "struk" or "label" is refused.
  std::string purpose = textArg(a, "purpose", "struk");
  if (purpose != "struk" && purpose != "label") {
    throw UserError("Jenis printer harus \"struk\" atau \"label\".");
  }
  return purpose;
}

json prefsGet(AppServices& s, const json& a) {
  auto v = s.device->get(deviceKeyArg(a));
  // A key with no stored value answers with JSON null.
  return json{{"value", v ? json(*v) : json()}};
}

json prefsSet(AppServices& s, const json& a) {
  std::string key = deviceKeyArg(a);
  // Any JSON value is kept, null included (as its text).
  if (!a.contains("value")) throw UserError("Nilai 'value' wajib diisi.");
  const json& v = a["value"];
  // A string is stored as is, and other JSON as its dump, so true is stored as "true" and 5 as
  // "5".
  std::string value = v.is_string() ? v.get<std::string>() : v.dump();
  DeviceStore& device = *s.device;
  bool ok = true;
  // The theme and the storage flag go through their own writers, which refuse values they do not
  // know. Every other key goes to the device store as text, and its result is reported as saved.
  if (key == TEMA_KEY) {
    if (!setTema(device, value)) throw UserError("Tema harus terang, gelap, atau sistem.");
  } else if (key == STORAGE_PERSISTED_KEY) {
    ok = writeStoragePersisted(device, value);
    if (!ok) throw UserError("Nilai perlindungan penyimpanan tidak dikenal.");
  } else {
    ok = device.set(key, value);
  }
  return json{{"saved", ok}};
}

json prefsRemove(AppServices& s, const json& a) {
  // The result is whatever the device store's remove reports.
  return json{{"saved", s.device->remove(deviceKeyArg(a))}};
}

json temaGet(AppServices& s, const json&) { return json{{"tema", getTema(*s.device)}}; }

json flagsGet(AppServices& s, const json&) { return json(s.flags.current()); }

json printerChoiceGet(AppServices& s, const json& a) {
  auto v = readPrinterChoice(*s.device, purposeArg(a));
  return json{{"address", v ? json(*v) : json()}};
}

json printerChoiceSet(AppServices& s, const json& a) {
  // The address is written as given, empty when the argument is absent.
  std::string address = textArg(a, "address");
  return json{{"saved", writePrinterChoice(*s.device, purposeArg(a), address)}};
}

json telemetryEvent(AppServices& s, const json& a) {
  // The name is required, and details default to an empty object.
  s.telemetry.queueEvent(filledArg(a, "name"), a.value("details", json::object()));
  return json::object();
}

json telemetryError(AppServices& s, const json& a) {
  s.telemetry.queueError(filledArg(a, "message"), a.value("details", json::object()));
  return json::object();
}

json formDraftGet(AppServices& s, const json& a) {
  auto d = getFormDraft(*s.requireOpenReplica(), filledArg(a, "formId"));
  // A form with no draft answers null. Otherwise the stored value comes back with its save time
  // and its base.
  if (!d) return json();
  return json{{"value", d->value}, {"savedAt", d->savedAt}, {"base", d->base}};
}

json formDraftSet(AppServices& s, const json& a) {
  // contains lets a JSON null value through while an absent one is refused. savedAt is stamped
  // from the clock, and base defaults to null.
  if (!a.contains("value")) throw UserError("Nilai 'value' wajib diisi.");
  setFormDraft(*s.requireOpenReplica(), filledArg(a, "formId"),
               {a["value"], nowIso(s.ctx.clock), a.value("base", json())});
  return json::object();
}

json formDraftClear(AppServices& s, const json& a) {
  clearFormDraft(*s.requireOpenReplica(), filledArg(a, "formId"));
  return json::object();
}

json kasirDraftGet(AppServices& s, const json&) {
  auto d = getKasirDraft(*s.requireOpenReplica());
  // No stored kasir draft answers null.
  return d ? *d : json();
}

json kasirDraftSet(AppServices& s, const json& a) {
  setKasirDraft(*s.requireOpenReplica(), valueArg(a, "draft"));
  return json::object();
}

json kasirDraftClear(AppServices& s, const json&) {
  clearKasirDraft(*s.requireOpenReplica());
  return json::object();
}

json rayakanGet(AppServices& s, const json&) {
  RayakanPrefs p = getRayakanPrefs(*s.requireOpenReplica());
  return json{{"animasi", p.animasi}, {"suara", p.suara}};
}

// Read, modify, write: a flag left out of the arguments keeps its stored value. Both flags are
// echoed back as saved.
json rayakanSet(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  RayakanPrefs p = getRayakanPrefs(*db);
  p.animasi = flagArg(a, "animasi", p.animasi);
  p.suara = flagArg(a, "suara", p.suara);
  setRayakanPrefs(*db, p);
  return json{{"animasi", p.animasi}, {"suara", p.suara}};
}

json printerListGet(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  return json(purposeArg(a) == "label" ? getLabelPrinterList(*db) : getPrinterList(*db));
}

json printerListSet(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  valueArg(a, "printers");  // an absent list is refused, never saved as an empty one
  // The list is read only after valueArg has refused an absent one.
  std::vector<json> list = listArg(a, "printers");
  // The purpose picks which of the two printer lists is replaced.
  purposeArg(a) == "label" ? setLabelPrinterList(*db, list) : setPrinterList(*db, list);
  return json::object();
}

json printerPrefsSet(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  json printer = valueArg(a, "printer");
  // The printer must be an object whose address is a non-empty string before either settings
  // record is touched.
  if (!printer.is_object() || !printer.contains("address") || !printer["address"].is_string() ||
      printer["address"].get_ref<const std::string&>().empty()) {
    throw UserError("Alamat printer wajib diisi.");
  }
  purposeArg(a) == "label" ? setLabelPrinterPrefs(*db, printer) : setPrinterPrefs(*db, printer);
  return json::object();
}

}  // namespace

void registerPrefsCommands(AppContext& ctx, AppServices& services) {
  // Each name maps to its handler, which receives the services and the command's JSON arguments.
  registerCommands(ctx.bridge, services,
                   {
                       {"prefs_get", prefsGet},
                       {"prefs_set", prefsSet},
                       {"prefs_remove", prefsRemove},
                       {"tema_get", temaGet},
                       {"flags_get", flagsGet},
                       {"printer_choice_get", printerChoiceGet},
                       {"printer_choice_set", printerChoiceSet},
                       {"telemetry_event", telemetryEvent},
                       {"telemetry_error", telemetryError},
                       {"form_draft_get", formDraftGet},
                       {"form_draft_set", formDraftSet},
                       {"form_draft_clear", formDraftClear},
                       {"kasir_draft_get", kasirDraftGet},
                       {"kasir_draft_set", kasirDraftSet},
                       {"kasir_draft_clear", kasirDraftClear},
                       {"rayakan_get", rayakanGet},
                       {"rayakan_set", rayakanSet},
                       {"printer_list_get", printerListGet},
                       {"printer_list_set", printerListSet},
                       {"printer_prefs_set", printerPrefsSet},
                   });
}

}  // namespace dravona
