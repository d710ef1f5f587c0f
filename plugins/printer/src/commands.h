// The printer plugin's command handlers: decode the payload strictly, check the job's data
// before any transport, then run the transport on a worker.
#pragma once

#include <memory>
#include <stdexcept>

#include "core/bridge/bridge.h"
#include "core/bridge/loop.h"
#include "plugins/printer/src/lib.h"

namespace dravona::printer {

// A job's expected failure on its way out of the worker.
class PrinterFailure : public std::runtime_error {
 public:
  explicit PrinterFailure(PrinterError e);
  const PrinterError& error() const { return error_; }

 private:
  PrinterError error_;
};

struct PluginEnv {
  WorkerPool& workers;
  PrinterPluginOptions options;
};

using PluginHandler = void (*)(const std::shared_ptr<PluginEnv>& env, const json& args,
                               Reply reply);

// The handler of each command, by name.
const std::vector<std::pair<std::string, PluginHandler>>& pluginHandlers();

}  // namespace dravona::printer
