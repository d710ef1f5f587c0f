// The program as the window runs it, for tests and benchmarks that drive it end to end through
// its bridge: its own data folder and the API base it is pointed at (DRAVONA_API_BASE, set while
// it lives). Without GoogleTest, so the benchmarks share it.
//
//   testing::Program program(dir / "till", server.base());
//   BridgeResult in = program.call("sign_in", {{"email", email}, ...});
//   program.stop();   // the loop stopped and the program torn down (also when destroyed)
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/app/app.h"

namespace dravona::testing {

struct Program {
  std::unique_ptr<CoreLoop> loop = std::make_unique<CoreLoop>();
  std::unique_ptr<WorkerPool> workers = std::make_unique<WorkerPool>(2);
  std::unique_ptr<Bridge> bridge = std::make_unique<Bridge>(*loop);
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<App> app;

  Program(const std::filesystem::path& dir, const std::string& base,
          const Clock& clock = systemClock()) {
    ::setenv("DRAVONA_API_BASE", base.c_str(), 1);
    ctx = std::make_unique<AppContext>(AppContext{dir, "cli", *loop, *workers, *bridge, clock});
    app = std::make_unique<App>(*ctx);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() { stop(); }

  // Stops the loop, then tears down the app before what it runs on; a second call does nothing.
  void stop() {
    if (!loop) return;
    loop->stop();
    app.reset();
    ctx.reset();
    bridge.reset();
    workers.reset();
    loop.reset();
    ::unsetenv("DRAVONA_API_BASE");
  }

  BridgeResult call(const std::string& command, const json& args = json::object()) {
    return bridge->invokeBlocking(command, args);
  }
};

}  // namespace dravona::testing
