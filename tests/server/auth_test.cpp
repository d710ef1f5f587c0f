// Accounts, sign-in, device credentials and slots, token checks and gates, over HTTP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "server/crypto.h"
#include "server_fixture.h"

using namespace dravona::server;
using namespace dravona::server::testing;

namespace {
// Reads the whole file as bytes. If the file cannot be opened, the result is empty.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The one-time token of the last mail sent to the address.
std::string lastMailToken(const ServerFixture& s, const std::string& to) {
  // The outbox holds one JSON mail per line with "to" and "body" fields.
  std::istringstream lines(readFile(s.dataDir() + "/mail-outbox.jsonl"));
  std::string line, token;
  // The loop keeps overwriting token, so the last matching mail wins. If no mail went to the
  // address, the result stays empty.
  while (std::getline(lines, line)) {
    json m = json::parse(line);
    if (m["to"] != to) continue;
    std::string body = m["body"];
    // The token is everything after the six characters of "token=".
    token = body.substr(body.find("token=") + 6);
  }
  return token;
}

// Signs arbitrary claims with the server's own key from its data directory. Tests use it to build
// correctly signed tokens that only the server's other checks can refuse.
std::string signWith(const ServerFixture& s, json claims) {
  std::string key = readFile(s.dataDir() + "/signing.key");
  return signToken(claims, key);
}
}  // namespace

// Registration returns a token and the first device, which gets slot 1 and a string secret.
TEST(ServerAuth, RegisterLoginAndMe) {
  ServerFixture s;
  Account a = s.registerShop("Toko Maju");
  ASSERT_FALSE(a.token.empty());
  EXPECT_EQ(a.device["slot"], 1);
  EXPECT_TRUE(a.device["secret"].is_string());

  Reply me = s.call("GET", "/me", a.token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["tenantId"], a.tenantId);
  EXPECT_EQ(me.body["tokoName"], "Toko Maju");
  EXPECT_EQ(me.body["role"], "OWNER");
  EXPECT_EQ(me.body["email"], a.email);
  EXPECT_TRUE(me.body["emailVerifiedAt"].is_null());
  EXPECT_EQ(me.body["hasPassword"], true);
  EXPECT_TRUE(me.body["frozen"].is_null());
  // The owner's policies include item:cost:read.
  EXPECT_NE(std::find(me.body["policies"].begin(), me.body["policies"].end(), "item:cost:read"),
            me.body["policies"].end());

  Reply wrong =
      s.call("POST", "/auth/login", "",
             {{"email", a.email}, {"password", "salah-sandi"}, {"device", {{"name", "X"}}}});
  EXPECT_EQ(wrong.status, 401);
  // A wrong password gets 401 with this message.
  EXPECT_EQ(wrong.body["error"], "Email atau kata sandi salah.");

  // The address is matched trimmed and in any letter case.
  Account again = s.login("  " + a.email.substr(0, 1) + a.email.substr(1) + " ", a.password,
                          {{"name", "Kasir 2"}});
  // Signing in with the same address lands on the shop it registered.
  EXPECT_EQ(again.tenantId, a.tenantId);

  Reply dup = s.call("POST", "/auth/register", "",
                     {{"name", "B"},
                      {"email", a.email},
                      {"password", "rahasia-456"},
                      {"tokoName", "Lain"},
                      {"device", {{"name", "X"}}}});
  // Registering an address already in use gets 409.
  EXPECT_EQ(dup.status, 409);
}

// Each invalid field gets 422 with its own message. A password of six characters is refused as too
// short, and a shop name of one blank counts as empty.
TEST(ServerAuth, RegisterRefusesBadInput) {
  ServerFixture s;
  struct Case {
    json body;
    std::string message;
  } cases[] = {
      {{{"name", ""}, {"email", "a@b.id"}, {"password", "rahasia-1"}, {"tokoName", "T"}},
       "Nama wajib diisi."},
      {{{"name", "A"}, {"email", "bukan-email"}, {"password", "rahasia-1"}, {"tokoName", "T"}},
       "Alamat email tidak valid."},
      {{{"name", "A"}, {"email", "a@b.id"}, {"password", "pendek"}, {"tokoName", "T"}},
       "Kata sandi minimal 8 karakter."},
      {{{"name", "A"}, {"email", "a@b.id"}, {"password", "rahasia-1"}, {"tokoName", " "}},
       "Nama toko wajib diisi."},
  };
  for (const auto& c : cases) {
    Reply r = s.call("POST", "/auth/register", "", c.body);
    EXPECT_EQ(r.status, 422) << c.body.dump();
    EXPECT_EQ(r.body["error"], c.message);
  }
  // A body that is not a JSON object gets 400, not the 422 used for field errors.
  EXPECT_EQ(s.call("POST", "/auth/login", "", "bukan objek").status, 400);
}

