// The running core of one program: the lock that keeps a data directory to one process, its
// loop, workers and bridge, and the App (the program's services and every command) built on
// them. The window, serve mode and `invoke` each build one.
//
//   CoreHost core(dataDir, "desktop-linux");   // throws UserError when the folder is in use
//   core.bridge.invoke(...);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app/app.h"
#include "core/bridge/context.h"
#include "core/domain/errors.h"
#include "core/platform/instance_lock.h"

namespace dravona {

struct CoreHost {
  std::optional<InstanceLock> lock;
  CoreLoop loop;
  WorkerPool workers;
  Bridge bridge{loop};
  AppContext ctx;
  App app{ctx};

  CoreHost(std::filesystem::path dataDir, std::string platform)
      : lock(lockFolder(dataDir)),
        ctx{std::move(dataDir), std::move(platform), loop, workers, bridge, systemClock()} {
    // A one-shot command-line call does not resolve the session.
    if (ctx.platform != "cli") app.services.start();
  }

 private:
  static std::optional<InstanceLock> lockFolder(const std::filesystem::path& dir) {
    ensurePrivateDir(dir);
    InstanceLock::Attempt a = InstanceLock::acquire(dir);
    if (a.outcome == InstanceLock::Outcome::Busy) throw UserError(INSTANCE_BUSY_MESSAGE);
    if (a.outcome == InstanceLock::Outcome::CannotCreate) {
      throw UserError("Berkas kunci tidak dapat dibuat: " + a.file.string());
    }
    return std::move(a.lock);
  }
};

}  // namespace dravona
