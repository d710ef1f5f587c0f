// Application gates: the minimum and current client versions and where to get an update.
// The values are server settings (keys "gate.*" in the store) with the defaults below.
//
//   json g = appGateFor(settings, "desktop-linux", "0.2.32", now);  // the /app/config reply
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "server/store.h"

namespace dravona::server {

struct GateSettings {
  std::string minVersion = "0.0.0";
  std::string currentVersion;  // default: this build's client version
  std::string downloadUrl;
  std::string releaseNotesUrl;
  std::string message;
};

GateSettings readGateSettings(StoreTx& tx);
void writeGateSettings(StoreTx& tx, const GateSettings& g);

// The gate object of "/app/config" and of every pull reply.
nlohmann::json appGateFor(const GateSettings& g, const std::string& platform,
                          const std::string& version, const std::string& serverTime);

// The 426 reply body for a client below the minimum version.
nlohmann::json updateRequiredBody(const GateSettings& g);

}  // namespace dravona::server
