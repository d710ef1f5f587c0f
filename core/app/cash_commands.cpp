// Bridge commands of the cash screen (/kas): the page (drawer card, ledger with its filters and
// locks, count history, categories), the entry dialog and its writes, the count dialog with
// the server's recap, and the category manager. Every text that holds a value is built here.
//
//   kas_page          {query?}                          -> {can, drawer, entries, counts, ...}
//   kas_recap         {forCount?, deviceOnly?}          -> {drawer, lines, expected, warning}
//   kas_count_check   {countedCash, expected}           -> {selisih, text}
//   kas_count_save    {countedCash, note?}              -> {toast, count}   POST /cash-counts
//   kas_entry_form    {kind, categoryId?, id?}          -> the entry dialog
//   kas_entry_save    {id?, kind, amount, note, categoryId}  -> {toast}
//   kas_entry_delete  {id}                              -> {toast}          DELETE
//   kas_category_save {id?, direction, jenis, name}     -> {id}
//   kas_category_delete {id}                            -> {}
// A new entry goes through the outbox (offline too); every other write needs the server and is
// followed by a pull of its table. Each write checks the user's key first, whatever the screen
// showed.
#include <algorithm>
#include <map>
#include <set>

#include "core/api/api_error.h"
#include "core/api/url.h"
#include "core/app/app.h"
#include "core/app/cash_drawer.h"
#include "core/app/server_commands.h"
#include "core/app/till_writes.h"
#include "core/app/write_permission.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/json_fields.h"
#include "core/domain/text.h"
#include "core/outbox/outbox_rules.h"

