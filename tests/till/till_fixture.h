// A small catalogue for the till's rules: sugar sold by the piece and by the box of ten, a
// coffee with a required size and optional toppings (a service, without stock), and a tea
// whose shelf is empty.
#pragma once

#include "core/domain/till.h"
#include "core/domain/till_quote.h"

namespace dravona::testing {

inline ModifierOption option(const std::string& id, const std::string& group,
                             const std::string& name, int64_t delta, int64_t position) {
  ModifierOption o;
  o.id = id;
  o.groupId = group;
  o.name = name;
  o.priceDelta = delta;
  o.position = position;
  return o;
}

inline ItemUnit unit(const std::string& id, const std::string& item, const std::string& name,
                     int64_t pack, int64_t price) {
  ItemUnit u;
  u.id = id;
  u.itemId = item;
  u.name = name;
  u.packSize = pack;
  u.sellPrice = price;
  return u;
}

inline TillCatalog tillCatalog() {
  TillCatalog cat;
  TillItem gula;
  gula.item.id = "gula";
  gula.item.name = "Gula 1kg";
  gula.units = {unit("pcs", "gula", "pcs", 1, 5000), unit("dus", "gula", "dus", 10, 45000)};
  gula.shelf = Qty::units(25);
  cat.items["gula"] = gula;

  TillItem kopi;
  kopi.item.id = "kopi";
  kopi.item.name = "Kopi Susu";
  kopi.item.kind = "JASA";
  kopi.units = {unit("gelas", "kopi", "gelas", 1, 15000)};
  OfferedGroup ukuran;
  ukuran.group.id = "ukuran";
  ukuran.group.name = "Ukuran";
  ukuran.group.minPick = 1;
  ukuran.group.maxPick = 1;
  ukuran.options = {option("kecil", "ukuran", "Kecil", 0, 1),
                    option("besar", "ukuran", "Besar", 3000, 2)};
  OfferedGroup topping;
  topping.group.id = "topping";
  topping.group.name = "Topping";
  topping.group.minPick = 0;
  topping.group.maxPick = 2;
  topping.options = {option("susu", "topping", "Susu", 2000, 1),
                     option("keju", "topping", "Keju", 1000, 2),
                     option("coklat", "topping", "Coklat", 0, 3)};
  kopi.groups = {ukuran, topping};
  cat.items["kopi"] = kopi;

  TillItem teh;
  teh.item.id = "teh";
  teh.item.name = "Teh Kotak";
  teh.units = {unit("kotak", "teh", "kotak", 1, 4000)};
  teh.shelf = Qty::units(0);
  cat.items["teh"] = teh;
  cat.order = {"gula", "kopi", "teh"};
  return cat;
}

// An owner at a shop without PPN or rounding, on 2026-12-16.
inline TillEnv ownerEnv() {
  TillEnv env;
  env.who = {.authenticated = true, .owner = true};
  env.nowIso = "2026-12-16T03:00:00.000Z";
  env.today = "2026-12-16";
  return env;
}

inline TillCart cartOf(std::initializer_list<std::tuple<const char*, const char*, int>> lines) {
  TillCart cart = freshCart("CASH", "2026-12-21");
  TillCatalog cat = tillCatalog();
  for (const auto& [item, unitId, qty] : lines) {
    addToCart(cart, cat, item, unitId, {}, Qty::units(qty));
  }
  return cart;
}

}  // namespace dravona::testing
