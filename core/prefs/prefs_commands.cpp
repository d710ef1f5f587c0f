// Bridge commands of the preferences: the device-wide keys the UI may read and write, flags,
// telemetry, and the per-shop drafts and printer lists of the open replica.
//
// Secrets (the token, the device credential) and bookkeeping keys are never reachable here.
#include <set>

#include "core/bridge/args.h"
#include "core/bridge/context.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/prefs/meta_store.h"
#include "core/replica/replica_service.h"

namespace dravona {

namespace {

// The device-wide keys the UI owns; a value check per key where the format is fixed.
bool uiDeviceKey(std::string_view key) {
  // Built once on first use. `std::less<>` lets `count` take the `string_view` directly, without
  // building a `std::string` for each lookup.
  static const std::set<std::string, std::less<>> keys = {
      TEMA_KEY,           DOCK_FOLDED_KEY,     GRACE_DISMISSED_KEY,   PRINTER_STRUK_KEY,
      PRINTER_LABEL_KEY,  BARANG_SORT_KEY,     STORAGE_PERSISTED_KEY, INSTALL_DISMISSED_KEY,
      LAPORAN_KERTAS_KEY, LAPORAN_SERTAKAN_KEY};
  // A key is also accepted when it begins with REPORT_COLUMNS_PREFIX. `rfind` at position 0 tests
  // only the prefix, so a key equal to the bare prefix is accepted too.
  return keys.count(key) > 0 || key.rfind(REPORT_COLUMNS_PREFIX, 0) == 0;
}

// Every device command gets its key through here. A key that `uiDeviceKey` does not allow is
// rejected with code "unknown_key" before the store is touched. A missing "key" throws from
// `at()`.
std::string deviceKeyArg(const json& a) {
  std::string key = a.at("key").get<std::string>();
  if (!uiDeviceKey(key)) {
    throw UserError("Pengaturan perangkat tidak dikenal: " + key, json{{"code", "unknown_key"}});
  }
  return key;
}

std::string purposeArg(const json& a) {
  // A missing "purpose" defaults to "struk", and any other name is a UserError. Callers therefore
  // only ever need to compare against "label".
  std::string purpose = a.value("purpose", "struk");
  if (purpose != "struk" && purpose != "label") {
    throw UserError("Jenis printer harus \"struk\" atau \"label\".");
  }
  return purpose;
}

// A text argument that must be filled in.
std::string filledArg(const json& a, const char* name) {
  return requiredTextArg(a, name, std::string("Nilai '") + name + "' wajib diisi.");
}

void registerDeviceCommands(AppContext& ctx) {
  Bridge& b = ctx.bridge;
  b.addSync("prefs_get", [&ctx](const json& a) {
    // A key with no stored value comes back as {"value": null}.
    auto v = replicaService(ctx).device->get(deviceKeyArg(a));
    return json{{"value", v ? json(*v) : json()}};
  });
  b.addSync("prefs_set", [&ctx](const json& a) {
    std::string key = deviceKeyArg(a);
    // A non-string value is stored as its JSON text, so 3 is stored as "3" and {"a":1} as
    // "{\"a\":1}". A missing "value" throws from `at()`.
    std::string value =
        a.at("value").is_string() ? a["value"].get<std::string>() : a["value"].dump();
    DeviceStore& device = *replicaService(ctx).device;
    bool ok = true;
    // The theme and storage-protection keys go through writers that check the value, and a
    // rejected value becomes a UserError rather than {"saved": false}. Once `setTema` accepts a
    // value, saved is always true.
    if (key == TEMA_KEY) {
      if (!setTema(device, value)) throw UserError("Tema harus terang, gelap, atau sistem.");
    } else if (key == STORAGE_PERSISTED_KEY) {
      ok = writeStoragePersisted(device, value);
      if (!ok) throw UserError("Nilai perlindungan penyimpanan tidak dikenal.");
    } else {
      // The remaining allowed keys are stored as given, with no check on their format.
      ok = device.set(key, value);
    }
    return json{{"saved", ok}};
  });
  b.addSync("prefs_remove", [&ctx](const json& a) {
    return json{{"saved", replicaService(ctx).device->remove(deviceKeyArg(a))}};
  });
  b.addSync("tema_get", [&ctx](const json&) {
    return json{{"tema", getTema(*replicaService(ctx).device)}};
  });
  b.addSync("flags_get", [&ctx](const json&) { return json(replicaService(ctx).flags.current()); });
  b.addSync("printer_choice_get", [&ctx](const json& a) {
    auto v = readPrinterChoice(*replicaService(ctx).device, purposeArg(a));
    return json{{"address", v ? json(*v) : json()}};
  });
  b.addSync("printer_choice_set", [&ctx](const json& a) {
    // A missing address is passed on as an empty string.
    std::string address = a.value("address", "");
    return json{{"saved", writePrinterChoice(*replicaService(ctx).device, purposeArg(a), address)}};
  });
  b.addSync("telemetry_event", [&ctx](const json& a) {
    // The name must be filled in, and details default to an empty object. The delay returned by
    // `queueEvent` is dropped here, because a flush is scheduled through the queue's
    // `onFlushWanted` listener.
    replicaService(ctx).telemetry.queueEvent(filledArg(a, "name"),
                                             a.value("details", json::object()));
    return json::object();
  });
  b.addSync("telemetry_error", [&ctx](const json& a) {
    replicaService(ctx).telemetry.queueError(filledArg(a, "message"),
                                             a.value("details", json::object()));
    return json::object();
  });
}

void registerShopCommands(AppContext& ctx) {
  Bridge& b = ctx.bridge;
  b.addSync("form_draft_get", [&ctx](const json& a) {
    auto d = getFormDraft(*requireOpenReplica(ctx), filledArg(a, "formId"));
    // A form with no draft gives null rather than an object with empty fields.
    if (!d) return json();
    return json{{"value", d->value}, {"savedAt", d->savedAt}, {"base", d->base}};
  });
  b.addSync("form_draft_set", [&ctx](const json& a) {
    // Checked up front so that a missing value is a UserError. `savedAt` is stamped from the
    // context clock, and `base` defaults to null.
    if (!a.contains("value")) throw UserError("Nilai 'value' wajib diisi.");
    setFormDraft(*requireOpenReplica(ctx), filledArg(a, "formId"),
                 {a["value"], nowIso(ctx.clock), a.value("base", json())});
    return json::object();
  });
  b.addSync("form_draft_clear", [&ctx](const json& a) {
    clearFormDraft(*requireOpenReplica(ctx), filledArg(a, "formId"));
    return json::object();
  });
  b.addSync("kasir_draft_get", [&ctx](const json&) {
    auto d = getKasirDraft(*requireOpenReplica(ctx));
    // The stored draft is returned as it is, or null when there is none.
    return d ? *d : json();
  });
  b.addSync("kasir_draft_set", [&ctx](const json& a) {
    setKasirDraft(*requireOpenReplica(ctx), a.at("draft"));
    return json::object();
  });
  b.addSync("kasir_draft_clear", [&ctx](const json&) {
    clearKasirDraft(*requireOpenReplica(ctx));
    return json::object();
  });
  b.addSync("rayakan_get", [&ctx](const json&) {
    RayakanPrefs p = getRayakanPrefs(*requireOpenReplica(ctx));
    return json{{"animasi", p.animasi}, {"suara", p.suara}};
  });
  // This is a partial update: the current prefs are read, only the fields present are overwritten,
  // and the merged result is written back and returned. For example, {"suara": false} keeps the
  // stored `animasi`. A field that is not a boolean throws from `get<bool>`.
  b.addSync("rayakan_set", [&ctx](const json& a) {
    auto db = requireOpenReplica(ctx);
    RayakanPrefs p = getRayakanPrefs(*db);
    if (a.contains("animasi")) p.animasi = a["animasi"].get<bool>();
    if (a.contains("suara")) p.suara = a["suara"].get<bool>();
    setRayakanPrefs(*db, p);
    return json{{"animasi", p.animasi}, {"suara", p.suara}};
  });
  b.addSync("printer_list_get", [&ctx](const json& a) {
    auto db = requireOpenReplica(ctx);
    // "label" reads the label printer list; "struk", the default, reads the receipt printer list.
    return json(purposeArg(a) == "label" ? getLabelPrinterList(*db) : getPrinterList(*db));
  });
  b.addSync("printer_list_set", [&ctx](const json& a) {
    auto db = requireOpenReplica(ctx);
    // "printers" must be an array; each element is kept as raw JSON and is not checked here.
    std::vector<json> list = a.at("printers").get<std::vector<json>>();
    purposeArg(a) == "label" ? setLabelPrinterList(*db, list) : setPrinterList(*db, list);
    return json::object();
  });
  b.addSync("printer_prefs_set", [&ctx](const json& a) {
    auto db = requireOpenReplica(ctx);
    const json& printer = a.at("printer");
    // Only the address is checked: the printer must be an object with a non-empty string
    // "address", and every other field passes through unchanged.
    if (!printer.is_object() || !printer.contains("address") || !printer["address"].is_string() ||
        printer["address"].get_ref<const std::string&>().empty()) {
      throw UserError("Alamat printer wajib diisi.");
    }
    purposeArg(a) == "label" ? setLabelPrinterPrefs(*db, printer) : setPrinterPrefs(*db, printer);
    return json::object();
  });
}

}  // namespace

// The handlers capture `ctx` by reference, so the context must outlive the bridge they are
// registered on.
void registerPrefsCommands(AppContext& ctx) {
  registerDeviceCommands(ctx);
  registerShopCommands(ctx);
}

}  // namespace dravona