namespace dravona {

namespace {

// The log tag given to onServer and onWorker for every command of this file.
constexpr char LOG_AREA[] = "[kas]";
// Raised by openEntry when an entry lies before the last count, so edits and deletes of counted
// entries are refused.
constexpr const char* LOCKED_TEXT =
    "Catatan sebelum hitungan terakhir terkunci \xE2\x80\x94 sudah terhitung dalam selisih "
    "hitungan itu.";
constexpr const char* NO_USER = "Tanpa petugas";
// The filter value standing for entries with no user; oneOrNone turns it back into an empty user
// id, and filterChoices offers it only when such entries exist.
constexpr const char* NO_USER_VALUE = "-";
constexpr const char* OFFLINE_TEXT = "Tidak dapat menghubungi server \xE2\x80\x94 periksa koneksi.";
constexpr const char* STORE_NOT_READY =
    "Penyimpanan lokal belum siap \xE2\x80\x94 coba lagi sebentar lagi";
constexpr const char* DASH = "\xE2\x80\x94";

// The signed-in user as a permission subject; every permission check here starts from it.
PermissionSubject me(const AppServices& s) { return currentSubject(s); }

// A failed server call as the sentence the user sees.
[[noreturn]] void failWith(const ApiError& e, const char* fallback) {
  // Network and timeout failures share one offline sentence; any other error shows the server's
  // own message, or the caller's fallback when that message is empty.
  if (e.kind == ApiErrorKind::Network || e.kind == ApiErrorKind::Timeout) {
    throw UserError(OFFLINE_TEXT);
  }
  std::string message = e.what();
  throw UserError(message.empty() ? fallback : message);
}

// Because failWith never returns, the catch branch ends the call with a UserError and no return is
// needed after it.
json serverWrite(const AppServices& s, const std::string& path, const std::string& method,
                 std::optional<json> body, const char* fallback) {
  try {
    return callServer(s, path, method, std::move(body));
  } catch (const ApiError& e) {
    failWith(e, fallback);
  }
}

// Deleted categories are kept, so ledger rows whose category was later deleted still find a name;
// liveOnly filters them out where only current choices are wanted.
std::vector<CashCategory> categoriesOf(ReplicaDB& db) {
  std::vector<CashCategory> out;
  for (const json& r : db.all("cashCategories")) out.push_back(cashCategoryFromJson(r));
  return sortCashCategories(std::move(out));
}

std::vector<CashCategory> liveOnly(const std::vector<CashCategory>& all) {
  std::vector<CashCategory> out;
  for (const auto& c : all) {
    if (c.deletedAt.empty()) out.push_back(c);
  }
  return out;
}

// Maps each user id in the replica to its name; when ids repeat, the later row wins.
std::map<std::string, std::string> userNames(ReplicaDB& db) {
  std::map<std::string, std::string> out;
  for (const json& r : db.all("users")) out[textOr(r, "id")] = textOr(r, "name");
  return out;
}

// An empty id never matches, even a category with an empty id, and an unknown id also gives the
// dash.
std::string nameOf(const std::vector<CashCategory>& all, const std::string& id) {
  for (const auto& c : all) {
    if (c.id == id && !id.empty()) return c.name;
  }
  return DASH;
}

// The local midnight of a day "YYYY-MM-DD" as an instant; "" for an unreadable day.
std::string dayStart(const std::string& day, const Clock& clock, int addDaysCount = 0) {
  // Takes midnight of the shifted day as if it were UTC, then subtracts the clock's offset at that
  // instant. With an offset of +420 minutes, 420 × 60000 ms is taken off, giving 17:00 UTC of the
  // day before.
  std::string d = addDays(day, addDaysCount);
  if (d.empty()) return "";
  int64_t utc = instantOf(d + "T00:00:00.000Z");
  if (utc == INSTANT_MISSING) return "";
  return isoOf(utc - static_cast<int64_t>(clock.utcOffsetMinutes(utc)) * 60000);
}

// No value means no filter and an empty list; a value gives a one-item list. "-" becomes the empty
// id only for userId, so it matches entries with no user; for other names it stays literal.
std::vector<std::string> oneOrNone(const json& q, const char* name) {
  std::string v = textOr(q, name);
  if (v.empty()) return {};
  return {v == NO_USER_VALUE && std::string(name) == "userId" ? std::string() : v};
}

// Builds the ledger filter from the page query: from is the start of fromDay, to the last
// millisecond of toDay, and the amounts are optional bounds.
CashLedgerQuery ledgerQueryOf(const json& q, const Clock& clock) {
  CashLedgerQuery l;
  l.kind = textOr(q, "kind");
  l.text = textOr(q, "text");
  l.jenis = oneOrNone(q, "jenis");
  l.categoryIds = oneOrNone(q, "categoryId");
  l.userIds = oneOrNone(q, "userId");
  std::string from = textOr(q, "fromDay"), to = textOr(q, "toDay");
  // An unreadable fromDay sets from to an empty string rather than leaving it unset.
  if (!from.empty()) l.from = dayStart(from, clock);
  // The end of the last day: one millisecond before the next day starts.
  if (!to.empty()) {
    // An unreadable toDay leaves to unset.
    std::string next = dayStart(to, clock, 1);
    if (!next.empty()) l.to = isoOf(instantOf(next) - 1);
  }
  l.minAmount = optionalMoneyArg(q, "minAmount");
  l.maxAmount = optionalMoneyArg(q, "maxAmount");
  return l;
}

// True when any text filter is non-empty or an amount bound is present and not null; the result is
// sent as entries.filtered.
bool filtered(const json& q) {
  for (const char* f : {"kind", "text", "jenis", "categoryId", "userId", "fromDay", "toDay"}) {
    if (!textOr(q, f).empty()) return true;
  }
  return q.is_object() && ((q.contains("minAmount") && !q["minAmount"].is_null()) ||
                           (q.contains("maxAmount") && !q["maxAmount"].is_null()));
}

// ---- the drawer --------------------------------------------------------------------------------

json fact(const std::string& label, const std::string& value) {
  return {{"label", label}, {"value", value}};
}

// Without an anchor count, a fixed sentence takes the place of the last count's number and time.
std::string lastCountText(const DrawerState& d, const Clock& clock) {
  if (!d.anchor)
    return "Belum pernah dihitung \xE2\x80\x94 perkiraan menganggap laci mulai kosong.";
  return "Terakhir dihitung " + formatKasNumber(d.anchor->number) + " \xC2\xB7 " +
         cashDateTimeText(d.anchorAt, clock);
}

// Net supplier cash since the last count: a positive sum is a payment shown negative, a negative
// sum is a refund shown positive through the same negation, and zero gives null so callers leave
// the fact out.
json supplierFact(const DrawerState& d) {
  if (d.cashPurchasesSince > 0) {
    return fact("Bayar Supplier Tunai", signedIDR(-d.cashPurchasesSince));
  }
  if (d.cashPurchasesSince < 0) {
    return fact("Pengembalian Supplier Tunai", signedIDR(-d.cashPurchasesSince));
  }
  return nullptr;
}

// The drawer card shared by kas_page and kas_recap; counted is the inverse of neverCounted, and an
// empty warning is sent as null.
json drawerCard(const DrawerReading& r, const Clock& clock) {
  const DrawerState& d = r.state;
  json facts = json::array();
  facts.push_back(fact("Hitungan Terakhir", d.anchor ? formatIDR(d.anchorCash) : DASH));
  facts.push_back(fact("Penjualan Tunai", formatIDR(d.cashSalesSince)));
  if (json f = supplierFact(d); !f.is_null()) facts.push_back(f);
  facts.push_back(fact("Kas Masuk", formatIDR(d.masukSince)));
  facts.push_back(fact("Kas Keluar", formatIDR(d.keluarSince)));
  return {{"counted", !d.neverCounted},
          {"lastCount", lastCountText(d, clock)},
          {"facts", facts},
          {"expected", d.expected},
          {"expectedText", formatIDR(d.expected)},
          {"needsServer", r.needsServer},
          {"fromServer", r.fromServer},
          {"warning", r.warning.empty() ? json() : json(r.warning)}};
}

// The count dialog's lines.
json recapLines(const DrawerState& d) {
  // The same figures as the card's facts, with the last count's number in its label when there is
  // one.
  json lines = json::array();
  if (d.anchor) {
    lines.push_back(fact("Hitungan terakhir (" + formatKasNumber(d.anchor->number) + ")",
                         formatIDR(d.anchorCash)));
  } else {
    lines.push_back(fact("Hitungan terakhir", DASH));
  }
  lines.push_back(fact("Penjualan tunai", formatIDR(d.cashSalesSince)));
  if (json f = supplierFact(d); !f.is_null()) lines.push_back(f);
  lines.push_back(fact("Kas masuk", formatIDR(d.masukSince)));
  lines.push_back(fact("Kas keluar", formatIDR(d.keluarSince)));
  return lines;
}

// ---- the page ----------------------------------------------------------------------------------

json syncChipFor(const json& index, const std::string& id) {
  // Looks up the outbox records kept for this id; with no badge the row gets null, otherwise the
  // chip also carries the badge.
  json records = index["byRecordId"].value(id, json::array());
  auto badge = syncBadgeOf(records.get<std::vector<json>>());
  if (!badge) return nullptr;
  json chip = syncChipOf(*badge);
  chip["badge"] = *badge;
  return chip;
}

json entryRow(const CashLedgerRow& row, const std::vector<CashCategory>& cats,
              const std::map<std::string, std::string>& users, const DrawerState& d,
              const json& outbox, const Clock& clock) {
  // The user's name is shown only for a non-empty id found in users, so unknown users add nothing
  // to meta. locked compares the entry with the drawer's anchor count, and deleteText is the
  // confirmation sentence built from the kind label and the amount.
  const CashEntry& e = row.entry;
  std::string user;
  if (auto it = users.find(e.userId); it != users.end() && !e.userId.empty()) user = it->second;
  std::string meta =
      cashDateTimeText(e.occurredAt, clock) + " \xC2\xB7 " + nameOf(cats, e.categoryId);
  if (!user.empty()) meta += " \xC2\xB7 " + user;
  std::string label = cashKindLabel(e.kind);
  return {{"id", e.id},
          {"kind", e.kind},
          {"note", e.note},
          {"meta", meta},
          {"amountText", signedIDR(cashEntrySigned(e))},
          {"balanceText", "Saldo " + formatIDR(row.balance)},
          {"locked", cashEntryLocked(e, d.anchor)},
          {"deleteText", label + " " + formatIDR(e.amount) +
                             " akan dihapus. Salah ketik dihapus lalu dicatat ulang \xE2\x80\x94 "
                             "catatan sebelum hitungan terakhir sudah terkunci."},
          {"syncChip", syncChipFor(outbox, e.id)}};
}

// selisih is computed once for the number and again for its signed text.
json countRow(const CashCount& c, const Clock& clock) {
  json out = {{"id", c.id},
              {"number", formatKasNumber(c.number)},
              {"when", cashDateTimeText(c.occurredAt, clock)},
              {"line", "Seharusnya " + formatIDR(c.expected) + " \xC2\xB7 dihitung " +
                           formatIDR(c.countedCash)},
              {"note", c.note},
              {"selisih", cashCountSelisih(c)},
              {"selisihText", signedIDR(cashCountSelisih(c))}};
  return out;
}

// Only the jenis that cashJenisAllows for this direction, in table order.
json jenisChoices(const std::string& direction) {
  json out = json::array();
  for (const auto& j : cashJenisTable()) {
    if (cashJenisAllows(j.jenis, direction)) {
      out.push_back({{"value", j.jenis}, {"label", j.label}, {"hint", j.hint}});
    }
  }
  return out;
}

// Groups live categories under their direction key. Both standard keys exist even when empty, a
// category with another direction adds its own key, and an unknown jenis is labelled with the
// dash.
json categoryLists(const std::vector<CashCategory>& live) {
  json out = {{CASH_KELUAR, json::array()}, {CASH_MASUK, json::array()}};
  for (const auto& c : live) {
    const CashJenisInfo* info = cashJenisInfo(c.jenis);
    out[c.direction].push_back({{"id", c.id},
                                {"name", c.name},
                                {"jenis", c.jenis},
                                {"jenisLabel", info ? info->label : DASH}});
  }
  return out;
}

// Category and jenis choices list everything live. User choices come only from people found in the
// given entries, unique and ordered by id through the set, and labelled by name or by id when the
// user is unknown; the no-user choice comes last.
json filterChoices(const std::vector<CashCategory>& live,
                   const std::map<std::string, std::string>& users,
                   const std::vector<CashEntry>& entries) {
  json cats = json::array(), jenis = json::array(), people = json::array();
  for (const auto& c : live) cats.push_back({{"value", c.id}, {"label", c.name}});
  for (const auto& j : cashJenisTable()) jenis.push_back({{"value", j.jenis}, {"label", j.label}});
  std::set<std::string> seen;
  bool anonymous = false;
  for (const auto& e : entries) {
    if (e.userId.empty())
      anonymous = true;
    else
      seen.insert(e.userId);
  }
  for (const auto& id : seen) {
    auto it = users.find(id);
    people.push_back({{"value", id}, {"label", it != users.end() ? it->second : id}});
  }
  if (anonymous) people.push_back({{"value", NO_USER_VALUE}, {"label", NO_USER}});
  return {{"categories", cats}, {"jenis", jenis}, {"users", people}};
}

// Never counted gives one total; otherwise the number of entries since the last count, plus the
// number of locked entries when any exist.
std::string entrySummary(const DrawerState& d, size_t live) {
  if (d.neverCounted) return std::to_string(live) + " catatan";
  std::string s = std::to_string(d.entriesSince.size()) + " catatan sejak hitungan terakhir";
  if (!d.entriesBefore.empty()) {
    s += " \xC2\xB7 " + std::to_string(d.entriesBefore.size()) + " terkunci";
  }
  return s;
}

// Permission on the kas prefix is checked before anything is read. The drawer comes from the
// device alone and the ledger is filtered by the query. The can flags repeat each write command's
// own key, and those commands check the key again themselves.
json kasPage(AppServices& s, const json& a) {
  requirePermission(me(s), {.prefix = "kas"});
  auto db = s.requireOpenReplica();
  const Clock& clock = s.ctx.clock;
  json q = a.value("query", json::object());
  if (!q.is_object()) q = json::object();

  DrawerReading reading = readDrawer(s, DrawerAsk::Device);
  const DrawerState& d = reading.state;
  std::vector<CashCategory> all = categoriesOf(*db), live = liveOnly(all);
  std::vector<CashEntry> entries;
  for (const json& r : db->all("cashEntries")) entries.push_back(cashEntryFromJson(r));
  auto users = userNames(*db);

  CashLedger ledger = cashLedger(entries, all, ledgerQueryOf(q, clock));
  json outbox = loadOutboxIndex(*db);
  json rows = json::array();
  bool anyLocked = false;
  for (const auto& row : ledger.rows) {
    rows.push_back(entryRow(row, all, users, d, outbox, clock));
    anyLocked = anyLocked || rows.back()["locked"].get<bool>();
  }
  // Counts every live entry from the drawer, not the filtered rows, so empty stays false while a
  // filter hides all rows.
  size_t liveCount = d.entriesSince.size() + d.entriesBefore.size();

  std::vector<CashCount> counts;
  for (const json& r : db->all("cashCounts")) counts.push_back(cashCountFromJson(r));
  // Newest count first by number; stable sorting keeps replica order for equal numbers.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const CashCount& x, const CashCount& y) { return x.number > y.number; });
  json countRows = json::array();
  for (const auto& c : counts) countRows.push_back(countRow(c, clock));

  json setor = nullptr;
  // The first live outgoing category of jenis TRANSFER, in sorted order, or null when none exists.
  for (const auto& c : live) {
    if (c.direction == CASH_KELUAR && c.jenis == "TRANSFER") {
      setor = c.id;
      break;
    }
  }
  PermissionSubject who = me(s);
  return {{"can",
           {{"create", can(who, {.key = "kas:list:create"})},
            {"update", can(who, {.key = "kas:list:update"})},
            {"delete", can(who, {.key = "kas:list:delete"})},
            {"count", can(who, {.key = "kas:count:create"})},
            {"manage", can(who, {.key = "kas:category:manage"})}}},
          {"drawer", drawerCard(reading, clock)},
          {"setorCategoryId", setor},
          {"entries",
           {{"summary", entrySummary(d, liveCount)},
            {"rows", rows},
            {"anyLocked", anyLocked},
            {"empty", liveCount == 0},
            {"filtered", filtered(q)},
            {"opening", formatIDR(ledger.opening)},
            {"closing", formatIDR(ledger.closing)}}},
          {"counts", countRows},
          {"categories", categoryLists(live)},
          {"jenisChoices",
           {{CASH_KELUAR, jenisChoices(CASH_KELUAR)}, {CASH_MASUK, jenisChoices(CASH_MASUK)}}},
          {"filterChoices", filterChoices(live, users, entries)},
          {"offlineReason", "Perlu koneksi internet"}};
}

// ---- the count ---------------------------------------------------------------------------------

json kasRecap(AppServices& s, const json& a) {
  // deviceOnly wins over forCount; with neither flag set the reading is Auto.
  requirePermission(me(s), {.prefix = "kas"});
  DrawerAsk ask = flagArg(a, "deviceOnly", false) ? DrawerAsk::Device
                  : flagArg(a, "forCount", false) ? DrawerAsk::Server
                                                  : DrawerAsk::Auto;
  DrawerReading r = readDrawer(s, ask);
  // The device's own figures stand in for the server's while its recap is on the way.
  if (ask == DrawerAsk::Device) r.warning = DRAWER_FALLBACK_WARNING;
  return {{"drawer", drawerCard(r, s.ctx.clock)},
          {"lines", recapLines(r.state)},
          {"expected", r.state.expected},
          {"expectedText", formatIDR(r.state.expected)},
          {"firstCount", r.state.neverCounted},
          {"warning", r.warning.empty() ? json() : json(r.warning)}};
}

// Nothing typed yet gives null for both fields. Typed 500000 against expected 480000 gives selisih
// 20000 and its text.
json kasCountCheck(AppServices&, const json& a) {
  auto typed = typedNumberArg(a, "countedCash");
  if (!typed) return {{"selisih", nullptr}, {"text", nullptr}};
  int64_t selisih = static_cast<int64_t>(*typed) - moneyArg(a, "expected");
  return {{"selisih", selisih}, {"text", cashSelisihText(selisih)}};
}

json kasCountSave(AppServices& s, const json& a) {
  // The write key is checked before any argument is read. A negative count is refused locally, the
  // server records the count, and cashCounts is pulled so the history shows it.
  requireWritePermission(s, {.key = "kas:count:create"});
  int64_t counted = moneyArg(a, "countedCash");
  if (counted < 0) throw UserError("Uang di laci tidak boleh kurang dari 0.");
  json body = {{"countedCash", counted}, {"note", textArg(a, "note")}};
  json answer = serverWrite(s, "/cash-counts", "POST", body, "Hitungan kas gagal disimpan");
  pullAfterWrite(s, {"cashCounts"});
  // An answer without count is read from an empty object.
  CashCount c = cashCountFromJson(answer.value("count", json::object()));
  return {{"toast", cashCountToast(c)}, {"count", toJson(c)}};
}

// ---- entries -----------------------------------------------------------------------------------

std::optional<CashEntry> liveEntry(ReplicaDB& db, const std::string& id) {
  // A missing row and a soft-deleted row both give nothing.
  auto row = db.get("cashEntries", id);
  if (!row) return std::nullopt;
  CashEntry e = cashEntryFromJson(*row);
  if (!e.deletedAt.empty()) return std::nullopt;
  return e;
}

// An entry the screen may still change: live and after the last count.
CashEntry openEntry(ReplicaDB& db, const std::string& id) {
  // The drawer is derived again from the replica's current rows, so the lock follows the latest
  // count stored there, not the one the screen showed.
  auto e = liveEntry(db, id);
  if (!e) throw UserError("Catatan kas tidak ditemukan.");
  DrawerState d = deriveDrawer(drawerInputsOf(db));
  if (cashEntryLocked(*e, d.anchor)) throw UserError(LOCKED_TEXT);
  return *e;
}

// When editing, kind and category come from the stored entry and the kind and categoryId arguments
// are ignored; openEntry also refuses a missing or locked entry before the dialog is built.
json kasEntryForm(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  std::optional<CashEntry> editing;
  if (auto id = optionalTextArg(a, "id")) editing = openEntry(*db, *id);
  std::string kind = editing ? editing->kind : textArg(a, "kind");
  if (!isCashKind(kind)) throw UserError("Jenis kas harus masuk atau keluar");
  std::string preset = editing ? editing->categoryId : textArg(a, "categoryId");
  auto cats = liveOnly(categoriesOf(*db));
  auto chosen = defaultCashCategory(cats, kind, preset);

  // The title names the category only for a new entry whose preset category was chosen; otherwise
  // it names the kind, with Ubah when editing.
  std::string title = "Catat " + cashKindLabel(kind);
  if (editing) {
    title = "Ubah " + cashKindLabel(kind);
  } else if (chosen && !preset.empty() && chosen->id == preset) {
    title = "Catat " + chosen->name;
  }
  json options = json::array();
  for (const auto& c : cats) {
    if (c.direction == kind) {
      options.push_back({{"value", c.id}, {"label", c.name}, {"hint", cashCategoryHint(c.jenis)}});
    }
  }
  return {{"title", title},
          {"kind", kind},
          {"id", editing ? json(editing->id) : json()},
          {"placeholder", kind == CASH_KELUAR ? "Beli galon, bayar parkir\xE2\x80\xA6"
                                              : "Tambahan uang kecil\xE2\x80\xA6"},
          {"categories", options},
          {"categoryId", chosen ? json(chosen->id) : json()},
          {"hint", cashCategoryHint(chosen ? chosen->jenis : "")},
          {"amount", editing ? json(editing->amount) : json()},
          {"note", editing ? editing->note : ""}};
}

// A missing amount becomes 0 and is left to checkCashEntry; kind, note and categoryId are read as
// text.
CashEntry entryOfArgs(const json& a) {
  CashEntry e;
  e.kind = textArg(a, "kind");
  auto amount = optionalMoneyArg(a, "amount");
  e.amount = amount.value_or(0);
  e.note = textArg(a, "note");
  e.categoryId = textArg(a, "categoryId");
  return e;
}

json addEntry(AppServices& s, const json& a) {
  requireWritePermission(s, writePermissions(EventKind::CashEntryCreate));
  // getOpenReplica rather than requireOpenReplica, so a store that is not open yet shows
  // STORE_NOT_READY. The entry is checked against all categories, then queued in the outbox, so it
  // is saved without the server.
  auto db = s.replicas->getOpenReplica();
  if (!db) throw UserError(STORE_NOT_READY);
  CashEntry e = entryOfArgs(a);
  checkCashEntry(e, categoriesOf(*db));
  json draft = {{"kind", e.kind},
                {"amount", e.amount},
                {"note", e.note},
                {"categoryId", e.categoryId},
                {"userId", actorOf(s).userId}};
  json out;
  try {
    out = enqueueCashEntry(outboxContext(s), *db, draft);
  } catch (const UserError&) {
    throw;
  } catch (const std::exception&) {
    throw UserError("Catatan kas gagal disimpan");
  }
  // Reached only after the entry has been queued.
  announceWrite(s);
  return {{"toast", cashKindLabel(e.kind) + " " + formatIDR(e.amount) + " dicatat"},
          {"recordId", textOr(out, "recordId")}};
}

json updateEntry(AppServices& s, const json& a, const std::string& id) {
  requireWritePermission(s, {.key = "kas:list:update"});
  auto db = s.requireOpenReplica();
  // Re-checks that the entry exists and is not locked; the returned copy is not needed.
  openEntry(*db, id);
  CashEntry e = entryOfArgs(a);
  checkCashEntry(e, categoriesOf(*db));
  // An empty category is sent as null.
  json body = {{"kind", e.kind},
               {"amount", e.amount},
               {"note", e.note},
               {"categoryId", e.categoryId.empty() ? json() : json(e.categoryId)}};
  serverWrite(s, "/cash-entries/" + encodePathSegment(id), "PATCH", body,
              "Catatan kas gagal disimpan");
  pullAfterWrite(s, {"cashEntries"});
  return {{"toast", "Catatan kas diperbarui"}};
}

// Runs on a worker and answers through reply. The arguments and id are copied into the task, while
// s is captured by reference and must outlive it. An id picks updateEntry; no id picks addEntry.
void kasEntrySave(AppServices& s, const json& a, Reply reply) {
  auto id = optionalTextArg(a, "id");
  onWorker(s.ctx, LOG_AREA, std::move(reply),
           [&s, a, id] { return id ? updateEntry(s, a, *id) : addEntry(s, a); });
}

json kasEntryDelete(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = "kas:list:delete"});
  std::string id = requiredTextArg(a, "id", "Catatan kas tidak ditemukan.");
  // The delete is refused locally when the entry is missing or locked, before the server is asked.
  openEntry(*s.requireOpenReplica(), id);
  serverWrite(s, "/cash-entries/" + encodePathSegment(id), "DELETE", std::nullopt,
              "Catatan kas gagal dihapus");
  pullAfterWrite(s, {"cashEntries"});
  return {{"toast", "Catatan kas dihapus"}};
}

