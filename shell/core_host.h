// The running core of one program: its loop, workers, bridge with every command, and the
// lock that keeps a data directory to one process. The window, serve mode and `invoke`
// each build one.
//
//   CoreHost core(dataDir, "desktop-linux");   // throws UserError when the folder is in use
//   core.bridge.invoke(...);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

  CoreHost(std::filesystem::path dataDir, std::string platform)
      : lock(lockFolder(dataDir)),
        ctx{std::move(dataDir), std::move(platform), loop, workers, bridge, systemClock()} {
    registerAllCommands(ctx);
  }

 private:
  static std::optional<InstanceLock> lockFolder(const std::filesystem::path& dir) {
    ensurePrivateDir(dir);
    auto l = InstanceLock::acquire(dir);
    if (!l) throw UserError(INSTANCE_BUSY_MESSAGE);
    return l;
  }
};

}  // namespace dravona
