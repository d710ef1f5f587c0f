// The cash drawer's rules (see cash.h).
#include "core/domain/cash.h"

#include <algorithm>
#include <cstdio>

#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/json_fields.h"
#include "core/domain/text.h"

namespace dravona {

using nlohmann::json;

namespace {

// Empty text is written as JSON null, so an absent id or timestamp goes out as null rather than
// "".
json orNull(const std::string& v) { return v.empty() ? json() : json(v); }

bool contains(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

bool live(const CashEntry& e) { return e.deletedAt.empty(); }

// Instants are parsed to milliseconds, so two spellings of the same instant compare equal.
int64_t at(const std::string& instant) { return instantOf(instant); }

// Strictly after the anchor instant; everything is after "never counted".
bool after(const std::string& instant, const std::optional<int64_t>& anchorMs) {
  // With an anchor the comparison is strict: an entry at exactly the anchor instant is not after
  // it, which matches cashEntryLocked's "at or before".
  return !anchorMs || at(instant) > *anchorMs;
}

// The position in cashJenisTable; an unknown class ranks as table.size(), so it sorts after every
// known one. Example: "MODAL" gives 2, an unlisted class gives 5.
size_t jenisRank(std::string_view jenis) {
  const auto& table = cashJenisTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (jenis == table[i].jenis) return i;
  }
  return table.size();
}

// Descending by instant, then by id descending on equal instants, so the order does not depend on
// input order when ids differ. cashLedger reverses this to get oldest first.
void newestFirst(std::vector<CashEntry>& list) {
  std::stable_sort(list.begin(), list.end(), [](const CashEntry& a, const CashEntry& b) {
    int64_t x = at(a.occurredAt), y = at(b.occurredAt);
    return x != y ? x > y : a.id > b.id;
  });
}

}  // namespace

// ---- records -----------------------------------------------------------------------------------

CashCategory cashCategoryFromJson(const json& j) {
  CashCategory c;
  c.id = textOr(j, "id");
  c.direction = textOr(j, "direction");
  c.jenis = textOr(j, "jenis");
  c.name = textOr(j, "name");
  c.updatedAt = textOr(j, "updatedAt");
  c.deletedAt = textOr(j, "deletedAt");
  return c;
}

json toJson(const CashCategory& c) {
  return {
      {"id", orNull(c.id)}, {"direction", c.direction},         {"jenis", c.jenis},
      {"name", c.name},     {"updatedAt", orNull(c.updatedAt)}, {"deletedAt", orNull(c.deletedAt)}};
}

CashCount cashCountFromJson(const json& j) {
  CashCount c;
  c.id = textOr(j, "id");
  c.number = moneyOr(j, "number");
  c.countedCash = moneyOr(j, "countedCash");
  c.expected = moneyOr(j, "expected");
  c.note = textOr(j, "note");
  c.userId = textOr(j, "userId");
  c.occurredAt = textOr(j, "occurredAt");
  c.updatedAt = textOr(j, "updatedAt");
  return c;
}

json toJson(const CashCount& c) {
  return {{"id", orNull(c.id)},
          {"number", c.number},
          {"countedCash", c.countedCash},
          {"expected", c.expected},
          {"note", orNull(c.note)},
          {"userId", orNull(c.userId)},
          {"occurredAt", orNull(c.occurredAt)},
          {"updatedAt", orNull(c.updatedAt)}};
}

// ---- classes and labels ------------------------------------------------------------------------

const std::vector<CashJenisInfo>& cashJenisTable() {
  // Built once on first use; cashJenisInfo returns pointers into it. The row order is the rank
  // used by sortCashCategories, and the two flags say whether money in and money out may use the
  // class (BEBAN is out only, PENDAPATAN_LAIN is in only).
  static const std::vector<CashJenisInfo> table = {
      {"BEBAN", "Beban usaha", "Masuk laba rugi sebagai beban.", false, true},
      {"PENDAPATAN_LAIN", "Pendapatan lain",
       "Masuk laba rugi sebagai pendapatan di luar penjualan.", true, false},
      {"MODAL", "Modal / prive", "Uang pemilik masuk atau diambil. Tidak masuk laba rugi.", true,
       true},
      {"TRANSFER", "Pindah ke rekening",
       "Uang pindah laci \xE2\x86\x94 rekening. Bukan pemasukan, bukan pengeluaran.", true, true},
      {"PINJAMAN", "Pinjaman", "Pinjaman diterima atau dicicil. Tidak masuk laba rugi.", true,
       true},
  };
  return table;
}

const CashJenisInfo* cashJenisInfo(std::string_view jenis) {
  for (const auto& info : cashJenisTable()) {
    if (jenis == info.jenis) return &info;
  }
  return nullptr;
}

bool isCashKind(std::string_view kind) { return kind == CASH_MASUK || kind == CASH_KELUAR; }

// An unknown class, or a direction other than the two kinds, gives false.
bool cashJenisAllows(std::string_view jenis, std::string_view direction) {
  const CashJenisInfo* info = cashJenisInfo(jenis);
  if (!info) return false;
  if (direction == CASH_MASUK) return info->masuk;
  if (direction == CASH_KELUAR) return info->keluar;
  return false;
}

std::string cashKindLabel(std::string_view kind) {
  // Any kind other than MASUK is labelled as money out.
  return kind == CASH_MASUK ? "Kas Masuk" : "Kas Keluar";
}

std::string cashCategoryHint(std::string_view jenis) {
  const CashJenisInfo* info = cashJenisInfo(jenis);
  if (!info) return "Kategori menentukan ke mana angka ini masuk di laporan.";
  return std::string(info->label) + " \xE2\x80\x94 " + info->hint;
}

std::vector<CashCategory> sortCashCategories(std::vector<CashCategory> categories) {
  std::stable_sort(categories.begin(), categories.end(),
                   [](const CashCategory& a, const CashCategory& b) {
                     // KELUAR before MASUK, which is also their text order.
                     if (a.direction != b.direction) return a.direction < b.direction;
                     // Within one direction, classes follow table order and unknown classes come
                     // last; names break the remaining ties.
                     size_t x = jenisRank(a.jenis), y = jenisRank(b.jenis);
                     if (x != y) return x < y;
                     return a.name < b.name;
                   });
  return categories;
}

std::optional<CashCategory> defaultCashCategory(const std::vector<CashCategory>& categories,
                                                std::string_view direction,
                                                std::string_view presetId) {
  // Filtering after the sort makes "first" mean first in sortCashCategories order. Deleted
  // categories and those of the other direction are dropped.
  std::vector<CashCategory> mine;
  for (const auto& c : sortCashCategories(categories)) {
    if (c.deletedAt.empty() && c.direction == direction) mine.push_back(c);
  }
  if (mine.empty()) return std::nullopt;
  for (const auto& c : mine) {
    // An empty preset never matches, even a category with an empty id; a preset that is deleted or
    // has the other direction is ignored.
    if (!presetId.empty() && c.id == presetId) return c;
  }
  for (const auto& c : mine) {
    // The name is matched after trimming and ASCII lower-casing, so "  Lain-Lain " matches too.
    if (lowerAscii(trimBlanks(c.name)) == "lain-lain") return c;
  }
  return mine.front();
}

// ---- figures -----------------------------------------------------------------------------------

int64_t cashEntrySigned(const CashEntry& e) { return e.kind == CASH_MASUK ? e.amount : -e.amount; }

int64_t cashCountSelisih(const CashCount& c) { return c.countedCash - c.expected; }

std::string formatKasNumber(int64_t number) {
  char buf[32];
  // Zero-padded to at least four digits: 7 gives "KAS-0007", while 12345 keeps all five digits.
  std::snprintf(buf, sizeof buf, "KAS-%04lld", static_cast<long long>(number));
  return buf;
}

std::string signedIDR(int64_t amount) {
  // A negative amount is formatted from its magnitude with a leading sign; zero gets no sign at
  // all.
  if (amount < 0) return "\xE2\x88\x92" + formatIDR(-amount);
  if (amount > 0) return "+" + formatIDR(amount);
  return formatIDR(0);
}

// One pass over the counts: a later instant replaces the best, and on an equal instant a higher
// number does; a full tie keeps the earlier one in the list. A copy is returned, so the result
// does not point into `counts`.
std::optional<CashCount> pickAnchor(const std::vector<CashCount>& counts) {
  const CashCount* best = nullptr;
  for (const auto& c : counts) {
    if (!best) {
      best = &c;
      continue;
    }
    int64_t x = at(c.occurredAt), y = at(best->occurredAt);
    if (x > y || (x == y && c.number > best->number)) best = &c;
  }
  if (!best) return std::nullopt;
  return *best;
}

bool cashEntryLocked(const CashEntry& e, const std::optional<CashCount>& anchor) {
  return anchor && at(e.occurredAt) <= at(anchor->occurredAt);
}

// Example: anchorCash 500000, cash sales 120000, cash purchases 30000, money in 10000, money out
// 25000 gives expected 500000 + 120000 - 30000 + 10000 - 25000 = 575000. With no count, anchorCash
// stays 0 and every item counts.
DrawerState deriveDrawer(const DrawerInputs& in) {
  DrawerState d;
  d.anchor = pickAnchor(in.counts);
  std::optional<int64_t> anchorMs;
  if (d.anchor) {
    d.neverCounted = false;
    d.anchorCash = d.anchor->countedCash;
    d.anchorAt = d.anchor->occurredAt;
    anchorMs = at(d.anchorAt);
  }
  for (const Sale& sale : in.sales) {
    for (const SalePayment& p : sale.payments) {
      // A payment without its own instant is dated by its sale's instant.
      const std::string& when = p.occurredAt.empty() ? sale.occurredAt : p.occurredAt;
      // Amounts are added as they are, so negative payments such as refunds lower the total. Only
      // the exact method "CASH" counts.
      if (p.method == "CASH" && after(when, anchorMs)) d.cashSalesSince += p.amount;
    }
  }
  for (const PurchasePayment& p : in.purchasePayments) {
    if (p.method == "CASH" && after(p.occurredAt, anchorMs)) d.cashPurchasesSince += p.amount;
  }
  for (const CashEntry& e : in.entries) {
    // Deleted entries are in neither list and in no figure.
    if (!live(e)) continue;
    // Entries at or before the anchor are listed as locked but not summed, because the counted
    // cash already includes them.
    if (!after(e.occurredAt, anchorMs)) {
      d.entriesBefore.push_back(e);
      continue;
    }
    d.entriesSince.push_back(e);
    (e.kind == CASH_MASUK ? d.masukSince : d.keluarSince) += e.amount;
  }
  newestFirst(d.entriesSince);
  newestFirst(d.entriesBefore);
  d.expected =
      d.anchorCash + d.cashSalesSince - d.cashPurchasesSince + d.masukSince - d.keluarSince;
  return d;
}

json drawerRecapJson(const DrawerState& d) {
  return {{"lastCount", d.anchor ? toJson(*d.anchor) : json()},
          {"anchorCash", d.anchorCash},
          {"cashSalesSince", d.cashSalesSince},
          {"cashPurchasesSince", d.cashPurchasesSince},
          {"masukSince", d.masukSince},
          {"keluarSince", d.keluarSince},
          {"expected", d.expected},
          {"neverCounted", d.neverCounted}};
}

// Only "expected" is required; the other figures are read through moneyOr. anchorCash comes from
// its own field, not from lastCount.
DrawerState drawerFromRecap(const json& recap) {
  if (!recap.is_object() || !recap.contains("expected") || !recap["expected"].is_number()) {
    throw UserError("Rekap kas dari server tidak dapat dibaca.");
  }
  DrawerState d;
  // A missing or null lastCount leaves the drawer without an anchor.
  const json last = recap.value("lastCount", json());
  if (last.is_object()) {
    d.anchor = cashCountFromJson(last);
    d.anchorAt = d.anchor->occurredAt;
  }
  d.anchorCash = moneyOr(recap, "anchorCash");
  d.cashSalesSince = moneyOr(recap, "cashSalesSince");
  d.cashPurchasesSince = moneyOr(recap, "cashPurchasesSince");
  d.masukSince = moneyOr(recap, "masukSince");
  d.keluarSince = moneyOr(recap, "keluarSince");
  d.expected = moneyOr(recap, "expected");
  // When the recap omits the flag, it follows whether a lastCount was present.
  d.neverCounted = flagOr(recap, "neverCounted", !d.anchor);
  return d;
}

// ---- the ledger --------------------------------------------------------------------------------

namespace {

// Holds references to the query and the categories, so it lives only inside one cashLedger call.
// `text` is trimmed and lower-cased once, not per entry.
struct Listing {
  const CashLedgerQuery& q;
  std::string text;  // lower-cased
  const std::vector<CashCategory>& categories;

