// Sign-in, registration, token refresh, the account, memberships and shops.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "core/platform/random.h"
#include "server/accounts.h"
#include "server/crypto.h"
#include "server/demo_seed.h"
#include "server/policies.h"
#include "server/routes.h"

namespace dravona::server {

namespace {
const char* WRONG_LOGIN = "Email atau kata sandi salah.";
const char* DEVICE_UNKNOWN = "Perangkat tidak dikenal. Silakan masuk lagi.";
const char* DEVICE_REVOKED = "Perangkat ini sudah dicabut oleh pemilik toko.";
const char* MEMBER_GONE = "Akses Anda ke toko ini sudah dicabut oleh pemilik toko.";
const char* LINK_INVALID = "Tautan tidak valid atau sudah kedaluwarsa.";

// Only an object under "device" is passed on; a missing or non-object value becomes an empty
// object, so grantDevice always receives an object.
json deviceField(const json& body) {
  auto it = body.find("device");
  return it != body.end() && it->is_object() ? *it : json::object();
}

// The shop a sign-in lands on: the last one used when still a member, else the first.
std::optional<MembershipRec> landingShop(StoreTx& tx, const UserRec& u) {
  // Inactive memberships are skipped, so a last-used shop the user has lost falls back to the
  // first active one in the order membershipsOfUser gives; with none active the result is empty
  // and the caller refuses the sign-in.
  std::optional<MembershipRec> first;
  for (const auto& m : tx.membershipsOfUser(u.id)) {
    if (!m.active) continue;
    if (m.tenantId == u.lastTenantId) return m;
    if (!first) first = m;
  }
  return first;
}

// Token, device and shop name for a user entering a shop.
json enterShop(ServerContext& ctx, StoreTx& tx, UserRec& user, const std::string& tenantId,
               const json& devicePayload) {
  auto tenant = tx.tenant(tenantId);
  // This check runs before grantDevice and putUser, so an unknown shop id ends the call before
  // either is reached.
  if (!tenant) throw HttpError(404, "Toko tidak ditemukan.");
  json device = grantDevice(ctx, tx, tenantId, user.id, devicePayload);
  // Recording the shop makes the next sign-in land here through landingShop.
  user.lastTenantId = tenantId;
  tx.putUser(user);
  auto m = tx.membership(tenantId, user.id);
  // A missing membership or role gives an empty role name instead of an error; the token is minted
  // for the device id that grantDevice returned.
  auto role = m ? tx.role(m->roleId) : std::nullopt;
  return {{"token", mintToken(ctx, tenantId, user.id, device["deviceId"])},
          {"tenantId", tenantId},
          {"tokoName", tenant->name},
          {"role", role ? role->name : ""},
          {"device", device}};
}

json meReply(ServerContext& ctx, const Identity& who) {
  json out;
  ctx.store->read([&](StoreTx& tx) {
    auto user = tx.userById(who.userId);
    auto tenant = tx.tenant(who.tenantId);
    if (!user || !tenant) throw HttpError(401, "Sesi tidak berlaku lagi.", "unauthorized");
    // Stays JSON null when the token names no device or the device row no longer exists.
    json device = nullptr;
    if (!who.deviceId.empty()) {
      if (auto d = tx.device(who.deviceId)) {
        device = {{"deviceId", d->id}, {"slot", d->slot}, {"name", d->name}};
      }
    }
    // onboarding and migrasi are always null and flags always empty here; empty verification and
    // tour times are sent as null rather than as empty strings.
    out = {
        {"userId", user->id},
        {"tenantId", tenant->id},
        {"roleId", who.roleId},
        {"tokoName", tenant->name},
        {"role", who.role},
        {"owner", who.role == ROLE_OWNER},
        {"policies", who.policies},
        {"email", user->email},
        {"name", user->name},
        {"emailVerifiedAt", user->emailVerifiedAt.empty() ? json() : json(user->emailVerifiedAt)},
        {"hasPassword", !user->passwordHash.empty()},
        {"tourSeenAt", user->tourSeenAt.empty() ? json() : json(user->tourSeenAt)},
        {"onboarding", nullptr},
        {"demo", tenant->demo},
        {"migrasi", nullptr},
        {"frozen", tenant->frozen},
        {"flags", json::object()},
        {"device", device}};
  });
  return out;
}

// A hash of a random password with the server's cost: an unknown address is checked against
// it, so a wrong e-mail takes as long as a wrong password and tells nobody who has an account.
const std::string& dummyHash(int iterations) {
  // One hash per iteration count is built on first use and kept for the life of the process; the
  // mutex guards the map because concurrent sign-ins may ask for it at once, and the returned
  // reference stays valid since later map insertions do not move existing entries.
  static std::mutex mu;
  static std::map<int, std::string> hashes;
  std::lock_guard lock(mu);
  auto it = hashes.find(iterations);
  if (it == hashes.end())
    it = hashes.emplace(iterations, hashPassword(randomHex(16), iterations)).first;
  return it->second;
}

// Failed sign-ins are braked per account and per caller address; a braked caller is refused
// before the password is checked, right or wrong.
void checkLoginBrake(Call& c, const std::string& email) {
  int64_t now = c.ctx.nowMs();
  // The longer of the two waits is used, so a caller braked on either the account or the address
  // is refused.
  int64_t wait = std::max(c.ctx.brakes.loginAccount.waitMs(email, now),
                          c.ctx.brakes.loginAddress.waitMs(c.req.remote_addr, now));
  if (wait > 0) {
    // Rounded up to whole minutes for the message: a wait of 61000 ms reads as 2 minutes.
    int64_t minutes = (wait + 59'999) / 60'000;
    throw rateLimited(
        "Terlalu banyak percobaan masuk. Coba lagi dalam " + std::to_string(minutes) + " menit.",
        wait);
  }
}

void recordLoginFailure(Call& c, const std::string& email) {
  int64_t now = c.ctx.nowMs();
  // Only failures are recorded; a successful sign-in adds to neither counter.
  c.ctx.brakes.loginAccount.record(email, now);
  c.ctx.brakes.loginAddress.record(c.req.remote_addr, now);
}

json login(Call& c) {
  const json& body = c.objectBody();
  // The same normalised e-mail is used as the brake key, for the lookup and when recording a
  // failure.
  std::string email = normalizeEmail(c.rawText("email"));
  std::string password = c.rawText("password");
  checkLoginBrake(c, email);
  std::optional<UserRec> user;
  c.ctx.store->read([&](StoreTx& tx) { user = tx.userByEmail(email); });
  // The hash is checked outside the write lock: it is slow on purpose.
  bool known = user && !user->passwordHash.empty();
  // A user without a stored hash is also checked against the dummy hash, so the call costs the
  // same and then fails as if the address were unknown.
  bool match = verifyPassword(
      password, known ? user->passwordHash : dummyHash(c.ctx.options.passwordIterations));
  if (!known || !match) {
    recordLoginFailure(c, email);
    throw HttpError(401, WRONG_LOGIN, "invalid_credentials");
  }
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    // Re-read inside the write, so enterShop updates the stored user rather than the copy read
    // before the slow password check.
    auto u = tx.userById(user->id);
    auto shop = landingShop(tx, *u);
    if (!shop) throw HttpError(403, "Akun ini belum tergabung di toko mana pun.", "no_membership");
    reply = enterShop(c.ctx, tx, *u, shop->tenantId, deviceField(body));
  });
  return reply;
}

json registerAccount(Call& c) {
  const json& body = c.objectBody();
  std::string name = c.text("name");
  std::string email = normalizeEmail(c.rawText("email"));
  std::string password = c.rawText("password");
  std::string tokoName = c.text("tokoName");
  if (name.empty()) throw HttpError(422, "Nama wajib diisi.");
  if (!plausibleEmail(email)) throw HttpError(422, "Alamat email tidak valid.");
  requirePassword(password);
  if (tokoName.empty()) throw HttpError(422, "Nama toko wajib diisi.");
  UserRec fresh = newUser(c.ctx, email, cutText(name, 80), password);
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    // The duplicate-address check is made in the same write that stores the user and the new shop.
    if (tx.userByEmail(email)) {
      throw HttpError(409, "Email ini sudah terdaftar. Silakan masuk.", "email_taken");
    }
    tx.putUser(fresh);
    std::string shop = createShop(c.ctx, tx, cutText(tokoName, 80), fresh);
    reply = enterShop(c.ctx, tx, fresh, shop, deviceField(body));
    // The verification link is mailed inside the same write, after the shop and device are set up.
    mailOneTimeLink(c.ctx, tx, fresh, "verify");
  });
  return reply;
}

