// Application gates (see gates.h).
#include "server/gates.h"

#include "server/http.h"

namespace dravona::server {

namespace {
const char* UPDATE_REQUIRED_MESSAGE =
    "Versi aplikasi ini sudah tidak didukung. Pasang versi terbaru untuk lanjut bekerja.";

// Only an absent key falls back; a stored empty string is returned as it is.
std::string settingOr(StoreTx& tx, const std::string& key, const std::string& fallback) {
  auto v = tx.setting(key);
  return v ? *v : fallback;
}

// Empty text becomes JSON null in replies.
json textOrNull(const std::string& s) { return s.empty() ? json() : json(s); }
}  // namespace

GateSettings readGateSettings(StoreTx& tx) {
  GateSettings g;
  g.minVersion = settingOr(tx, "gate.minVersion", g.minVersion);
  g.currentVersion = settingOr(tx, "gate.currentVersion", DRAVONA_CLIENT_VERSION);
  g.downloadUrl = settingOr(tx, "gate.downloadUrl", "");
  g.releaseNotesUrl = settingOr(tx, "gate.releaseNotesUrl", "");
  g.message = settingOr(tx, "gate.message", "");
  return g;
}

void writeGateSettings(StoreTx& tx, const GateSettings& g) {
  // All five keys are written, so an empty field is stored as empty text and later read back empty
  // rather than replaced by its default.
  tx.putSetting("gate.minVersion", g.minVersion);
  tx.putSetting("gate.currentVersion", g.currentVersion);
  tx.putSetting("gate.downloadUrl", g.downloadUrl);
  tx.putSetting("gate.releaseNotesUrl", g.releaseNotesUrl);
  tx.putSetting("gate.message", g.message);
}

json appGateFor(const GateSettings& g, const std::string& platform, const std::string& version,
                const std::string& serverTime) {
  // An empty version is never gated. With minimum 0.2.0 and current 0.2.40, version 0.2.32 is
  // available but not required; 0.1.9 is required and, being required, not available.
  bool required = !version.empty() && compareVersions(version, g.minVersion) < 0;
  bool available = !required && !version.empty() && compareVersions(version, g.currentVersion) < 0;
  // The message falls back to the default text only when an update is required; otherwise the
  // stored message, possibly empty, is sent as text.
  return {{"product", "dravona"},
          {"updateRequired", required},
          {"updateAvailable", available},
          {"gate",
           {{"platform", platform},
            {"forceUpdate", required},
            {"currentVersion", textOrNull(g.currentVersion)},
            {"minVersion", textOrNull(g.minVersion)},
            {"releaseNotesUrl", textOrNull(g.releaseNotesUrl)},
            {"downloadUrl", textOrNull(g.downloadUrl)},
            {"message",
             required ? (g.message.empty() ? UPDATE_REQUIRED_MESSAGE : g.message) : g.message}}},
          {"serverTime", serverTime}};
}

json updateRequiredBody(const GateSettings& g) {
  // The message goes out both as error and as message; minVersion is sent as text even when empty.
  std::string message = g.message.empty() ? UPDATE_REQUIRED_MESSAGE : g.message;
  return {{"error", message},
          {"code", "update_required"},
          {"message", message},
          {"minVersion", g.minVersion},
          {"downloadUrl", textOrNull(g.downloadUrl)}};
}

}  // namespace dravona::server
