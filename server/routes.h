// The server's endpoint families, each registered on the shared router.
#pragma once

#include "server/context.h"
#include "server/http.h"

namespace dravona::server {

void registerAuthRoutes(Router& router, ServerContext& ctx);    // /auth, /me, /tenants, ...
void registerDeviceRoutes(Router& router, ServerContext& ctx);  // /devices
void registerSyncRoutes(Router& router, ServerContext& ctx);    // /sync/pull, /sync/push
void registerAppRoutes(Router& router, ServerContext& ctx);     // /app/config, /telemetry
void registerUserRoutes(Router& router, ServerContext& ctx);    // /users, /roles, /policies
void registerPromoRoutes(Router& router, ServerContext& ctx);   // /promos
// /customers, /customer-categories
void registerCustomerRoutes(Router& router, ServerContext& ctx);
// /cash-entries, /cash-counts, /cash-summary, /cash-categories
void registerCashRoutes(Router& router, ServerContext& ctx);
// /settings, /toko, /uploads, /files, /payment-accounts, /sales/discount-approval
void registerSettingsRoutes(Router& router, ServerContext& ctx, httplib::Server& http);
void registerTestRoutes(Router& router, ServerContext& ctx);  // /__test (test flag only)

}  // namespace dravona::server
