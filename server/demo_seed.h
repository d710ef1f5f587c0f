// The demo shop: a catalogue, stock, customers and promotions a newcomer can sell from at once.
//
//   std::string shop = seedDemoShop(ctx, tx, owner);   // creates the shop, owner is OWNER
#pragma once

#include <string>

#include "server/context.h"

namespace dravona::server {

inline constexpr const char* DEMO_OWNER_EMAIL = "pemilik@demo.dravona.id";

std::string seedDemoShop(ServerContext& ctx, StoreTx& tx, const UserRec& owner);

// `--demo`: seeds the demo shop with its owner account once, and (re)sets the owner's password
// to `password` on every start so it can be printed for the operator.
DemoAccount ensureDemoAccount(ServerContext& ctx, const std::string& password);

}  // namespace dravona::server
