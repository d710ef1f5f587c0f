// Bridge commands of the settings page: the shop's settings as the replica holds them, the saves
// of one group at a time (validated here, sent only when they change something, then the
// settings row pulled again), the shop's identity and nota numbering, the discount password,
// the logo with its offline copy, payment accounts, this shop's devices and the receipt preview
// drawn with a draft of the settings.
//
//   settings_view {printerBridge?}         -> {settings, sections, canWrite, canAccounts,
//                                              choices, logoSrc, openDaysLabel}
//   settings_save {group, draft}           -> {sent}   group: profil | struk | label | kasir
//   settings_kasir_examples {kasir}        -> {rounding: [...], minDp, ppn}
//   toko_identity_save {name, prefix, format?}
//   discount_password_set {password} | discount_password_remove {}
//   logo_upload {type, data (Base64)} | logo_remove {} | logo_cache_refresh {}
//   payment_accounts_view {} | payment_account_save {id?, method, name, detail, active}
//   payment_account_delete {id}
//   devices_list {} | device_rename {id, name} | device_revoke {id} | device_restore {id}
//   settings_struk_preview {struk, profile?, tokoName?} -> as struk_preview
#include <algorithm>

#include "core/api/url.h"
#include "core/app/app.h"
#include "core/app/server_commands.h"
#include "core/app/session_subject.h"
#include "core/app/write_permission.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/json_fields.h"
#include "core/domain/nota_format.h"
#include "core/domain/settings.h"
#include "core/prefs/meta_store.h"
#include "core/printing/struk.h"
#include "core/printing/text_layout.h"

