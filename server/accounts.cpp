// Accounts, shops and device credentials (see accounts.h).
#include "server/accounts.h"

#include <algorithm>
#include <cctype>

#include "core/domain/ids.h"
#include "core/platform/random.h"
#include "server/crypto.h"
#include "server/policies.h"

namespace dravona::server {

namespace {
// Lifetimes of one-time links in milliseconds: 7 days for email verification and 1 day for any
// other kind.
constexpr int64_t VERIFY_LINK_MS = 7LL * 24 * 3600 * 1000;
constexpr int64_t RESET_LINK_MS = 24LL * 3600 * 1000;
// The bounds count bytes, not characters, because requirePassword compares std::string sizes.
constexpr size_t PASSWORD_MIN = 8;
constexpr size_t PASSWORD_MAX = 200;

// A nota prefix from the shop name: its first letters and digits, upper-cased, at most 4.
std::string prefixFor(const std::string& name) {
  std::string p;
  // Bytes that are not letters or digits are skipped, so "a.b c" gives "AB" and "Toko Maju" gives
  // "TOKO". A name with no letters or digits falls back to "TK".
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) p += static_cast<char>(std::toupper(c));
    if (p.size() == 4) break;
  }
  return p.empty() ? "TK" : p;
}

json defaultSettingsRow(const std::string& tenantId, const std::string& name,
                        const std::string& now) {
  // Every setting a new shop starts with. Fields set to null have no default, and createShop adds
  // replicaEpoch before storing the row.
  return {{"tenantId", tenantId},
          {"tokoName", name},
          {"notaPrefix", prefixFor(name)},
          {"notaFormat", nullptr},
          {"address", nullptr},
          {"phone", nullptr},
          {"email", nullptr},
          {"openDays", json::array()},
          {"openTime", nullptr},
          {"closeTime", nullptr},
          {"logoUrl", nullptr},
          {"receiptHeader", nullptr},
          {"receiptFooter", "Terima kasih atas kunjungan Anda"},
          {"receiptShowLogo", false},
          {"receiptPaper", "80mm"},
          {"receiptLargeText", false},
          {"receiptShowCashier", true},
          {"labelShowToko", false},
          {"labelShowTanggal", false},
          {"labelShowNama", true},
          {"labelShowHarga", true},
          {"labelShowSatuan", true},
          {"labelShowKode", true},
          {"labelPaper", "40x30"},
          {"defaultPaymentMethod", "CASH"},
          {"minDpPercent", 0},
          {"autoPrint", true},
          {"showStock", true},
          {"rounding", "NONE"},
          {"piutangAlertDays", 30},
          {"pesananTungguDays", 7},
          {"ppnEnabled", false},
          {"ppnRate", 11},
          {"ppnMode", "INKLUSIF"},
          {"commissionTiming", "NOTA"},
          {"discountPasswordSet", false},
          {"updatedAt", now}};
}
}  // namespace

