// The demo shop's contents (see demo_seed.h).
#include "server/demo_seed.h"

#include <algorithm>

#include "core/domain/ids.h"
#include "server/accounts.h"
#include "server/crypto.h"
#include "server/stock_ledger.h"

namespace dravona::server {

namespace {
// Holds the transaction, the shop id and one timestamp shared by every seeded row. Each helper
// builds a row and stores it through put, returning the id so later rows can refer to it.
struct Seeder {
  ServerContext& ctx;
  StoreTx& tx;
  std::string shop;
  std::string now;

  std::string put(const char* table, json row) {
    // An id the caller gives is kept; otherwise a fresh one is drawn. deletedAt defaults to null,
    // so seeded rows are live unless the caller sets it.
    std::string id = row.contains("id") ? row["id"].get<std::string>() : newId();
    row["id"] = id;
    if (!row.contains("deletedAt")) row["deletedAt"] = nullptr;
    tx.putRow(shop, table, id, row);
    return id;
  }

  std::string category(const char* name) { return put("categories", {{"name", name}}); }
  std::string brand(const char* name, const std::string& categoryId) {
    return put("brands", {{"name", name}, {"categoryId", categoryId}});
  }
  std::string item(const char* name, const char* kind, const std::string& brandId,
                   const char* code) {
    // An empty brand id or a null code is stored as JSON null rather than as an empty string.
    return put("items", {{"name", name},
                         {"kind", kind},
                         {"brandId", brandId.empty() ? json() : json(brandId)},
                         {"code", code ? json(code) : json()},
                         {"reorderPoint", nullptr},
                         {"updatedAt", now}});
  }
  std::string unit(const std::string& itemId, const char* name, int64_t packSize, int64_t price,
                   const char* barcode) {
    // packSize counts base units per unit: 1 for the base unit, 40 for the pack in the first goods
    // row.
    return put("itemUnits", {{"itemId", itemId},
                             {"name", name},
                             {"packSize", packSize},
                             {"sellPrice", price},
                             {"barcode", barcode ? json(barcode) : json()}});
  }
  void recipe(const std::string& itemId, const std::string& optionId,
              const std::string& ingredientId, double qty, const std::string& unitId, int pos) {
    // A recipe line belongs either to an item (optionId empty) or to a modifier option (itemId
    // empty), and the empty one is stored as null.
    put("recipeLines", {{"itemId", itemId.empty() ? json() : json(itemId)},
                        {"optionId", optionId.empty() ? json() : json(optionId)},
                        {"ingredientId", ingredientId},
                        {"qty", qty},
                        {"unitId", unitId},
                        {"position", pos}});
  }
};
}  // namespace

std::string seedDemoShop(ServerContext& ctx, StoreTx& tx, const UserRec& owner) {
  // createShop marks the shop as a demo and also stores the roles and default settings that are
  // adjusted below.
  std::string shop = createShop(ctx, tx, "Toko Demo Dravona", owner, true);
  Seeder s{ctx, tx, shop, ctx.now()};

  // The settings row written by createShop is read back and rewritten whole, so fields not set
  // here keep their defaults.
  auto settings = tx.row(shop, "tenantSettings", shop);
  json st = settings->data;
  st["notaPrefix"] = "DEMO";
  st["address"] = "Jl. Merdeka No. 17, Bandung";
  st["phone"] = "022-4201234";
  st["openDays"] = {"sen", "sel", "rab", "kam", "jum", "sab"};
  st["openTime"] = "08:00";
  st["closeTime"] = "21:00";
  st["receiptHeader"] = "Toko Demo Dravona";
  tx.putRow(shop, "tenantSettings", shop, st);

  // A cashier account without a password (the owner sets one from the user list).
  UserRec kasir = newUser(ctx, "kasir." + shop.substr(0, 8) + "@demo.dravona.id", "Kasir Demo", "");
  tx.putUser(kasir);
  // The cashier joins under the role found by name among those createShop just stored.
  addMember(ctx, tx, shop, kasir, roleIdByName(tx, shop, "KASIR"));

  // Categories come first because each brand row stores the id of its category.
  std::string minuman = s.category("Minuman");
  std::string makanan = s.category("Makanan Ringan");
  std::string sembako = s.category("Sembako");
  std::string bahan = s.category("Bahan Dapur");
  std::string indomie = s.brand("Indomie", sembako);
  std::string aqua = s.brand("Aqua", minuman);
  std::string sosro = s.brand("Sosro", minuman);
  std::string chitato = s.brand("Chitato", makanan);
  std::string gulaku = s.brand("Gulaku", sembako);
  std::string rumah = s.brand("Racikan Toko", minuman);
  std::string dapur = s.brand("Dapur Toko", bahan);

  // One entry per stocked product: the base unit and its price, an optional larger pack (a null
  // packUnit means none), the opening stock in base units and its unit cost.
  struct Goods {
    const char* name;
    std::string brand;
    const char* code;
    const char* baseUnit;
    int64_t price;
    const char* barcode;
    const char* packUnit;
    int64_t pack;
    int64_t packPrice;
    const char* packBarcode;
    int64_t stock;
    int64_t cost;
  };
  const Goods goods[] = {
      {"Indomie Goreng", indomie, "IDM-GRG", "pcs", 3500, "8998866200301", "dus", 40, 125000,
       "8998866200318", 200, 2800},
      {"Aqua 600 ml", aqua, "AQ-600", "botol", 4000, "8886008101053", "dus", 24, 85000,
       "8886008101060", 120, 2900},
      {"Teh Botol Sosro 450 ml", sosro, "TBS-450", "botol", 5000, "8992761111113", "krat", 24,
       110000, nullptr, 96, 3800},
      {"Chitato Sapi Panggang 68 g", chitato, "CHT-68", "bungkus", 11000, "8992388111118", nullptr,
       0, 0, nullptr, 48, 8600},
      {"Gulaku 1 kg", gulaku, "GLK-1", "pak", 17500, "8992779011114", "bal", 20, 340000, nullptr,
       60, 14500},
  };
  std::vector<std::string> goodsIds;
  // For each product the loop stores the item, the base unit with packSize 1, the pack unit when
  // there is one, and then the opening stock at cost. The first entry stocks 200 pieces at 2800
  // each and sells a pack of 40 for 125000.
  for (const auto& g : goods) {
    std::string id = s.item(g.name, "BARANG", g.brand, g.code);
    s.unit(id, g.baseUnit, 1, g.price, g.barcode);
    if (g.packUnit) s.unit(id, g.packUnit, g.pack, g.packPrice, g.packBarcode);
    addOpeningStock(tx, shop, id, Qty::units(g.stock), g.cost, owner.id, s.now);
    // goodsIds keeps the array order, and the bundle promo below picks entries from it by index.
    goodsIds.push_back(id);
  }

  // A service has no stock.
  std::string antar = s.item("Jasa Antar", "JASA", "", "JS-ANTAR");
  // The service gets a sellable unit priced 10000 but no opening stock.
  s.unit(antar, "kali", 1, 10000, nullptr);

  // A recipe item made from two ingredients, with a required size and optional extras.
  std::string teh = s.item("Teh Celup", "BAHAN", dapur, nullptr);
  // Ingredients are priced 0. Their unit ids are kept because recipe lines name the unit their
  // quantity is counted in.
  std::string tehUnit = s.unit(teh, "sachet", 1, 0, nullptr);
  addOpeningStock(tx, shop, teh, Qty::units(100), 300, owner.id, s.now);
  std::string gula = s.item("Gula Pasir Curah", "BAHAN", dapur, nullptr);
  std::string gulaGram = s.unit(gula, "gram", 1, 0, nullptr);
  // A kg unit holding 1000 grams; the opening 5000 grams (5 kg) cost 15 per gram.
  s.unit(gula, "kg", 1000, 0, nullptr);
  addOpeningStock(tx, shop, gula, Qty::units(5000), 15, owner.id, s.now);

  std::string esTeh = s.item("Es Teh Manis", "BARANG", rumah, "ETM");
  s.unit(esTeh, "gelas", 1, 5000, nullptr);
  // One glass takes 1 sachet of tea and 20 grams of sugar, at positions 0 and 1.
  s.recipe(esTeh, "", teh, 1, tehUnit, 0);
  s.recipe(esTeh, "", gula, 20, gulaGram, 1);

  // The size group needs exactly one pick (min 1, max 1) and names this item. The extras group
  // below allows 0 to 2 picks, names no item, and is attached only through itemModifierGroups.
  std::string ukuran = s.put(
      "modifierGroups", {{"name", "Ukuran"}, {"minPick", 1}, {"maxPick", 1}, {"itemId", esTeh}});
  s.put("modifierOptions",
        {{"groupId", ukuran}, {"name", "Reguler"}, {"priceDelta", 0}, {"position", 0}});
  std::string jumbo =
      s.put("modifierOptions",
            {{"groupId", ukuran}, {"name", "Jumbo"}, {"priceDelta", 3000}, {"position", 1}});
  // The larger size carries its own recipe line of 10 grams of sugar, as does the extra-sugar
  // option below.
  s.recipe("", jumbo, gula, 10, gulaGram, 0);
  std::string tambahan =
      s.put("modifierGroups",
            {{"name", "Tambahan"}, {"minPick", 0}, {"maxPick", 2}, {"itemId", nullptr}});
  std::string ekstraGula = s.put(
      "modifierOptions",
      {{"groupId", tambahan}, {"name", "Ekstra Gula"}, {"priceDelta", 1000}, {"position", 0}});
  s.recipe("", ekstraGula, gula, 10, gulaGram, 0);
  s.put("modifierOptions",
        {{"groupId", tambahan}, {"name", "Sedikit Es"}, {"priceDelta", 0}, {"position", 1}});
  // These link rows attach both groups to the drink, in display order.
  s.put("itemModifierGroups", {{"itemId", esTeh}, {"groupId", ukuran}, {"position", 0}});
  s.put("itemModifierGroups", {{"itemId", esTeh}, {"groupId", tambahan}, {"position", 1}});

  // The category and tier ids are kept so the customer rows below can point at them.
  std::string reseller = s.put("customerCategories", {{"name", "Reseller"}});
  s.put("customerCategories", {{"name", "Umum"}});
  std::string perak =
      s.put("agentTiers", {{"name", "Agen Perak"}, {"percent", 2}, {"active", true}});
  struct Person {
    const char* name;
    const char* phone;
    const char* address;
    std::string category;
    std::string tier;
  };
  const Person people[] = {
      {"Budi Santoso", "081234567890", "Jl. Cihampelas No. 5", "", ""},
      {"Siti Aminah", "081298765432", "Jl. Dago No. 21", "", perak},
      {"Warung Bu Rina", "085711223344", "Pasar Kosambi Blok C", reseller, ""},
  };
  // Each customer has a tier id, a category id or neither, and an empty string is stored as null.
  for (const auto& p : people) {
    s.put("customers", {{"name", p.name},
                        {"phone", p.phone},
                        {"email", nullptr},
                        {"identityNumber", nullptr},
                        {"gender", nullptr},
                        {"birthday", nullptr},
                        {"address", p.address},
                        {"memo", nullptr},
                        {"active", true},
                        {"agentTierId", p.tier.empty() ? json() : json(p.tier)},
                        {"categoryId", p.category.empty() ? json() : json(p.category)},
                        {"createdAt", s.now},
                        {"updatedAt", s.now}});
  }
  s.put("suppliers", {{"name", "CV Sumber Rejeki"}, {"phone", "022-7301122"}});
  s.put("suppliers", {{"name", "PT Distribusi Pangan Nusantara"}, {"phone", "021-5550199"}});

  s.put("paymentAccounts", {{"method", "TRANSFER"},
                            {"name", "BCA"},
                            {"detail", "1234567890 a.n. Toko Demo Dravona"},
                            {"active", true}});
  s.put("paymentAccounts",
        {{"method", "QRIS"}, {"name", "QRIS Toko Demo"}, {"detail", nullptr}, {"active", true}});
  s.put("paymentAccounts",
        {{"method", "EDC"}, {"name", "EDC BRI"}, {"detail", nullptr}, {"active", true}});

  struct CashCat {
    const char* direction;
    const char* jenis;
    const char* name;
  };
  const CashCat cats[] = {{"KELUAR", "BEBAN", "Listrik & Air"},
                          {"KELUAR", "BEBAN", "Gaji Karyawan"},
                          {"KELUAR", "TRANSFER", "Setor ke Bank"},
                          {"MASUK", "PENDAPATAN_LAIN", "Pendapatan Lain-lain"},
                          {"MASUK", "MODAL", "Setoran Modal"}};
  // Each entry pairs a direction with a kind and is stored as one cash category row.
  for (const auto& c : cats) {
    s.put("cashCategories", {{"direction", c.direction}, {"jenis", c.jenis}, {"name", c.name}});
  }

  // Both promos start at the seeding time and have no end.
  std::string startsAt = s.now;
  // Fields that do not apply to a promo's type are stored as null rather than left out.
  s.put("promos", {{"name", "Diskon 5% belanja Rp 100.000"},
                   {"type", "BASKET_DISCOUNT"},
                   {"discountPercent", 5},
                   {"discountAmount", nullptr},
                   {"bundlePrice", nullptr},
                   {"minTotal", 100000},
                   {"startsAt", startsAt},
                   {"endsAt", nullptr},
                   {"isActive", true},
                   {"memberOnly", false},
                   {"customerCategoryId", nullptr},
                   {"rules", json::array()}});
  // The bundle takes one each of the first and third goods entries (indices 0 and 2) for a
  // bundlePrice of 8000. Each rule gets its own fresh id.
  s.put("promos", {{"name", "Paket Hemat Mie + Teh"},
                   {"type", "BUNDLE"},
                   {"discountPercent", nullptr},
                   {"discountAmount", nullptr},
                   {"bundlePrice", 8000},
                   {"minTotal", nullptr},
                   {"startsAt", startsAt},
                   {"endsAt", nullptr},
                   {"isActive", true},
                   {"memberOnly", false},
                   {"customerCategoryId", nullptr},
                   {"rules",
                    {{{"id", newId()},
                      {"minQty", 1},
                      {"isFree", false},
                      {"categoryId", nullptr},
                      {"brandId", nullptr},
                      {"itemIds", {goodsIds[0]}}},
                     {{"id", newId()},
                      {"minQty", 1},
                      {"isFree", false},
                      {"categoryId", nullptr},
                      {"brandId", nullptr},
                      {"itemIds", {goodsIds[2]}}}}}});
  return shop;
}

DemoAccount ensureDemoAccount(ServerContext& ctx, const std::string& password) {
  // The hash is computed before the write transaction starts, so the slow key derivation runs
  // outside it.
  std::string hash = hashPassword(password, ctx.options.passwordIterations);
  DemoAccount out{DEMO_OWNER_EMAIL, password, ""};
  ctx.store->write([&](StoreTx& tx) {
    auto owner = tx.userByEmail(DEMO_OWNER_EMAIL);
    // The owner is created only once, with the email already verified. On every call its hash is
    // replaced, so the demo password is always the one passed most recently.
    if (!owner) {
      UserRec u = newUser(ctx, DEMO_OWNER_EMAIL, "Pemilik Demo", "");
      u.emailVerifiedAt = ctx.now();
      tx.putUser(u);
      owner = u;
    }
    owner->passwordHash = hash;
    tx.putUser(*owner);
    auto seeded = tx.setting("demo.tenantId");
    // A recorded demo tenant is reused only while it still exists. Otherwise a new shop is seeded
    // and its id recorded, so repeated calls do not create a shop each time.
    if (seeded && tx.tenant(*seeded)) {
      out.tenantId = *seeded;
      return;
    }
    out.tenantId = seedDemoShop(ctx, tx, *owner);
    // The owner is read back by id so that lastTenantId is set on the stored record, not on the
    // copy held since the start.
    owner = tx.userById(owner->id);
    owner->lastTenantId = out.tenantId;
    tx.putUser(*owner);
    tx.putSetting("demo.tenantId", out.tenantId);
  });
  return out;
}

// --- a busy shop ---

namespace {

// k modulo 10 picks the row kind: 0 to 3 give a sale, 4 an item and 5 to 9 a stock movement, so
// 40% of rows are sales. The chosen table comes back through `table`.
json busyRow(int64_t k, const std::string& today, std::string& table) {
  const std::string n = std::to_string(k);
  // Sales and movements refer to item-(k mod 5000), so k=12342 gives a sale whose line names
  // item-2342.
  const std::string item = "item-" + std::to_string(k % 5000);
  const std::string at = today + "T05:06:07.000Z";
  switch (k % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
      table = "sales";
      // Each sale has one line with qty 2000 at price 12500 and one cash payment of 25000, all
      // dated today.
      return {{"id", "sale-" + n},
              {"nota", "SR-1-" + n},
              {"customerId", nullptr},
              {"cashierId", "user-1"},
              {"items",
               {{{"id", "line-" + n},
                 {"itemId", item},
                 {"unitId", nullptr},
                 {"name", "Barang " + std::to_string(k % 5000)},
                 {"qty", 2000},
                 {"price", 12500},
                 {"discount", 0}}}},
              {"payments",
               {{{"id", "pay-" + n},
                 {"method", "CASH"},
                 {"amount", 25000},
                 {"payDate", today},
                 {"occurredAt", at}}}},
              {"discount", 0},
              {"orderDate", today},
              {"pickedUpDate", today},
              {"occurredAt", at},
              {"updatedAt", at},
              {"deletedAt", nullptr}};
    case 4:
      table = "items";
      return {{"id", "item-" + n},     {"kind", "BARANG"},
              {"name", "Barang " + n}, {"code", "B" + n},
              {"brandId", nullptr},    {"price", 12500},
              {"reorderPoint", 5},     {"updatedAt", today + "T00:00:00.000Z"},
              {"deletedAt", nullptr}};
    default:
      table = "stockMovements";
      // layerId cycles through 9000 values, independently of the item.
      return {{"id", "move-" + n},         {"itemId", item},
              {"type", "PENJUALAN"},       {"deltaMilli", -2000},
              {"unitCost", 4200},          {"layerId", "layer-" + std::to_string(k % 9000)},
              {"saleItemId", "line-" + n}, {"occurredAt", at}};
  }
}

}  // namespace

void seedBusyRows(Store& store, const std::string& shop, int64_t rows, const std::string& today) {
  // Rows are written in transactions of 20000. For example, 50000 rows take three writes: 0–19999,
  // 20000–39999 and 40000–49999.
  constexpr int64_t BATCH = 20'000;
  for (int64_t from = 0; from < rows; from += BATCH) {
    store.write([&](StoreTx& tx) {
      // std::min stops the last batch at rows, and a rows value of 0 or less writes nothing.
      for (int64_t k = from; k < std::min(rows, from + BATCH); ++k) {
        std::string table;
        json row = busyRow(k, today, table);
        // Each row is stored under its own id.
        tx.putRow(shop, table, row["id"], row);
      }
    });
  }
}

}  // namespace dravona::server