json refresh(Call& c) {
  c.objectBody();
  std::string deviceId = c.rawText("deviceId");
  std::string secret = c.rawText("secret");
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    auto d = tx.device(deviceId);
    // An unknown device, an empty secret and a wrong secret all get the same device_unknown reply;
    // the secret is compared by its SHA-256 hex in constant time.
    if (!d || secret.empty() || !constantTimeEquals(sha256Hex(secret), d->secretHash)) {
      throw HttpError(401, DEVICE_UNKNOWN, "device_unknown");
    }
    // Revocation is reported only after the secret has matched, so only a holder of the secret
    // learns that the device was revoked.
    if (!d->revokedAt.empty()) throw HttpError(401, DEVICE_REVOKED, "device_revoked");
    auto m = tx.membership(d->tenantId, d->userId);
    auto role = m ? tx.role(m->roleId) : std::nullopt;
    // A missing or inactive membership, or a role that no longer exists, ends the refresh without
    // a new token.
    if (!m || !m->active || !role) throw HttpError(401, MEMBER_GONE, "membership_revoked");
    d->lastSeenAt = c.ctx.now();
    tx.putDevice(*d);
    reply = {{"token", mintToken(c.ctx, d->tenantId, d->userId, d->id)},
             {"role", role->name},
             {"tenantId", d->tenantId},
             {"device", {{"deviceId", d->id}, {"slot", d->slot}, {"name", d->name}}}};
  });
  return reply;
}

