// The application configuration record, fixed at build time and compiled in.
//
//   const AppConfig& cfg = appConfig();
//   cfg.window.title  // "Dravona (Alpha)"
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dravona {

struct WindowConfig {
  std::string label = "main";
  std::string startPage = "index.html";
  std::string title = "Dravona (Alpha)";
  int width = 1280;
  int height = 800;
  int minWidth = 1024;
  int minHeight = 700;
  bool centered = true;
  bool resizable = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // exactly one HTTPS URL of latest.json (build setting)
  std::string pubkey;  // Base64 of the two-line signing-tool public-key file (build setting)
  std::string windowsInstallMode = "passive";
};

struct AppConfig {
  std::string productName = "Dravona";
  std::string version;
  std::string description = "Dravona \xE2\x80\x94 aplikasi kasir untuk toko retail";
  std::string identifier;
  std::string frontendEntry = "index.html";
  WindowConfig window;
  UpdaterConfig updater;
  // The content-security policy, one value per directive, in order.
  std::vector<std::pair<std::string, std::string>> csp;
};

const AppConfig& appConfig();

// Origin ("scheme://host[:port]") of a URL; empty when the URL has no scheme.
std::string originOf(const std::string& url);

}  // namespace dravona
