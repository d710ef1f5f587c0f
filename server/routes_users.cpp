// The shop's users and roles: listing, inviting, changing and removing users; creating,
// deleting and editing roles and applying templates. Every write is checked against the
// caller's role here (the client's gates are only a courtesy): a caller grants only keys they
// hold, changes or removes only users whose role they could give, changes no role of their own
// unless they are the owner, and only the owner touches the owner's role. The system roles'
// names are reserved.
#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "core/domain/ids.h"
#include "server/accounts.h"
#include "server/crypto.h"
#include "server/policies.h"
#include "server/routes.h"

namespace dravona::server {

namespace {

// The texts of the 403 errors raised below. FORBIDDEN answers a missing route key; each of the
// others names which caller-role rule failed, so the client can show why a write was refused.
const char* FORBIDDEN = "Peran Anda tidak punya izin untuk ini.";
const char* OWN_ROLE = "Izin role Anda sendiri hanya bisa diubah oleh pemilik toko";
const char* OWNER_ONLY = "Role pemilik toko hanya bisa diubah oleh pemilik toko.";
const char* GRANT_BEYOND = "Anda hanya bisa memberi izin yang Anda pegang sendiri.";
const char* MEMBER_BEYOND = "Pengguna ini memegang izin yang tidak Anda pegang.";
// Length caps for role and user names. createRole and patchUser refuse a name that cutText would
// shorten, rather than storing a cut copy.
const size_t ROLE_NAME_MAX = 40;
const size_t USER_NAME_MAX = 100;

// The shop's system owner role carries the reserved name, which no shop role can take.
bool isOwner(const Identity& who) { return who.role == ROLE_OWNER; }

// Gate at the top of each handler: the caller must hold the key, or requireKey raises with
// FORBIDDEN as its message.
void requirePolicy(const Call& c, const char* key) { requireKey(c.who, key, FORBIDDEN); }

// Each byte is passed to toupper as unsigned char, which keeps its argument in range for bytes
// above 127.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return s;
}

// The match ignores case, so "owner" in any casing is refused as well as the exact name. This
// relies on ROLE_OWNER and ROLE_KASIR being spelled in upper case.
bool reservedRoleName(const std::string& name) {
  std::string u = upper(name);
  return u == ROLE_OWNER || u == ROLE_KASIR;
}

// The two system roles get a fixed display label; every other role shows its own name.
std::string roleLabel(const RoleRec& r) {
  if (r.name == ROLE_OWNER) return "Pemilik";
  if (r.name == ROLE_KASIR) return "Kasir";
  return r.name;
}

// Reads a stored policies value leniently: a non-array gives an empty list and non-string entries
// are skipped. A malformed record therefore counts as holding no keys instead of throwing.
std::vector<std::string> keysOf(const json& policies) {
  std::vector<std::string> out;
  if (!policies.is_array()) return out;
  for (const auto& p : policies) {
    if (p.is_string()) out.push_back(p.get<std::string>());
  }
  return out;
}

// Keys of `wanted` the caller does not hold (none for the owner).
std::vector<std::string> beyondCaller(const Identity& who, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  // The owner counts as holding every key, whatever their role record lists.
  if (isOwner(who)) return out;
  for (const auto& k : wanted) {
    if (!roleCan(who.policies, k)) out.push_back(k);
  }
  return out;
}

RoleRec roleOfShop(const Call& c, StoreTx& tx, const std::string& id) {
  auto r = tx.role(id);
  // A role of another tenant is reported exactly like a missing one.
  if (!r || r->tenantId != c.who.tenantId)
    throw HttpError(404, "Role tidak ditemukan.", "not_found");
  return *r;
}

MembershipRec memberOfShop(const Call& c, StoreTx& tx, const std::string& userId) {
  // The lookup is keyed by the caller's tenant, so a user who belongs only to another shop is not
  // found here.
  auto m = tx.membership(c.who.tenantId, userId);
  if (!m) throw HttpError(404, "Pengguna tidak ditemukan di toko ini.", "not_found");
  return *m;
}

// Roles the caller may give to a user: never the owner's, and only roles whose keys the caller
// holds.
bool assignable(const Identity& who, const RoleRec& r) {
  // This is checked first because beyondCaller alone would let an owner caller give the owner
  // role.
  if (r.name == ROLE_OWNER) return false;
  // Example: a caller holding item:list:read but not item:list:update cannot give a role with
  // both, because beyondCaller returns item:list:update.
  return beyondCaller(who, keysOf(r.policies)).empty();
}

// Counts the memberships that point at the role. deleteRole refuses to remove a role while this
// count is above zero.
size_t holdersOf(const std::vector<MembershipRec>& members, const std::string& roleId) {
  return std::count_if(members.begin(), members.end(),
                       [&](const MembershipRec& m) { return m.roleId == roleId; });
}

// A member of the shop the caller may change or remove. Only the owner touches the owner; and
// a user whose role holds keys the caller lacks is left alone, or a new password would hand
// those keys over.
struct Target {
  MembershipRec member;
  // Set when the target's role is the owner role. patchUser and removeUser use it to refuse role
  // changes, deactivation and removal.
  bool owner = false;
};

Target memberToChange(const Call& c, StoreTx& tx, const std::string& userId) {
  MembershipRec m = memberOfShop(c, tx, userId);
  // If the role record is missing, neither check below applies, and the member comes back as
  // changeable and not the owner.
  auto role = tx.role(m.roleId);
  bool owner = role && role->name == ROLE_OWNER;
  if (owner && !isOwner(c.who)) throw HttpError(403, OWNER_ONLY, "forbidden");
  // For a non-owner target, the caller must be able to give the target's current role.
  if (role && !owner && !assignable(c.who, *role)) throw HttpError(403, MEMBER_BEYOND, "forbidden");
  return {m, owner};
}

// ---- role templates ----

struct Template {
  // The id that templateById matches and that listPolicies sends to the client.
  const char* id;
  const char* name;
  std::vector<std::string> policies;
};

const std::vector<Template>& templates() {
  // Built once, on first use, as a function-local static. The kasir entry takes whatever
  // kasirPolicies() returns at that moment.
  static const std::vector<Template> list = {
      {"kasir", "Kasir", kasirPolicies()},
      {"gudang",
       "Gudang",
       {"item:list:read", "item:list:update", "item:stock-adjustment:create",
        "item:stock-writeoff:create", "item:barcode:print", "purchase:list:read",
        "purchase:list:create", "stock-opname:list:read", "stock-opname:list:create",
        "stock-opname:list:update"}},
      {"keuangan",
       "Keuangan",
       {"dashboard:main:read", "kas:list:read", "kas:list:create", "kas:list:update",
        "kas:count:create", "purchase:list:read", "report:sale:read", "report:kas:read",
        "report:kasir:read", "sale:list:read", "sale:payment:create"}},
  };
  return list;
}

// Linear scan. An unknown or empty id gives nullptr, which both callers turn into a 422.
const Template* templateById(const std::string& id) {
  for (const auto& t : templates()) {
    if (id == t.id) return &t;
  }
  return nullptr;
}

// ---- users ----

json textOrNull(const std::string& s) { return s.empty() ? json() : json(s); }

std::string statusOf(const MembershipRec& m, const UserRec& u) {
  // An inactive membership wins over everything else. An active member with no password hash yet
  // is reported as DIUNDANG, otherwise as AKTIF.
  if (!m.active) return "NONAKTIF";
  return u.passwordHash.empty() ? "DIUNDANG" : "AKTIF";
}

// The latest time one of the user's devices of this shop was seen: the last sign-in we know.
std::string lastSeen(StoreTx& tx, const std::string& tenantId, const std::string& userId) {
  // Starts empty, so a user with no device in this shop yields "", which textOrNull sends as null.
  // The max compares strings, so timestamps must share a sortable format. createdAt is included so
  // that a device never seen still counts.
  std::string latest;
  for (const auto& d : tx.devicesOfTenant(tenantId)) {
    if (d.userId != userId) continue;
    latest = std::max({latest, d.lastSeenAt, d.createdAt});
  }
  return latest;
}

json userJson(StoreTx& tx, const Call& c, const MembershipRec& m) {
  auto u = tx.userById(m.userId);
  auto r = tx.role(m.roleId);
  // A membership whose user record is gone yields null, and listUsers drops it.
  if (!u) return nullptr;
  return {{"id", u->id},
          {"name", u->name},
          {"email", u->email},
          {"roleId", m.roleId},
          {"role", r ? json(r->name) : json()},
          {"roleLabel", r ? json(roleLabel(*r)) : json()},
          {"status", statusOf(m, *u)},
          {"lastSignInAt", textOrNull(lastSeen(tx, c.who.tenantId, u->id))},
          {"isSelf", u->id == c.who.userId}};
}

json listUsers(Call& c) {
  requirePolicy(c, "setting:user:list");
  json users = json::array();
  c.ctx.store->read([&](StoreTx& tx) {
    for (const auto& m : tx.membershipsOfTenant(c.who.tenantId)) {
      json u = userJson(tx, c, m);
      if (!u.is_null()) users.push_back(u);
    }
  });
  return {{"users", users}};
}

json roleJson(const RoleRec& r, size_t members) {
  bool owner = r.name == ROLE_OWNER;
  // The owner role always reports the whole catalogue, whatever its stored policies hold.
  json policies = owner ? json(allPolicies()) : r.policies;
  return {{"id", r.id},
          {"name", r.name},
          {"label", roleLabel(r)},
          {"owner", owner},
          {"system", owner || r.name == ROLE_KASIR},
          {"policies", policies},
          {"members", members}};
}

json assignableRoles(Call& c) {
  requirePolicy(c, "setting:user:list");
  json roles = json::array();
  c.ctx.store->read([&](StoreTx& tx) {
    for (const auto& r : tx.rolesOfTenant(c.who.tenantId)) {
      // Only roles the caller could give are offered, so the owner role never appears.
      if (assignable(c.who, r))
        roles.push_back({{"id", r.id}, {"name", r.name}, {"label", roleLabel(r)}});
    }
  });
  return {{"roles", roles}};
}

// The role a user may be given by this caller.
RoleRec roleToGive(const Call& c, StoreTx& tx, const std::string& roleId) {
  RoleRec r = roleOfShop(c, tx, roleId);
  // Checked before assignable so that this case answers OWNER_ONLY rather than GRANT_BEYOND.
  if (r.name == ROLE_OWNER) throw HttpError(403, OWNER_ONLY, "forbidden");
  if (!assignable(c.who, r)) throw HttpError(403, GRANT_BEYOND, "forbidden");
  return r;
}

json inviteUser(Call& c) {
  requirePolicy(c, "setting:user:invite");
  c.objectBody();
  std::string email = normalizeEmail(c.text("email"));
  if (!plausibleEmail(email)) throw HttpError(422, "Masukkan alamat email yang valid.");
  std::string name = cutText(c.text("name"), USER_NAME_MAX);
  std::string password = c.rawText("password");
  // The password is optional. Without one, newUser gets an empty password and the member shows as
  // DIUNDANG until a hash is stored.
  if (!password.empty()) requirePassword(password);
  std::string roleId = c.text("roleId");
  json out;
  c.ctx.store->write([&](StoreTx& tx) {
    RoleRec role =
        roleToGive(c, tx, roleId.empty() ? roleIdByName(tx, c.who.tenantId, ROLE_KASIR) : roleId);
    auto user = tx.userByEmail(email);
    // An account that exists elsewhere joins this shop with its name and password unchanged; only
    // an existing membership in this shop is a conflict.
    if (user && tx.membership(c.who.tenantId, user->id)) {
      throw HttpError(409, "Email ini sudah terdaftar di toko ini.", "conflict");
    }
    if (!user) {
      user =
          newUser(c.ctx, email, name.empty() ? email.substr(0, email.find('@')) : name, password);
      tx.putUser(*user);
    }
    addMember(c.ctx, tx, c.who.tenantId, *user, role.id);
    // Read back after addMember so the response reflects the stored membership.
    out = userJson(tx, c, *tx.membership(c.who.tenantId, user->id));
  });
  return out;
}

json patchUser(Call& c) {
  requirePolicy(c, "setting:user:update");
  const json& body = c.objectBody();
  std::string id = c.pathParam(1);
  // The hash is made outside the write lock: it is slow on purpose.
  std::optional<std::string> passwordHash;
  // A present password key is validated even when it is empty, unlike in inviteUser.
  if (body.contains("password")) {
    std::string password = c.rawText("password");
    requirePassword(password);
    passwordHash = hashPassword(password, c.ctx.options.passwordIterations);
  }
  json out;
  c.ctx.store->write([&](StoreTx& tx) {
    // The target's role is checked inside the write transaction, so the rules see the same records
    // that are then written.
    auto [m, targetIsOwner] = memberToChange(c, tx, id);
    UserRec u = *tx.userById(id);
    if (body.contains("name")) {
      std::string name = c.text("name");
      if (name.empty() || cutText(name, USER_NAME_MAX) != name) {
        throw HttpError(422, "Nama wajib diisi (maks 100 karakter).");
      }
      u.name = name;
      // The shop's "users" row is kept in step with the new name; it is the copy that past
      // transactions refer to.
      tx.putRow(c.who.tenantId, "users", u.id, {{"id", u.id}, {"name", u.name}});
    }
    // A roleId equal to the current one is a no-op, so resending an unchanged form passes the
    // own-role check.
    if (body.contains("roleId") && c.text("roleId") != m.roleId) {
      // Checked in this order: self-change by a non-owner is a 403, then any change to the owner's
      // role is a 409 so the shop keeps an owner.
      if (id == c.who.userId && !isOwner(c.who)) throw HttpError(403, OWN_ROLE, "forbidden");
      if (targetIsOwner) throw HttpError(409, "Toko harus tetap punya pemilik.", "conflict");
      m.roleId = roleToGive(c, tx, c.text("roleId")).id;
    }
    if (passwordHash) u.passwordHash = *passwordHash;
    if (body.contains("status")) {
      std::string status = c.text("status");
      if (status != "AKTIF" && status != "NONAKTIF") {
        throw HttpError(422, "Status harus AKTIF atau NONAKTIF.");
      }
      // Neither the caller nor the owner can send a status at all, even AKTIF.
      if (id == c.who.userId || targetIsOwner) {
        throw HttpError(409, "Akun ini tidak bisa dinonaktifkan.", "conflict");
      }
      bool active = status == "AKTIF";
      // Deactivation ends the user's running sessions at once.
      if (m.active && !active) u.sessionsRevokedAtMs = c.ctx.nowMs();
      m.active = active;
    }
    // Both records are written even when only one of them changed.
    tx.putUser(u);
    tx.putMembership(m);
    out = userJson(tx, c, m);
  });
  return out;
}

json removeUser(Call& c) {
  requirePolicy(c, "setting:user:update");
  std::string id = c.pathParam(1);
  c.ctx.store->write([&](StoreTx& tx) {
    // memberToChange applies the owner and key rules first; self and owner removal are then
    // refused as conflicts.
    bool targetIsOwner = memberToChange(c, tx, id).owner;
    if (id == c.who.userId || targetIsOwner) {
      throw HttpError(409, "Akun ini tidak bisa dikeluarkan dari toko.", "conflict");
    }
    // The user's name stays in the shop's "users" rows: past transactions keep it.
    tx.removeMembership(c.who.tenantId, id);
  });
  return {{"ok", true}};
}

// ---- roles ----

json listRoles(Call& c) {
  requirePolicy(c, "admin:role:list");
  json roles = json::array();
  c.ctx.store->read([&](StoreTx& tx) {
    // Memberships are fetched once and counted per role, rather than queried again for each role.
    auto members = tx.membershipsOfTenant(c.who.tenantId);
    for (const auto& r : tx.rolesOfTenant(c.who.tenantId)) {
      roles.push_back(roleJson(r, holdersOf(members, r.id)));
    }
  });
  return {{"roles", roles}};
}

json listPolicies(Call& c) {
  requirePolicy(c, "admin:role:list");
  json policies = json::array();
  for (const auto& p : policyCatalogue()) {
    std::string key = p.key;
    // The module is the text before the first colon, e.g. "kas:list:read" gives "kas". A key
    // without a colon gives the whole key, because substr up to npos takes the rest.
    policies.push_back({{"key", key}, {"name", p.name}, {"module", key.substr(0, key.find(':'))}});
  }
  json list = json::array();
  for (const auto& t : templates()) {
    list.push_back({{"id", t.id}, {"name", t.name}, {"policies", t.policies}});
  }
  return {{"policies", policies}, {"templates", list}};
}

json createRole(Call& c) {
  requirePolicy(c, "admin:role:create");
  c.objectBody();
  std::string name = c.text("name");
  if (name.empty() || cutText(name, ROLE_NAME_MAX) != name) {
    throw HttpError(422, "Nama role wajib diisi (maks 40 karakter).");
  }
  if (reservedRoleName(name))
    throw HttpError(422, "Nama role ini dipakai sistem. Pilih nama lain.");
  std::vector<std::string> policies;
  // With no templateId the role starts with no keys at all.
  if (std::string t = c.text("templateId"); !t.empty()) {
    const Template* tpl = templateById(t);
    if (!tpl) throw HttpError(422, "Template role tidak dikenal.");
    policies = tpl->policies;
  }
  // Checked before the write, since the keys come from the request and not from the store.
  if (!beyondCaller(c.who, policies).empty()) throw HttpError(403, GRANT_BEYOND, "forbidden");
  RoleRec r{newId(), c.who.tenantId, name, json(policies)};
  c.ctx.store->write([&](StoreTx& tx) {
    // Uniqueness ignores case and is checked inside the transaction, e.g. "Gudang" collides with
    // an existing "GUDANG".
    for (const auto& other : tx.rolesOfTenant(c.who.tenantId)) {
      if (upper(other.name) == upper(name))
        throw HttpError(409, "Nama role ini sudah ada.", "conflict");
    }
    tx.putRole(r);
  });
  return roleJson(r, 0);
}

json deleteRole(Call& c) {
  requirePolicy(c, "admin:role:delete");
  c.ctx.store->write([&](StoreTx& tx) {
    RoleRec r = roleOfShop(c, tx, c.pathParam(1));
    // Exact-name match here, whereas the reserved check on creation ignores case.
    if (r.name == ROLE_OWNER || r.name == ROLE_KASIR) {
      throw HttpError(409, "Role bawaan tidak bisa dihapus.", "conflict");
    }
    // A user always has a role: a role in use stays until its users have another.
    size_t n = holdersOf(tx.membershipsOfTenant(c.who.tenantId), r.id);
    if (n > 0) {
      throw HttpError(409,
                      "Role ini masih dipakai " + std::to_string(n) +
                          " pengguna. Pindahkan mereka ke role lain dulu.",
                      "conflict");
    }
    tx.removeRole(r.id);
  });
  return {{"ok", true}};
}

// Replaces a role's keys after the checks every role edit shares.
json replacePolicies(Call& c, const std::vector<std::string>& wanted) {
  requirePolicy(c, "admin:role:update:policy");
  // Every key must be in the catalogue before the store is touched.
  for (const auto& k : wanted) {
    if (!knownPolicy(k)) throw HttpError(422, "Izin tidak dikenal: " + k);
  }
  json out;
  c.ctx.store->write([&](StoreTx& tx) {
    RoleRec r = roleOfShop(c, tx, c.pathParam(1));
    if (r.name == ROLE_OWNER)
      throw HttpError(409, "Role pemilik memegang semua izin dan tidak bisa diubah.", "conflict");
    // Editing one's own role is refused unless the caller is the owner.
    if (r.id == c.who.roleId && !isOwner(c.who)) throw HttpError(403, OWN_ROLE, "forbidden");
    // Only the keys being added must be held: a caller may take away keys they lack.
    std::set<std::string> before;
    for (const auto& k : keysOf(r.policies)) before.insert(k);
    std::vector<std::string> added;
    for (const auto& k : wanted) {
      if (!before.count(k)) added.push_back(k);
    }
    if (!beyondCaller(c.who, added).empty()) throw HttpError(403, GRANT_BEYOND, "forbidden");
    // The set drops duplicates and sorts the keys before they are stored.
    std::set<std::string> unique(wanted.begin(), wanted.end());
    r.policies = json(std::vector<std::string>(unique.begin(), unique.end()));
    tx.putRole(r);
    out = roleJson(r, holdersOf(tx.membershipsOfTenant(c.who.tenantId), r.id));
  });
  return out;
}

json putPolicies(Call& c) {
  const json& body = c.objectBody();
  // A missing or non-array value is a 422. Non-string entries inside the array are silently
  // dropped by keysOf.
  if (!body.contains("policies") || !body["policies"].is_array()) {
    throw HttpError(422, "Daftar izin wajib diisi.");
  }
  return replacePolicies(c, keysOf(body["policies"]));
}

json applyTemplate(Call& c) {
  c.objectBody();
  const Template* tpl = templateById(c.text("templateId"));
  if (!tpl) throw HttpError(422, "Template role tidak dikenal.");
  // The template's list replaces the role's keys entirely, under the same checks as a manual edit.
  return replacePolicies(c, tpl->policies);
}

}  // namespace

// Each route that takes an id captures it with ([^/]+); that is the value the handlers read
// through pathParam(1).
void registerUserRoutes(Router& r, ServerContext& ctx) {
  (void)ctx;
  r.add("GET", "/users", Access::SHOP, listUsers);
  r.add("GET", "/assignable-roles", Access::SHOP, assignableRoles);
  r.add("POST", "/users", Access::SHOP, inviteUser);
  r.add("PATCH", R"(/users/([^/]+))", Access::SHOP, patchUser);
  r.add("DELETE", R"(/users/([^/]+))", Access::SHOP, removeUser);
  r.add("GET", "/roles", Access::SHOP, listRoles);
  r.add("GET", "/policies", Access::SHOP, listPolicies);
  r.add("POST", "/roles", Access::SHOP, createRole);
  r.add("DELETE", R"(/roles/([^/]+))", Access::SHOP, deleteRole);
  r.add("PUT", R"(/roles/([^/]+)/policies)", Access::SHOP, putPolicies);
  r.add("POST", R"(/roles/([^/]+)/template)", Access::SHOP, applyTemplate);
}

}  // namespace dravona::server