json patchMe(Call& c) {
  c.objectBody();
  std::string name = c.text("name");
  // Names over 200 bytes are refused; names of 81 to 200 bytes are accepted and cut to 80 by
  // cutText.
  if (name.empty() || name.size() > 200) throw HttpError(422, "Nama wajib diisi.");
  c.ctx.store->write([&](StoreTx& tx) {
    auto u = tx.userById(c.who.userId);
    u->name = cutText(name, 80);
    tx.putUser(*u);
    // Every shop the user belongs to shows the new name on its next pull.
    for (const auto& m : tx.membershipsOfUser(u->id)) {
      // The shop-scoped users row carries only id and name, and is written for every membership of
      // the user, active or not.
      tx.putRow(m.tenantId, "users", u->id, {{"id", u->id}, {"name", u->name}});
    }
  });
  return {{"ok", true}};
}

json sendPasswordLink(Call& c) {
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    auto u = tx.userById(c.who.userId);
    // Mails a reset link to the signed-in user's own address; the reply reveals that address back
    // to the caller.
    mailOneTimeLink(c.ctx, tx, *u, "reset");
    reply = {{"mailed", true}, {"email", u->email}};
  });
  return reply;
}

// Takes a valid, unused one-time link of the kind; throws the invalid-link reply otherwise.
MailTokenRec takeLink(Call& c, StoreTx& tx, const std::string& kind) {
  std::string token = c.text("token");
  // Links are looked up by the SHA-256 hex of the token; an empty token is never looked up and
  // counts as invalid.
  auto t = token.empty() ? std::nullopt : tx.mailToken(sha256Hex(token));
  // A wrong kind, a used link and an expired link all get the same reply; a link whose expiresAtMs
  // equals now still passes.
  if (!t || t->kind != kind || t->used || t->expiresAtMs < c.ctx.nowMs()) {
    throw HttpError(422, LINK_INVALID, "link_invalid");
  }
  // Marked used in the same write that acts on it, so a second call with the same token is
  // refused.
  t->used = true;
  tx.putMailToken(*t);
  return *t;
}

json verifyEmail(Call& c) {
  c.objectBody();
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    MailTokenRec t = takeLink(c, tx, "verify");
    auto u = tx.userById(t.userId);
    if (!u) throw HttpError(422, LINK_INVALID, "link_invalid");
    // An address already verified keeps its first verification time, the link is still spent, and
    // the reply says already is true.
    bool already = !u->emailVerifiedAt.empty();
    if (!already) {
      u->emailVerifiedAt = c.ctx.now();
      tx.putUser(*u);
    }
    reply = {{"email", u->email}, {"already", already}};
  });
  return reply;
}

json resendVerification(Call& c) {
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    auto u = tx.userById(c.who.userId);
    bool verified = !u->emailVerifiedAt.empty();
    // No link is mailed once the address is verified; the reply says which case applied.
    if (!verified) mailOneTimeLink(c.ctx, tx, *u, "verify");
    reply = {{"verified", verified}, {"mailed", !verified}, {"email", u->email}};
  });
  return reply;
}

json forgotPassword(Call& c) {
  c.objectBody();
  std::string email = normalizeEmail(c.rawText("email"));
  c.ctx.store->write([&](StoreTx& tx) {
    // The reply is the same whether the address is known or not.
    if (auto u = tx.userByEmail(email)) mailOneTimeLink(c.ctx, tx, *u, "reset");
  });
  return {{"ok", true}};
}

