// What every bridge command can reach: the data directory, the loop, the workers, the clock
// and the bridge itself (for events). One AppContext per running program; the services built
// on it live in core/app (AppServices).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/bridge/bridge.h"
#include "core/bridge/loop.h"
#include "core/platform/clock.h"

namespace dravona {

inline constexpr const char* PRODUCT_NAME = "Dravona";
inline constexpr const char* CLIENT_VERSION = DRAVONA_CLIENT_VERSION;
inline constexpr const char* API_BASE_DEFAULT = DRAVONA_API_BASE;

struct AppContext {
  std::filesystem::path dataDir;
  // "desktop-linux", "desktop-macos", "web" (serve mode), "cli" (invoke).
  std::string platform;
  CoreLoop& loop;
  WorkerPool& workers;
  Bridge& bridge;
  const Clock& clock;
};

// The program's data directory: $DRAVONA_DATA_DIR, else $XDG_DATA_HOME/dravona, else
// ~/.local/share/dravona. Created 0700 if missing.
std::filesystem::path defaultDataDir();
// Creates dir (and parents) private to the user: 0700.
void ensurePrivateDir(const std::filesystem::path& dir);

// Runs a command's blocking work on a worker; answers with its value or its error value
// (Bridge::failureOf). Internal failures are logged as "<area> command failed: <detail>".
inline void onWorker(AppContext& ctx, const char* area, Reply reply, std::function<json()> work) {
  ctx.bridge.answerOnWorker(ctx.workers, std::move(reply), std::move(work),
                            std::string(area) + " command failed: ");
}

}  // namespace dravona
