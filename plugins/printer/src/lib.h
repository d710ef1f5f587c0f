// The printer plugin: its eleven commands registered on the bridge as "plugin:printer|" +
// name. Every real job runs on a worker thread and opens, writes and closes its device within
// the job; Bluetooth, USB and page printing answer that they exist only in the Android build.
//
//   registerPrinterPlugin(ctx);                      // the shell, at start-up
//   PrinterPluginOptions o;  o.lan.allow = isShopOrLoopback;   // tests only
//   registerPrinterPlugin(ctx, o);
#pragma once

#include "core/bridge/context.h"
#include "plugins/printer/src/net.h"
#include "plugins/printer/src/serial.h"
#include "plugins/printer/src/spool.h"

namespace dravona::printer {

struct PrinterPluginOptions {
  LanOptions lan;
  SerialOptions serial;
  SpoolTools spool;
};

// The eleven command names.
const std::vector<std::string>& printerCommandNames();

void registerPrinterPlugin(AppContext& ctx, PrinterPluginOptions options = {});

// The options of the running program: the defaults, except that with
// DRAVONA_TEST_PRINTER_LOOPBACK=1 in the environment a LAN job may also go to this machine's
// own loopback address (for end-to-end tests with a listener standing in for a printer).
PrinterPluginOptions printerOptionsFromEnvironment();

}  // namespace dravona::printer
