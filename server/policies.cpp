// The permission catalogue (see policies.h).
#include "server/policies.h"

#include <algorithm>

#include "server/http.h"

namespace dravona::server {

// Built once, on first call, as a function-local static, so every caller shares one list for the
// program's lifetime; allPolicies and policyName walk it, so its order becomes the order of the
// owner's keys, and every lookup by key is a linear scan.
const std::vector<PolicyInfo>& policyCatalogue() {
  static const std::vector<PolicyInfo> LIST = {
      {"dashboard:main:read", "Lihat Dashboard"},
      {"sale:list:create", "Buka Kasir & Simpan Penjualan"},
      {"sale:list:create:discount", "Beri Diskon di Kasir"},
      {"sale:list:create:discount-password", "Beri Diskon di Kasir dengan Kata Sandi"},
      {"sale:list:create:backdate", "Pilih Tanggal Nota Mundur"},
      {"sale:line:update:price", "Ubah Harga Barang di Kasir"},
      {"sale:drawer:open", "Buka Laci Tanpa Penjualan"},
      {"sale:list:read", "Lihat Penjualan"},
      {"sale:list:update", "Ubah Tanggal Janji & Memo Nota"},
      {"sale:list:update:lines", "Ubah Isi Nota"},
      {"sale:list:update:cancel-sale", "Batalkan Nota"},
      {"sale:list:update:fulfillment-unpaid", "Serahkan Barang Sebelum Lunas"},
      {"sale:list:delete", "Hapus Nota Batal"},
      {"sale:payment:create", "Catat Pembayaran Nota"},
      {"sale:pickup:create", "Serahkan Pesanan"},
      {"sale:return:create", "Catat Retur Penjualan"},
      {"item:list:read", "Lihat Barang & Stok"},
      {"item:list:create", "Tambah Barang"},
      {"item:list:update", "Ubah Barang"},
      {"item:list:delete", "Hapus Barang"},
      {"item:cost:read", "Lihat Harga Modal & HPP"},
      {"item:category:manage", "Kelola Kategori"},
      {"item:brand:manage", "Kelola Merek"},
      {"item:komposisi:manage", "Kelola Komposisi & Pilihan"},
      {"item:stock-adjustment:create", "Koreksi Stok"},
      {"item:stock-writeoff:create", "Catat Barang Rusak"},
      {"item:barcode:print", "Cetak Label Barcode"},
      {"member:list:read", "Lihat Pelanggan"},
      {"member:list:create", "Tambah Pelanggan"},
      {"member:list:update", "Ubah Pelanggan"},
      {"member:list:delete", "Hapus Pelanggan"},
      {"member:category:manage", "Kelola Kategori Pelanggan"},
      {"kas:list:read", "Lihat Kas"},
      {"kas:list:create", "Catat Uang Masuk & Keluar"},
      {"kas:list:update", "Ubah Catatan Kas"},
      {"kas:list:delete", "Hapus Catatan Kas"},
      {"kas:count:create", "Hitung Laci"},
      {"kas:category:manage", "Kelola Kategori Kas"},
      {"purchase:list:read", "Lihat Pembelian"},
      {"purchase:list:create", "Tambah Pembelian"},
      {"purchase:list:update", "Ubah Pembelian"},
      {"purchase:list:delete", "Hapus Pembelian"},
      {"purchase:list:post:backdate", "Posting Pembelian Tanggal Mundur"},
      {"purchase:return:create", "Retur ke Supplier"},
      {"purchase:supplier:manage", "Kelola Supplier"},
      {"stock-opname:list:read", "Lihat Stok Opname"},
      {"stock-opname:list:create", "Buat Stok Opname"},
      {"stock-opname:list:update", "Ubah Stok Opname"},
      {"stock-opname:list:delete", "Hapus Stok Opname"},
      {"promo:list:read", "Lihat Promo"},
      {"promo:list:write", "Kelola Promo"},
      {"komisi:list:read", "Lihat Komisi"},
      {"komisi:list:write", "Bayar Komisi"},
      {"komisi:payout:cancel", "Batalkan Pembayaran Komisi"},
      {"komisi:setting:update", "Atur Komisi"},
      {"report:sale:read", "Laporan Penjualan"},
      {"report:kasir:read", "Laporan Kasir"},
      {"report:kas:read", "Laporan Kas"},
      {"report:stock:read", "Laporan Stok"},
      {"setting:store:update", "Ubah Pengaturan Toko"},
      {"setting:rekening:manage", "Kelola Rekening Pembayaran"},
      {"setting:user:list", "Lihat Pengguna"},
      {"setting:user:invite", "Tambah Pengguna"},
      {"setting:user:update", "Ubah Pengguna"},
      {"setting:device:list", "Lihat Perangkat"},
      {"setting:device:update", "Kelola Perangkat"},
      {"setting:whatsapp:manage", "Kelola WhatsApp"},
      {"admin:role:list", "Lihat Role & Izin"},
      {"admin:role:create", "Buat Role"},
      {"admin:role:delete", "Hapus Role"},
      {"admin:role:update:policy", "Ubah Izin Role"},
  };
  return LIST;
}

// An immediately invoked lambda copies the catalogue's keys once, in catalogue order, into a
// static list that later calls return by reference.
const std::vector<std::string>& allPolicies() {
  static const std::vector<std::string> ALL = [] {
    std::vector<std::string> keys;
    for (const auto& p : policyCatalogue()) keys.push_back(p.key);
    return keys;
  }();
  return ALL;
}

// A linear, exact and case-sensitive search of the catalogue's keys.
bool knownPolicy(const std::string& key) {
  const auto& all = allPolicies();
  return std::find(all.begin(), all.end(), key) != all.end();
}

// A fixed subset of the catalogue: every entry here is also a catalogue key, and item:cost:read is
// not among them, so a cashier role built from this list receives stock movements without unit
// cost in the pull.
const std::vector<std::string>& kasirPolicies() {
  static const std::vector<std::string> KASIR = {
      "sale:list:create",   "sale:drawer:open",   "sale:list:read",  "sale:payment:create",
      "sale:pickup:create", "sale:return:create", "item:list:read",  "member:list:read",
      "member:list:create", "kas:list:read",      "kas:list:create", "kas:count:create",
      "promo:list:read",    "item:barcode:print"};
  return KASIR;
}

// Looks only at the array of keys and never at the role, so an owner whose array lacks `key` gets
// false here; anything that is not an array yields false, and entries that are not strings never
// match.
bool roleCan(const nlohmann::json& policies, const std::string& key) {
  if (!policies.is_array()) return false;
  return std::any_of(policies.begin(), policies.end(),
                     [&](const nlohmann::json& p) { return p.is_string() && p == key; });
}

// The subject is always marked authenticated; the owner flag comes from comparing the role with
// ROLE_OWNER, and only string entries of the policies array are copied, so a missing or non-array
// value leaves the list empty.
PermissionSubject subjectOf(const Identity& who) {
  PermissionSubject s{.authenticated = true, .owner = who.role == ROLE_OWNER};
  if (who.policies.is_array()) {
    for (const auto& p : who.policies) {
      if (p.is_string()) s.policies.push_back(p.get<std::string>());
    }
  }
  return s;
}

// An unknown key falls back to the key itself, so a message can always name what is lacking.
std::string policyName(const std::string& key) {
  for (const auto& p : policyCatalogue()) {
    if (key == p.key) return p.name;
  }
  return key;
}

// A rule without a key gets the general sentence; a rule with one names it in quotes, by its
// catalogue name where there is one.
std::string notPermittedMessage(const PermissionRule& rule) {
  if (!rule.key) return "Peran Anda tidak punya izin untuk ini.";
  return "Peran Anda tidak punya izin \"" + policyName(*rule.key) + "\".";
}

// The rule carries only the key, and the core's `can` decides it against the caller's subject.
void requireKey(const Identity& who, const std::string& key, const char* message) {
  PermissionRule rule{.key = key};
  if (!can(subjectOf(who), rule)) {
    throw HttpError(403, message ? std::string(message) : notPermittedMessage(rule), "forbidden");
  }
}

// The subject is built once for all rules, which are checked in the order given; an empty list, or
// one the caller fully passes, gives nullopt.
std::optional<PermissionRule> firstMissing(const Identity& who,
                                           const std::vector<PermissionRule>& rules) {
  PermissionSubject me = subjectOf(who);
  for (const auto& r : rules) {
    if (!can(me, r)) return r;
  }
  return std::nullopt;
}

}  // namespace dravona::server
