// The shop's users and roles over HTTP: who may list, invite, change and remove users, and
// create, delete and edit roles. The server is the lock: every refusal here is one the client's
// gates would also hide, checked again against the caller's own role.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "server_fixture.h"

using namespace dravona::server::testing;

namespace {

// Each test gets its own ServerFixture and a newly registered shop. s is declared before owner,
// and members initialize in declaration order, so the fixture exists when registerShop runs.
class Users : public ::testing::Test {
 protected:
  ServerFixture s;
  Account owner = s.registerShop("Toko Ani");

  // rolesOf returns the "roles" array of GET /roles as seen with the given account's token,
  // without checking the reply's status.
  json rolesOf(const Account& a) { return s.call("GET", "/roles", a.token).body["roles"]; }
  // Lookups go through the owner's listing, so every role is visible. An exact-name miss returns
  // an empty string, which callers put into paths unchanged.
  std::string roleId(const std::string& name) {
    for (const auto& r : rolesOf(owner)) {
      if (r["name"] == name) return r["id"];
    }
    return "";
  }
};

}  // namespace

TEST_F(Users, ACashierTokenIsRefusedOnRoleChangesAndUserWrites) {
  // The cashier is a member holding the built-in KASIR role, and every request below is made with
  // their token.
  Account kasir = s.addMember(owner, "kasir@toko.id", roleId("KASIR"));
  std::string kasirRole = roleId("KASIR");
  struct Write {
    const char* method;
    std::string path;
    json body;
  };
  // The test expects 403 for all eight requests, including both plain listings, so KASIR holds
  // none of the keys behind them. "/users/x" names no real user; expecting 403 rather than 404
  // means the key check must come before any user lookup.
  const Write writes[] = {
      {"POST", "/roles", {{"name", "Gudang"}}},
      {"PUT", "/roles/" + kasirRole + "/policies", {{"policies", {"sale:list:create"}}}},
      {"POST", "/roles/" + kasirRole + "/template", {{"templateId", "kasir"}}},
      {"DELETE", "/roles/" + kasirRole, nullptr},
      {"POST", "/users", {{"email", "baru@toko.id"}}},
      {"PATCH", "/users/x", {{"name", "X"}}},
      {"GET", "/users", nullptr},
      {"GET", "/roles", nullptr},
  };
  for (const Write& w : writes) {
    Reply r = s.call(w.method, w.path, kasir.token, w.body);
    EXPECT_EQ(r.status, 403) << w.method << " " << w.path << ": " << r.body.dump();
  }
  // Nothing changed.
  auto roles = rolesOf(owner);
  // Two roles remain, presumably the built-in OWNER and KASIR. The count shows the refused POST
  // created no role and the refused DELETE removed none.
  EXPECT_EQ(roles.size(), 2u);
}

TEST_F(Users, ReservedRoleNamesAreRefusedInAnyCase) {
  // Reserved names are matched after trimming and ignoring case, so " Owner " and "kasir" get the
  // same 422 and message as "OWNER".
  for (const char* name : {"OWNER", "owner", " Owner ", "KASIR", "kasir"}) {
    Reply r = s.call("POST", "/roles", owner.token, {{"name", name}});
    EXPECT_EQ(r.status, 422) << name;
    EXPECT_EQ(r.body["error"], "Nama role ini dipakai sistem. Pilih nama lain.") << name;
  }
  // A 41-character name is over the allowed length.
  EXPECT_EQ(s.call("POST", "/roles", owner.token, {{"name", std::string(41, 'a')}}).status, 422);
  EXPECT_EQ(s.call("POST", "/roles", owner.token, {{"name", "Gudang"}}).status, 200);
  // Custom role names are unique regardless of case: "gudang" collides with the "Gudang" just
  // created and gets 409.
  EXPECT_EQ(s.call("POST", "/roles", owner.token, {{"name", "gudang"}}).status, 409);
}

