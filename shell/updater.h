// The updater: checks the update manifest, downloads the package for this platform, verifies
// its signature against the configured public key and installs it over the running program.
//
// The manifest (latest.json) names the newest version and, per platform, the package URL and
// its signature:
//   {"version": "0.2.33", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../dravona", "signature": "<Base64>"}}}
// A package is a build of this program. Its version is read from its own (signed) bytes, so
// a replayed older build is refused even when the unsigned manifest claims otherwise.
//
//   Updater updater(settingsFrom(appConfig()));
//   if (auto offer = updater.check()) {           // nullopt: nothing newer
//     std::string package = updater.download(*offer, progress);  // verified bytes
//     updater.install(package);
//   }
// Every failure throws UserError with the sentence for the user.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.h"

namespace dravona {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string pubkey;                  // Base64 of the two-line public-key file
  std::string currentVersion;
  std::string target;                // the manifest's platform key, e.g. "linux-x86_64"
  std::filesystem::path executable;  // the file an install replaces
};

// Settings of the running program: its config, its version, this platform, its own file.
UpdaterSettings updaterSettingsFrom(const AppConfig& config);

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
  nlohmann::json raw;  // the manifest as received
};

// Download progress: {"event": "started", "data": {"contentLength": n|null}}, then
// {"event": "progress", "data": {"chunkLength": n}} per chunk, then {"event": "finished"}.
using UpdateProgress = std::function<void(const nlohmann::json& message)>;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);
  const UpdaterSettings& settings() const { return settings_; }

  // The newer version offered for this platform, or nullopt when there is none.
  std::optional<UpdateOffer> check() const;
  // The package's bytes, verified: signed by the configured key and a newer version.
  std::string download(const UpdateOffer& offer, const UpdateProgress& progress) const;
  // Replaces the program's file atomically: it is either the old or the new program.
  void install(const std::string& package) const;

 private:
  UpdaterSettings settings_;
};

// -1, 0 or 1 as a is older than, equal to or newer than b (MAJOR.MINOR.PATCH[-pre][+build],
// an optional leading "v"); nullopt when either is not such a version.
std::optional<int> compareVersions(std::string_view a, std::string_view b);
// The version a build of this program carries in its bytes; nullopt when absent or ambiguous.
std::optional<std::string> packageVersionOf(std::string_view bytes);

}  // namespace dravona
