// The private X server, the test core and the main-loop helpers of the window tests.
#include "window_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "shell/config.h"
#include "shell/embedded_files.h"
#include "shell/updater_commands.h"
#include "shell/window.h"
#include "shell/window_extensions.h"

// The process environment, handed to posix_spawnp so Xvfb inherits the test program's variables.
extern char** environ;

namespace dravona::test {

namespace {
// Pid of the spawned Xvfb. Zero means none is running, so stopXvfb does nothing on a second call.
pid_t g_xvfb = 0;

// Registered with atexit once the spawn succeeds. It waits after SIGTERM so the server is reaped
// before the program ends.
void stopXvfb() {
  if (g_xvfb > 0) {
    ::kill(g_xvfb, SIGTERM);
    ::waitpid(g_xvfb, nullptr, 0);
    g_xvfb = 0;
  }
}

// With -displayfd the server picks a free display number and writes it, ended by a newline, to the
// given descriptor. For example, "7\n" read from the pipe gives ":7".
std::string startXvfb() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the write end stays open in the child. Once the parent also closes its copy, the read
  // loop sees EOF if the server exits without reporting.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                        "1600x1000x24", "-nolisten",  "tcp",      "-noreset", nullptr};
  int rc = posix_spawnp(&g_xvfb, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) throw std::runtime_error("Xvfb cannot be started (scripts/setup.sh installs it)");
  std::atexit(stopXvfb);
  // Reads one byte at a time until a newline or EOF, so an empty number means Xvfb wrote nothing
  // before its end of the pipe closed.
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not report its display");
  return ":" + number;
}
}  // namespace

const std::string& xvfbDisplay() {
  // The initialiser runs once, on the first call; later calls return the same name without
  // starting another server.
  static const std::string display = [] {
    std::string d = startXvfb();
    ::setenv("DISPLAY", d.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    return d;
  }();
  return display;
}

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why it is given the string's writable
  // buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "dravona-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failing removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

TestCore::TestCore(std::optional<UpdaterSettings> updater)
    : ctx{dir.path() / "data", DESKTOP_PLATFORM, loop, workers, bridge, systemClock()} {
  ensurePrivateDir(ctx.dataDir);
  app.emplace(ctx);
  if (updater) {
    registerUpdaterCommands(ctx, *updater);
    registerPrinterExtension(ctx);
  } else {
    registerWindowExtensions(ctx, appConfig());
  }
}

TestCore::~TestCore() { loop.stop(); }

// pred is checked before each iteration, so a condition that already holds returns true without
// turning the loop at all.
bool pumpUntil(const std::function<bool()>& pred, int limitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // A ticking source wakes the blocking iteration so the limit is noticed.
  guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  while (!(ok = pred()) && std::chrono::steady_clock::now() < deadline) {
    // The blocking iteration returns at least every 10 ms because of the tick source, so the
    // deadline is checked in time.
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

nlohmann::json pageEval(LinuxWindow& window, const std::string& body) {
  bool done = false, ok = false;
  std::string result;
  window.callScript(body, [&](bool k, const std::string& r) {
    done = true;
    ok = k;
    result = r;
  });
  if (!pumpUntil([&] { return done; })) {
    ADD_FAILURE() << "the page did not answer: " << body;
    return nullptr;
  }
  if (!ok) {
    ADD_FAILURE() << "script failed: " << result << "\n" << body;
    return nullptr;
  }
  return nlohmann::json::parse(result);
}

void WindowTest::SetUp() {
  // DISPLAY must point at the private server before initGtk opens a display.
  xvfbDisplay();
  ASSERT_TRUE(initGtk());
  // The core comes before the window because the window is built on core->ctx.
  core = std::make_unique<TestCore>(updater);
  files = std::make_unique<WebFiles>(embeddedFiles());
  window = std::make_unique<LinuxWindow>(core->ctx, *files, appConfig());
  ASSERT_TRUE(pumpUntil([&] { return window->loaded(); })) << "the start page did not load";
}

void WindowTest::TearDown() {
  window.reset();
  // After the window is gone, the loop gets up to 2 s to run out of pending events before the core
  // they may refer to is destroyed.
  pumpUntil([] { return !g_main_context_pending(nullptr); }, 2000);
  core.reset();
}

void WindowTest::loadAndWait(const std::string& path) {
  window->load(path);
  ASSERT_TRUE(pumpUntil([&] { return window->loaded(); })) << "page did not load: " << path;
}

}  // namespace dravona::test