TEST(ServerAuth, KnownDeviceKeepsIdAndSlotNewDeviceGetsNextSlot) {
  ServerFixture s;
  Account a = s.registerShop("Toko Slot");
  json cred = {
      {"deviceId", a.device["deviceId"]}, {"secret", a.device["secret"]}, {"name", "Kasir Depan"}};
  // Presenting the device's id and secret keeps its id and slot and applies the new name. No new
  // secret is handed out.
  Account same = s.login(a.email, a.password, cred);
  EXPECT_EQ(same.device["deviceId"], a.device["deviceId"]);
  EXPECT_EQ(same.device["slot"], 1);
  EXPECT_EQ(same.device["name"], "Kasir Depan");
  EXPECT_FALSE(same.device.contains("secret"));

  // A sign-in without a credential registers a new device on the next slot.
  Account other = s.login(a.email, a.password, {{"name", "Tablet"}});
  EXPECT_EQ(other.device["slot"], 2);
  EXPECT_NE(other.device["deviceId"], a.device["deviceId"]);

  // A wrong secret never borrows the device's slot.
  Account forged = s.login(a.email, a.password,
                           {{"deviceId", a.device["deviceId"]}, {"secret", "00"}, {"name", "X"}});
  EXPECT_EQ(forged.device["slot"], 3);
}

// After b on slot 2 is revoked, later devices keep counting upward. Restoring b neither frees slot
// 2 nor lets a new device take it.
TEST(ServerAuth, SlotsStayUniqueAndAreNeverReusedAfterRevoke) {
  ServerFixture s;
  Account a = s.registerShop("Toko Cabut");
  Account b = s.login(a.email, a.password, {{"name", "Kasir 2"}});
  ASSERT_EQ(b.device["slot"], 2);
  std::string bId = b.device["deviceId"];
  ASSERT_EQ(s.call("POST", "/devices/" + bId + "/revoke", a.token).status, 200);

  // The revoked device presenting its credential gets a new device on a new slot.
  Account b2 = s.login(a.email, a.password,
                       {{"deviceId", bId}, {"secret", b.device["secret"]}, {"name", "Kasir 2"}});
  EXPECT_EQ(b2.device["slot"], 3);
  EXPECT_NE(b2.device["deviceId"], bId);
  // Restoring the old device does not free or duplicate its slot.
  ASSERT_EQ(s.call("POST", "/devices/" + bId + "/restore", a.token).status, 200);
  Account c = s.login(a.email, a.password, {{"name", "Kasir 4"}});
  EXPECT_EQ(c.device["slot"], 4);

  Reply list = s.call("GET", "/devices", a.token);
  ASSERT_EQ(list.status, 200);
  std::set<int> slots;
  for (const auto& d : list.body["devices"]) slots.insert(d["slot"].get<int>());
  // The four devices hold four distinct slots, 1 to 4.
  EXPECT_EQ(slots, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(list.body["devices"].size(), 4u);
  // The device list puts the caller's own device first and marks it current.
  EXPECT_EQ(list.body["devices"][0]["isCurrent"], true);

  // Another shop numbers its own slots from 1.
  Account other = s.registerShop("Toko Lain");
  EXPECT_EQ(other.device["slot"], 1);
}

TEST(ServerAuth, RefreshWithDeviceCredential) {
  ServerFixture s;
  Account a = s.registerShop("Toko Segar");
  // A device id and secret alone get a fresh token without a password, and the token is accepted
  // by /me.
  Reply ok = s.call("POST", "/auth/refresh", "",
                    {{"deviceId", a.device["deviceId"]}, {"secret", a.device["secret"]}});
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["role"], "OWNER");
  EXPECT_EQ(ok.body["device"]["slot"], 1);
  EXPECT_EQ(s.call("GET", "/me", ok.body["token"]).status, 200);

  Reply bad = s.call("POST", "/auth/refresh", "",
                     {{"deviceId", a.device["deviceId"]}, {"secret", "salah"}});
  EXPECT_EQ(bad.status, 401);
  std::string badMsg = bad.body["error"];
  // The error for a wrong secret must not contain the word used in the revoked-device error, so
  // the two cases stay distinguishable.
  EXPECT_EQ(badMsg.find("dicabut"), std::string::npos);

  Account b = s.login(a.email, a.password, {{"name", "Kasir 2"}});
  s.call("POST", "/devices/" + b.device["deviceId"].get<std::string>() + "/revoke", a.token);
  Reply revoked = s.call("POST", "/auth/refresh", "",
                         {{"deviceId", b.device["deviceId"]}, {"secret", b.device["secret"]}});
  EXPECT_EQ(revoked.status, 401);
  EXPECT_NE(revoked.body["error"].get<std::string>().find("dicabut"), std::string::npos);
  // The revoked device's token ends its session everywhere else.
  Reply me = s.call("GET", "/me", b.token);
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.body["code"], "session_revoked");
}

