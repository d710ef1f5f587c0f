// The application configuration record, fixed at build time and compiled in.
//
//   const AppConfig& cfg = appConfig();
//   cfg.window.title  // "Dravona (Alpha)"
#pragma once

#include <span>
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
  // Origin of the front end's development server ("http://localhost:6004"); empty unless the
  // program was built with DRAVONA_DEV_SERVER, which release builds refuse.
  std::string devServer;
  WindowConfig window;
  UpdaterConfig updater;
  // The content-security policy, one value per directive, in order.
  std::vector<std::pair<std::string, std::string>> csp;
  // Packaging icons, relative to shell/, in the order the packagers take them.
  std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                    "icons/icon.icns", "icons/icon.ico"};
  // The default window icon: the PNG bytes of icons/32x32.png, stored in the executable.
  std::span<const unsigned char> windowIcon;
};

const AppConfig& appConfig();

// Origin ("scheme://host[:port]") of a URL; empty when the URL has no scheme.
std::string originOf(const std::string& url);

}  // namespace dravona