namespace dravona {

namespace {

// Area tag handed to onWorker and to onServer for every command of this file.
constexpr char LOG_AREA[] = "[pengaturan]";

// The session's subject, used both for `can` flags shown to the page and for read checks.
PermissionSubject me(const AppServices& s) { return currentSubject(s); }

// Gives tokoSettingsFromRow the tenant id and shop name from the snapshot's nested
// session.session, next to the stored row, which may be null.
SettingsFallback fallbackOf(const AppServices& s) {
  json snap = s.session->snapshot();
  json session = memberOrNull(memberOrNull(snap, "session"), "session");
  return {textOr(session, "tenantId"), textOr(session, "tokoName")};
}

// Null when no replica is open, and a null json when the table is empty. With several rows, only
// the one with the smallest tenantId is taken.
json storedRow(const AppServices& s) {
  auto db = s.replicas->getOpenReplica();
  if (!db) return nullptr;
  auto rows = db->queryDocs("SELECT doc FROM tenantSettings ORDER BY tenantId LIMIT 1");
  return rows.empty() ? json() : rows.front();
}

// Null when no replica is open or when no copy is stored.
json logoCacheOf(const AppServices& s) {
  auto db = s.replicas->getOpenReplica();
  if (!db) return nullptr;
  return getLogoCache(*db).value_or(json());
}

// Each choice becomes {value, label, hint, extra}, in table order.
json choicesJson(const std::vector<Choice>& table) {
  json out = json::array();
  for (const Choice& c : table) {
    out.push_back({{"value", c.value}, {"label", c.label}, {"hint", c.hint}, {"extra", c.extra}});
  }
  return out;
}

// Each section becomes {id, title, group}, in the order visibleSections gives.
json sectionsJson(const std::vector<SettingsSection>& sections) {
  json out = json::array();
  for (const SettingsSection& s : sections) {
    out.push_back({{"id", s.id}, {"title", s.title}, {"group", s.group}});
  }
  return out;
}

// Synchronous and server-free: everything comes from the replica, the session and the constant
// choice tables.
json settingsView(AppServices& s, const json& a) {
  TokoSettings st = tokoSettingsFromRow(storedRow(s), fallbackOf(s));
  PermissionSubject who = me(s);
  std::optional<std::string> logo = shownLogo(st.profile.logoUrl, logoCacheOf(s));
  // The printer plugin's presence, as the printer state told the page.
  bool printer = flagOr(a, "printerBridge", false);
  // logoCached is true when there is no logo address at all, or when the stored copy's url equals
  // the current address. For example, address A with a copy of B gives false. The cache is read
  // twice, once here and once for logoSrc.
  return {
      {"settings", toJson(st)},
      {"sections", sectionsJson(visibleSections(who, printer))},
      {"canWrite", can(who, {.key = SETTINGS_WRITE_POLICY})},
      {"canAccounts", can(who, {.key = REKENING_MANAGE_POLICY})},
      {"logoSrc", logo ? json(*logo) : json()},
      {"logoCached", !st.profile.logoUrl || textOr(logoCacheOf(s), "url") == *st.profile.logoUrl},
      {"openDaysLabel", openDaysLabel(st.profile.openDays)},
      {"choices",
       {{"paperSizes", choicesJson(PAPER_SIZES)},
        {"labelPapers", choicesJson(LABEL_PAPERS)},
        {"roundingModes", choicesJson(ROUNDING_MODES)},
        {"ppnModes", choicesJson(PPN_MODE_OPTIONS)},
        {"weekdays", choicesJson(WEEKDAYS)},
        {"paymentMethods", choicesJson(PAYMENT_METHOD_LABEL)},
        {"minDpPresets", MIN_DP_PRESETS}}}};
}

// The sample total rounded by each mode, its minimum DP and its PPN, for the kasir section.
json kasirExamples(AppServices&, const json& a) {
  // The draft comes from "kasir"; when it is missing, memberOrNull hands kasirPrefsFromJson a
  // null.
  json draft = memberOrNull(a, "kasir");
  KasirPrefs k = kasirPrefsFromJson(draft);
  json rounding = json::array();
  // One example per rounding mode, each applying that mode to the same CONTOH_TOTAL, so the modes
  // can be compared on one amount.
  for (const Choice& c : ROUNDING_MODES) {
    rounding.push_back({{"value", c.value},
                        {"example", formatIDR(roundTotal(CONTOH_TOTAL, roundingModeOf(c.value)))}});
  }
  PpnTerms terms = ppnTermsOf(k);
  std::string ppn;
  // Three wordings: no PPN shows the total unchanged; EKSKLUSIF shows subtotal plus tax equal to
  // the gross; any other mode shows the tax as already inside the total.
  if (terms == PPN_NONE) {
    ppn = "Tanpa PPN: total " + formatIDR(CONTOH_TOTAL);
  } else if (terms.mode == PpnMode::EKSKLUSIF) {
    ppn = "Subtotal " + formatIDR(CONTOH_TOTAL) + " + PPN " + std::to_string(terms.rate) + "% " +
          formatIDR(ppnAmount(CONTOH_TOTAL, terms)) + " = " +
          formatIDR(ppnGross(CONTOH_TOTAL, terms));
  } else {
    ppn = "Total " + formatIDR(CONTOH_TOTAL) + " sudah termasuk PPN " + std::to_string(terms.rate) +
          "% " + formatIDR(ppnAmount(CONTOH_TOTAL, terms));
  }
  // The percent is widened to double before minDpAmount is applied to the sample total.
  std::string minDp = "Contoh: DP minimal " +
                      formatIDR(minDpAmount(CONTOH_TOTAL, double(k.minDpPercent))) + " dari " +
                      formatIDR(CONTOH_TOTAL);
  return {{"rounding", rounding}, {"minDp", minDp}, {"ppn", ppn}};
}

// Never returns. The thrown error carries the offending field's name under "field" next to the
// message.
void problem(const SettingsProblem& p) { throw UserError(p.message, json{{"field", p.field}}); }

// Settings groups, identity, discount password and logo all check this one policy; payment
// accounts and devices use their own keys.
void needWrite(const AppServices& s) { requireWritePermission(s, {.key = SETTINGS_WRITE_POLICY}); }

// Keeps the logo of the current address as a data URL for offline receipts: only an http(s)
// reply of a real image within the size limit replaces the copy; no logo removes it. Fetched
// here, on a worker, without credentials; the copy is written on the core loop.
void refreshLogoCache(AppServices& s, const std::optional<std::string>& logoUrl,
                      const std::string& cachedUrl) {
  // The copy is never written from the worker. Each change is posted to the core loop, which looks
  // up the open replica at that moment; if none is open, the change is dropped. `s` is captured by
  // reference, so the services must outlive the posted task.
  auto write = [&s](std::optional<json> entry) {
    s.ctx.loop.post([&s, entry] {
      auto db = s.replicas->getOpenReplica();
      if (!db) return;
      if (entry)
        setLogoCache(*db, *entry);
      else
        clearLogoCache(*db);
    });
  };
  // A missing or empty address clears the stored copy.
  if (!logoUrl || logoUrl->empty()) return write(std::nullopt);
  // Nothing is fetched when the copy already matches. logoUpload and logoRemove pass "", so they
  // always go on.
  if (cachedUrl == *logoUrl) return;
  // Any other scheme leaves the existing copy as it is, neither replaced nor removed.
  if (logoUrl->rfind("http://", 0) != 0 && logoUrl->rfind("https://", 0) != 0) return;
  // 15-second limit. A fetch with no reply returns here and keeps the old copy.
  auto deadline = armDeadline(15000, nullptr);
  HttpResponse r =
      CurlTransport().send({.method = "GET", .url = *logoUrl, .cancel = deadline->signal()});
  if (!r.replied) return;
  // logoCacheType judges the address, status and body together; an empty result keeps the old
  // copy.
  std::optional<std::string> type = logoCacheType(*logoUrl, r.status, r.body);
  if (!type) return;
  // The body's bytes become a Base64 data URL. It is stored with its source address and a
  // timestamp from the app clock.
  std::string data = "data:" + *type + ";base64," +
                     bytesToBase64(std::vector<uint8_t>(r.body.begin(), r.body.end()));
  write(json{{"url", *logoUrl}, {"dataUrl", data}, {"cachedAt", nowIso(s.ctx.clock)}});
}

// Maps each group name to its builder. Label has no validation step here. Kasir validates the raw
// draft before parsing it, whereas profil and struk parse first and validate the parsed value. Any
// other name throws.
json bodyOfGroup(const std::string& group, const json& draft) {
  if (group == "profil") {
    TokoProfile p = tokoProfileFromJson(draft);
    if (auto e = validateProfile(p)) problem(*e);
    return profileBody(p);
  }
  if (group == "struk") {
    StrukSettings st = strukSettingsFromJson(draft);
    if (auto e = validateStruk(st)) problem(*e);
    return strukBody(st);
  }
  if (group == "label") return labelBody(labelSettingsFromJson(draft));
  if (group == "kasir") {
    if (auto e = validateKasirPrefs(draft)) problem(*e);
    return kasirBody(kasirPrefsFromJson(draft));
  }
  throw UserError("Bagian pengaturan tidak dikenal.");
}

// Reads the stored row on the loop, then validates and sends on a worker.
void settingsSave(AppServices& s, const json& a, Reply reply) {
  // The row is read on the loop before the hop, so the worker compares against the state at call
  // time. The permission and group checks run on the worker, and their errors reach the page
  // through the reply.
  json row = storedRow(s);
  onWorker(s.ctx, LOG_AREA, std::move(reply), [&s, a, row] {
    needWrite(s);
    std::string group = requiredTextArg(a, "group", "Bagian pengaturan tidak dikenal.");
    // changedBody weighs the new body against the stored row. An empty result means nothing
    // differs, so the command answers sent:false with no server call.
    std::optional<json> body = changedBody(bodyOfGroup(group, memberOrNull(a, "draft")), row);
    if (!body) return json{{"sent", false}};
    callServer(s, "/settings", "PUT", *body);
    // The reply waits for this pull, so the replica already holds the saved row when the page
    // hears sent:true.
    pullAfterWrite(s, {"tenantSettings"});
    return json{{"sent", true}};
  });
}

void tokoIdentitySave(AppServices& s, const json& a, Reply reply) {
  json row = storedRow(s);
  onWorker(s.ctx, LOG_AREA, std::move(reply), [&s, a, row] {
    needWrite(s);
    std::string name = textArg(a, "name");
    std::string prefix = textArg(a, "prefix");
    // Three states. An absent "format" leaves the outer optional empty. A string fills both
    // levels. A present non-string, such as null, gives an engaged outer holding an empty inner.
    // Absent and non-string both validate as no format.
    std::optional<std::optional<std::string>> format;
    if (const json* f = fieldOf(a, "format")) {
      format = f->is_string() ? std::optional<std::string>(f->get<std::string>()) : std::nullopt;
    }
    // Checked before the wider validation. A prefix that normalizes to nothing fails on the
    // notaPrefix field even though it is not empty.
    if (prefix.empty() || normalizeNotaPrefix(prefix).empty())
      problem({"notaPrefix", "Awalan nota wajib diisi (contoh: SR)"});
    if (auto e = validateTokoIdentity(name, prefix, format ? *format : std::nullopt)) problem(*e);
    json body = identityBody(name, prefix, format);
    // The stored row is reshaped into the body's three keys, with name taken from tokoName, so
    // changedBody compares like with like. Without a row it is compared with null.
    if (!changedBody(body, row.is_object() ? json{{"name", textOr(row, "tokoName")},
                                                  {"notaPrefix", row.value("notaPrefix", json())},
                                                  {"notaFormat", row.value("notaFormat", json())}}
                                           : json()))
      return json{{"sent", false}};
    callServer(s, "/toko", "PUT", body);
    pullAfterWrite(s, {"tenantSettings"});
    s.session->reloadSession();  // the shop's name shows everywhere
    return json{{"sent", true}};
  });
}

// A validation message is thrown against the "password" field. On success the server's reply is
// returned after the pull.
json discountPasswordSet(AppServices& s, const json& a) {
  needWrite(s);
  std::string password = textArg(a, "password");
  if (auto m = validateDiscountPassword(password)) throw UserError(*m, json{{"field", "password"}});
  json r = callServer(s, "/settings/discount-password", "PUT", json{{"password", password}});
  pullAfterWrite(s, {"tenantSettings"});
  return r;
}

// Removes the password on the server, pulls the settings row, and returns the server's reply.
json discountPasswordRemove(AppServices& s, const json&) {
  needWrite(s);
  json r = callServer(s, "/settings/discount-password", "DELETE");
  pullAfterWrite(s, {"tenantSettings"});
  return r;
}

// Stops at the first '='. It rejects any character outside the standard alphabet, whitespace
// included. It packs 6 bits per character and emits a byte whenever 8 or more are pending. For
// example, "TWE=" gives T=19 and W=22 → 12 bits → byte 0x4D ('M') with 4 bits left; E=4 → 10 bits
// → 0x61 ('a'); then '=' ends, giving "Ma".
std::optional<std::string> base64Decode(const std::string& text) {
  static const std::string ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    size_t v = ALPHABET.find(c);
    if (v == std::string::npos) return std::nullopt;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Stages the file with the server, sends its bytes where the server says, then makes it the
// logo and keeps the offline copy.
json logoUpload(AppServices& s, const json& a) {
  needWrite(s);
  std::string type = textArg(a, "type");
  std::optional<std::string> bytes = base64Decode(textArg(a, "data"));
  // Data that does not decode is reported with the wrong-type message.
  if (!bytes) throw UserError(LOGO_WRONG_TYPE);
  // The declared type and decoded bytes are checked before anything is staged with the server.
  if (auto p = logoFileProblem(type, *bytes)) throw UserError(*p);
  json staged = callServer(s, "/uploads", "POST", json{{"kind", "logo"}, {"contentType", type}});
  std::string url = textOr(staged, "url");
  // A staged address that is not http(s) is reported as a failed upload.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    throw UserError("Gagal mengunggah berkas. Periksa koneksi internet Anda.");
  // The server's maxBytes replaces LOGO_MAX_BYTES when it sends one. Oversized files stop here,
  // before the PUT.
  if (int64_t max = moneyOr(staged, "maxBytes", LOGO_MAX_BYTES); int64_t(bytes->size()) > max)
    throw UserError("Berkas terlalu besar (maksimal 10 MB).");
  HttpRequest put{.method = "PUT", .url = url, .body = *bytes};
  json headers = memberOrNull(staged, "headers");
  // Only string header values from the staging reply are copied onto the PUT.
  for (const auto& [k, v] : headers.items()) {
    if (v.is_string()) put.headers.emplace_back(k, v.get<std::string>());
  }
  // 120-second limit. timedOut tells a timeout apart from other failures that got no reply, and
  // picks the message.
  auto deadline = armDeadline(120000, nullptr);
  put.cancel = deadline->signal();
  HttpResponse r = CurlTransport().send(put);
  if (!r.replied) {
    throw UserError(deadline->timedOut()
                        ? "Unggahan terlalu lama. Coba lagi dengan koneksi yang lebih stabil."
                        : "Gagal mengunggah berkas. Periksa koneksi internet Anda.");
  }
  // Any status outside 200–299 is rejected, with the status in the message.
  if (r.status < 200 || r.status > 299)
    throw UserError("Penyimpanan menolak unggahan (" + std::to_string(r.status) + "). Coba lagi.");
  // The upload id makes the staged file the logo. The logoUrl in the answer is the address the
  // offline copy fetches.
  json row =
      callServer(s, "/settings/logo", "POST", json{{"uploadId", textOr(staged, "uploadId")}});
  std::optional<std::string> logoUrl;
  if (const json* u = fieldOf(row, "logoUrl"); u && u->is_string()) logoUrl = u->get<std::string>();
  // The copy first: the pull that follows shows the new logo from it.
  refreshLogoCache(s, logoUrl, "");
  pullAfterWrite(s, {"tenantSettings"});
  return {{"logoUrl", logoUrl ? json(*logoUrl) : json()}};
}

// The server delete comes first. Clearing the copy is only posted to the loop, then the settings
// row is pulled.
json logoRemove(AppServices& s, const json&) {
  needWrite(s);
  callServer(s, "/settings/logo", "DELETE");
  refreshLogoCache(s, std::nullopt, "");
  pullAfterWrite(s, {"tenantSettings"});
  return {{"logoUrl", nullptr}};
}

// The current address and the cached url are read on the loop and the fetch runs on a worker. The
// reply is {ok: true} whether or not the copy changed.
void logoCacheRefresh(AppServices& s, const json&, Reply reply) {
  TokoSettings st = tokoSettingsFromRow(storedRow(s), fallbackOf(s));
  std::string cached = textOr(logoCacheOf(s), "url");
  onWorker(s.ctx, LOG_AREA, std::move(reply), [&s, url = st.profile.logoUrl, cached] {
    refreshLogoCache(s, url, cached);
    return json{{"ok", true}};
  });
}

// ---- payment accounts ----

json paymentAccountsView(AppServices& s, const json&) {
  // Without an open replica the list is empty. Rows marked deleted are skipped.
  json accounts = json::array();
  if (auto db = s.replicas->getOpenReplica()) {
    for (const json& row : db->all("paymentAccounts")) {
      PaymentAccount a = paymentAccountFromRow(row);
      if (a.deleted) continue;
      std::string label;
      // Scans the whole table, so the last match wins. An unknown method gets an empty label.
      for (const Choice& c : PAYMENT_METHOD_LABEL) {
        if (a.method == c.value) label = c.label;
      }
      accounts.push_back({{"id", a.id},
                          {"method", a.method},
                          {"methodLabel", label},
                          {"name", a.name},
                          {"detail", a.detail},
                          {"active", a.active}});
    }
  }
  // Sorted by method, then by name, comparing the JSON values.
  std::sort(accounts.begin(), accounts.end(), [](const json& x, const json& y) {
    return std::make_pair(x["method"], x["name"]) < std::make_pair(y["method"], y["name"]);
  });
  json methods = json::array();
  // CASH is left out of the methods offered; cashNote goes with the list instead.
  for (const Choice& c : PAYMENT_METHOD_LABEL) {
    if (std::string(c.value) != "CASH") methods.push_back({{"value", c.value}, {"label", c.label}});
  }
  return {{"accounts", accounts},
          {"methods", methods},
          {"canManage", can(me(s), {.key = REKENING_MANAGE_POLICY})},
          {"cashNote", CASH_HAS_NO_ACCOUNT}};
}

// A 404 means another device removed the account: say so and pull the list again.
json accountCall(AppServices& s, const std::string& path, const std::string& method,
                 std::optional<json> body) {
  // The pull runs before the result is checked, so the list is refreshed after success and failure
  // alike. A 404 uses the server's "error" text when present; any other failure rethrows the API's
  // error.
  ApiResult r = s.api->result(path, {.method = method, .body = std::move(body)});
  pullAfterWrite(s, {"paymentAccounts"});
  if (!r.ok && r.status == 404)
    throw UserError(textOr(r.body, "error", "Rekening ini sudah dihapus dari perangkat lain."));
  if (!r.ok) throw *r.error;
  return r.data;
}

// Without an id it POSTs a new account including the method. With an id it PATCHes name, detail
// and active only, so an existing account's method is not sent. active defaults to true.
json paymentAccountSave(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = REKENING_MANAGE_POLICY});
  std::string method = textArg(a, "method");
  std::string name = textArg(a, "name");
  std::string detail = textArg(a, "detail");
  if (auto p = validatePaymentAccount(method, name, detail)) problem(*p);
  json body = {{"name", name}, {"detail", detail}, {"active", flagOr(a, "active", true)}};
  std::string id = textArg(a, "id");
  if (id.empty()) {
    body["method"] = method;
    return accountCall(s, "/payment-accounts", "POST", body);
  }
  return accountCall(s, "/payment-accounts/" + encodePathSegment(id), "PATCH", body);
}

// Needs the account-manage policy and an id, which is encoded as one path segment.
json paymentAccountDelete(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = REKENING_MANAGE_POLICY});
  std::string id = requiredTextArg(a, "id", "Rekening wajib dipilih.");
  return accountCall(s, "/payment-accounts/" + encodePathSegment(id), "DELETE", std::nullopt);
}