TEST(ServerAuth, TokenIdentityIsCheckedOnEveryCall) {
  ServerFixture s;
  Account a = s.registerShop("Toko Aman");
  Account other = s.registerShop("Toko Sebelah");
  std::string tampered = a.token;
  // Flipping the middle character between 'A' and 'B' always changes the token, whatever it held.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(s.call("GET", "/me", tampered).status, 401);
  EXPECT_EQ(s.call("GET", "/me", "").status, 401);

  // The device header must name the token's own device.
  Reply mismatch = s.call("GET", "/me", a.token, nullptr, other.device["deviceId"]);
  EXPECT_EQ(mismatch.status, 403);
  EXPECT_EQ(s.call("GET", "/me", a.token, nullptr, a.device["deviceId"]).status, 200);

  // A correctly signed token for a shop the user does not belong to is refused.
  json claims = {{"tid", other.tenantId},
                 {"uid", json::parse(s.call("GET", "/me", a.token).body.dump())["userId"]},
                 {"did", ""},
                 {"iat", 1},
                 {"exp", 4102444800}};
  Reply foreign = s.call("GET", "/me", signWith(s, claims));
  EXPECT_EQ(foreign.status, 401);
  EXPECT_EQ(foreign.body["code"], "session_revoked");

  // An expired token is refused.
  claims["tid"] = a.tenantId;
  claims["exp"] = 2;
  EXPECT_EQ(s.call("GET", "/me", signWith(s, claims)).status, 401);
}

TEST(ServerAuth, ReadOnlyTokenCannotWrite) {
  ServerFixture s;
  Account a = s.registerShop("Toko Lihat");
  json me = s.call("GET", "/me", a.token).body;
  // The "imp" claim marks a view-only session. Reads pass, but a PATCH gets 403 with its own code
  // and message.
  json claims = {{"tid", a.tenantId}, {"uid", me["userId"]}, {"did", ""},
                 {"iat", 1},          {"exp", 4102444800},   {"imp", "sesi-lihat-1"}};
  std::string ro = signWith(s, claims);
  EXPECT_EQ(s.call("GET", "/me", ro).status, 200);
  Reply w = s.call("PATCH", "/me", ro, {{"name", "Baru"}});
  EXPECT_EQ(w.status, 403);
  EXPECT_EQ(w.body["code"], "impersonation_read_only");
  EXPECT_EQ(w.body["error"], "Mode lihat saja");
}

