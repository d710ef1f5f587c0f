// Synchronisation endpoints: the pull pages and the push of outbox events.
#include "server/pull.h"
#include "server/push.h"
#include "server/routes.h"

namespace dravona::server {

void registerSyncRoutes(Router& r, ServerContext& ctx) {
  (void)ctx;
  r.add("GET", "/sync/pull", Access::SHOP, pullPage);
  RouteOptions push;
  push.handlesDeviceRefusal = true;
  r.add("POST", "/sync/push", Access::SHOP, pushBatch, push);
}

}  // namespace dravona::server
