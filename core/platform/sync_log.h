// Developer diagnostics of the sync engine ("[sync] ...", "[sync/pull] ...", "[sync/drain] ...").
// Lines go to stderr unless a test installs its own sink to read them.
//
//   syncLog("[sync/pull] ignoring unknown table \"foo\"");
//   auto restore = setSyncLogSink([&](const std::string& l) { lines.push_back(l); });
#pragma once

#include <functional>
#include <string>

namespace dravona {

using SyncLogSink = std::function<void(const std::string& line)>;

void syncLog(const std::string& line);
// Installs a sink (nullptr restores stderr); returns the previous one.
SyncLogSink setSyncLogSink(SyncLogSink sink);

}  // namespace dravona
