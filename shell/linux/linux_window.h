// The Linux window back end: a GTK 3 window hosting a WebKitGTK 4.1 web view.
//
// The UI is served from the embedded files under the program's own scheme (dravona://app/)
// with the content-security policy; the page reaches the core through the script message
// handler "dravona", answered asynchronously; core events are evaluated into the page.
// Navigation away from the page origin and new windows are refused. The standard editing keys
// and the window icon are set up by edit_keys.h and app_icon.h.
//
// Everything here runs on the GTK main thread; bridge answers and events arriving from other
// threads are handed to it through the main loop.
//
//   LinuxWindow window(ctx, files, appConfig());
//   window.run();
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/window.h"
#include "shell/window_bridge.h"

namespace dravona {

class LinuxWindow : public AppWindow {
 public:
  // pageOrigin: where the pages come from (pageOriginFor in shell/window_bridge.h).
  LinuxWindow(AppContext& ctx, const WebFiles& files, const AppConfig& config,
              std::string pageOrigin = appOrigin());
  ~LinuxWindow() override;
  LinuxWindow(const LinuxWindow&) = delete;
  LinuxWindow& operator=(const LinuxWindow&) = delete;

  int run() override;
  void close() override;

  GtkWindow* gtkWindow() const;
  WebKitWebView* webView() const;
  // True once the page last asked for has finished loading.
  bool loaded() const;
  // Loads a page of the page origin ("laporan/penjualan" -> dravona://app/laporan/penjualan).
  void load(std::string_view path);
  // Runs `body` as the body of an async function in the page and hands over its awaited
  // result as JSON (ok), or the exception's text (not ok).
  using ScriptDone = std::function<void(bool ok, const std::string& result)>;
  void callScript(const std::string& body, ScriptDone done);
  // Writes the visible page to a PNG file; done(false) when it cannot.
  void savePng(const std::string& path, std::function<void(bool ok)> done) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// GTK must be initialised once before a window is made; false without a display.
bool initGtk();

}  // namespace dravona
