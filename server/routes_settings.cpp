// The shop's settings on the server: one group of the settings row at a time, the shop's name and
// nota numbering, the discount password (kept only as a slow salted hash; the row carries just
// whether one is set) and its check at the till, braked against guessing like sign-in; staged
// uploads kept on this server's disk, the logo, and payment accounts. Every write is checked
// against the caller's role here, validated with the same rules the device uses, and stamps
// the row's updatedAt so every device re-reads it on its next pull.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "core/domain/ids.h"
#include "core/domain/nota_format.h"
#include "core/domain/settings.h"
#include "core/platform/random.h"
#include "server/crypto.h"
#include "server/discount_approval.h"
#include "server/policies.h"
#include "server/routes.h"

namespace dravona::server {

namespace {

namespace fs = std::filesystem;

const char* FORBIDDEN = "Peran Anda tidak punya izin mengubah pengaturan toko";
const char* ACCOUNT_GONE = "Rekening ini sudah dihapus dari perangkat lain.";
const char* WRONG_DISCOUNT_PASSWORD = "Kata sandi diskon salah. Minta atasan memasukkannya lagi.";
const char* NO_DISCOUNT_PASSWORD =
    "Diskon belum bisa diberikan: pemilik toko belum mengatur kata sandi diskon.";
const char* TOO_MANY_GUESSES =
    "Terlalu banyak percobaan kata sandi diskon. Tunggu sebentar, lalu coba lagi.";
const char* UPLOAD_GONE =
    "Unggahan tidak ditemukan atau sudah kedaluwarsa. Unggah ulang berkasnya.";
// 60 × 60'000 ms = 3,600,000 ms, so the bytes must arrive within one hour of staging.
constexpr int64_t UPLOAD_TTL_MS = 60 * 60'000;

void requirePolicy(const Call& c, const char* key) { requireKey(c.who, key, FORBIDDEN); }

// Every call throws a 422 with code "invalid", adding the field to the error only when one is
// named.
void invalid(const std::string& message, const std::string& field = {}) {
  json extra = json::object();
  if (!field.empty()) extra["field"] = field;
  throw HttpError(422, message, "invalid", extra);
}

// ---- the settings row ----

enum class Kind { TEXT, FLAG, NUMBER, DAYS, CHOICE };
// choices is set only for CHOICE fields and points at the table of allowed values.
struct FieldRule {
  const char* group;
  Kind kind;
  const std::vector<Choice>* choices = nullptr;
};

// isChoice reads only the first member of each entry, so the other members are left empty.
const std::vector<Choice> COMMISSION_TIMINGS = {{"NOTA", "", "", 0}, {"DIAMBIL", "", "", 0}};

// The table is built once, on first use. A key absent from it is refused by putSettings, and each
// key's group decides which validator reruns.
const std::map<std::string, FieldRule>& fieldRules() {
  static const std::map<std::string, FieldRule> rules = {
      {"address", {"profil", Kind::TEXT}},
      {"phone", {"profil", Kind::TEXT}},
      {"email", {"profil", Kind::TEXT}},
      {"openDays", {"profil", Kind::DAYS}},
      {"openTime", {"profil", Kind::TEXT}},
      {"closeTime", {"profil", Kind::TEXT}},
      {"receiptHeader", {"struk", Kind::TEXT}},
      {"receiptFooter", {"struk", Kind::TEXT}},
      {"receiptShowLogo", {"struk", Kind::FLAG}},
      {"receiptPaper", {"struk", Kind::CHOICE, &PAPER_SIZES}},
      {"receiptLargeText", {"struk", Kind::FLAG}},
      {"receiptShowCashier", {"struk", Kind::FLAG}},
      {"labelShowToko", {"label", Kind::FLAG}},
      {"labelShowTanggal", {"label", Kind::FLAG}},
      {"labelShowNama", {"label", Kind::FLAG}},
      {"labelShowHarga", {"label", Kind::FLAG}},
      {"labelShowSatuan", {"label", Kind::FLAG}},
      {"labelShowKode", {"label", Kind::FLAG}},
      {"labelPaper", {"label", Kind::CHOICE, &LABEL_PAPERS}},
      {"defaultPaymentMethod", {"kasir", Kind::CHOICE, &PAYMENT_METHOD_LABEL}},
      {"minDpPercent", {"kasir", Kind::NUMBER}},
      {"autoPrint", {"kasir", Kind::FLAG}},
      {"showStock", {"kasir", Kind::FLAG}},
      {"rounding", {"kasir", Kind::CHOICE, &ROUNDING_MODES}},
      {"piutangAlertDays", {"kasir", Kind::NUMBER}},
      {"pesananTungguDays", {"kasir", Kind::NUMBER}},
      {"ppnEnabled", {"kasir", Kind::FLAG}},
      {"ppnRate", {"kasir", Kind::NUMBER}},
      {"ppnMode", {"kasir", Kind::CHOICE, &PPN_MODE_OPTIONS}},
      {"commissionTiming", {"komisi", Kind::CHOICE, &COMMISSION_TIMINGS}},
  };
  return rules;
}

// Only a string equal to one entry's value passes; the match is exact and case-sensitive.
bool isChoice(const std::vector<Choice>& table, const json& v) {
  if (!v.is_string()) return false;
  for (const Choice& c : table) {
    if (v.get<std::string>() == c.value) return true;
  }
  return false;
}

// The value as stored: empty text is null; days cleaned.
json checkedValue(const std::string& key, const FieldRule& rule, const json& v) {
  const std::string bad = "Isian " + key + " tidak sah.";
  switch (rule.kind) {
    case Kind::TEXT:
      // Both null and "" are stored as null. Any other string is kept as sent, untrimmed.
      if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) return nullptr;
      if (!v.is_string()) invalid(bad, key);
      return v;
    case Kind::FLAG:
      if (!v.is_boolean()) invalid(bad, key);
      return v;
    case Kind::NUMBER:
      // Any JSON number passes, integer or not. Every NUMBER field belongs to the kasir group,
      // whose validator checks the ranges.
      if (!v.is_number()) invalid(bad, key);
      return v;
    case Kind::DAYS:
      if (!v.is_array()) invalid(bad, key);
      // Any array passes; cleanOpenDays gives the value that is stored.
      return cleanOpenDays(v);
    case Kind::CHOICE:
      if (!isChoice(*rule.choices, v)) invalid(bad, key);
      return v;
  }
  // Reached only by a Kind value outside the enum.
  return v;
}

// The row's group as the device's validators read it.
void validateGroup(const std::string& group, const json& row) {
  // The whole merged row is checked, not only the patch, so a new value is judged together with
  // the stored values of its group. The label and komisi groups have no group validator, only the
  // per-field checks.
  std::optional<SettingsProblem> p;
  if (group == "profil") {
    p = validateProfile(tokoProfileFromJson(row));
  } else if (group == "struk") {
    // Only the header and footer reach the receipt validator.
    p = validateStruk(strukSettingsFromJson({{"header", row.value("receiptHeader", json())},
                                             {"footer", row.value("receiptFooter", json())}}));
  } else if (group == "kasir") {
    // A missing key is replaced with a default (0, 11, 30 or 7) before validation. For example, a
    // row without ppnRate is checked as 11.
    json k = {{"minDpPercent", row.value("minDpPercent", json(0))},
              {"ppnRate", row.value("ppnRate", json(11))},
              {"piutangAlertDays", row.value("piutangAlertDays", json(30))},
              {"pesananTungguDays", row.value("pesananTungguDays", json(7))}};
    p = validateKasirPrefs(k);
  }
  if (p) invalid(p->message, p->field);
}

// A shop whose settings row is absent, or is not an object, gets 404.
json settingsRow(StoreTx& tx, const std::string& tenantId) {
  auto r = tx.row(tenantId, "tenantSettings", tenantId);
  if (!r || !r->data.is_object())
    throw HttpError(404, "Pengaturan toko tidak ditemukan.", "not_found");
  return r->data;
}

// Every settings write goes through here. The fresh updatedAt is what makes devices re-read the
// row.
void putSettingsRow(Call& c, StoreTx& tx, json row) {
  row["updatedAt"] = c.ctx.now();
  tx.putRow(c.who.tenantId, "tenantSettings", c.who.tenantId, row);
}

json putSettings(Call& c) {
  requirePolicy(c, SETTINGS_WRITE_POLICY);
  const json& body = c.objectBody();
  // An empty object is refused before any lookup.
  if (body.empty()) invalid("Tidak ada perubahan untuk disimpan.");
  std::string group;
  json patch = json::object();
  // The first key fixes the group, and every later key must share it. For example, autoPrint with
  // rounding (both kasir) passes, while autoPrint with phone is refused.
  for (const auto& [key, value] : body.items()) {
    auto rule = fieldRules().find(key);
    if (rule == fieldRules().end()) invalid("Isian " + key + " tidak dikenal.", key);
    if (!group.empty() && group != rule->second.group)
      invalid("Simpan pengaturan satu kelompok sekali kirim.");
    group = rule->second.group;
    // All values are checked before the write opens, so one bad key means nothing is read or
    // written.
    patch[key] = checkedValue(key, rule->second, value);
  }
  json saved;
  c.ctx.store->write([&](StoreTx& tx) {
    json row = settingsRow(tx, c.who.tenantId);
    // Only the top-level keys that were sent are replaced; the rest of the row stays.
    row.update(patch);
    // A failing group check throws before putSettingsRow, so the merged row is never written.
    validateGroup(group, row);
    putSettingsRow(c, tx, row);
    saved = row;
  });
  return saved;
}

json putToko(Call& c) {
  requirePolicy(c, SETTINGS_WRITE_POLICY);
  const json& body = c.objectBody();
  std::string name = c.text("name");
  // The prefix is read raw and the name through text; validateTokoIdentity judges both together
  // with the format.
  std::string prefix = c.rawText("notaPrefix");
  std::optional<std::string> format;
  bool formatGiven = body.contains("notaFormat");
  // notaFormat has three cases: absent leaves the stored format, a string sets it, and null clears
  // it. Any other JSON type is refused just below.
  if (formatGiven && body["notaFormat"].is_string()) format = body["notaFormat"].get<std::string>();
  if (formatGiven && !body["notaFormat"].is_string() && !body["notaFormat"].is_null())
    invalid("Format nota tidak sah.", "notaFormat");
  if (auto p = validateTokoIdentity(name, prefix, format)) invalid(p->message, p->field);
  json saved;
  c.ctx.store->write([&](StoreTx& tx) {
    auto t = tx.tenant(c.who.tenantId);
    if (!t) throw HttpError(404, "Toko tidak ditemukan.", "not_found");
    // The name is written both to the tenant record and to the settings row's tokoName, in the
    // same write.
    t->name = name;
    tx.putTenant(*t);
    json row = settingsRow(tx, c.who.tenantId);
    row["tokoName"] = name;
    // The prefix is stored normalized. The format is normalized only when sent, and a normalized
    // result of nothing is stored as null.
    row["notaPrefix"] = normalizeNotaPrefix(prefix);
    if (formatGiven) {
      auto f = normalizeNotaFormat(format);
      row["notaFormat"] = f ? json(*f) : json();
    }
    putSettingsRow(c, tx, row);
    saved = row;
  });
  return saved;
}

// ---- the discount password ----

std::string discountKey(const std::string& tenantId) { return "discountPassword:" + tenantId; }

json setDiscountPassword(Call& c) {
  requirePolicy(c, SETTINGS_WRITE_POLICY);
  c.objectBody();
  std::string password = c.rawText("password");
  if (auto m = validateDiscountPassword(password)) invalid(*m, "password");
  // The slow hash runs before the write opens, with the server's configured iteration count.
  std::string hash = hashPassword(password, c.ctx.options.passwordIterations);
  c.ctx.store->write([&](StoreTx& tx) {
    // The settings row is fetched first, so a shop without one gets 404 before the hash is stored.
    json row = settingsRow(tx, c.who.tenantId);
    // The hash lives in a server setting keyed by tenant; the synced row carries only the flag.
    tx.putSetting(discountKey(c.who.tenantId), hash);
    row["discountPasswordSet"] = true;
    putSettingsRow(c, tx, row);
  });
  return {{"discountPasswordSet", true}};
}

json removeDiscountPassword(Call& c) {
  requirePolicy(c, SETTINGS_WRITE_POLICY);
  c.ctx.store->write([&](StoreTx& tx) {
    json row = settingsRow(tx, c.who.tenantId);
    // An empty stored value is what approveDiscount reads as no password, which it answers with
    // 409.
    tx.putSetting(discountKey(c.who.tenantId), "");
    row["discountPasswordSet"] = false;
    putSettingsRow(c, tx, row);
  });
  return {{"discountPasswordSet", false}};
}

// The till's check of a discount password for one sale. Failed guesses are braked per user and
// per shop, as failed sign-ins are; an approval is kept for the sale id and amount, and the push
// of that sale uses it up (discount_approval.h).
json approveDiscount(Call& c) {
  // The owner, or a role holding either discount key, may ask for an approval.
  if (c.who.role != ROLE_OWNER && !roleCan(c.who.policies, "sale:list:create:discount-password") &&
      !roleCan(c.who.policies, "sale:list:create:discount")) {
    throw HttpError(403, "Peran Anda tidak punya izin memberi diskon.", "forbidden");
  }
  c.objectBody();
  std::string saleId = c.text("saleId");
  if (!isUuid(saleId)) invalid("Nota untuk diskon ini tidak sah.", "saleId");
  // The amount must be a positive integer. c.body is read directly, after objectBody has checked
  // the body is an object.
  const json* amount = c.body.contains("amount") ? &c.body["amount"] : nullptr;
  if (!amount || !amount->is_number_integer() || amount->get<int64_t>() <= 0)
    invalid("Jumlah diskon tidak sah.", "amount");
  // The user is keyed with the tenant, so the same user id in two shops is braked separately.
  std::string userKey = c.who.tenantId + "/" + c.who.userId;
  int64_t now = c.ctx.nowMs();
  Brakes& b = c.ctx.brakes;
  // The larger of the two waits decides. Any wait refuses the call before the stored hash is even
  // read.
  int64_t wait =
      std::max(b.discountUser.waitMs(userKey, now), b.discountShop.waitMs(c.who.tenantId, now));
  if (wait > 0) throw rateLimited(TOO_MANY_GUESSES, wait);
  std::string stored;
  c.ctx.store->read(
      [&](StoreTx& tx) { stored = tx.setting(discountKey(c.who.tenantId)).value_or(""); });
  // A shop without a password answers 409 whatever was sent, and this is not counted as a failed
  // guess.
  if (stored.empty()) throw HttpError(409, NO_DISCOUNT_PASSWORD, "no_discount_password");
  // A wrong guess is counted in both the user's brake and the shop's. A correct one adds nothing
  // to either brake here.
  if (!verifyPassword(c.rawText("password"), stored)) {
    b.discountUser.record(userKey, now);
    b.discountShop.record(c.who.tenantId, now);
    throw HttpError(403, WRONG_DISCOUNT_PASSWORD, "wrong_discount_password");
  }
  // The approval is recorded in its own write, after the read that checked the password. A false
  // result from recordApproval becomes a 409.
  bool recorded = false;
  c.ctx.store->write([&](StoreTx& tx) {
    recorded = recordApproval(tx, c.who, saleId, amount->get<int64_t>(), c.ctx.now());
  });
  if (!recorded) throw HttpError(409, APPROVAL_USED, "approval_used");
  // The amount is echoed as it was sent.
  return {{"approved", true}, {"saleId", saleId}, {"amount", *amount}};
}

// ---- uploads, kept on this server's disk ----

struct Upload {
  // tokenHash is the SHA-256 of the token. The token itself is returned only once, to the device
  // that staged the upload.
  std::string id, tenantId, userId, kind, contentType, tokenHash;
  int64_t maxBytes = 0;
  int64_t createdAtMs = 0;
  // This becomes true once the bytes are on disk; after that, another PUT is refused and /files
  // serves the file.
  bool stored = false;
};

std::string uploadKey(const std::string& id) { return "upload:" + id; }

// A non-UUID id, a missing key or unparsable JSON all give nullopt. Missing fields take the
// defaults given here.
std::optional<Upload> readUpload(StoreTx& tx, const std::string& id) {
  if (!isUuid(id)) return std::nullopt;
  auto v = tx.setting(uploadKey(id));
  if (!v) return std::nullopt;
  json j = json::parse(*v, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return Upload{id,
                j.value("tenantId", ""),
                j.value("userId", ""),
                j.value("kind", ""),
                j.value("contentType", ""),
                j.value("tokenHash", ""),
                j.value("maxBytes", int64_t{0}),
                j.value("createdAtMs", int64_t{0}),
                j.value("stored", false)};
}

// The record is kept as a JSON text under upload:<id>.
void writeUpload(StoreTx& tx, const Upload& u) {
  tx.putSetting(uploadKey(u.id), json{{"tenantId", u.tenantId},
                                      {"userId", u.userId},
                                      {"kind", u.kind},
                                      {"contentType", u.contentType},
                                      {"tokenHash", u.tokenHash},
                                      {"maxBytes", u.maxBytes},
                                      {"createdAtMs", u.createdAtMs},
                                      {"stored", u.stored}}
                                     .dump());
}

fs::path uploadPath(const ServerContext& ctx, const std::string& id) {
  return fs::path(ctx.options.dataDir) / "uploads" / id;  // id is a checked UUID
}

// The address this server is reached at, as the caller named it: scheme, then a host that is a
// plain name, address or [v6] address with an optional port.
std::string publicBase(const Call& c) {
  // The host is either a bracketed address of hex digits, colons and dots, or a name of letters,
  // digits, dots and hyphens, with an optional port of up to five digits. For example,
  // "shop.local:8443" matches, while "host/path" does not and falls back to the configured host.
  static const std::regex HOST(R"(^(\[[0-9a-fA-F:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$)");
  std::string host = c.req.get_header_value("Host");
  if (!std::regex_match(host, HOST)) host = c.ctx.options.host;
  // The scheme is https exactly when a certificate file is configured.
  return (c.ctx.options.certFile.empty() ? "http://" : "https://") + host;
}

json stageUpload(Call& c) {
  c.objectBody();
  std::string kind = c.text("kind");
  std::string type = c.text("contentType");
  // The kind decides which key is required, and it is checked before the content type.
  if (kind == "logo") {
    requirePolicy(c, SETTINGS_WRITE_POLICY);
  } else if (kind == "item-image") {
    requireKey(c.who, "item:list:update", "Peran Anda tidak punya izin untuk ini.");
  } else {
    invalid("Jenis unggahan tidak dikenal.", "kind");
  }
  if (!acceptedImageType(type)) invalid(LOGO_WRONG_TYPE, "contentType");
  // Only the hash is stored; the device must send the token back as X-Upload-Token.
  std::string token = randomHex(24);
  // Both kinds are capped at LOGO_MAX_BYTES.
  Upload u{newId(),          c.who.tenantId, c.who.userId,  kind, type,
           sha256Hex(token), LOGO_MAX_BYTES, c.ctx.nowMs(), false};
  c.ctx.store->write([&](StoreTx& tx) { writeUpload(tx, u); });
  // The answer tells the device where to PUT the bytes and which headers to send with them.
  return {{"uploadId", u.id},
          {"url", publicBase(c) + "/uploads/" + u.id},
          {"headers", {{"Content-Type", type}, {"X-Upload-Token", token}}},
          {"maxBytes", u.maxBytes}};
}

// The file itself: taken from the holder of the upload's one-time token, once, when its bytes
// are the image its type names.
json receiveUpload(ServerContext& ctx, const httplib::Request& req, const std::string& bytes) {
  // Without a capture the id is empty, and readUpload turns that into nullopt.
  std::string id = req.matches.size() > 1 ? req.matches[1].str() : "";
  std::string token = req.get_header_value("X-Upload-Token");
  std::optional<Upload> u;
  ctx.store->read([&](StoreTx& tx) { u = readUpload(tx, id); });
  // An unknown id, a file already stored, an upload older than an hour and a wrong token all get
  // one 404. The token is checked by comparing hashes in constant time.
  if (!u || u->stored || ctx.nowMs() - u->createdAtMs > UPLOAD_TTL_MS ||
      !constantTimeEquals(sha256Hex(token), u->tokenHash)) {
    throw HttpError(404, UPLOAD_GONE, "not_found");
  }
  // The bytes are checked against the declared type before anything touches the disk.
  if (auto p = logoFileProblem(u->contentType, bytes)) invalid(*p, "file");
  fs::path path = uploadPath(ctx, id);
  fs::create_directories(path.parent_path());
  // The bytes go to <id>.part and are then renamed, so the final path never holds a partial file.
  fs::path tmp = path;
  tmp += ".part";
  {
    // The file is owner-only (0600), and O_TRUNC replaces any leftover part file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write upload " + tmp.string());
    size_t done = 0;
    // The loop repeats partial writes. A write returning zero or less closes the file and throws.
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ::close(fd);
        throw std::runtime_error("short write of upload " + tmp.string());
      }
      done += size_t(n);
    }
    // fsync runs before the rename, so the data is on disk before the final name appears.
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("cannot flush upload");
  }
  // The rename comes first, then the stored flag, in a write separate from the read at the top.
  fs::rename(tmp, path);
  u->stored = true;
  ctx.store->write([&](StoreTx& tx) { writeUpload(tx, *u); });
  return {{"ok", true}};
}

