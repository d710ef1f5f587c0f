// The desktop window: one window labelled `main` hosting the web view that runs the UI.
//
// Each platform brings its own back end behind this small interface (shell/linux/ on GTK 3 +
// WebKitGTK 4.1; a macOS back end on WKWebView sits beside it). What every back end shares
// lives in shell/window_bridge.h: the page origin, the granted commands, the message format.
//
//   WebFiles files(embeddedFiles());
//   auto window = createAppWindow(ctx, files, appConfig(), pageOriginFor(appConfig(), dev));
//   return window->run();  // until the window is closed
#pragma once

#include <memory>
#include <string>

#include "core/bridge/context.h"
#include "shell/config.h"
#include "shell/web_content.h"

namespace dravona {

// The platform string of the desktop program, as the page derives it from its user agent.
#if defined(__APPLE__)
inline constexpr const char* DESKTOP_PLATFORM = "desktop-macos";
#elif defined(_WIN32)
inline constexpr const char* DESKTOP_PLATFORM = "desktop-windows";
#else
inline constexpr const char* DESKTOP_PLATFORM = "desktop-linux";
#endif

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // Runs the platform event loop until the window is closed; returns the exit status.
  virtual int run() = 0;
  // Closes the window (ends run()). Call on the UI thread.
  virtual void close() = 0;
};

// Creates the `main` window from config.window and loads the start page of pageOrigin (see
// pageOriginFor) into its web view. ctx, files and config must outlive the window. Throws
// std::runtime_error when the platform cannot create it.
std::unique_ptr<AppWindow> createAppWindow(AppContext& ctx, const WebFiles& files,
                                           const AppConfig& config, std::string pageOrigin);

}  // namespace dravona