TEST_F(Users, AManagerGrantsOnlyKeysTheyHold) {
  // The manager's six keys allow listing and creating roles, editing policies, listing and
  // inviting users, and reading sales. They do not include item:cost:read.
  std::string manager =
      s.makeRole(owner, "Manajer",
                 {"admin:role:list", "admin:role:create", "admin:role:update:policy",
                  "setting:user:list", "setting:user:invite", "sale:list:read"});
  Account m = s.addMember(owner, "manajer@toko.id", manager);
  Reply made = s.call("POST", "/roles", m.token, {{"name", "Pramuniaga"}});
  ASSERT_EQ(made.status, 200) << made.body.dump();
  std::string id = made.body["id"];
  std::string path = "/roles/" + id + "/policies";

  // Grants are all or nothing. sale:list:read is held but item:cost:read is not, so the whole PUT
  // is refused, while the next PUT with only the held key succeeds.
  Reply beyond = s.call("PUT", path, m.token, {{"policies", {"sale:list:read", "item:cost:read"}}});
  EXPECT_EQ(beyond.status, 403);
  EXPECT_EQ(beyond.body["error"], "Anda hanya bisa memberi izin yang Anda pegang sendiri.");
  EXPECT_EQ(s.call("PUT", path, m.token, {{"policies", {"sale:list:read"}}}).status, 200);
  // A template holding keys the manager lacks is refused as a whole.
  EXPECT_EQ(s.call("POST", "/roles", m.token, {{"name", "Dari template"}, {"templateId", "kasir"}})
                .status,
            403);
  // Their own role is the owner's to change.
  Reply own =
      s.call("PUT", "/roles/" + manager + "/policies", m.token, {{"policies", json::array()}});
  // Even emptying their own role, which grants nothing new, is refused with a message of its own.
  EXPECT_EQ(own.status, 403);
  EXPECT_EQ(own.body["error"], "Izin role Anda sendiri hanya bisa diubah oleh pemilik toko");
  // Roles with keys beyond the manager's cannot be handed out either; roles within them can.
  Reply invite =
      s.call("POST", "/users", m.token, {{"email", "x@toko.id"}, {"roleId", roleId("KASIR")}});
  // Per the comment above, KASIR carries keys beyond the manager's, so inviting someone into it is
  // refused.
  EXPECT_EQ(invite.status, 403);
  // Only the manager's own role and the new role, whose one key sale:list:read they hold, are
  // assignable. The vector comparison also fixes their order.
  auto assignable = s.call("GET", "/assignable-roles", m.token).body["roles"];
  std::vector<std::string> names;
  for (const auto& r : assignable) names.push_back(r["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Manajer", "Pramuniaga"}));
  // Unknown keys are refused, also for the owner.
  EXPECT_EQ(s.call("PUT", path, owner.token, {{"policies", {"toko:apa:saja"}}}).status, 422);
}