// ---- the logo ----

json setLogo(Call& c) {
  // The URL points at /files/, where stored uploads are served, and is built from the id even
  // before the upload is checked.
  requirePolicy(c, SETTINGS_WRITE_POLICY);
  c.objectBody();
  std::string id = c.text("uploadId");
  std::string url = publicBase(c) + "/files/" + id;
  json saved;
  c.ctx.store->write([&](StoreTx& tx) {
    auto u = readUpload(tx, id);
    if (!u || !u->stored || u->tenantId != c.who.tenantId || u->kind != "logo")
      throw HttpError(404, UPLOAD_GONE, "not_found");
    json row = settingsRow(tx, c.who.tenantId);
    row["logoUrl"] = url;
    putSettingsRow(c, tx, row);
    saved = row;
  });
  return saved;
}

// Only logoUrl is cleared; this code does not delete the file from disk.
json removeLogo(Call& c) {
  requirePolicy(c, SETTINGS_WRITE_POLICY);
  json saved;
  c.ctx.store->write([&](StoreTx& tx) {
    json row = settingsRow(tx, c.who.tenantId);
    row["logoUrl"] = nullptr;
    putSettingsRow(c, tx, row);
    saved = row;
  });
  return saved;
}

// ---- payment accounts ----

json accountOfShop(StoreTx& tx, const Call& c, const std::string& id) {
  // A non-UUID id, a missing or non-object row and a deleted row all answer 404.
  auto r = isUuid(id) ? tx.row(c.who.tenantId, "paymentAccounts", id) : std::nullopt;
  if (!r || !r->data.is_object() || !r->data.value("deletedAt", json()).is_null())
    throw HttpError(404, ACCOUNT_GONE, "not_found");
  return r->data;
}

