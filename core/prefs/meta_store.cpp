// Typed accessors over the replica's `meta` key/value table.
#include "core/prefs/meta_store.h"

#include <charconv>
#include <cstdio>
#include <set>

#include "core/domain/dates.h"
#include "core/domain/nota_format.h"

namespace dravona {

namespace {

// Accepts only text that is wholly a decimal int64. For example, "42" gives 42, while "42a" stops
// early and gives nothing. Empty text, " 42" and "+42" also give nothing, because from_chars skips
// no spaces and takes no plus sign. A value too large for int64 reports an error and gives nothing
// as well.
std::optional<int64_t> parseInt(std::string_view s) {
  int64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// A JSON string counts as a date when addDays(s, 0) returns non-empty text; any non-string is
// never a date.
bool isDateText(const json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return !addDays(s, 0).empty();
}

std::optional<std::string> readText(ReplicaDB& db, const char* key) { return readRaw(db, key); }

// A single stored object is wrapped into a one-element list. Entries lacking a non-empty string
// address are dropped, and seen keeps only the first of each address. For example, [{address:"A"},
// {address:"A", name:"x"}, {}] reads as [{address:"A"}].
std::vector<json> readPrinters(ReplicaDB& db, const char* key) {
  std::optional<json> stored = readJSON(db, key);
  std::vector<json> out;
  if (!stored) return out;
  json list = stored->is_array() ? *stored : json::array({*stored});
  std::set<std::string> seen;
  for (const json& p : list) {
    if (!p.is_object() || !p.contains("address") || !p["address"].is_string()) continue;
    const std::string& address = p["address"].get_ref<const std::string&>();
    if (address.empty() || !seen.insert(address).second) continue;
    out.push_back(p);
  }
  return out;
}

// An empty list deletes the key rather than storing "[]", so a later read finds nothing stored.
void writePrinters(ReplicaDB& db, const char* key, const std::vector<json>& printers) {
  if (printers.empty()) return clearRaw(db, {key});
  writeJSON(db, key, json(printers));
}

// The record is checked before any transaction opens, so a bad record throws ReplicaError without
// touching the stored list.
void upsertPrinter(ReplicaDB& db, const char* key, const json& printer) {
  if (!printer.is_object() || !printer.contains("address") || !printer["address"].is_string() ||
      printer["address"].get_ref<const std::string&>().empty()) {
    throw ReplicaError("printer record without address");
  }
  // The read, the replace-or-append and the write share one write transaction. Because
  // readPrinters has already removed duplicate addresses, at most one entry matches and is
  // replaced; with no match the printer goes to the end.
  db.write([&] {
    std::vector<json> list = readPrinters(db, key);
    bool replaced = false;
    for (json& p : list) {
      if (p["address"] == printer["address"]) {
        p = printer;
        replaced = true;
      }
    }
    if (!replaced) list.push_back(printer);
    writePrinters(db, key, list);
  });
}

}  // namespace

std::optional<std::string> readRaw(ReplicaDB& db, std::string_view key) { return db.metaGet(key); }

// Every key is set inside one write(), so the values land in a single transaction; an empty map
// writes nothing.
void writeRaw(ReplicaDB& db, const std::map<std::string, std::string>& values) {
  db.write([&] {
    for (const auto& [k, v] : values) db.metaSet(k, v);
  });
}

void clearRaw(ReplicaDB& db, const std::vector<std::string>& keys) {
  db.write([&] {
    for (const std::string& k : keys) db.metaDelete(k);
  });
}

// Parsing with exceptions turned off yields a discarded value for bad text instead of throwing.
// The log line names only the key, never the stored text.
std::optional<json> readJSON(ReplicaDB& db, std::string_view key) {
  std::optional<std::string> raw = db.metaGet(key);
  if (!raw) return std::nullopt;
  json v = json::parse(*raw, nullptr, false);
  if (v.is_discarded()) {
    std::fprintf(stderr, "[replica/meta] discarding unreadable %.*s\n",
                 static_cast<int>(key.size()), key.data());
    return std::nullopt;
  }
  return v;
}

// Calls metaSet directly without its own write(); the callers above that need several steps wrap
// it in a transaction themselves.
void writeJSON(ReplicaDB& db, std::string_view key, const json& value) {
  db.metaSet(key, value.dump());
}

std::optional<int64_t> readInt(ReplicaDB& db, std::string_view key) {
  std::optional<std::string> raw = db.metaGet(key);
  return raw ? parseInt(*raw) : std::nullopt;
}

std::optional<std::string> getTenantPin(ReplicaDB& db) { return readText(db, "tenantId"); }
void setTenantPin(ReplicaDB& db, std::string_view tenantId) { db.metaSet("tenantId", tenantId); }

// The four keys are read inside one read transaction. An empty id or secret counts as missing, and
// the slot must pass parseInt. A missing name becomes "".
std::optional<DeviceCredential> getDeviceCredential(ReplicaDB& db) {
  return db.read([&]() -> std::optional<DeviceCredential> {
    auto id = readRaw(db, "deviceId");
    auto secret = readRaw(db, "deviceSecret");
    auto slot = readInt(db, "deviceSlot");
    if (!id || !secret || !slot || id->empty() || secret->empty()) return std::nullopt;
    return DeviceCredential{*id, *secret, *slot, readRaw(db, "deviceName").value_or("")};
  });
}

// The slot is stored as decimal text, so readInt and getDeviceSlot can parse it back; all four
// keys go through writeRaw together.
void setDeviceCredential(ReplicaDB& db, const DeviceCredential& c) {
  writeRaw(db, {{"deviceId", c.id},
                {"deviceSecret", c.secret},
                {"deviceSlot", std::to_string(c.slot)},
                {"deviceName", c.name}});
}

void clearDeviceCredential(ReplicaDB& db) {
  clearRaw(db, {"deviceId", "deviceSecret", "deviceSlot", "deviceName"});
}

std::optional<std::string> getDeviceId(ReplicaDB& db) { return readRaw(db, "deviceId"); }
std::optional<int64_t> getDeviceSlot(ReplicaDB& db) { return readInt(db, "deviceSlot"); }

// A missing or unparsable counter reads as 0, so the next number taken is 1.
int64_t getNotaCounter(ReplicaDB& db) { return readInt(db, "notaCounter").value_or(0); }
void resetNotaCounter(ReplicaDB& db) { db.metaSet("notaCounter", "0"); }

// This runs with Full durability. The slot is checked first, so a device without a slot, or with
// one below 1, throws before the counter is touched. For example, with slot 2 and a stored counter
// of 41, the new counter is 42, the nota is built from the prefix, 2 and 42 (through formatNota
// when a format is given), and "42" is stored.
NotaNumber nextNotaNumber(ReplicaDB& db, std::string_view prefix,
                          const std::optional<std::string>& format, std::string_view date) {
  return db.write(
      [&] {
        std::optional<int64_t> slot = getDeviceSlot(db);
        if (!slot || *slot < 1) {
          throw NotaError(
              "nota: this device has no slot \xE2\x80\x94 it must log in online once before it "
              "can sell");
        }
        int64_t counter = getNotaCounter(db) + 1;
        std::string nota =
            format ? formatNota(format, {std::string(prefix), *slot, counter, std::string(date)})
                   : composeNota(prefix, *slot, counter);
        // The counter is stored only after the nota text is built, so an exception while
        // formatting leaves it unchanged.
        db.metaSet("notaCounter", std::to_string(counter));
        return NotaNumber{nota, counter, *slot};
      },
      Durability::Full);
}

// A missing, unreadable or non-object value reads as {}.
json getPullCursors(ReplicaDB& db) {
  std::optional<json> v = readJSON(db, "pullCursors");
  return v && v->is_object() ? *v : json::object();
}

// update overwrites members with the same name and keeps the rest. For example, {a:1, b:2} merged
// with {b:5, c:1} gives {a:1, b:5, c:1}. Non-object cursors change nothing, but the result is
// still written back.
void mergePullCursors(ReplicaDB& db, const json& cursors) {
  db.write([&] {
    json merged = getPullCursors(db);
    if (cursors.is_object()) merged.update(cursors);
    writeJSON(db, "pullCursors", merged);
  });
}

void clearPullCursors(ReplicaDB& db) { db.metaDelete("pullCursors"); }

std::optional<int64_t> getReplicaEpoch(ReplicaDB& db) { return readInt(db, "replicaEpoch"); }
void setReplicaEpoch(ReplicaDB& db, int64_t epoch) {
  db.metaSet("replicaEpoch", std::to_string(epoch));
}
void clearReplicaEpoch(ReplicaDB& db) { db.metaDelete("replicaEpoch"); }

// Only the exact text "1" or "0" counts; a missing key or any other text reads as absent.
std::optional<bool> getPullCostVisible(ReplicaDB& db) {
  auto v = readRaw(db, "pullCostVisible");
  if (v == "1") return true;
  if (v == "0") return false;
  return std::nullopt;
}
void setPullCostVisible(ReplicaDB& db, bool visible) {
  db.metaSet("pullCostVisible", visible ? "1" : "0");
}

// Missing members read as null and fail the checks. days must be an integer of at least 1 and from
// must be date text, so {days: 0, from: "..."} reads as absent.
std::optional<PullWindow> getPullWindow(ReplicaDB& db) {
  std::optional<json> v = readJSON(db, "pullWindow");
  if (!v || !v->is_object()) return std::nullopt;
  const json& days = (*v)["days"];
  const json& from = (*v)["from"];
  if (!days.is_number_integer() || days.get<int64_t>() < 1 || !isDateText(from)) {
    return std::nullopt;
  }
  return PullWindow{days.get<int64_t>(), from.get<std::string>()};
}
void setPullWindow(ReplicaDB& db, const PullWindow& w) {
  writeJSON(db, "pullWindow", json{{"days", w.days}, {"from", w.from}});
}

// from must be present and be either the text "all" or date text; anything else reads as absent.
std::optional<std::string> getSalesBackfill(ReplicaDB& db) {
  std::optional<json> v = readJSON(db, "salesBackfill");
  if (!v || !v->is_object() || !v->contains("from")) return std::nullopt;
  const json& from = (*v)["from"];
  if (from == "all" || isDateText(from)) return from.get<std::string>();
  return std::nullopt;
}
void setSalesBackfill(ReplicaDB& db, std::string_view from) {
  writeJSON(db, "salesBackfill", json{{"from", from}});
}

std::optional<std::string> getLastMeAt(ReplicaDB& db) { return readRaw(db, "lastMeAt"); }
void touchLastMeAt(ReplicaDB& db, const Clock& clock) { db.metaSet("lastMeAt", nowIso(clock)); }
std::optional<std::string> getLastPullAt(ReplicaDB& db) { return readRaw(db, "lastPullAt"); }
void setLastPullAt(ReplicaDB& db, std::string_view instant) { db.metaSet("lastPullAt", instant); }
std::optional<std::string> getLastFullResyncAt(ReplicaDB& db) {
  return readRaw(db, "lastFullResyncAt");
}
void setLastFullResyncAt(ReplicaDB& db, std::string_view instant) {
  db.metaSet("lastFullResyncAt", instant);
}

std::optional<json> getPolicySnapshot(ReplicaDB& db) {
  std::optional<json> v = readJSON(db, "policySnapshot");
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}
// The snapshot arrives by value, so capturedAt is added to this copy only. A capturedAt that is
// already present and non-null is kept.
void setPolicySnapshot(ReplicaDB& db, json snapshot, const Clock& clock) {
  if (!snapshot.is_object()) throw ReplicaError("policy snapshot is not an object");
  if (!snapshot.contains("capturedAt") || snapshot["capturedAt"].is_null()) {
    snapshot["capturedAt"] = nowIso(clock);
  }
  writeJSON(db, "policySnapshot", snapshot);
}
void clearPolicySnapshot(ReplicaDB& db) { db.metaDelete("policySnapshot"); }

// This key uses the text "true" and "false", unlike the "1" and "0" of pullCostVisible; any other
// text reads as absent.
std::optional<bool> getPersistGranted(ReplicaDB& db) {
  auto v = readRaw(db, "persistGranted");
  if (v == "true") return true;
  if (v == "false") return false;
  return std::nullopt;
}
void setPersistGranted(ReplicaDB& db, bool granted) {
  db.metaSet("persistGranted", granted ? "true" : "false");
}

std::vector<json> listOutboxTombstones(ReplicaDB& db) {
  std::optional<json> v = readJSON(db, "outboxTombstones");
  if (!v || !v->is_array()) return {};
  return v->get<std::vector<json>>();
}

// The new tombstone goes to the front and the list is cut to TOMBSTONE_LIMIT. For example, with 50
// stored, pushing one makes 51 and drops the oldest from the end.
void pushOutboxTombstone(ReplicaDB& db, const json& tombstone) {
  db.write([&] {
    std::vector<json> list = listOutboxTombstones(db);
    list.insert(list.begin(), tombstone);
    if (list.size() > TOMBSTONE_LIMIT) list.resize(TOMBSTONE_LIMIT);
    writeJSON(db, "outboxTombstones", json(list));
  });
}

std::optional<json> getLogoCache(ReplicaDB& db) { return readJSON(db, "logoCache"); }
void setLogoCache(ReplicaDB& db, const json& logo) { writeJSON(db, "logoCache", logo); }
void clearLogoCache(ReplicaDB& db) { db.metaDelete("logoCache"); }

// Each member is taken only when it is a boolean; otherwise the default holds (animasi true, suara
// false).
RayakanPrefs getRayakanPrefs(ReplicaDB& db) {
  RayakanPrefs prefs;
  std::optional<json> v = readJSON(db, "rayakanPenjualan");
  if (v && v->is_object()) {
    if ((*v)["animasi"].is_boolean()) prefs.animasi = (*v)["animasi"].get<bool>();
    if ((*v)["suara"].is_boolean()) prefs.suara = (*v)["suara"].get<bool>();
  }
  return prefs;
}
void setRayakanPrefs(ReplicaDB& db, const RayakanPrefs& p) {
  writeJSON(db, "rayakanPenjualan", json{{"animasi", p.animasi}, {"suara", p.suara}});
}

std::optional<json> getKasirDraft(ReplicaDB& db) { return readJSON(db, "kasirDraft"); }
void setKasirDraft(ReplicaDB& db, const json& draft) { writeJSON(db, "kasirDraft", draft); }
void clearKasirDraft(ReplicaDB& db) { db.metaDelete("kasirDraft"); }

// A draft needs a value member and a string savedAt; base falls back to null when it is absent.
std::optional<FormDraft> getFormDraft(ReplicaDB& db, std::string_view formId) {
  std::optional<json> v = readJSON(db, FORM_DRAFT_PREFIX + std::string(formId));
  if (!v || !v->is_object() || !v->contains("value") || !(*v)["savedAt"].is_string()) {
    return std::nullopt;
  }
  return FormDraft{(*v)["value"], (*v)["savedAt"].get<std::string>(), v->value("base", json())};
}
void setFormDraft(ReplicaDB& db, std::string_view formId, const FormDraft& d) {
  writeJSON(db, FORM_DRAFT_PREFIX + std::string(formId),
            json{{"value", d.value}, {"savedAt", d.savedAt}, {"base", d.base}});
}
void clearFormDraft(ReplicaDB& db, std::string_view formId) {
  db.metaDelete(FORM_DRAFT_PREFIX + std::string(formId));
}
// Removes every key that starts with FORM_DRAFT_PREFIX, one for each form.
void clearAllFormDrafts(ReplicaDB& db) { db.metaDeletePrefix(FORM_DRAFT_PREFIX); }

// Receipt printers are kept under printerBluetooth and label printers under printerLabel; both use
// the same read, write and upsert rules.
std::vector<json> getPrinterList(ReplicaDB& db) { return readPrinters(db, "printerBluetooth"); }
void setPrinterList(ReplicaDB& db, const std::vector<json>& p) {
  writePrinters(db, "printerBluetooth", p);
}
void setPrinterPrefs(ReplicaDB& db, const json& p) { upsertPrinter(db, "printerBluetooth", p); }
std::vector<json> getLabelPrinterList(ReplicaDB& db) { return readPrinters(db, "printerLabel"); }
void setLabelPrinterList(ReplicaDB& db, const std::vector<json>& p) {
  writePrinters(db, "printerLabel", p);
}
void setLabelPrinterPrefs(ReplicaDB& db, const json& p) { upsertPrinter(db, "printerLabel", p); }

}  // namespace dravona