json setPassword(Call& c) {
  c.objectBody();
  std::string password = c.rawText("password");
  requirePassword(password);
  // The slow hash is computed before the write begins, so it does not hold the write open.
  std::string hash = hashPassword(password, c.ctx.options.passwordIterations);
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    MailTokenRec t = takeLink(c, tx, "reset");
    auto u = tx.userById(t.userId);
    if (!u) throw HttpError(422, LINK_INVALID, "link_invalid");
    u->passwordHash = hash;
    if (u->emailVerifiedAt.empty()) u->emailVerifiedAt = c.ctx.now();  // the mailbox answered
    tx.putUser(*u);
    reply = {{"email", u->email}};
  });
  return reply;
}

json listMemberships(Call& c) {
  json list = json::array();
  c.ctx.store->read([&](StoreTx& tx) {
    for (const auto& m : tx.membershipsOfUser(c.who.userId)) {
      // Inactive memberships and memberships whose shop is missing are left out; a missing role
      // shows an empty name, and active marks the shop of the current token.
      if (!m.active) continue;
      auto t = tx.tenant(m.tenantId);
      auto r = tx.role(m.roleId);
      if (!t) continue;
      list.push_back({{"tenantId", t->id},
                      {"name", t->name},
                      {"role", r ? r->name : ""},
                      {"active", t->id == c.who.tenantId},
                      {"demo", t->demo}});
    }
  });
  return {{"memberships", list}};
}

json switchShop(Call& c) {
  const json& body = c.objectBody();
  std::string target = c.rawText("tenantId");
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    auto m = tx.membership(target, c.who.userId);
    if (!m || !m->active) throw HttpError(403, "Anda bukan anggota toko ini.", "not_member");
    auto u = tx.userById(c.who.userId);
    reply = enterShop(c.ctx, tx, *u, target, deviceField(body));
  });
  return reply;
}

json newShop(Call& c) {
  const json& body = c.objectBody();
  std::string name = c.text("name");
  if (name.empty()) throw HttpError(422, "Nama toko wajib diisi.");
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    auto u = tx.userById(c.who.userId);
    std::string shop = createShop(c.ctx, tx, cutText(name, 80), *u);
    reply = enterShop(c.ctx, tx, *u, shop, deviceField(body));
  });
  return reply;
}

json demoShop(Call& c) {
  // A missing or non-object body is read as an empty object, so the device payload becomes an
  // empty object too.
  const json& body = c.body.is_object() ? c.body : json::object();
  json reply;
  c.ctx.store->write([&](StoreTx& tx) {
    auto u = tx.userById(c.who.userId);
    std::string shop;
    for (const auto& m : tx.membershipsOfUser(u->id)) {
      auto t = tx.tenant(m.tenantId);
      // An active demo shop the user already belongs to is reused (the last one listed, if
      // several); a new one is seeded only when there is none.
      if (m.active && t && t->demo) shop = t->id;
    }
    if (shop.empty()) shop = seedDemoShop(c.ctx, tx, *u);
    reply = enterShop(c.ctx, tx, *u, shop, deviceField(body));
  });
  return reply;
}
}  // namespace

void registerAuthRoutes(Router& r, ServerContext& ctx) {
  (void)ctx;
  // Sign-in, registration, refresh and the one-time-link routes are public; the account and shop
  // routes need a signed token, and PATCH /me is registered with SHOP access.
  r.add("POST", "/auth/login", Access::PUBLIC, login);
  r.add("POST", "/auth/register", Access::PUBLIC, registerAccount);
  r.add("POST", "/auth/refresh", Access::PUBLIC, refresh);
  r.add("POST", "/auth/verify-email", Access::PUBLIC, verifyEmail);
  r.add("POST", "/auth/verify-email/resend", Access::SIGNED, resendVerification);
  r.add("POST", "/auth/password/lupa", Access::PUBLIC, forgotPassword);
  r.add("POST", "/auth/password/atur", Access::PUBLIC, setPassword);
  r.add("GET", "/me", Access::SIGNED, [](Call& c) { return meReply(c.ctx, c.who); });
  r.add("PATCH", "/me", Access::SHOP, patchMe);
  r.add("POST", "/me/password/kirim", Access::SIGNED, sendPasswordLink);
  r.add("GET", "/memberships", Access::SIGNED, listMemberships);
  r.add("POST", "/tenants/switch", Access::SIGNED, switchShop);
  r.add("POST", "/tenants/demo", Access::SIGNED, demoShop);
  r.add("POST", "/tenants", Access::SIGNED, newShop);
}

}  // namespace dravona::server
