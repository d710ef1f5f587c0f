// Test fixtures for the desktop window: a private X server (Xvfb) started by the tests
// themselves, a running core with the window's extensions, and helpers that turn the GTK
// main loop until a page answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app/app.h"
#include "core/bridge/context.h"
#include "shell/linux/linux_window.h"
#include "shell/updater.h"
#include "shell/web_content.h"

namespace dravona::test {

// Starts Xvfb once for the whole test program (killed at exit) and points DISPLAY at it.
// Returns the display name, e.g. ":7".
const std::string& xvfbDisplay();

// A fresh private directory, removed with its content at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The core as the desktop program runs it, with a data directory of its own. The updater
// takes `updater` when given, else the program's own settings.
struct TestCore {
  TempDir dir;
  CoreLoop loop;
  WorkerPool workers{2};
  Bridge bridge{loop};
  AppContext ctx;
  std::optional<App> app;
  explicit TestCore(std::optional<UpdaterSettings> updater = std::nullopt);
  ~TestCore();
};

// Turns the GTK main loop until pred() holds; false when it did not within the time limit.
bool pumpUntil(const std::function<bool()>& pred, int limitMs = 30000);

// Runs `body` as an async function in the page and answers its result as JSON.
nlohmann::json pageEval(LinuxWindow& window, const std::string& body);

// Page script: waits until the UI has installed its event listener, then records every event
// into window.__diterima as [event, payload] while the UI keeps receiving them.
inline constexpr const char* RECORD_EVENTS = R"(
  for (let i = 0; i < 500 && typeof window.__dravonaEvent !== 'function'; i++)
    await new Promise((r) => setTimeout(r, 10));
  window.__diterima = [];
  const ui = window.__dravonaEvent;
  window.__dravonaEvent = (e, p) => { window.__diterima.push([e, p]); ui(e, p); };)";

// A window on the real embedded pages with its core; waits until the start page loaded.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void loadAndWait(const std::string& path);

  std::optional<UpdaterSettings> updater;  // set before SetUp to test the updater in the page
  std::unique_ptr<TestCore> core;
  std::unique_ptr<WebFiles> files;
  std::unique_ptr<LinuxWindow> window;
};

}  // namespace dravona::test