// ---- devices ----

// "16 Des 2026 15.20" in the device's time; "Belum pernah" when never.
std::string lastSeenText(const json& device, const Clock& clock) {
  // Missing or unreadable times give the "never" wording.
  std::string at = localDateTimeText(textOr(device, "lastSeenAt"), clock);
  return at.empty() ? "Belum pernah" : at;
}

// Listing is a read, so it checks the session subject with requirePermission rather than the write
// check. canManage comes from the update key.
json devicesList(AppServices& s, const json&) {
  PermissionSubject who = me(s);
  requirePermission(who, {.key = "setting:device:list"});  // a read
  json list = callServer(s, "/devices", "GET").value("devices", json::array());
  for (json& d : list) {
    d["lastSeenText"] = lastSeenText(d, s.ctx.clock);
    // `d["revokedAt"]` on a mutable json inserts null when the key is missing. Such a device shows
    // as active, and the reply then carries revokedAt: null.
    d["statusLabel"] = d["revokedAt"].is_null() ? "Aktif" : "Dicabut";
  }
  return {{"devices", list}, {"canManage", can(who, {.key = "setting:device:update"})}};
}

json deviceRename(AppServices& s, const json& a) {
  // The id is required and encoded as one path segment before it is joined into the route. The
  // name is sent as given.
  std::string id = encodePathSegment(requiredTextArg(a, "id", "Perangkat wajib dipilih."));
  return callServer(s, "/devices/" + id, "PATCH", json{{"name", textArg(a, "name")}});
}

