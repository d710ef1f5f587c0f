// libFuzzer harness: bridge calls as serve mode and `dravona invoke` take them — the text read
// with the program's JSON limits, then run by a command of the core that needs no shop. The
// first byte picks the command, the rest is its argument object. Built and run by
// scripts/fuzz.sh.
#include <cstdint>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "core/bridge/bridge.h"
#include "core/bridge/context.h"
#include "core/bridge/loop.h"
#include "core/json/parse.h"
#include "core/platform/clock.h"

namespace {
struct Core {
  dravona::CoreLoop loop;
  dravona::WorkerPool workers{1};
  dravona::Bridge bridge{loop};
  dravona::FakeClock clock{1'796'000'000'000};
  dravona::AppContext ctx{"/nonexistent", "web", loop, workers, bridge, clock};
  std::vector<std::string> commands;
  Core() {
    dravona::registerValueCommands(ctx);
    dravona::registerDomainCommands(ctx);
    dravona::registerPrintingCommands(ctx);
    commands = bridge.names();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Core core;
  if (size == 0 || core.commands.empty()) return 0;
  const std::string& cmd = core.commands[data[0] % core.commands.size()];
  dravona::JsonRead read =
      dravona::readJson(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!read.ok() || !read.value.is_object()) return 0;
  dravona::BridgeResult r = core.bridge.invokeBlocking(cmd, std::move(read.value));
  (void)r.toJson().dump();
  return 0;
}
