// The composition root: the services first, then the commands that use them.
#include "core/app/app.h"

#include "core/app/print_path.h"

namespace dravona {

// Member initialisation builds the services before the body runs, so every command registered
// below can hold references to them.
App::App(AppContext& ctx) : services(ctx) { registerAllCommands(ctx, services); }

// The first four register functions take only the context; the rest also receive the services.
void registerAllCommands(AppContext& ctx, AppServices& services) {
  registerAppCommands(ctx);
  registerValueCommands(ctx);
  registerDomainCommands(ctx);
  registerPrintingCommands(ctx);
  registerSessionCommands(ctx, services);
  registerReplicaCommands(ctx, services);
  registerPrefsCommands(ctx, services);
  registerSyncCommands(ctx, services);
  registerShellCommands(ctx, services);
  registerUserCommands(ctx, services);
  registerSettingsCommands(ctx, services);
  registerPrintPathCommands(ctx, services);
  registerSearchCommands(ctx, services);
  registerPromoCommands(ctx, services);
  registerCustomerCommands(ctx, services);
  registerCashCommands(ctx, services);
  registerTillCommands(ctx, services);
}

}  // namespace dravona