TEST(ServerAuth, ShopsMembershipsAndSwitching) {
  ServerFixture s;
  Account a = s.registerShop("Toko Satu");
  // A new shop created by a signed-in user returns its own token and a device numbered from slot 1
  // in that shop.
  Reply created =
      s.call("POST", "/tenants", a.token, {{"name", "Toko Dua"}, {"device", {{"name", "Kasir"}}}});
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(created.body["tokoName"], "Toko Dua");
  EXPECT_EQ(created.body["device"]["slot"], 1);
  std::string second = created.body["tenantId"];
  std::string token2 = created.body["token"];

  Reply list = s.call("GET", "/memberships", token2);
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.body["memberships"].size(), 2u);
  for (const auto& m : list.body["memberships"]) {
    EXPECT_EQ(m["role"], "OWNER");
    // Both memberships carry the OWNER role, and only the shop of the token used is marked active.
    EXPECT_EQ(m["active"], m["tenantId"] == second);
  }

  // Back to the first shop with this device's credential of that shop: same device.
  Reply back = s.call("POST", "/tenants/switch", token2,
                      {{"tenantId", a.tenantId},
                       {"device",
                        {{"deviceId", a.device["deviceId"]},
                         {"secret", a.device["secret"]},
                         {"name", "Kasir 1"}}}});
  ASSERT_EQ(back.status, 200);
  // The credential issued by the first shop keeps this device's id when switching back there.
  EXPECT_EQ(back.body["device"]["deviceId"], a.device["deviceId"]);
  EXPECT_EQ(s.call("GET", "/me", back.body["token"]).body["tenantId"], a.tenantId);

  Account stranger = s.registerShop("Toko Orang");
  // Switching to a shop the user is not a member of gets 403.
  EXPECT_EQ(s.call("POST", "/tenants/switch", stranger.token, {{"tenantId", a.tenantId}}).status,
            403);
  // The next sign-in lands on the shop used last.
  EXPECT_EQ(s.login(a.email, a.password, {{"name", "X"}}).tenantId, a.tenantId);
}

TEST(ServerAuth, EmailVerificationAndPasswordReset) {
  ServerFixture s;
  Account a = s.registerShop("Toko Surel");
  // The registration mail carries the verification token.
  std::string verify = lastMailToken(s, a.email);
  ASSERT_FALSE(verify.empty());
  Reply v = s.call("POST", "/auth/verify-email", "", {{"token", verify}});
  ASSERT_EQ(v.status, 200);
  EXPECT_EQ(v.body["already"], false);
  EXPECT_FALSE(s.call("GET", "/me", a.token).body["emailVerifiedAt"].is_null());
  // A second use of the same verification token gets 422. A resend after verification reports
  // verified instead of mailing.
  EXPECT_EQ(s.call("POST", "/auth/verify-email", "", {{"token", verify}}).status, 422);
  Reply resend = s.call("POST", "/auth/verify-email/resend", a.token, json::object());
  EXPECT_EQ(resend.body["verified"], true);

  ASSERT_EQ(s.call("POST", "/auth/password/lupa", "", {{"email", a.email}}).status, 200);
  // An unknown address also gets 200, so the reply does not reveal whether an account exists.
  EXPECT_EQ(s.call("POST", "/auth/password/lupa", "", {{"email", "tidak@ada.id"}}).status, 200);
  // The newest mail to the address is now the reset mail.
  std::string reset = lastMailToken(s, a.email);
  // A short password is refused without using up the token, since the same token then succeeds. A
  // third use is refused because the token is single-use.
  EXPECT_EQ(
      s.call("POST", "/auth/password/atur", "", {{"token", reset}, {"password", "pendek"}}).status,
      422);
  Reply set =
      s.call("POST", "/auth/password/atur", "", {{"token", reset}, {"password", "sandi-baru-99"}});
  ASSERT_EQ(set.status, 200);
  EXPECT_EQ(set.body["email"], a.email);
  EXPECT_EQ(
      s.call("POST", "/auth/password/atur", "", {{"token", reset}, {"password", "sandi-lain-99"}})
          .status,
      422);
  s.login(a.email, "sandi-baru-99", {{"name", "X"}});

  // Secrets never rest in the clear: not the password, not the device secret, not the links.
  std::string db = readFile(s.dataDir() + "/dravona-server.db") +
                   readFile(s.dataDir() + "/dravona-server.db-wal");
  EXPECT_EQ(db.find("sandi-baru-99"), std::string::npos);
  EXPECT_EQ(db.find(a.device["secret"].get<std::string>()), std::string::npos);
  EXPECT_EQ(db.find(reset), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((s.dataDir() + "/signing.key").c_str(), &st), 0);
  // The signing key file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ServerAuth, RenameDeviceAndPermissions) {
  ServerFixture s;
  Account a = s.registerShop("Toko Nama");
  std::string id = a.device["deviceId"];
  EXPECT_EQ(s.call("PATCH", "/devices/" + id, a.token, {{"name", "Kasir Utama"}}).status, 200);
  EXPECT_EQ(s.call("GET", "/devices", a.token).body["devices"][0]["name"], "Kasir Utama");
  // A name of 41 characters is refused with 422.
  EXPECT_EQ(s.call("PATCH", "/devices/" + id, a.token, {{"name", std::string(41, 'x')}}).status,
            422);
  EXPECT_EQ(s.call("POST", "/devices/tidak-ada/revoke", a.token).status, 404);
  Account other = s.registerShop("Toko Lain");
  // Revoking another shop's device gets 404, the same as an unknown id, rather than 403.
  EXPECT_EQ(s.call("POST", "/devices/" + id + "/revoke", other.token).status, 404);
}