  // An entry with an empty categoryId never matches, not even a category whose id is also empty.
  // This is a linear search per entry.
  const CashCategory* categoryOf(const CashEntry& e) const {
    for (const auto& c : categories) {
      if (c.id == e.categoryId && !e.categoryId.empty()) return &c;
    }
    return nullptr;
  }

  bool shows(const CashEntry& e) const {
    if (!q.kind.empty() && e.kind != q.kind) return false;
    const CashCategory* cat = categoryOf(e);
    // With a class filter set, entries with no category or an unknown category are hidden.
    if (!q.jenis.empty() && !(cat && contains(q.jenis, cat->jenis))) return false;
    if (!q.categoryIds.empty() && !contains(q.categoryIds, e.categoryId)) return false;
    if (!q.userIds.empty() && !contains(q.userIds, e.userId)) return false;
    if (q.minAmount && e.amount < *q.minAmount) return false;
    if (q.maxAmount && e.amount > *q.maxAmount) return false;
    if (text.empty()) return true;
    // The note and the category name are joined by a newline, so a search term without a newline
    // cannot match across the end of one and the start of the other.
    std::string hay = lowerAscii(e.note) + "\n" + (cat ? lowerAscii(cat->name) : "");
    return hay.find(text) != std::string::npos;
  }
};

}  // namespace

// The running balance covers every live entry up to `to`; the filters in Listing only decide which
// rows are shown. Example: +100 on day 1, -30 on day 2, +50 on day 3, with from = day 2, gives
// opening 100, rows with balances 120 and 70, closing 120, totalMasuk 50 and totalKeluar 30.
CashLedger cashLedger(const std::vector<CashEntry>& entries,
                      const std::vector<CashCategory>& categories, const CashLedgerQuery& q) {
  std::vector<CashEntry> list;
  for (const auto& e : entries) {
    if (live(e)) list.push_back(e);
  }
  newestFirst(list);
  // Reversing newest-first gives oldest-first, with ascending id within an equal instant.
  std::reverse(list.begin(), list.end());

  Listing listing{q, lowerAscii(trimBlanks(q.text)), categories};
  std::optional<int64_t> from, to;
  if (!q.from.empty()) from = at(q.from);
  if (!q.to.empty()) to = at(q.to);

  CashLedger l;
  int64_t balance = 0;
  for (const auto& e : list) {
    int64_t when = at(e.occurredAt);
    // The list is in time order, so the first entry past `to` ends the walk; `to` itself is
    // inclusive.
    if (to && when > *to) break;
    balance += cashEntrySigned(e);
    // An entry exactly at `from` belongs to the period, not to the opening balance.
    if (from && when < *from) {
      l.opening = balance;
      continue;
    }
    (e.kind == CASH_MASUK ? l.totalMasuk : l.totalKeluar) += e.amount;
    if (listing.shows(e)) l.rows.push_back({e, balance});
  }
  l.closing = balance;
  // Rows were gathered oldest first; each one keeps the balance as it stood after its entry.
  std::reverse(l.rows.begin(), l.rows.end());
  return l;
}

// ---- checks ------------------------------------------------------------------------------------

void checkCashEntry(const CashEntry& e, const std::vector<CashCategory>& categories) {
  // The checks run in this order, and the first one that fails decides the message the user sees.
  if (!isCashKind(e.kind)) throw UserError("Jenis kas harus masuk atau keluar");
  if (e.amount <= 0) throw UserError("Jumlah harus lebih dari 0.");
  if (trimBlanks(e.note).empty()) throw UserError("Untuk apa wajib diisi.");
  // An entry without a category, or with a category id not found in the list, passes.
  if (e.categoryId.empty()) return;
  for (const auto& c : categories) {
    if (c.id != e.categoryId) continue;
    if (c.direction != e.kind) {
      throw UserError("Kategori ini untuk " + cashKindLabel(c.direction) + ".");
    }
    return;
  }
}

void checkCashCategory(const CashCategory& c) {
  if (!isCashKind(c.direction)) throw UserError("Arah kategori harus masuk atau keluar.");
  if (trimBlanks(c.name).empty()) throw UserError("Nama kategori wajib diisi.");
  // Unknown classes are rejected first, so the lookup in the next message is never null.
  if (!cashJenisInfo(c.jenis)) throw UserError("Jenis kategori tidak dikenal.");
  if (!cashJenisAllows(c.jenis, c.direction)) {
    throw UserError(std::string(cashJenisInfo(c.jenis)->label) + " tidak bisa dipakai untuk " +
                    cashKindLabel(c.direction) + ".");
  }
}

// ---- texts -------------------------------------------------------------------------------------

std::string cashSelisihText(int64_t selisih) {
  // A negative selisih means counted cash fell short of expected; a positive one means there was
  // extra.
  if (selisih == 0) return "Cocok dengan catatan.";
  return "Selisih " + signedIDR(selisih) +
         (selisih < 0 ? " \xE2\x80\x94 laci kurang." : " \xE2\x80\x94 laci lebih.");
}

std::string cashCountToast(const CashCount& c) {
  int64_t selisih = cashCountSelisih(c);
  std::string head = formatKasNumber(c.number) + " tercatat";
  if (selisih == 0) return head + " \xE2\x80\x94 laci cocok dengan catatan.";
  return head + " \xE2\x80\x94 selisih " + signedIDR(selisih) + ".";
}

std::string cashDateTimeText(std::string_view instant, const Clock& clock) {
  int64_t ms = instantOf(instant);
  // An unreadable instant gives "", not a date.
  if (ms == INSTANT_MISSING) return "";
  // The local wall time written as if it were UTC.
  std::string local = isoOf(ms + static_cast<int64_t>(clock.utcOffsetMinutes(ms)) * 60000);
  // Slices the ISO text into day/month/year hour:minute. Example: 2026-12-16T08:20Z with an offset
  // of 420 minutes shifts to 15:20 and becomes "16/12/2026 15:20".
  return local.substr(8, 2) + "/" + local.substr(5, 2) + "/" + local.substr(0, 4) + " " +
         local.substr(11, 5);
}

}  // namespace dravona
