// Typed device-wide preferences over the DeviceStore: tenant hints, theme, printer choice,
// dock, notices, the durable-storage verdict, feature flags and the offline grace window.
//
//   writeTenantHint(device, " Ani@Toko.id ", shopId);   // remembered as "ani@toko.id"
//   setTema(device, "gelap");
//   FlagStore flags(device);  flags.restoreStoredFlags();  flags.isEnabled("beta_reports");
//   GraceStatus g = graceStatus(getLastMeAt(db), clock.nowMs());
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/observer_list.h"
#include "core/prefs/device_store.h"

namespace dravona {

// Device-wide keys.
inline constexpr const char* IMPERSONATION_SESSION_KEY = "dravona.impersonation.session";
inline constexpr const char* IMPERSONATION_LOOKS_KEY = "dravona.impersonation.looks";
inline constexpr const char* TENANT_HINT_KEY = "dravona.device.tenant-hint";
inline constexpr const char* FLAGS_KEY = "dravona.flags";
inline constexpr const char* TEMA_KEY = "dravona.tema";
inline constexpr const char* DOCK_FOLDED_KEY = "dravona.dock.folded";
inline constexpr const char* GRACE_DISMISSED_KEY = "dravona.grace-notice-dismissed";
inline constexpr const char* PRINTER_STRUK_KEY = "dravona.printer.struk";
inline constexpr const char* PRINTER_LABEL_KEY = "dravona.printer.label";
inline constexpr const char* BARANG_SORT_KEY = "dravona.barang.sort";
inline constexpr const char* STORAGE_PERSISTED_KEY = "dravona.pwa.storagePersisted";
inline constexpr const char* INSTALL_DISMISSED_KEY = "dravona.pwa.installDismissedAt";
inline constexpr const char* TELEMETRY_KEY = "dravona.telemetry.v1";
inline constexpr const char* LAPORAN_KERTAS_KEY = "laporan.cetak.kertas";
inline constexpr const char* LAPORAN_SERTAKAN_KEY = "laporan.cetak.sertakan";
inline constexpr const char* REPORT_COLUMNS_PREFIX = "reportColumnVisibility:";

// --- tenant hints: which shop each account last used here (at most 8, oldest dropped) ---
inline constexpr size_t TENANT_HINT_LIMIT = 8;
// E-mail -> shop id, in the order written (oldest first).
std::vector<std::pair<std::string, std::string>> readTenantHints(const DeviceStore& device);
void writeTenantHint(DeviceStore& device, std::string_view email, std::string_view tenantId);
bool hasSignedInOnThisDevice(const DeviceStore& device);

// --- theme: "terang" (default), "gelap" or "sistem" ---
std::string getTema(const DeviceStore& device);
// Returns false for any other value (nothing stored).
bool setTema(DeviceStore& device, std::string_view tema);

// --- printer choice per purpose ("struk" or "label") ---
std::optional<std::string> readPrinterChoice(const DeviceStore& device, std::string_view purpose);
bool writePrinterChoice(DeviceStore& device, std::string_view purpose, std::string_view address);
// The printer with the chosen address, else the first of the list, else nothing.
std::optional<nlohmann::json> activePrinter(const std::vector<nlohmann::json>& printers,
                                            const std::optional<std::string>& choice);

// --- small notices ---
// Milliseconds since 1970 of the last dismissal, or -1 (never, or unreadable).
int64_t readGraceNoticeDismissed(const DeviceStore& device);
void writeGraceNoticeDismissed(DeviceStore& device, int64_t ms);
bool readDockFolded(const DeviceStore& device);
void writeDockFolded(DeviceStore& device, bool folded);
// "granted", "denied" or "unsupported"; anything else reads as absent.
std::optional<std::string> readStoragePersisted(const DeviceStore& device);
bool writeStoragePersisted(DeviceStore& device, std::string_view verdict);

// --- feature flags ---
// whatsapp, assistant_tools, import_llm, ai_connectors: on; beta_reports: off.
const std::map<std::string, bool>& flagDefaults();

class FlagStore {
 public:
  using Flags = std::map<std::string, bool>;
  explicit FlagStore(DeviceStore& device);
  // The stored object's boolean members over the defaults (unreadable: the defaults).
  void restoreStoredFlags();
  // A "/me" reply's flags: defaults overlaid with its boolean members; stored unless look-only.
  void setFlags(const nlohmann::json& flags, bool lookOnly = false);
  // An absent flag reads as its default; an unknown flag as false.
  bool isEnabled(std::string_view flag) const;
  Flags current() const;
  int subscribe(std::function<void(const Flags&)> listener);
  void unsubscribe(int id);

 private:
  void publish();
  DeviceStore& device_;
  mutable std::mutex mu_;
  Flags flags_;
  ObserverList<const Flags&> listeners_;
};

// --- offline grace window ---
inline constexpr int GRACE_WINDOW_DAYS = 7;
inline constexpr int GRACE_WARN_DAY = 5;
struct GraceStatus {
  int64_t daysOffline = 0;
  int64_t daysLeft = GRACE_WINDOW_DAYS;
  bool warning = false;
  bool locked = false;
  bool operator==(const GraceStatus&) const = default;
};
// From the last confirmation instant (ISO text; absent or unreadable = just confirmed).
GraceStatus graceStatus(const std::optional<std::string>& lastConfirmedAt, int64_t nowMs);

}  // namespace dravona
