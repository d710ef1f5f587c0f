// Bridge commands of the promotions: the till's evaluation over the replica's promos, the promo
// page, and the editor's draft, checks and writes (each write followed by a pull of `promos`).
//
//   promo_evaluate   {cart: [{itemId, harga, qty}], appliedIds?, dismissedIds?, hasPelanggan?,
//                     customerCategoryId?}   -> {applied, available, appliedIds, total}
//   promo_page       {query?}                -> {tiles, cards, choices, canWrite, writeReason, ...}
//   promo_draft      {id?, copy?}            -> the editor's draft (a new one, an edit or a copy)
//   promo_check      {draft}                 -> {problems, summary, benefit}
//   promo_save       {id?, draft}            -> {id, toast}       POST or PATCH /promos
//   promo_set_active {id, isActive}          -> {toast}           PATCH with the full payload
//   promo_delete     {id}                    -> {}                DELETE /promos/{id}
// Writes need "promo:list:write" (checked here, whatever the screen showed) and the server.
#include "core/api/api_error.h"
#include "core/api/url.h"
#include "core/app/app.h"
#include "core/app/server_commands.h"
#include "core/app/write_permission.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/json_fields.h"
#include "core/domain/promo.h"
#include "core/domain/promo_text.h"

namespace dravona {

namespace {

// The area under which failures of the three write commands are logged; it is a `constexpr char`
// array with internal linkage, so it can be passed as the `area` template argument of `onServer`.
constexpr char LOG_AREA[] = "[promo]";
constexpr const char* WRITE_KEY = "promo:list:write";
constexpr const char* READ_KEY = "promo:list:read";

// Parses every row of `promos` and keeps only those whose `deletedAt` is empty. Soft-deleted
// promos stay in the table, but neither the till nor the page ever sees them.
std::vector<Promo> livePromos(ReplicaDB& db) {
  std::vector<Promo> out;
  for (const auto& row : db.all("promos")) {
    Promo p = promoFromJson(row);
    if (p.deletedAt.empty()) out.push_back(std::move(p));
  }
  return out;
}

// Builds an id-to-name map of the table's rows that have an empty `deletedAt`. Iterating the
// `std::map` gives the rows in id order, and if two rows share an id, the one read last wins.
std::map<std::string, std::string> namesOf(ReplicaDB& db, const char* table) {
  std::map<std::string, std::string> out;
  for (const auto& r : db.all(table)) {
    if (textOr(r, "deletedAt").empty()) out[textOr(r, "id")] = textOr(r, "name");
  }
  return out;
}

// Aggregate-initialises `PromoNames` with the live category, brand and customer-category lookups,
// in that order.
PromoNames promoNames(ReplicaDB& db) {
  return {namesOf(db, "categories"), namesOf(db, "brands"), namesOf(db, "customerCategories")};
}

// Wraps the name in double quotes with no escaping. For example, `Kopi` becomes `"Kopi"`, which
// the toasts then embed.
std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

// ---- the till --------------------------------------------------------------------------------

json promoEvaluate(AppServices& s, const json& a) {
  // Throws the `no_replica` `UserError` when no shop is open, before any argument is read.
  auto db = s.requireOpenReplica();
  std::vector<PromoCartLine> cart;
  for (const auto& l : listArg(a, "cart")) {
    PromoCartLine line;
    line.itemId = textArg(l, "itemId");
    line.nama = textArg(l, "nama");
    line.harga = moneyArg(l, "harga");
    line.qty = qtyArg(l, "qty");
    // The item's brand, and the brand's category, as the replica has them.
    if (auto item = db->get("items", line.itemId)) {
      line.brandId = textOr(*item, "brandId");
      if (auto brand = db->get("brands", line.brandId))
        line.categoryId = textOr(*brand, "categoryId");
    }
    cart.push_back(std::move(line));
  }
  // Reads an id list argument and silently drops any entry that is not a string.
  auto ids = [&](const char* name) {
    std::vector<std::string> out;
    for (const auto& v : listArg(a, name)) {
      if (v.is_string()) out.push_back(v);
    }
    return out;
  };
  // `hasPelanggan` defaults to false when absent, and the evaluation time is the clock's now as
  // ISO text.
  PromoContext ctx{nowIso(s.ctx.clock), flagArg(a, "hasPelanggan", false),
                   textArg(a, "customerCategoryId")};
  return toJson(
      evaluateWithKategori(livePromos(*db), cart, ids("appliedIds"), ids("dismissedIds"), ctx));
}

// ---- the page ----------------------------------------------------------------------------------

json choices(ReplicaDB& db) {
  // The map yields entries in id order, so the stable sort by name keeps ties in id order. For
  // example, `{a2:"Kopi", b1:"Kopi", c3:"Air"}` becomes Air(c3), Kopi(a2), Kopi(b1).
  auto list = [](const std::map<std::string, std::string>& m) {
    json out = json::array();
    for (const auto& [id, name] : m) out.push_back({{"id", id}, {"name", name}});
    std::stable_sort(out.begin(), out.end(), [](const json& x, const json& y) {
      return x["name"].get<std::string>() < y["name"].get<std::string>();
    });
    return out;
  };
  // Brands keep their `categoryId` next to the name and stay in the order `db.all` returns them,
  // unsorted. Items are likewise left unsorted.
  json brands = json::array();
  for (const auto& b : db.all("brands")) {
    if (!textOr(b, "deletedAt").empty()) continue;
    brands.push_back({{"id", textOr(b, "id")},
                      {"name", textOr(b, "name")},
                      {"categoryId", textOr(b, "categoryId")}});
  }
  json items = json::array();
  for (const auto& i : db.all("items")) {
    if (textOr(i, "deletedAt").empty())
      items.push_back({{"id", textOr(i, "id")}, {"name", textOr(i, "name")}});
  }
  json types = json::array(), modes = json::array();
  // The editor's option lists are fixed here: three promo types, four bundle modes and four
  // statuses, each in the order shown.
  for (PromoType t : {PromoType::BASKET_DISCOUNT, PromoType::ITEM_DISCOUNT, PromoType::BUNDLE}) {
    types.push_back(
        {{"value", promoTypeName(t)}, {"label", promoTypeLabel(t)}, {"hint", promoTypeHint(t)}});
  }
  for (BundleMode m :
       {BundleMode::FIXED_PRICE, BundleMode::PERCENT, BundleMode::AMOUNT, BundleMode::FREE_ITEMS}) {
    modes.push_back({{"value", bundleModeName(m)}, {"label", bundleModeLabel(m)}});
  }
  json statuses = json::array();
  for (PromoStatus st :
       {PromoStatus::AKTIF, PromoStatus::TERJADWAL, PromoStatus::BERAKHIR, PromoStatus::NONAKTIF}) {
    statuses.push_back({{"value", promoStatusName(st)}, {"label", promoStatusLabel(st)}});
  }
  return {{"categories", list(namesOf(db, "categories"))},
          {"brands", brands},
          {"customerCategories", list(namesOf(db, "customerCategories"))},
          {"items", items},
          {"types", types},
          {"bundleModes", modes},
          {"statuses", statuses}};
}

json promoPageOf(AppServices& s, const json& a) {
  // The read permission is checked before the replica is required.
  requirePermission(currentSubject(s), {.key = READ_KEY});
  auto db = s.requireOpenReplica();
  int64_t now = s.ctx.clock.nowMs();
  // The first seven characters of the business date, its year and month, select this month's sales
  // below.
  std::string month = businessDate(now, s.ctx.clock).substr(0, 7);
  std::vector<json> sales;
  // Keeps sales whose `orderDate` starts with the same year-month. Rows are moved out of the
  // fetched list rather than copied.
  for (auto& row : db->all("sales")) {
    if (textOr(row, "orderDate").compare(0, 7, month) == 0) sales.push_back(std::move(row));
  }
  // A missing or non-object `query` becomes an empty object before it reaches `promoPage`.
  json query = a.value("query", json::object());
  json page =
      promoPage(livePromos(*db), promoUsage(db->all("salePromos"), sales, month), promoNames(*db),
                query.is_object() ? query : json::object(), now, s.ctx.clock);
  // Uses `can` rather than `requirePermission`, so a reader without write rights still gets the
  // page, with `canWrite` false and a reason to show.
  bool canWrite = can(currentSubject(s), {.key = WRITE_KEY});
  page["choices"] = choices(*db);
  page["canWrite"] = canWrite;
  page["writeReason"] = canWrite ? json() : json("Perlu izin untuk mengubah promo");
  // Always set. The page itself does not know whether the server is reachable.
  page["offlineReason"] = "Perlu koneksi internet";
  return page;
}

// ---- the editor --------------------------------------------------------------------------------

json draftJson(const PromoDraft& d) {
  json lines = json::array();
  for (const auto& l : d.lines) {
    // `byItems` chooses between `BARANG` and `KATEGORI`. An unset `minQty`, `value` or `minTotal`
    // is sent as null rather than 0.
    lines.push_back({{"mode", l.byItems ? "BARANG" : "KATEGORI"},
                     {"itemIds", l.itemIds},
                     {"categoryId", l.categoryId},
                     {"brandId", l.brandId},
                     {"minQty", l.minQty ? json(*l.minQty) : json()},
                     {"isFree", l.isFree}});
  }
  return {{"name", d.name},
          {"description", d.description},
          {"type", promoTypeName(d.type)},
          {"benefit", d.percent ? "PERSEN" : "RUPIAH"},
          {"value", d.value ? json(*d.value) : json()},
          {"minTotal", d.minTotal ? json(*d.minTotal) : json()},
          {"bundleMode", bundleModeName(d.bundleMode)},
          {"startDay", d.startDay},
          {"endDay", d.endDay},
          {"customerCategoryId", d.customerCategoryId},
          {"memberOnly", d.memberOnly},
          {"isActive", d.isActive},
          {"lines", lines}};
}

// A missing row and a soft-deleted row both give `nullopt`, so callers report both as "not found".
std::optional<Promo> storedPromo(ReplicaDB& db, const std::string& id) {
  auto row = db.get("promos", id);
  if (!row || !textOr(*row, "deletedAt").empty()) return std::nullopt;
  return promoFromJson(*row);
}

json promoDraft(AppServices& s, const json& a) {
  auto id = optionalTextArg(a, "id");
  // A new draft starts today and ends 30 days later; no replica is needed for it.
  if (!id) {
    PromoDraft d;
    d.startDay = todayISO(s.ctx.clock);
    d.endDay = addDays(d.startDay, 30);
    return draftJson(d);
  }
  // Only editing or copying needs the replica. The draft JSON carries no id, so saving a copy
  // without an id creates a new promo.
  auto p = storedPromo(*s.requireOpenReplica(), *id);
  if (!p) throw UserError("Promo tidak ditemukan.");
  PromoDraft d = draftOfPromo(*p, s.ctx.clock);
  if (flagArg(a, "copy", false)) d.name = copyName(d.name);
  return draftJson(d);
}

json problemsJson(const std::map<std::string, std::string>& problems) {
  json out = json::object();
  for (const auto& [field, message] : problems) out[field] = message;
  return out;
}

// Needs no permission and no open replica. Without a replica the names are empty, and the summary
// is still built from the draft, even one that fails validation.
json promoCheck(AppServices& s, const json& a) {
  PromoDraft d = promoDraftFromJson(objectArg(a, "draft"));
  Promo p = buildPromo(d, s.ctx.clock);
  auto db = s.replicas->getOpenReplica();
  PromoNames names = db ? promoNames(*db) : PromoNames{};
  return {{"problems", problemsJson(validatePromo(d))},
          {"summary", plainSummary(p, names)},
          {"benefit", benefitSummary(p)}};
}

json promoSave(AppServices& s, const json& a) {
  // Checked on the worker, whatever the screen offered.
  requireWritePermission(s, {.key = WRITE_KEY});
  PromoDraft d = promoDraftFromJson(objectArg(a, "draft"));
  // Validation repeats `promo_check`'s. The error's sentence is the first problem in field-name
  // order (the map's order), and every problem is attached under `problems`.
  auto problems = validatePromo(d);
  if (!problems.empty()) {
    throw UserError(problems.begin()->second, json{{"problems", problemsJson(problems)}});
  }
  Promo p = buildPromo(d, s.ctx.clock);
  auto id = optionalTextArg(a, "id");
  json answer;
  // An `ApiError` is turned into a `UserError` carrying its sentence, or "Promo gagal disimpan."
  // when the sentence is empty. A failed call throws before the pull is scheduled.
  try {
    answer = id ? callServer(s, "/promos/" + encodePathSegment(*id), "PATCH", promoPayload(p))
                : callServer(s, "/promos", "POST", promoPayload(p));
  } catch (const ApiError& e) {
    std::string message = e.what();
    throw UserError(message.empty() ? "Promo gagal disimpan." : message);
  }
  pullAfterWrite(s, {"promos"});
  // An edit keeps the given id, while a new promo takes the id from the server's answer, which is
  // empty if the answer has none.
  std::string newId = id ? *id : textOr(answer, "id");
  // The toast ends with " disimpan." for an edit and " dibuat." for a new promo.
  return {{"id", newId}, {"toast", "Promo " + inQuotes(p.name) + (id ? " disimpan." : " dibuat.")}};
}

json promoSetActive(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = WRITE_KEY});
  std::string id = requiredTextArg(a, "id", "Promo tidak ditemukan.");
  // The full stored promo is sent back with only `isActive` changed. `isActive` defaults to true
  // when omitted.
  auto p = storedPromo(*s.requireOpenReplica(), id);
  if (!p) throw UserError("Promo tidak ditemukan.");
  p->isActive = flagArg(a, "isActive", true);
  // Unlike the save command, an `ApiError` here is not rewrapped, so it propagates as the server's
  // error.
  callServer(s, "/promos/" + encodePathSegment(id), "PATCH", promoPayload(*p));
  pullAfterWrite(s, {"promos"});
  std::string toast =
      p->isActive ? "Promo " + inQuotes(p->name) + " disimpan."
                  : inQuotes(p->name) + " dinonaktifkan \xE2\x80\x94 tidak muncul lagi di kasir.";
  return {{"toast", toast}};
}

// Needs no open replica: the id is sent straight to the server, and the pull follows only a
// successful call.
json promoDelete(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = WRITE_KEY});
  std::string id = requiredTextArg(a, "id", "Promo tidak ditemukan.");
  callServer(s, "/promos/" + encodePathSegment(id), "DELETE");
  pullAfterWrite(s, {"promos"});
  return json::object();
}

}  // namespace

// The four read commands run as registered, while each write is wrapped by `onServer` so that it
// runs on a worker and logs failures under `LOG_AREA`.
void registerPromoCommands(AppContext& ctx, AppServices& services) {
  registerCommands(ctx.bridge, services,
                   {
                       {"promo_evaluate", promoEvaluate},
                       {"promo_page", promoPageOf},
                       {"promo_draft", promoDraft},
                       {"promo_check", promoCheck},
                       {"promo_save", onServer<promoSave, LOG_AREA>},
                       {"promo_set_active", onServer<promoSetActive, LOG_AREA>},
                       {"promo_delete", onServer<promoDelete, LOG_AREA>},
                   });
}

}  // namespace dravona
