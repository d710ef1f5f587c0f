// Per-shop values kept in the replica's `meta` table (every value is text): the replica's pin,
// the device credential, the nota counter, sync bookkeeping, drafts, printer lists and small
// preferences. They travel with the shop's replica and vanish when it is reset.
//
//   setDeviceCredential(db, {.id = "dev-1", .secret = s, .slot = 2, .name = "Kasir 1"});
//   if (auto cred = getDeviceCredential(db)) useSlot(cred->slot);
//   db.write([&] {                                   // the sale's own transaction
//     NotaNumber n = nextNotaNumber(db, "SR", format, orderDate);
//     db.put("sales", saleWith(n.nota));
//     db.outboxAppend(record);
//   });
// Several keys that must change together (the credential's four, the counter with a sale)
// are written inside one transaction; a call inside the caller's write() joins it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/clock.h"
#include "core/replica/replica_db.h"

namespace dravona {

// --- raw access ---
std::optional<std::string> readRaw(ReplicaDB& db, std::string_view key);
// Writes several keys in one transaction.
void writeRaw(ReplicaDB& db, const std::map<std::string, std::string>& values);
void clearRaw(ReplicaDB& db, const std::vector<std::string>& keys);
// The parsed JSON, or nothing when absent or unreadable (logged "[replica/meta] discarding
// unreadable <key>").
std::optional<json> readJSON(ReplicaDB& db, std::string_view key);
void writeJSON(ReplicaDB& db, std::string_view key, const json& value);
// A whole decimal integer, or nothing.
std::optional<int64_t> readInt(ReplicaDB& db, std::string_view key);

// --- the replica's pin ---
std::optional<std::string> getTenantPin(ReplicaDB& db);
void setTenantPin(ReplicaDB& db, std::string_view tenantId);

// --- device credential: `deviceId`, `deviceSecret`, `deviceSlot`, `deviceName` ---
// The secret is handed only to the API client; never log or show it.
struct DeviceCredential {
  std::string id;
  std::string secret;
  int64_t slot = 0;
  std::string name;
};
// Present only when the id, the secret and an integer slot are all stored.
std::optional<DeviceCredential> getDeviceCredential(ReplicaDB& db);
void setDeviceCredential(ReplicaDB& db, const DeviceCredential& credential);
void clearDeviceCredential(ReplicaDB& db);
std::optional<std::string> getDeviceId(ReplicaDB& db);
std::optional<int64_t> getDeviceSlot(ReplicaDB& db);

// --- nota counter ---
int64_t getNotaCounter(ReplicaDB& db);
void resetNotaCounter(ReplicaDB& db);
struct NotaNumber {
  std::string nota;
  int64_t counter = 0;
  int64_t slot = 0;
};
// Takes the next number: counter + 1 rendered with the format (nullopt = the default) and the
// nota's business day, and stores the counter, in the caller's (durable) transaction.
// Throws NotaError "nota: this device has no slot — it must log in online once before it can
// sell" on a device without a slot.
NotaNumber nextNotaNumber(ReplicaDB& db, std::string_view prefix,
                          const std::optional<std::string>& format = std::nullopt,
                          std::string_view date = {});

// --- pull bookkeeping ---
json getPullCursors(ReplicaDB& db);  // {} when absent
void mergePullCursors(ReplicaDB& db, const json& cursors);
void clearPullCursors(ReplicaDB& db);
std::optional<int64_t> getReplicaEpoch(ReplicaDB& db);
void setReplicaEpoch(ReplicaDB& db, int64_t epoch);
void clearReplicaEpoch(ReplicaDB& db);
std::optional<bool> getPullCostVisible(ReplicaDB& db);
void setPullCostVisible(ReplicaDB& db, bool visible);
struct PullWindow {
  int64_t days = 0;
  std::string from;
};
std::optional<PullWindow> getPullWindow(ReplicaDB& db);  // invalid values read as absent
void setPullWindow(ReplicaDB& db, const PullWindow& window);
std::optional<std::string> getSalesBackfill(ReplicaDB& db);  // a date or "all"
void setSalesBackfill(ReplicaDB& db, std::string_view from);
std::optional<std::string> getLastMeAt(ReplicaDB& db);
void touchLastMeAt(ReplicaDB& db, const Clock& clock);
std::optional<std::string> getLastPullAt(ReplicaDB& db);
void setLastPullAt(ReplicaDB& db, std::string_view instant);
std::optional<std::string> getLastFullResyncAt(ReplicaDB& db);
void setLastFullResyncAt(ReplicaDB& db, std::string_view instant);

// --- session snapshot and storage verdict ---
std::optional<json> getPolicySnapshot(ReplicaDB& db);
// Stores the snapshot with `capturedAt` set to now when missing.
void setPolicySnapshot(ReplicaDB& db, json snapshot, const Clock& clock);
void clearPolicySnapshot(ReplicaDB& db);
std::optional<bool> getPersistGranted(ReplicaDB& db);
void setPersistGranted(ReplicaDB& db, bool granted);

// --- outbox tombstones (newest first, at most 50) ---
inline constexpr size_t TOMBSTONE_LIMIT = 50;
std::vector<json> listOutboxTombstones(ReplicaDB& db);
void pushOutboxTombstone(ReplicaDB& db, const json& tombstone);

// --- logo, celebration, drafts ---
std::optional<json> getLogoCache(ReplicaDB& db);
void setLogoCache(ReplicaDB& db, const json& logo);
void clearLogoCache(ReplicaDB& db);
struct RayakanPrefs {
  bool animasi = true;
  bool suara = false;
};
RayakanPrefs getRayakanPrefs(ReplicaDB& db);
void setRayakanPrefs(ReplicaDB& db, const RayakanPrefs& prefs);
std::optional<json> getKasirDraft(ReplicaDB& db);
void setKasirDraft(ReplicaDB& db, const json& draft);
void clearKasirDraft(ReplicaDB& db);
inline constexpr const char* FORM_DRAFT_PREFIX = "formDraft:";
struct FormDraft {
  json value;
  std::string savedAt;
  json base;  // null when absent
};
std::optional<FormDraft> getFormDraft(ReplicaDB& db, std::string_view formId);
void setFormDraft(ReplicaDB& db, std::string_view formId, const FormDraft& draft);
void clearFormDraft(ReplicaDB& db, std::string_view formId);
void clearAllFormDrafts(ReplicaDB& db);

// --- saved printers (`printerBluetooth` receipt printers, `printerLabel` label printers) ---
// Records without a non-empty `address` are dropped; of several with one address the first wins;
// a single stored object reads as a one-printer list. Saving an empty list removes the key.
std::vector<json> getPrinterList(ReplicaDB& db);
void setPrinterList(ReplicaDB& db, const std::vector<json>& printers);
void setPrinterPrefs(ReplicaDB& db, const json& printer);  // replace same address, or append
std::vector<json> getLabelPrinterList(ReplicaDB& db);
void setLabelPrinterList(ReplicaDB& db, const std::vector<json>& printers);
void setLabelPrinterPrefs(ReplicaDB& db, const json& printer);

}  // namespace dravona