json deviceRevoke(AppServices& s, const json& a) {
  // Revoke and restore share the update policy and post an empty object.
  requireWritePermission(s, {.key = "setting:device:update"});
  std::string id = encodePathSegment(requiredTextArg(a, "id", "Perangkat wajib dipilih."));
  return callServer(s, "/devices/" + id + "/revoke", "POST", json::object());
}

json deviceRestore(AppServices& s, const json& a) {
  requireWritePermission(s, {.key = "setting:device:update"});
  std::string id = encodePathSegment(requiredTextArg(a, "id", "Perangkat wajib dipilih."));
  return callServer(s, "/devices/" + id + "/restore", "POST", json::object());
}

// ---- the receipt preview ----

// A small cash sale, printed with the draft's layout and the shop's profile.
json strukPreview(AppServices& s, const json& a) {
  // The stored settings supply the defaults. The draft gives the layout, and a profile object from
  // the page replaces the stored profile, so unsaved profile edits show too.
  TokoSettings st = tokoSettingsFromRow(storedRow(s), fallbackOf(s));
  StrukSettings draft = strukSettingsFromJson(memberOrNull(a, "struk"));
  if (const json* p = fieldOf(a, "profile"); p && p->is_object())
    st.profile = tokoProfileFromJson(*p);
  // Falls back to the stored shop name when the page sends none.
  std::string tokoName = textArg(a, "tokoName", st.identity.tokoName);
  std::string today = todayISO(s.ctx.clock);
  // The sample is 2 × 12500 + 1 × 18000 = 43000, paid exactly with 43000 cash. The nota uses the
  // shop's prefix, or "SR" without one, before a fixed sequence.
  json sale = {{"id", "contoh"},
               {"nota", st.identity.notaPrefix.value_or("SR") + "-1-00042"},
               {"orderDate", today},
               {"occurredAt", nowIso(s.ctx.clock)},
               {"items",
                {{{"id", "l1"}, {"itemId", "i1"}, {"qty", 2}, {"price", 12500}},
                 {{"id", "l2"}, {"itemId", "i2"}, {"qty", 1}, {"price", 18000}}}},
               {"payments",
                {{{"id", "p1"},
                  {"method", "CASH"},
                  {"amount", 43000},
                  {"occurredAt", nowIso(s.ctx.clock)}}}}};
  StrukNames names;
  names.cashierName = "Kasir";
  names.items = {{"i1", "Kopi Susu"}, {"i2", "Roti Bakar"}};
  StrukShop shop;
  shop.name = tokoName;
  shop.address = st.profile.address.value_or("");
  shop.phone = st.profile.phone.value_or("");
  shop.header = draft.header.value_or("");
  shop.footer = draft.footer.value_or("");
  shop.showLogo = draft.showLogo;
  shop.largeText = draft.largeText;
  shop.showCashier = draft.showCashier;
  // The logo is looked up only when the draft shows it; otherwise logoSrc stays empty.
  if (draft.showLogo) shop.logoSrc = shownLogo(st.profile.logoUrl, logoCacheOf(s)).value_or("");
  // Any paper other than "58mm" composes at 80mm, but the reply's "paper" still carries the
  // draft's own value.
  std::string paper = draft.paper == "58mm" ? "58mm" : "80mm";
  Struk struk = composeStruk(strukSaleOf(saleFromJson(sale), names), paper, shop, 7000,
                             std::nullopt, s.ctx.clock);
  json lines = json::array();
  // Each printed line becomes {text, align, bold, tall} for the page to draw.
  for (const PrintLine& l : struk.lines) {
    lines.push_back(
        {{"text", l.text}, {"align", alignName(l.align)}, {"bold", l.bold}, {"tall", l.tall}});
  }
  return {{"paper", draft.paper},
          {"columns", struk.columns},
          {"widthMm", previewWidthMm(paper)},
          {"logoSrc", struk.logoSrc.empty() ? json() : json(struk.logoSrc)},
          {"lines", lines}};
}

}  // namespace