// ---- categories --------------------------------------------------------------------------------

json kasCategorySave(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = "kas:category:manage"});
  auto id = optionalTextArg(a, "id");
  CashCategory c;
  c.direction = textArg(a, "direction");
  c.jenis = textArg(a, "jenis");
  // The name is trimmed first, so checkCashCategory sees it without surrounding blanks.
  c.name = std::string(trimBlanks(textArg(a, "name")));
  checkCashCategory(c);
  json body = {{"direction", c.direction}, {"jenis", c.jenis}, {"name", c.name}};
  // With an id the category is patched; without one it is created, and the new id is read from the
  // answer, empty when the answer has none.
  if (id) {
    serverWrite(s, "/cash-categories/" + encodePathSegment(*id), "PATCH", body,
                "Kategori gagal diubah.");
  } else {
    json answer = serverWrite(s, "/cash-categories", "POST", body, "Kategori gagal ditambahkan.");
    id = textOr(answer, "id");
  }
  pullAfterWrite(s, {"cashCategories"});
  return {{"id", *id}};
}

json kasCategoryDelete(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = "kas:category:manage"});
  // The category is not looked up locally; only the server's answer decides whether the delete
  // succeeds.
  std::string id = requiredTextArg(a, "id", "Kategori tidak ditemukan.");
  serverWrite(s, "/cash-categories/" + encodePathSegment(id), "DELETE", std::nullopt,
              "Kategori gagal dihapus.");
  pullAfterWrite(s, {"cashCategories"});
  return json::object();
}

}  // namespace

void registerCashCommands(AppContext& ctx, AppServices& services) {
  // kas_count_check and kas_entry_form run without onServer, and kas_entry_save schedules its own
  // worker through the reply it is given.
  registerCommands(ctx.bridge, services,
                   {
                       {"kas_page", onServer<kasPage, LOG_AREA>},
                       {"kas_recap", onServer<kasRecap, LOG_AREA>},
                       {"kas_count_check", kasCountCheck},
                       {"kas_count_save", onServer<kasCountSave, LOG_AREA>},
                       {"kas_entry_form", kasEntryForm},
                       {"kas_entry_save", kasEntrySave},
                       {"kas_entry_delete", onServer<kasEntryDelete, LOG_AREA>},
                       {"kas_category_save", onServer<kasCategorySave, LOG_AREA>},
                       {"kas_category_delete", onServer<kasCategoryDelete, LOG_AREA>},
                   });
}

}  // namespace dravona