void checkAccount(const json& a) {
  // detail reaches the validator only when it is a string; anything else is checked as empty.
  if (auto p = validatePaymentAccount(
          a.value("method", ""), a.value("name", ""),
          a.value("detail", json("")).is_string() ? a.value("detail", "") : std::string()))
    invalid(p->message, p->field);
}

json addAccount(Call& c) {
  requirePolicy(c, REKENING_MANAGE_POLICY);
  const json& body = c.objectBody();
  // active defaults to true when absent or not a boolean.
  json row = {
      {"id", newId()},
      {"method", c.text("method")},
      {"name", c.text("name")},
      {"detail", c.text("detail")},
      {"active", body.value("active", json(true)).is_boolean() ? body.value("active", true) : true},
      {"deletedAt", nullptr},
      {"createdAt", c.ctx.now()},
      {"updatedAt", c.ctx.now()}};
  // The row is checked before the write, so a refused account is never stored.
  checkAccount(row);
  c.ctx.store->write(
      [&](StoreTx& tx) { tx.putRow(c.who.tenantId, "paymentAccounts", row["id"], row); });
  return row;
}

json changeAccount(Call& c) {
  requirePolicy(c, REKENING_MANAGE_POLICY);
  const json& body = c.objectBody();
  json saved;
  c.ctx.store->write([&](StoreTx& tx) {
    json row = accountOfShop(tx, c, c.pathParam(1));
    // The method is never changed here: only name, detail and active may be sent.
    if (body.contains("name")) row["name"] = c.text("name");
    if (body.contains("detail")) row["detail"] = c.text("detail");
    if (body.contains("active")) {
      if (!body["active"].is_boolean()) invalid("Isian active tidak sah.", "active");
      row["active"] = body["active"];
    }
    // The merged row is checked as a whole before it is stamped and written.
    checkAccount(row);
    row["updatedAt"] = c.ctx.now();
    tx.putRow(c.who.tenantId, "paymentAccounts", row["id"], row);
    saved = row;
  });
  return saved;
}