// Handlers that reach the server are wrapped in onServer with this file's area. settings_save,
// toko_identity_save and logo_cache_refresh move to a worker themselves. The rest answer directly
// from the replica and session.
void registerSettingsCommands(AppContext& ctx, AppServices& services) {
  registerCommands(ctx.bridge, services,
                   {
                       {"settings_view", settingsView},
                       {"settings_kasir_examples", kasirExamples},
                       {"settings_save", settingsSave},
                       {"toko_identity_save", tokoIdentitySave},
                       {"discount_password_set", onServer<discountPasswordSet, LOG_AREA>},
                       {"discount_password_remove", onServer<discountPasswordRemove, LOG_AREA>},
                       {"logo_upload", onServer<logoUpload, LOG_AREA>},
                       {"logo_remove", onServer<logoRemove, LOG_AREA>},
                       {"logo_cache_refresh", logoCacheRefresh},
                       {"payment_accounts_view", paymentAccountsView},
                       {"payment_account_save", onServer<paymentAccountSave, LOG_AREA>},
                       {"payment_account_delete", onServer<paymentAccountDelete, LOG_AREA>},
                       {"devices_list", onServer<devicesList, LOG_AREA>},
                       {"device_rename", onServer<deviceRename, LOG_AREA>},
                       {"device_revoke", onServer<deviceRevoke, LOG_AREA>},
                       {"device_restore", onServer<deviceRestore, LOG_AREA>},
                       {"settings_struk_preview", strukPreview},
                   });
}

}  // namespace dravona