std::string normalizeEmail(const std::string& email) {
  size_t a = email.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = email.find_last_not_of(" \t\r\n");
  std::string out = email.substr(a, b - a + 1);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void requirePassword(const std::string& password) {
  if (password.size() < PASSWORD_MIN) throw HttpError(422, "Kata sandi minimal 8 karakter.");
  if (password.size() > PASSWORD_MAX) throw HttpError(422, "Kata sandi terlalu panjang.");
}

bool plausibleEmail(const std::string& email) {
  size_t at = email.find('@');
  return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
         email.back() != '.' && email.find(' ') == std::string::npos && email.size() <= 254;
}

std::string cutText(const std::string& text, size_t max) {
  // Steps through the text by UTF-8 lead byte (1 to 4 bytes per code point) and cuts at the byte
  // where the max-th code point ends. With max 2, "aéz" stops at i=3 and returns "aé"; text with
  // at most max code points comes back whole.
  size_t count = 0, i = 0;
  while (i < text.size()) {
    if (count == max) return text.substr(0, i);
    unsigned char c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return text;
}

std::string mintToken(const ServerContext& ctx, const std::string& tenantId,
                      const std::string& userId, const std::string& deviceId) {
  // iat and exp are seconds since the epoch, and exp lies TOKEN_TTL_SEC (12 hours) after iat.
  int64_t now = ctx.clock.nowMs() / 1000;
  json claims = {{"tid", tenantId},
                 {"uid", userId},
                 {"did", deviceId},
                 {"iat", now},
                 {"exp", now + TOKEN_TTL_SEC}};
  return signToken(claims, ctx.signingKey);
}

json grantDevice(ServerContext& ctx, StoreTx& tx, const std::string& tenantId,
                 const std::string& userId, const json& payload) {
  std::string name;
  if (payload.is_object() && payload.contains("name") && payload["name"].is_string()) {
    name = cutText(payload["name"].get<std::string>(), DEVICE_NAME_MAX);
  }
  std::string now = ctx.now();
  // A presented id and secret are reused only if the device belongs to this shop, is not revoked
  // and the hash of the secret matches. Any failed check falls through to registering a new
  // device; it does not raise an error.
  if (payload.is_object() && payload.value("deviceId", json()).is_string() &&
      payload.value("secret", json()).is_string()) {
    auto d = tx.device(payload["deviceId"].get<std::string>());
    if (d && d->tenantId == tenantId && d->revokedAt.empty() &&
        constantTimeEquals(sha256Hex(payload["secret"].get<std::string>()), d->secretHash)) {
      // The device passes to the user now signing in and keeps its slot. Its name changes only
      // when a non-empty one was sent.
      d->userId = userId;
      if (!name.empty()) d->name = name;
      d->lastSeenAt = now;
      tx.putDevice(*d);
      return {{"deviceId", d->id}, {"slot", d->slot}, {"name", d->name}};
    }
  }
  auto tenant = tx.tenant(tenantId);
  // The slot comes from the tenant's counter, so the tenant is read and written in the same
  // transaction as the new device.
  if (!tenant) throw HttpError(404, "Toko tidak ditemukan.");
  DeviceRec d;
  d.id = newId();
  d.tenantId = tenantId;
  d.userId = userId;
  // Without a name, the device is named after its slot; slot 3 gives "Perangkat 3".
  d.name = name.empty() ? "Perangkat " + std::to_string(tenant->nextSlot) : name;
  d.slot = tenant->nextSlot;
  d.createdAt = now;
  d.lastSeenAt = now;
  // Only the SHA-256 of the secret is stored. The plain secret appears once, in this reply, and
  // the server cannot produce it again.
  std::string secret = randomHex(32);
  d.secretHash = sha256Hex(secret);
  tenant->nextSlot += 1;  // slots are never handed out twice, even after a revoke
  tx.putTenant(*tenant);
  tx.putDevice(d);
  return {
      {"deviceId", d.id}, {"secret", secret}, {"slot", d.slot}, {"name", d.name}, {"fresh", true}};
}

// Linear scan of the shop's roles; an empty id means no role has that name.
std::string roleIdByName(StoreTx& tx, const std::string& tenantId, const std::string& name) {
  for (const auto& r : tx.rolesOfTenant(tenantId)) {
    if (r.name == name) return r.id;
  }
  return {};
}

void addMember(ServerContext& ctx, StoreTx& tx, const std::string& tenantId, const UserRec& user,
               const std::string& roleId) {
  (void)ctx;
  tx.putMembership({tenantId, user.id, roleId, true});
  // The shop's users row holds only the id and the name.
  tx.putRow(tenantId, "users", user.id, {{"id", user.id}, {"name", user.name}});
}

std::string createShop(ServerContext& ctx, StoreTx& tx, const std::string& name,
                       const UserRec& owner, bool demo) {
  std::string now = ctx.now();
  TenantRec t;
  t.id = newId();
  t.name = name;
  t.frozen = nullptr;
  t.demo = demo;
  t.createdAt = now;
  tx.putTenant(t);
  // The owner role gets every policy and the cashier role gets the cashier set. roleIdByName later
  // finds them by these names.
  RoleRec ownerRole{newId(), t.id, ROLE_OWNER, json(allPolicies())};
  RoleRec kasirRole{newId(), t.id, ROLE_KASIR, json(kasirPolicies())};
  tx.putRole(ownerRole);
  tx.putRole(kasirRole);
  json settings = defaultSettingsRow(t.id, name, now);
  // The settings row carries the replicaEpoch of the tenant record created above.
  settings["replicaEpoch"] = t.replicaEpoch;
  tx.putRow(t.id, "tenantSettings", t.id, settings);
  // The owner joins last, under the owner role created above.
  addMember(ctx, tx, t.id, owner, ownerRole.id);
  return t.id;
}

UserRec newUser(ServerContext& ctx, const std::string& email, const std::string& name,
                const std::string& password) {
  UserRec u;
  u.id = newId();
  u.email = email;
  u.name = name;
  // An empty password stores an empty hash. verifyPassword rejects that because it does not split
  // into four parts.
  u.passwordHash = password.empty() ? "" : hashPassword(password, ctx.options.passwordIterations);
  u.createdAt = ctx.now();
  return u;
}

void mailOneTimeLink(ServerContext& ctx, StoreTx& tx, const UserRec& user,
                     const std::string& kind) {
  // Only the SHA-256 of the token is stored, with the address, the expiry and a false flag; the
  // plain token exists only in the mail. Any kind other than "verify" gets the reset lifetime and
  // the reset mail.
  std::string token = randomHex(24);
  int64_t ttl = kind == "verify" ? VERIFY_LINK_MS : RESET_LINK_MS;
  tx.putMailToken({sha256Hex(token), kind, user.id, user.email, ctx.nowMs() + ttl, false});
  if (kind == "verify") {
    ctx.mail.send(
        user.email, "Verifikasi email akun Dravona",
        "Buka tautan ini untuk memverifikasi email Anda: /verifikasi-email?token=" + token);
  } else {
    ctx.mail.send(user.email, "Atur kata sandi akun Dravona",
                  "Buka tautan ini untuk mengatur kata sandi baru: /atur-sandi?token=" + token);
  }
}

}  // namespace dravona::server
