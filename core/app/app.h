// The composition root of a running core: builds the program's services once, in order, and
// registers every bridge command against them. The window, serve mode, `invoke` and the tests
// each make one App for their AppContext.
//
//   App app(ctx);                      // the services, then every command in ctx.bridge
//   app.services.replicas->getOpenReplica();
//   if (ctx.platform != "cli") app.services.start();   // CoreHost does this
// A new screen adds its commands file here (one register function, declared below) and, when
// it needs a long-lived service, a member of AppServices.
#pragma once

#include "core/app/services.h"
#include "core/bridge/context.h"

namespace dravona {

struct App {
  explicit App(AppContext& ctx);
  AppServices services;
};

// Each commands file registers its own commands; the services are passed to those that use
// them.
void registerAppCommands(AppContext& ctx);
void registerValueCommands(AppContext& ctx);
void registerDomainCommands(AppContext& ctx);
void registerPrintingCommands(AppContext& ctx);
void registerSessionCommands(AppContext& ctx, AppServices& services);
void registerReplicaCommands(AppContext& ctx, AppServices& services);
void registerPrefsCommands(AppContext& ctx, AppServices& services);
void registerSyncCommands(AppContext& ctx, AppServices& services);
void registerShellCommands(AppContext& ctx, AppServices& services);     // gates, typed numbers
void registerUserCommands(AppContext& ctx, AppServices& services);      // users and roles
void registerSettingsCommands(AppContext& ctx, AppServices& services);  // the settings page
void registerSearchCommands(AppContext& ctx, AppServices& services);    // catalogue, customers
void registerPromoCommands(AppContext& ctx, AppServices& services);     // promotions
void registerCustomerCommands(AppContext& ctx, AppServices& services);  // customers
void registerSearchCommands(AppContext& ctx, AppServices& services);  // catalogue, customers
void registerPromoCommands(AppContext& ctx, AppServices& services);   // promotions
void registerCashCommands(AppContext& ctx, AppServices& services);    // the cash drawer
void registerTillCommands(AppContext& ctx, AppServices& services);    // the cashier screen

// Every command of the core, in the order above.
void registerAllCommands(AppContext& ctx, AppServices& services);

}  // namespace dravona
