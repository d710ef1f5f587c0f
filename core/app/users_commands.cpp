// Bridge commands of the shop's users and roles, each a call to the shop server made after the
// core's own permission check; the answers carry every text the screens show (status labels,
// last sign-in, "(Anda)", the role summaries, module labels and hints).
//
//   users_list {}                    -> {users: [...], roles: [...assignable]}
//   user_invite {email, name, password, roleId}
//   user_update {id, name? | roleId? | password? | status?}
//   user_remove {id}
//   roles_list {}                    -> {roles: [...], modules: [{module, label, policies}],
//                                        templates}
//   role_create {name, templateId?}
//   role_delete {id}
//   role_policies_set {id, policies}
//   role_template_apply {id, templateId}
#include <algorithm>
#include <map>

#include "core/api/url.h"
#include "core/app/app.h"
#include "core/app/server_commands.h"
#include "core/app/write_permission.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/json_fields.h"

namespace dravona {

namespace {

// Passed to every onServer wrapper below as its log area.
constexpr char LOG_AREA[] = "[pengguna]";

// The vector's order sets the order of the modules in roles_list. A policy whose module is not
// listed here is left out of modulesOf.
const std::vector<std::pair<const char*, const char*>> MODULE_LABELS = {
    {"dashboard", "Dashboard"},
    {"sale", "Penjualan"},
    {"item", "Barang & Stok"},
    {"member", "Pelanggan"},
    {"kas", "Kas"},
    {"purchase", "Pembelian"},
    {"stock-opname", "Stok Opname"},
    {"promo", "Promo"},
    {"komisi", "Komisi"},
    {"report", "Laporan"},
    {"setting", "Pengaturan"},
    {"admin", "Role & Izin"},
};

// Policy hints are keyed by the policy key. The map is a function-local static, so it is built
// once, on the first call.
const std::map<std::string, std::string>& hints() {
  static const std::map<std::string, std::string> h = {
      {"sale:list:create:discount-password",
       "Kata sandinya diatur di Pengaturan → Preferensi Kasir. Tidak perlu jika role juga punya "
       "Beri Diskon di Kasir"},
      {"sale:list:create", "Untuk pelanggan baru di kasir juga butuh Tambah Pelanggan"},
      {"sale:pickup:create", "Menyerahkan barang mengurangi stok"},
      {"sale:list:update:lines",
       "Hanya nota yang belum diambil; ubah harga manual tetap butuh Ubah Harga Barang di Kasir"},
      {"sale:list:delete", "Nota batal, termasuk catatan uangnya; alasan & pelakunya dicatat"},
      {"sale:drawer:open",
       "Laci tetap terbuka sendiri saat nota tunai disimpan, juga tanpa izin ini"},
      {"purchase:list:create",
       "Harga beli tetap terlihat di Pembelian, juga tanpa Lihat Harga Modal & HPP"},
      {"purchase:list:read",
       "Harga beli tetap terlihat di Pembelian, juga tanpa Lihat Harga Modal & HPP"},
      {"purchase:return:create",
       "Mengeluarkan stok dari nota pembelian dan mencatat uang yang dikembalikan supplier; "
       "tombolnya ada di nota, jadi juga butuh Lihat Pembelian"},
      {"item:list:create", "Mengisi harga modal stok awal saat menambah barang"},
      {"item:cost:read", "Harga beli di Pembelian tetap terlihat lewat izinnya sendiri"},
      {"item:barcode:print",
       "Label bisa memuat harga jual; tombol Barcode ada di Barang, jadi juga butuh Lihat Barang "
       "& Stok"},
      {"admin:role:update:policy",
       "Hanya bisa memberi izin yang dipegang sendiri; role sendiri hanya diubah pemilik"},
  };
  return h;
}

// A status not in this table leaves the user without a statusLabel.
const char* STATUS_LABELS[][2] = {
    {"AKTIF", "Aktif"}, {"NONAKTIF", "Nonaktif"}, {"DIUNDANG", "Belum bisa masuk"}};

// "16 Des 2026 15.20" in the device's time; "Belum pernah" when never.
std::string lastSignInText(const json& user, const Clock& clock) {
  // An empty result from localDateTimeText, for example when lastSignInAt is missing, is shown as
  // "Belum pernah".
  std::string at = localDateTimeText(textOr(user, "lastSignInAt"), clock);
  return at.empty() ? "Belum pernah" : at;
}

// Takes the server's user by value and adds the screen texts: statusLabel, displayName (with "
// (Anda)" for the signed-in user), and lastSignInText.
json userView(json u, const Clock& clock) {
  std::string status = textOr(u, "status");
  for (const auto& [code, label] : STATUS_LABELS) {
    if (status == code) u["statusLabel"] = label;
  }
  std::string name = textOr(u, "name");
  u["displayName"] = u.value("isSelf", false) ? name + " (Anda)" : name;
  u["lastSignInText"] = lastSignInText(u, clock);
  return u;
}

json roleView(json r) {
  // A role without a policies array counts as 0 keys. An owner role always gets the
  // all-permissions summary, whatever its array holds.
  size_t n = r.value("policies", json::array()).size();
  r["summary"] = r.value("owner", false) ? std::string("Memegang semua izin (pemilik toko)")
                                         : std::to_string(n) + " izin aktif";
  return r;
}

// The server's catalogue grouped by module in the labels' order, with the hints.
json modulesOf(const json& catalogue) {
  // Each module in MODULE_LABELS scans the whole catalogue for its keys. A module with no keys is
  // omitted, and a key without a hint gets a null hint.
  json out = json::array();
  for (const auto& [module, label] : MODULE_LABELS) {
    json keys = json::array();
    for (const auto& p : catalogue) {
      if (textOr(p, "module") != module) continue;
      json k = p;
      auto h = hints().find(textOr(p, "key"));
      k["hint"] = h == hints().end() ? json() : json(h->second);
      keys.push_back(k);
    }
    if (!keys.empty()) out.push_back({{"module", module}, {"label", label}, {"policies", keys}});
  }
  return out;
}

// The command goes on only when requireWritePermission accepts the key for the current session.
void need(const AppServices& s, const char* key) { requireWritePermission(s, {.key = key}); }

std::string myRoleId(const AppServices& s) {
  json snap = s.session->snapshot();
  // Reads roleId from the snapshot's session member, one more session level down.
  return textOr(memberOrNull(memberOrNull(snap, "session"), "session"), "roleId");
}

// The user's own gates follow a change of their own role at once.
void refreshOwnSession(const AppServices& s) { s.session->reloadSession(); }

void checkPassword(const std::string& password) {
  // The length is counted in bytes, so a password of multibyte characters passes with fewer than 8
  // characters.
  if (password.size() < 8) throw UserError("Kata sandi minimal 8 karakter.");
}

void checkEmail(const std::string& email) {
  size_t at = email.find('@');
  bool ok = at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
            email.back() != '.' && email.find(' ') == std::string::npos;
  if (!ok) throw UserError("Masukkan alamat email yang valid.");
}

json usersList(AppServices& s, const json&) {
  need(s, "setting:user:list");
  // users uses two server calls: the users, and only the roles this user may assign. The canInvite
  // and canUpdate flags are worked out locally from the current subject.
  json users = callServer(s, "/users").value("users", json::array());
  json roles = callServer(s, "/assignable-roles").value("roles", json::array());
  json out = json::array();
  for (auto& u : users) out.push_back(userView(u, s.ctx.clock));
  PermissionSubject who = currentSubject(s);
  return {{"users", out},
          {"roles", roles},
          {"canInvite", can(who, {.key = "setting:user:invite"})},
          {"canUpdate", can(who, {.key = "setting:user:update"})}};
}

json userInvite(AppServices& s, const json& a) {
  need(s, "setting:user:invite");
  std::string email = requiredTextArg(a, "email", "Masukkan alamat email yang valid.");
  checkEmail(email);
  // The password is optional. It is checked and sent only when given.
  std::string password = textArg(a, "password");
  if (!password.empty()) checkPassword(password);
  json body = {{"email", email}, {"name", textArg(a, "name")}, {"roleId", textArg(a, "roleId")}};
  if (!password.empty()) body["password"] = password;
  json u = callServer(s, "/users", "POST", body);
  // The replica's users table is pulled again after the invite.
  pullAfterWrite(s, {"users"});
  return userView(u, s.ctx.clock);
}

json userUpdate(AppServices& s, const json& a) {
  need(s, "setting:user:update");
  // The id is encoded as a path segment before it goes into the URL.
  std::string id = encodePathSegment(requiredTextArg(a, "id", "Pengguna wajib dipilih."));
  // Only the fields present in the arguments go into the PATCH body. With none present, the body
  // is an empty object.
  json body = json::object();
  if (auto name = optionalTextArg(a, "name")) {
    if (name->empty() || name->size() > 400)
      throw UserError("Nama wajib diisi (maks 100 karakter).");
    body["name"] = *name;
  }
  if (auto role = optionalTextArg(a, "roleId")) body["roleId"] = *role;
  if (auto pw = optionalTextArg(a, "password")) {
    checkPassword(*pw);
    body["password"] = *pw;
  }
  if (auto status = optionalTextArg(a, "status")) body["status"] = *status;
  json u = callServer(s, "/users/" + id, "PATCH", body);
  if (body.contains("name")) pullAfterWrite(s, {"users"});
  // The signed-in user's gates are reloaded when the answer is their own user and the role was
  // changed.
  if (u.value("isSelf", false) && body.contains("roleId")) refreshOwnSession(s);
  return userView(u, s.ctx.clock);
}

json userRemove(AppServices& s, const json& a) {
  need(s, "setting:user:update");
  std::string id = encodePathSegment(requiredTextArg(a, "id", "Pengguna wajib dipilih."));
  // The server's answer is returned as it is.
  return callServer(s, "/users/" + id, "DELETE");
}

json rolesList(AppServices& s, const json&) {
  need(s, "admin:role:list");
  // The roles and the policy catalogue come from two separate server calls.
  json roles = callServer(s, "/roles").value("roles", json::array());
  json catalogue = callServer(s, "/policies");
  json out = json::array();
  std::string mine = myRoleId(s);
  PermissionSubject who = currentSubject(s);
  for (auto& r : roles) {
    json v = roleView(r);
    v["isOwn"] = textOr(r, "id") == mine;
    out.push_back(v);
  }
  // held is null for the owner and otherwise the user's own policies, so the screen can show which
  // keys this user holds, beside the canEdit flag.
  return {{"roles", out},
          {"modules", modulesOf(catalogue.value("policies", json::array()))},
          {"templates", catalogue.value("templates", json::array())},
          {"held", who.owner ? json(nullptr) : json(who.policies)},
          {"owner", who.owner},
          {"canCreate", can(who, {.key = "admin:role:create"})},
          {"canDelete", can(who, {.key = "admin:role:delete"})},
          {"canEdit", can(who, {.key = "admin:role:update:policy"})}};
}

// After a change of a role's keys: the user's own gates follow when it was their own role.
json roleChanged(const AppServices& s, const json& role) {
  if (textOr(role, "id") == myRoleId(s)) refreshOwnSession(s);
  return roleView(role);
}

json roleCreate(AppServices& s, const json& a) {
  need(s, "admin:role:create");
  std::string name = requiredTextArg(a, "name", "Nama role wajib diisi (maks 40 karakter).");
  json body = {{"name", name}};
  // An empty templateId is treated like an absent one and is not sent.
  if (auto t = optionalTextArg(a, "templateId"); t && !t->empty()) body["templateId"] = *t;
  return roleView(callServer(s, "/roles", "POST", body));
}

json roleDelete(AppServices& s, const json& a) {
  need(s, "admin:role:delete");
  std::string id = encodePathSegment(requiredTextArg(a, "id", "Role wajib dipilih."));
  // Returns the server's answer to the delete unchanged.
  return callServer(s, "/roles/" + id, "DELETE");
}

json rolePoliciesSet(AppServices& s, const json& a) {
  need(s, "admin:role:update:policy");
  std::string id = encodePathSegment(requiredTextArg(a, "id", "Role wajib dipilih."));
  // The whole list is sent with PUT.
  std::vector<json> policies = requiredListArg(a, "policies", "Daftar izin wajib diisi.");
  // roleChanged reloads the user's own session when the changed role is their own.
  return roleChanged(
      s, callServer(s, "/roles/" + id + "/policies", "PUT", json{{"policies", policies}}));
}

json roleTemplateApply(AppServices& s, const json& a) {
  need(s, "admin:role:update:policy");
  std::string id = encodePathSegment(requiredTextArg(a, "id", "Role wajib dipilih."));
  // The template id is sent in the body. The role id goes in the path.
  std::string t = requiredTextArg(a, "templateId", "Template wajib dipilih.");
  return roleChanged(s,
                     callServer(s, "/roles/" + id + "/template", "POST", json{{"templateId", t}}));
}

}  // namespace

void registerUserCommands(AppContext& ctx, AppServices& services) {
  // Each command is registered through the onServer wrapper with this file's log area.
  registerCommands(ctx.bridge, services,
                   {
                       {"users_list", onServer<usersList, LOG_AREA>},
                       {"user_invite", onServer<userInvite, LOG_AREA>},
                       {"user_update", onServer<userUpdate, LOG_AREA>},
                       {"user_remove", onServer<userRemove, LOG_AREA>},
                       {"roles_list", onServer<rolesList, LOG_AREA>},
                       {"role_create", onServer<roleCreate, LOG_AREA>},
                       {"role_delete", onServer<roleDelete, LOG_AREA>},
                       {"role_policies_set", onServer<rolePoliciesSet, LOG_AREA>},
                       {"role_template_apply", onServer<roleTemplateApply, LOG_AREA>},
                   });
}

}  // namespace dravona