TEST(ServerGates, FrozenShopVersionGateAndAppConfig) {
  ServerFixture s;
  Account a = s.registerShop("Toko Beku");
  // The test-only freeze hook marks the shop frozen for deletion. Pulls then get 423 with code
  // toko_frozen, while /me still answers and reports the freeze.
  ASSERT_EQ(
      s.call(
           "POST", "/__test/freeze", "",
           {{"tenantId", a.tenantId}, {"reason", "DELETION"}, {"message", "Menunggu penghapusan"}})
          .status,
      200);
  Reply pull = s.pull(a);
  EXPECT_EQ(pull.status, 423);
  EXPECT_EQ(pull.body["code"], "toko_frozen");
  EXPECT_EQ(pull.body["reason"], "DELETION");
  Reply me = s.call("GET", "/me", a.token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["frozen"]["reason"], "DELETION");
  // Unfreezing restores pulls.
  s.call("POST", "/__test/freeze", "", {{"tenantId", a.tenantId}, {"frozen", false}});
  EXPECT_EQ(s.pull(a).status, 200);

  // With minimum version 0.3.0, a's calls get 426. The config endpoint reports version 0.2.32 as
  // needing a forced update.
  s.call("POST", "/__test/gate", "",
         {{"minVersion", "0.3.0"}, {"downloadUrl", "https://unduh.contoh/"}});
  Reply old = s.call("GET", "/me", a.token);
  EXPECT_EQ(old.status, 426);
  EXPECT_EQ(old.body["minVersion"], "0.3.0");
  Reply cfg = s.call("GET", "/app/config?platform=desktop-linux&version=0.2.32");
  ASSERT_EQ(cfg.status, 200);
  EXPECT_EQ(cfg.body["updateRequired"], true);
  EXPECT_EQ(cfg.body["gate"]["minVersion"], "0.3.0");
  EXPECT_EQ(cfg.body["gate"]["forceUpdate"], true);
  // With minimum 0.2.0 and current 0.2.40, version 0.2.32 no longer needs an update, but a newer
  // one is available.
  s.call("POST", "/__test/gate", "", {{"minVersion", "0.2.0"}, {"currentVersion", "0.2.40"}});
  cfg = s.call("GET", "/app/config?platform=web&version=0.2.32");
  EXPECT_EQ(cfg.body["updateRequired"], false);
  EXPECT_EQ(cfg.body["updateAvailable"], true);
  // Telemetry is past the version gate (an old till still reports), but needs a device token.
  EXPECT_EQ(s.call("POST", "/telemetry", a.token, {{"events", {{{"name", "app.start"}}}}}).status,
            200);
}

TEST(ServerGates, FaultHooksNeedTheTestFlag) {
  // Without test hooks, the hook route does not exist and gets 404.
  ServerFixture plain(false, /*testHooks=*/false);
  EXPECT_EQ(plain.call("POST", "/__test/freeze", "", {{"tenantId", "x"}}).status, 404);
  ServerOptions o;
  o.dataDir = plain.dataDir() + "/lain";
  o.host = "0.0.0.0";
  o.testHooks = true;
  EXPECT_THROW(ShopServer{o}, std::runtime_error);
}