TEST_F(Users, OnlyTheOwnerChangesTheOwnersRoleAndTheOwnerRoleStaysWhole) {
  // Admin holds setting:user:update, so the refusals below come from the target being the owner,
  // not from a missing key.
  std::string admin = s.makeRole(owner, "Admin", {"setting:user:list", "setting:user:update"});
  Account a = s.addMember(owner, "admin@toko.id", admin);
  json users = s.call("GET", "/users", owner.token).body["users"];
  std::string ownerId;
  for (const auto& u : users) {
    if (u["role"] == "OWNER") ownerId = u["id"];
  }
  // An empty id would turn the requests below into "/users/", so the test stops here if no user
  // has the OWNER role.
  ASSERT_FALSE(ownerId.empty());
  Reply r = s.call("PATCH", "/users/" + ownerId, a.token, {{"roleId", admin}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(s.call("PATCH", "/users/" + ownerId, a.token, {{"status", "NONAKTIF"}}).status, 403);
  EXPECT_EQ(s.call("DELETE", "/users/" + ownerId, a.token).status, 403);
  // The owner gets 409 here, so nobody can edit the OWNER role's policy list, not even the owner.
  EXPECT_EQ(s.call("PUT", "/roles/" + roleId("OWNER") + "/policies", owner.token,
                   {{"policies", json::array()}})
                .status,
            409);
  // owner in /me is true only for the shop's owner and false for the admin despite the admin's
  // user keys.
  EXPECT_EQ(s.call("GET", "/me", owner.token).body["owner"], true);
  EXPECT_EQ(s.call("GET", "/me", a.token).body["owner"], false);
}

// A new password hands the user's keys to whoever sets it: a caller changes or removes only
// users whose role they could have given themselves.
TEST_F(Users, AManagerLeavesUsersWithKeysBeyondTheirOwnAlone) {
  std::string manager =
      s.makeRole(owner, "Manajer",
                 {"setting:user:list", "setting:user:update", "item:list:read", "sale:list:read"});
  // Admin holds admin:role:update:policy and item:cost:read, which the manager lacks. Gudang's
  // single key item:list:read is one the manager holds.
  std::string admin = s.makeRole(
      owner, "Admin",
      {"setting:user:update", "admin:role:update:policy", "item:list:read", "item:cost:read"});
  std::string gudang = s.makeRole(owner, "Gudang", {"item:list:read"});
  Account m = s.addMember(owner, "manajer@toko.id", manager);
  s.addMember(owner, "admin@toko.id", admin);
  s.addMember(owner, "gudang@toko.id", gudang);
  std::map<std::string, std::string> ids;
  json users = s.call("GET", "/users", owner.token).body["users"];
  // Members are indexed by email. ids is read with operator[], so an email missing from the
  // listing would yield an empty id rather than fail.
  for (const auto& u : users) ids[u["email"]] = u["id"];

  // Password, name, status and role changes all get the same 403 and message: the refusal depends
  // on the target's keys, not on which field is written.
  const json writes[] = {{{"password", "sandi-baru-123"}},
                         {{"name", "Diganti"}},
                         {{"status", "NONAKTIF"}},
                         {{"roleId", gudang}}};
  for (const json& w : writes) {
    Reply r = s.call("PATCH", "/users/" + ids["admin@toko.id"], m.token, w);
    EXPECT_EQ(r.status, 403) << w.dump();
    EXPECT_EQ(r.body["error"], "Pengguna ini memegang izin yang tidak Anda pegang.") << w.dump();
  }
  EXPECT_EQ(s.call("DELETE", "/users/" + ids["admin@toko.id"], m.token).status, 403);
  // The admin is untouched: the old password still signs in, the new one does not.
  EXPECT_EQ(s.call("POST", "/auth/login", "",
                   {{"email", "admin@toko.id"}, {"password", "sandi-baru-123"}})
                .status,
            401);
  // The old password still produces a token, so the refused password change did not land.
  EXPECT_FALSE(s.login("admin@toko.id", "rahasia-123", {{"name", "HP admin"}}).token.empty());
  // Users within the manager's keys, and the manager themselves, can still be changed.
  EXPECT_EQ(
      s.call("PATCH", "/users/" + ids["gudang@toko.id"], m.token, {{"password", "sandi-baru-123"}})
          .status,
      200);
  // The manager may edit their own record, whose role holds exactly their keys.
  EXPECT_EQ(
      s.call("PATCH", "/users/" + ids["manajer@toko.id"], m.token, {{"name", "Bu Manajer"}}).status,
      200);
}

TEST_F(Users, AChangedRoleTakesEffectOnTheNextRequestAndDeactivationEndsSessions) {
  std::string kasir = roleId("KASIR");
  Account k = s.addMember(owner, "budi@toko.id", kasir);
  json me = s.call("GET", "/me", k.token).body;
  std::string id = me["userId"];
  EXPECT_EQ(me["role"], "KASIR");
  std::string gudang = s.makeRole(owner, "Gudang", {"item:list:read"});
  // The token k.token is kept unchanged throughout; the role change and deactivation below must
  // take effect for it without signing in again.
  ASSERT_EQ(s.call("PATCH", "/users/" + id, owner.token, {{"roleId", gudang}}).status, 200);
  me = s.call("GET", "/me", k.token).body;
  EXPECT_EQ(me["role"], "Gudang");
  // Policies now list Gudang's single key, replacing KASIR's.
  EXPECT_EQ(me["policies"], json({"item:list:read"}));
  // A role in use stays until its users have another.
  EXPECT_EQ(s.call("DELETE", "/roles/" + gudang, owner.token).status, 409);

  // Deactivation alone makes the existing token answer 401, while the user remains listed as
  // NONAKTIF.
  ASSERT_EQ(s.call("PATCH", "/users/" + id, owner.token, {{"status", "NONAKTIF"}}).status, 200);
  EXPECT_EQ(s.call("GET", "/me", k.token).status, 401);
  json listed = s.call("GET", "/users", owner.token).body["users"];
  auto it =
      std::find_if(listed.begin(), listed.end(), [&](const json& u) { return u["id"] == id; });
  ASSERT_NE(it, listed.end());
  EXPECT_EQ((*it)["status"], "NONAKTIF");

  ASSERT_EQ(s.call("DELETE", "/users/" + id, owner.token).status, 200);
  // Deleting the user leaves Gudang unused, so the DELETE refused with 409 above now succeeds.
  EXPECT_EQ(s.call("DELETE", "/roles/" + gudang, owner.token).status, 200);
  // The name stays in the shop's rows for past transactions.
  json rows = s.pullAll(owner)["tables"]["users"];
  // The deleted user's row still appears in the pulled users table.
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const json& u) { return u["id"] == id; }));
}

TEST_F(Users, InvitingChecksTheAddressAndThePassword) {
  struct Case {
    json body;
    int status;
    const char* message;
  };
  // All cases run against the same shop. The third reuses the owner's own email and so expects
  // 409.
  const Case cases[] = {
      {{{"email", "bukan-email"}}, 422, "Masukkan alamat email yang valid."},
      {{{"email", "a@toko.id"}, {"password", "pendek"}}, 422, "Kata sandi minimal 8 karakter."},
      {{{"email", owner.email}}, 409, "Email ini sudah terdaftar di toko ini."},
  };
  for (const Case& c : cases) {
    Reply r = s.call("POST", "/users", owner.token, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(r.body["error"], c.message) << c.body.dump();
  }
  // Without a password the account waits to be activated, with the cashier's role by default.
  Reply r = s.call("POST", "/users", owner.token, {{"email", "Citra@Toko.id"}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["status"], "DIUNDANG");
  EXPECT_EQ(r.body["role"], "KASIR");
  EXPECT_EQ(r.body["email"], "citra@toko.id");
  // Setting a password through PATCH moves the invited user from DIUNDANG to AKTIF.
  Reply set = s.call("PATCH", "/users/" + r.body["id"].get<std::string>(), owner.token,
                     {{"password", "rahasia-123"}});
  EXPECT_EQ(set.body["status"], "AKTIF");
}
