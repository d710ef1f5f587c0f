// The demo shop: a catalogue, stock, customers and promotions a newcomer can sell from at once.
//
//   std::string shop = seedDemoShop(ctx, tx, owner);   // creates the shop, owner is OWNER
#pragma once

#include <cstdint>
#include <string>

#include "server/context.h"

namespace dravona::server {

inline constexpr const char* DEMO_OWNER_EMAIL = "pemilik@demo.dravona.id";

std::string seedDemoShop(ServerContext& ctx, StoreTx& tx, const UserRec& owner);

// `--demo`: seeds the demo shop with its owner account once, and (re)sets the owner's password
// to `password` on every start so it can be printed for the operator.
DemoAccount ensureDemoAccount(ServerContext& ctx, const std::string& password);

// A busy shop for load measurements: `rows` more rows in `shop`, dated `today` ("YYYY-MM-DD").
// Of every ten, four sales (one line, one payment), one item and five stock movements; ids are
// "sale-<k>", "item-<k>", "move-<k>" for k from 0, so seeding again rewrites the same rows.
//   seedBusyRows(*store, demoShopId, 1'000'000, "2026-12-16");
void seedBusyRows(Store& store, const std::string& shop, int64_t rows, const std::string& today);

}  // namespace dravona::server