json removeAccount(Call& c) {
  requirePolicy(c, REKENING_MANAGE_POLICY);
  c.ctx.store->write([&](StoreTx& tx) {
    json row = accountOfShop(tx, c, c.pathParam(1));
    // The row is kept with deletedAt set, as the other deletions in this file do.
    row["deletedAt"] = c.ctx.now();
    row["updatedAt"] = c.ctx.now();
    tx.putRow(c.who.tenantId, "paymentAccounts", row["id"], row);
  });
  return {{"ok", true}};
}

}  // namespace

// The raw handlers capture ctx by reference, so the context must outlive the HTTP server.
void registerSettingsRoutes(Router& r, ServerContext& ctx, httplib::Server& http) {
  r.add("PUT", "/settings", Access::SHOP, putSettings);
  r.add("PUT", "/toko", Access::SHOP, putToko);
  r.add("PUT", "/settings/discount-password", Access::SHOP, setDiscountPassword);
  r.add("DELETE", "/settings/discount-password", Access::SHOP, removeDiscountPassword);
  r.add("POST", "/sales/discount-approval", Access::SHOP, approveDiscount);
  r.add("POST", "/uploads", Access::SHOP, stageUpload);
  r.add("POST", "/settings/logo", Access::SHOP, setLogo);
  r.add("DELETE", "/settings/logo", Access::SHOP, removeLogo);
  r.add("POST", "/payment-accounts", Access::SHOP, addAccount);
  r.add("PATCH", R"(/payment-accounts/([^/]+))", Access::SHOP, changeAccount);
  r.add("DELETE", R"(/payment-accounts/([^/]+))", Access::SHOP, removeAccount);
  // The file's bytes and the stored files are not JSON: they are served beside the router,
  // after the same pre-routing checks, with the body read under the logo's cap.
  http.Put(R"(/uploads/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
    std::string body;
    // At most LOGO_MAX_BYTES is read. When readCappedBody returns false, this handler returns
    // without sending anything itself.
    if (!readCappedBody(req, reader, size_t(LOGO_MAX_BYTES), body, res)) return;
    try {
      // An HttpError is sent as it is; any other exception is logged and answered with a generic
      // 500.
      sendJson(res, 200, receiveUpload(ctx, req, body));
    } catch (const HttpError& e) {
      sendError(res, e);
    } catch (const std::exception& e) {
      std::cerr << "[server] PUT " << req.path << " failed: " << e.what() << "\n";
      sendError(res,
                HttpError(500, "Terjadi kesalahan di server. Coba lagi nanti.", "server_error"));
    }
  });
  http.Get(R"(/files/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.matches[1].str();
    std::optional<Upload> u;
    ctx.store->read([&](StoreTx& tx) { u = readUpload(tx, id); });
    // Unless the upload exists and is stored, the stream gets an empty path and fails, giving 404.
    // So u is always set where contentType is read below.
    std::ifstream in(u && u->stored ? uploadPath(ctx, id) : fs::path(), std::ios::binary);
    if (!in) return sendError(res, HttpError(404, "Berkas tidak ditemukan.", "not_found"));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // nosniff keeps browsers to the stored content type.
    res.set_header("X-Content-Type-Options", "nosniff");
    // Each upload id is written to disk only once, so its file can be cached for a year as
    // immutable.
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    res.set_content(bytes.str(), u->contentType);
  });
}

}  // namespace dravona::server
