// The program's data directory.
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "core/bridge/context.h"
#include "core/domain/errors.h"

namespace dravona {

// Empty variables count as unset. DRAVONA_DATA_DIR is used as given; otherwise
// XDG_DATA_HOME/dravona; otherwise HOME/.local/share/dravona, which becomes ./.local/share/dravona
// when HOME is missing.
std::filesystem::path defaultDataDir() {
  if (const char* d = std::getenv("DRAVONA_DATA_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    return std::filesystem::path(x) / "dravona";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "dravona";
}

// A directory that already exists is accepted and still set to 0700. Any result from chmod is
// ignored.
void ensurePrivateDir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    throw UserError("Folder data tidak dapat dibuat: " + dir.string());
  }
  ::chmod(dir.c_str(), 0700);
}

}  // namespace dravona
