// The shop's settings (see settings.h).
#include "core/domain/settings.h"

#include <algorithm>
#include <cmath>

#include "core/domain/json_fields.h"
#include "core/domain/nota_format.h"
#include "core/domain/text.h"

namespace dravona {

using nlohmann::json;

// Receipt paper sizes. Here extra is the column count of the thermal rolls (32 and 42) and 0 for
// the sheet sizes A5 and A4. choiceOr keeps a stored paper only when it matches one of these
// values.
const std::vector<Choice> PAPER_SIZES = {
    {"58mm", "58 mm", "Thermal mini · 32 karakter", 32},
    {"80mm", "80 mm", "Thermal standar · 42 karakter", 42},
    {"A5", "A5", "Printer inkjet/laser · nota rangkap", 0},
    {"A4", "A4", "Printer inkjet/laser · lembar penuh", 0},
};
// Label paper sizes. Every extra is 0. choiceOr turns any value not listed here into "40x30".
const std::vector<Choice> LABEL_PAPERS = {
    {"33x15", "33 × 15 mm", "stiker harga", 0},
    {"40x30", "40 × 30 mm", "roll label", 0},
    {"50x30", "50 × 30 mm", "roll label", 0},
    {"A4", "A4", "lembar stiker", 0},
};
// Rounding modes. Here extra is the step that roundingStepOf returns: "LIMA_RATUS" gives 500, and
// "NONE" gives 0, the same as an unknown name.
const std::vector<Choice> ROUNDING_MODES = {
    {"NONE", "Tanpa pembulatan", "", 0},
    {"RATUS", "Ke ratusan terdekat", "", 100},
    {"LIMA_RATUS", "Ke 500 terdekat", "", 500},
    {"RIBU", "Ke ribuan terdekat", "", 1000},
};
// The PPN mode choices with their explanations. kasirPrefsFromJson does not look this table up:
// any mode other than the exact "EKSKLUSIF" becomes "INKLUSIF".
const std::vector<Choice> PPN_MODE_OPTIONS = {
    {"INKLUSIF", "Inklusif",
     "Harga barang sudah termasuk PPN. Total tidak berubah, nota mencantumkan PPN di dalamnya.", 0},
    {"EKSKLUSIF", "Eksklusif",
     "PPN ditambahkan di atas subtotal. Pelanggan membayar lebih dari harga rak.", 0},
};
// The row order is the week order. It sets the order of cleanOpenDays' output and the indexes
// whose runs openDaysLabel joins. The value is the stored key.
const std::vector<Choice> WEEKDAYS = {
    {"sen", "Senin", "Sen", 0},  {"sel", "Selasa", "Sel", 0}, {"rab", "Rabu", "Rab", 0},
    {"kam", "Kamis", "Kam", 0},  {"jum", "Jumat", "Jum", 0},  {"sab", "Sabtu", "Sab", 0},
    {"min", "Minggu", "Min", 0},
};
// Payment methods. A defaultPaymentMethod outside these values falls back to "CASH".
const std::vector<Choice> PAYMENT_METHOD_LABEL = {
    {"CASH", "Tunai", "", 0},      {"TRANSFER", "Transfer Bank", "", 0}, {"QRIS", "QRIS", "", 0},
    {"EDC", "Kartu (EDC)", "", 0}, {"LAINNYA", "Lainnya", "", 0},
};

// Page order of the settings sections. visibleSections keeps this order and tests each id by name,
// so a new id added here stays hidden until it gets a branch there.
const std::vector<SettingsSection> SETTINGS_SECTIONS = {
    {"akun", "Akun", ""},
    {"profil", "Profil Toko", ""},
    {"preferensi", "Preferensi Kasir", "Kasir"},
    {"struk", "Struk & Nota", "Kasir"},
    {"label", "Label Barcode", "Kasir"},
    {"printer", "Printer", "Kasir"},
    {"rekening", "Rekening & Pembayaran", "Kasir"},
    {"kategori-pelanggan", "Kategori Pelanggan", "Penjualan"},
    {"promo", "Promo", "Penjualan"},
    {"komisi", "Komisi Staf", "Penjualan"},
    {"supplier", "Supplier", "Penjualan"},
    {"pengguna", "Pengguna", "Akses"},
    {"role", "Role & Izin", "Akses"},
    {"perangkat", "Perangkat", "Akses"},
};

namespace {

// True when v equals some row's value. An empty table gives false.
bool oneOf(const std::vector<Choice>& table, std::string_view v) {
  return std::any_of(table.begin(), table.end(), [&](const Choice& c) { return v == c.value; });
}

std::string choiceOr(const json& row, const char* key, const std::vector<Choice>& table,
                     const char* fallback) {
  const json* v = fieldOf(row, key);
  // Absent, non-string and unlisted values all give the fallback, so the settings object only
  // holds values from the table or the fallback.
  if (v && v->is_string() && oneOf(table, v->get<std::string>())) return v->get<std::string>();
  return fallback;
}

std::optional<std::string> textOrNull(const json& row, const char* key) {
  const json* v = fieldOf(row, key);
  // A number stored in a text field, such as 123 in "phone", gives nullopt rather than "123".
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

bool flagOrDefault(const json& row, const char* key, bool fallback) {
  const json* v = fieldOf(row, key);
  // Only a JSON boolean counts. Text "true" or the number 1 falls back.
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// A number as stored or typed: a JSON number, or text that reads whole as one.
std::optional<double> numberOf(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) {
    // A JSON number holding NaN or infinity is refused like unreadable text.
    double d = v->get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (v->is_string()) {
    // The text is trimmed and a decimal comma becomes a point, so " 12,5 " reads as 12.5.
    std::string t(trimBlanks(v->get<std::string>()));
    std::replace(t.begin(), t.end(), ',', '.');
    // Blank text is no number, not zero.
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    // strtod must use up the whole string. "12abc" stops at 'a' and is refused, and "1e999" or
    // "inf" give infinity and are refused.
    if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
    return d;
  }
  // Booleans, arrays, objects and null give no number.
  return std::nullopt;
}

// Rounds half away from zero, then clamps. For 0..100: 100.4 → 100, 150 → 100, -0.6 → -1 → 0. The
// comparison is done in double before the cast, so a huge value is clamped, not cast.
int64_t clampRound(double v, int64_t lo, int64_t hi) {
  double r = std::round(v);
  if (r < double(lo)) return lo;
  if (r > double(hi)) return hi;
  return static_cast<int64_t>(r);
}

// Alert days: the default when absent, 1 when not a number, else rounded into 1..365.
int64_t daysOf(const json& row, const char* key, int64_t fallback) {
  const json* v = fieldOf(row, key);
  // A JSON null counts as absent and gives the caller's default (30 or 7).
  if (!v || v->is_null()) return fallback;
  std::optional<double> n = numberOf(v);
  // Unreadable values such as "abc" or true give 1, not the default. 400 gives 365, and 0.4 rounds
  // to 0, which is clamped to 1.
  return n ? clampRound(*n, 1, 365) : 1;
}

// Reading back uses JSON null for an absent text. The save bodies use emptyForNull, which writes
// "" instead.
json nullable(const std::optional<std::string>& v) { return v ? json(*v) : json(); }
json emptyForNull(const std::optional<std::string>& v) { return json(v.value_or("")); }

// "HH:MM" as minutes; nothing when it is not a time.
std::optional<int> minutesOf(const std::optional<std::string>& t) {
  // Fewer than 4 characters is refused, so "9:5" is refused while "9:05" reads as 545.
  if (!t || t->size() < 4) return std::nullopt;
  int h = 0, m = 0;
  char colon = 0;
  // Reads hour, one separator character, then minute. Only ':' or '.' is accepted, so "08.30" and
  // "08:30" both give 510. Text after the minutes is ignored.
  if (std::sscanf(t->c_str(), "%d%c%d", &h, &colon, &m) != 3 || (colon != ':' && colon != '.'))
    return std::nullopt;
  // Hour 24 is allowed, so "24:00" gives 1440.
  if (h < 0 || h > 24 || m < 0 || m > 59) return std::nullopt;
  return h * 60 + m;
}

// Blank means absent or only blanks.
bool blank(const std::optional<std::string>& v) { return !v || trimBlanks(*v).empty(); }

}  // namespace

// Every field keeps its member initialiser except the session's identity. fromReplica stays false.
TokoSettings defaultTokoSettings(const SettingsFallback& fallback) {
  TokoSettings s;
  s.identity.tenantId = fallback.tenantId;
  s.identity.tokoName = fallback.tokoName;
  return s;
}

std::vector<std::string> cleanOpenDays(const json& days) {
  std::vector<std::string> out;
  // Anything that is not an array gives no days.
  if (!days.is_array()) return out;
  // The outer loop runs over WEEKDAYS, so the result is in week order whatever the input order.
  // For example [" MIN", "sen", "sen", 5] gives ["sen", "min"].
  for (const Choice& d : WEEKDAYS) {
    for (const json& v : days) {
      if (!v.is_string()) continue;
      std::string k = lowerAscii(trimBlanks(v.get<std::string>()));
      if (k == d.value) {
        out.push_back(d.value);
        // Stopping at the first match keeps each day once even when the input repeats it.
        break;
      }
    }
  }
  return out;
}

// Reads both drafts and the stored row; tokoSettingsFromRow passes the whole row. The key names
// are therefore the same in both.
TokoProfile tokoProfileFromJson(const json& row) {
  TokoProfile p;
  p.address = textOrNull(row, "address");
  p.phone = textOrNull(row, "phone");
  p.email = textOrNull(row, "email");
  p.openTime = textOrNull(row, "openTime");
  p.closeTime = textOrNull(row, "closeTime");
  p.logoUrl = textOrNull(row, "logoUrl");
  // openDays goes through cleanOpenDays, which gives an empty list for anything that is not an
  // array.
  p.openDays = cleanOpenDays(memberOrNull(row, "openDays"));
  return p;
}

// Reads a draft with the group's own key names. The stored row uses "receipt"-prefixed names,
// which tokoSettingsFromRow reads with these same defaults, so the two must change together.
StrukSettings strukSettingsFromJson(const json& d) {
  StrukSettings s;
  s.header = textOrNull(d, "header");
  s.footer = textOrNull(d, "footer");
  s.showLogo = flagOrDefault(d, "showLogo", false);
  s.paper = choiceOr(d, "paper", PAPER_SIZES, "80mm");
  s.largeText = flagOrDefault(d, "largeText", false);
  s.showCashier = flagOrDefault(d, "showCashier", true);
  return s;
}

// Reads a draft with unprefixed keys. The stored row's keys start with "label", and
// tokoSettingsFromRow reads them with these defaults.
LabelSettings labelSettingsFromJson(const json& d) {
  LabelSettings l;
  l.showToko = flagOrDefault(d, "showToko", false);
  l.showTanggal = flagOrDefault(d, "showTanggal", false);
  l.showNama = flagOrDefault(d, "showNama", true);
  l.showHarga = flagOrDefault(d, "showHarga", true);
  l.showSatuan = flagOrDefault(d, "showSatuan", true);
  l.showKode = flagOrDefault(d, "showKode", true);
  l.paper = choiceOr(d, "paper", LABEL_PAPERS, "40x30");
  return l;
}

// Reads both drafts and the stored row with the same keys, so numbers may arrive as text.
KasirPrefs kasirPrefsFromJson(const json& d) {
  KasirPrefs k;
  k.defaultPaymentMethod = choiceOr(d, "defaultPaymentMethod", PAYMENT_METHOD_LABEL, "CASH");
  std::optional<double> dp = numberOf(fieldOf(d, "minDpPercent"));
  // Absent or unreadable gives 0. "25,4" reads as 25.4 and rounds to 25, and 130 is clamped to
  // 100.
  k.minDpPercent = dp ? clampRound(*dp, 0, 100) : 0;
  k.autoPrint = flagOrDefault(d, "autoPrint", true);
  k.showStock = flagOrDefault(d, "showStock", true);
  k.rounding = choiceOr(d, "rounding", ROUNDING_MODES, "NONE");
  k.piutangAlertDays = daysOf(d, "piutangAlertDays", 30);
  k.pesananTungguDays = daysOf(d, "pesananTungguDays", 7);
  k.ppnEnabled = flagOrDefault(d, "ppnEnabled", false);
  std::optional<double> rate = numberOf(fieldOf(d, "ppnRate"));
  // An absent rate gives 11. 12.5 rounds to 13 here, whereas validateKasirPrefs refuses any rate
  // that is not whole.
  k.ppnRate = rate ? clampRound(*rate, 0, 100) : 11;
  // Only "EKSKLUSIF" selects the exclusive mode. Any other value, absent included, gives
  // "INKLUSIF".
  k.ppnMode = textOr(d, "ppnMode") == "EKSKLUSIF" ? "EKSKLUSIF" : "INKLUSIF";
  return k;
}

TokoSettings tokoSettingsFromRow(const json& row, const SettingsFallback& fallback) {
  // A null, array or other non-object row gives the defaults, and fromReplica stays false.
  if (!row.is_object()) return defaultTokoSettings(fallback);
  TokoSettings s;
  // The session's values are passed as textOr's fallback when the row lacks the name fields.
  s.identity.tenantId = textOr(row, "tenantId", fallback.tenantId);
  s.identity.tokoName = textOr(row, "tokoName", fallback.tokoName);
  // The prefix is kept as stored only when it is valid. An invalid one leaves notaPrefix empty
  // instead of being repaired.
  if (auto p = textOrNull(row, "notaPrefix"); p && isValidNotaPrefix(*p)) s.identity.notaPrefix = p;
  // The format is normalised first and kept only when notaFormatProblem finds nothing in the
  // normalised form.
  if (auto f = normalizeNotaFormat(textOrNull(row, "notaFormat")); f && !notaFormatProblem(f))
    s.identity.notaFormat = f;
  s.profile = tokoProfileFromJson(row);
  // The stored receipt and label keys carry prefixes, so the draft readers cannot be reused here.
  // These defaults and key names must match strukBody and labelBody.
  s.struk.header = textOrNull(row, "receiptHeader");
  s.struk.footer = textOrNull(row, "receiptFooter");
  s.struk.showLogo = flagOrDefault(row, "receiptShowLogo", false);
  s.struk.paper = choiceOr(row, "receiptPaper", PAPER_SIZES, "80mm");
  s.struk.largeText = flagOrDefault(row, "receiptLargeText", false);
  s.struk.showCashier = flagOrDefault(row, "receiptShowCashier", true);
  s.label.showToko = flagOrDefault(row, "labelShowToko", false);
  s.label.showTanggal = flagOrDefault(row, "labelShowTanggal", false);
  s.label.showNama = flagOrDefault(row, "labelShowNama", true);
  s.label.showHarga = flagOrDefault(row, "labelShowHarga", true);
  s.label.showSatuan = flagOrDefault(row, "labelShowSatuan", true);
  s.label.showKode = flagOrDefault(row, "labelShowKode", true);
  s.label.paper = choiceOr(row, "labelPaper", LABEL_PAPERS, "40x30");
  // The kasir keys are the same in the row and in drafts, so the draft reader is reused.
  s.kasir = kasirPrefsFromJson(row);
  // Only "DIAMBIL" is kept; any other value gives "NOTA".
  s.commissionTiming = textOr(row, "commissionTiming") == "DIAMBIL" ? "DIAMBIL" : "NOTA";
  s.discountPasswordSet = flagOrDefault(row, "discountPasswordSet", false);
  s.updatedAt = textOrNull(row, "updatedAt");
  // The only place that marks the settings as coming from the stored row.
  s.fromReplica = true;
  return s;
}

json toJson(const TokoSettings& s) {
  const TokoProfile& p = s.profile;
  const StrukSettings& st = s.struk;
  const LabelSettings& l = s.label;
  const KasirPrefs& k = s.kasir;
  // Absent optional texts become JSON null here, unlike the save bodies, which send "".
  return {
      {"identity",
       {{"tenantId", s.identity.tenantId},
        {"tokoName", s.identity.tokoName},
        {"notaPrefix", nullable(s.identity.notaPrefix)},
        {"notaFormat", nullable(s.identity.notaFormat)}}},
      {"profile",
       {{"address", nullable(p.address)},
        {"phone", nullable(p.phone)},
        {"email", nullable(p.email)},
        {"openDays", p.openDays},
        {"openTime", nullable(p.openTime)},
        {"closeTime", nullable(p.closeTime)},
        {"logoUrl", nullable(p.logoUrl)}}},
      {"struk",
       {{"header", nullable(st.header)},
        {"footer", nullable(st.footer)},
        {"showLogo", st.showLogo},
        {"paper", st.paper},
        {"largeText", st.largeText},
        {"showCashier", st.showCashier}}},
      {"label",
       {{"showToko", l.showToko},
        {"showTanggal", l.showTanggal},
        {"showNama", l.showNama},
        {"showHarga", l.showHarga},
        {"showSatuan", l.showSatuan},
        {"showKode", l.showKode},
        {"paper", l.paper}}},
      {"kasir",
       {{"defaultPaymentMethod", k.defaultPaymentMethod},
        {"minDpPercent", k.minDpPercent},
        {"autoPrint", k.autoPrint},
        {"showStock", k.showStock},
        {"rounding", k.rounding},
        {"piutangAlertDays", k.piutangAlertDays},
        {"pesananTungguDays", k.pesananTungguDays},
        {"ppnEnabled", k.ppnEnabled},
        {"ppnRate", k.ppnRate},
        {"ppnMode", k.ppnMode}}},
      {"commissionTiming", s.commissionTiming},
      {"discountPasswordSet", s.discountPasswordSet},
      {"updatedAt", nullable(s.updatedAt)},
      {"fromReplica", s.fromReplica},
  };
}

// ---- derived rules ----

PpnTerms ppnTermsOf(const KasirPrefs& k) {
  // PPN switched off, or a rate of 0 or less, gives PPN_NONE whatever the mode.
  if (!k.ppnEnabled || k.ppnRate <= 0) return PPN_NONE;
  return {k.ppnRate, ppnModeOf(k.ppnMode)};
}

int64_t roundingStepOf(std::string_view mode) {
  for (const Choice& c : ROUNDING_MODES) {
    // Linear search by name. An unknown name falls through to 0, the same step as "NONE".
    if (mode == c.value) return c.extra;
  }
  return 0;
}

int64_t minDpAmount(int64_t total, double percent) {
  // The percent is rounded and clamped into 0..100, and a non-finite percent counts as 0.
  int64_t p = std::isfinite(percent) ? clampRound(percent, 0, 100) : 0;
  if (p == 0) return 0;
  // ceil(total * p / 100) in integers; a negative total rounds toward zero like ceil does.
  int64_t n = total * p;
  // Adding 99 before the truncating division makes it a ceiling. For 1074380 at 25: 26859500 + 99
  // = 26859599, and /100 = 268595. For 1001 at 25: 25124 / 100 = 251, which is ceil(250.25). A
  // negative n truncates toward zero: -25025 / 100 = -250.
  return n >= 0 ? (n + 99) / 100 : n / 100;
}

std::string openDaysLabel(const json& days) {
  // The days are cleaned first, so the indexes below come out ascending.
  std::vector<std::string> clean = cleanOpenDays(days);
  std::vector<size_t> idx;
  for (const std::string& d : clean) {
    for (size_t i = 0; i < WEEKDAYS.size(); ++i) {
      if (d == WEEKDAYS[i].value) idx.push_back(i);
    }
  }
  std::string out;
  // The short name is the first three bytes of the long label: "Senin" → "Sen".
  auto name = [](size_t i) { return std::string(WEEKDAYS[i].label).substr(0, 3); };
  for (size_t a = 0; a < idx.size();) {
    size_t b = a;
    while (b + 1 < idx.size() && idx[b + 1] == idx[b] + 1) ++b;
    // Puts ", " before every part but the first.
    auto add = [&](const std::string& t) { out += (out.empty() ? "" : ", ") + t; };
    // A run of three or more becomes first–last. In the header's example, sen..jum (indexes 0–4)
    // gives "Sen–Jum". Two-day runs are listed, so sab and min give "Sab, Min".
    if (b - a + 1 >= 3) {
      add(name(idx[a]) + "\xE2\x80\x93" + name(idx[b]));
    } else {
      for (size_t i = a; i <= b; ++i) add(name(idx[i]));
    }
    a = b + 1;
  }
  // An empty string when no valid day remains.
  return out;
}

// ---- validators ----

std::optional<std::string> validateTokoName(std::string_view name) {
  std::string_view t = trimBlanks(name);
  // A blank name and one whose charCount after trimming exceeds 80 get the same message.
  if (t.empty() || charCount(t) > 80) return "Nama toko wajib diisi (maks 80 karakter)";
  return std::nullopt;
}

std::optional<std::string> validateNotaPrefix(std::string_view prefix) {
  // Normalises before checking with the same isValidNotaPrefix used when reading the row.
  if (!isValidNotaPrefix(normalizeNotaPrefix(prefix))) return NOTA_PREFIX_INVALID;
  return std::nullopt;
}

std::optional<SettingsProblem> validateTokoIdentity(std::string_view name, std::string_view prefix,
                                                    const std::optional<std::string>& format) {
  // Checked in a fixed order (name, prefix, format), and only the first problem is returned.
  if (auto m = validateTokoName(name)) return SettingsProblem{"tokoName", *m};
  if (auto m = validateNotaPrefix(prefix)) return SettingsProblem{"notaPrefix", *m};
  // An absent format is not checked, so a save that leaves the format alone passes.
  if (format) {
    if (auto m = notaFormatProblem(normalizeNotaFormat(format)))
      return SettingsProblem{"notaFormat", *m};
  }
  return std::nullopt;
}

std::optional<SettingsProblem> validateProfile(const TokoProfile& p) {
  // Lengths are measured after trimming, so surrounding blanks do not count: 300 for the address,
  // 30 for the phone.
  if (p.address && charCount(trimBlanks(*p.address)) > 300)
    return SettingsProblem{"address", "Alamat maksimal 300 karakter"};
  if (p.phone && charCount(trimBlanks(*p.phone)) > 30)
    return SettingsProblem{"phone", "Nomor telepon maksimal 30 karakter"};
  // An empty email is allowed. Otherwise the only rules are an '@' somewhere and no whitespace
  // anywhere, so "a@" passes.
  if (p.email && !p.email->empty()) {
    const std::string& e = *p.email;
    bool white = std::any_of(e.begin(), e.end(), [](unsigned char c) { return std::isspace(c); });
    if (e.find('@') == std::string::npos || white)
      return SettingsProblem{"email", "Format email tidak valid"};
  }
  auto open = minutesOf(p.openTime), close = minutesOf(p.closeTime);
  // Checked only when both times are non-blank and both parse, so an unreadable time passes here.
  // Equal times fail, and so does 22:00–02:00, since 120 ≤ 1320.
  if (!blank(p.openTime) && !blank(p.closeTime) && open && close && *close <= *open)
    return SettingsProblem{"closeTime", "Jam tutup harus lebih malam dari jam buka"};
  return std::nullopt;
}

std::optional<SettingsProblem> validateStruk(const StrukSettings& s) {
  // Header and footer are measured untrimmed, unlike the profile fields.
  if (s.header && charCount(*s.header) > 500)
    return SettingsProblem{"header", "Teks kepala struk maksimal 500 karakter"};
  if (s.footer && charCount(*s.footer) > 500)
    return SettingsProblem{"footer", "Teks kaki struk maksimal 500 karakter"};
  return std::nullopt;
}

std::optional<SettingsProblem> validateKasirPrefs(const json& d) {
  std::optional<double> dp = numberOf(fieldOf(d, "minDpPercent"));
  // Absent or unreadable fails here, where kasirPrefsFromJson would quietly use 0. A fractional
  // percent such as 12.5 passes.
  if (!dp || *dp < 0 || *dp > 100)
    return SettingsProblem{"minDpPercent", "Minimal DP harus antara 0 dan 100 persen"};
  std::optional<double> rate = numberOf(fieldOf(d, "ppnRate"));
  // The rate must be whole: 11 passes and 11.5 fails the floor comparison.
  if (!rate || *rate < 0 || *rate > 100 || std::floor(*rate) != *rate)
    return SettingsProblem{"ppnRate", "Tarif PPN harus bilangan bulat antara 0 dan 100 persen"};
  const std::pair<const char*, const char*> days[] = {
      {"piutangAlertDays", "Batas piutang lewat"}, {"pesananTungguDays", "Batas pesanan menunggu"}};
  // Both day limits share one rule, and the JSON key is reported as the field. 0.5 fails here even
  // though daysOf would round it up to 1.
  for (const auto& [field, label] : days) {
    std::optional<double> n = numberOf(fieldOf(d, field));
    if (!n || *n < 1 || *n > 365)
      return SettingsProblem{field, std::string(label) + " harus antara 1 dan 365 hari"};
  }
  return std::nullopt;
}

std::optional<std::string> validateDiscountPassword(std::string_view password) {
  // The length is counted on the raw text, so "ab  " reaches 4 and passes. Text of only blanks
  // fails whatever its length.
  if (charCount(password) < 4 || trimBlanks(password).empty())
    return "Kata sandi diskon minimal 4 karakter dan tidak boleh hanya spasi.";
  if (charCount(password) > 72) return "Kata sandi diskon maksimal 72 karakter.";
  return std::nullopt;
}

// ---- bodies ----

json profileBody(const TokoProfile& p) {
  // Sends every profile field, with absent texts as "", so the server sees a cleared field as
  // cleared. logoUrl is not part of this body.
  return {{"address", emptyForNull(p.address)},   {"phone", emptyForNull(p.phone)},
          {"email", emptyForNull(p.email)},       {"openDays", p.openDays},
          {"openTime", emptyForNull(p.openTime)}, {"closeTime", emptyForNull(p.closeTime)}};
}

json strukBody(const StrukSettings& s) {
  // The keys carry the "receipt" prefix that tokoSettingsFromRow reads back.
  return {{"receiptHeader", emptyForNull(s.header)}, {"receiptFooter", emptyForNull(s.footer)},
          {"receiptShowLogo", s.showLogo},           {"receiptPaper", s.paper},
          {"receiptLargeText", s.largeText},         {"receiptShowCashier", s.showCashier}};
}

json labelBody(const LabelSettings& l) {
  // The keys carry the "label" prefix that tokoSettingsFromRow reads back.
  return {{"labelShowToko", l.showToko},
          {"labelShowTanggal", l.showTanggal},
          {"labelShowNama", l.showNama},
          {"labelShowHarga", l.showHarga},
          {"labelShowSatuan", l.showSatuan},
          {"labelShowKode", l.showKode},
          {"labelPaper", l.paper}};
}

json kasirBody(const KasirPrefs& k) {
  // The numbers are clamped again into the ranges used when reading, so a hand-built KasirPrefs is
  // saved in range: ppnRate 150 is sent as 100.
  return {{"defaultPaymentMethod", k.defaultPaymentMethod},
          {"minDpPercent", clampRound(double(k.minDpPercent), 0, 100)},
          {"autoPrint", k.autoPrint},
          {"showStock", k.showStock},
          {"rounding", k.rounding},
          {"piutangAlertDays", clampRound(double(k.piutangAlertDays), 1, 365)},
          {"pesananTungguDays", clampRound(double(k.pesananTungguDays), 1, 365)},
          {"ppnEnabled", k.ppnEnabled},
          {"ppnRate", clampRound(double(k.ppnRate), 0, 100)},
          {"ppnMode", k.ppnMode}};
}

json identityBody(std::string_view name, std::string_view prefix,
                  const std::optional<std::optional<std::string>>& format) {
  // This body uses "name" rather than "tokoName".
  json body = {{"name", std::string(trimBlanks(name))},
               {"notaPrefix", normalizeNotaPrefix(prefix)}};
  // An absent outer optional leaves the key out, so the format is untouched. A present one sends
  // the normalised format, or null when it normalises to nothing.
  if (format) body["notaFormat"] = nullable(normalizeNotaFormat(*format));
  return body;
}

std::optional<json> changedBody(const json& body, const json& row) {
  for (const auto& [key, value] : body.items()) {
    // A key missing from the row, or a row that is not an object, compares as null.
    json stored = row.is_object() && row.contains(key) ? row[key] : json();
    // A stored null equals an empty text, so sending "" for a null field is not a change.
    if (value.is_string() && stored.is_null()) stored = "";
    // Stored days are cleaned before comparing, so only a different set of days counts, not a
    // different order or case.
    if (key == "openDays") stored = cleanOpenDays(stored);
    // Any single difference returns the whole body, not just the changed keys.
    if (stored != value) return body;
  }
  // Nothing when every key matches, and likewise for an empty body.
  return std::nullopt;
}

// ---- payment accounts ----

PaymentAccount paymentAccountFromRow(const json& row) {
  PaymentAccount a;
  a.id = textOr(row, "id");
  a.method = textOr(row, "method");
  a.name = textOr(row, "name");
  a.detail = textOr(row, "detail");
  // An account without an "active" flag counts as active.
  a.active = flagOrDefault(row, "active", true);
  const json* del = fieldOf(row, "deletedAt");
  // Any non-null deletedAt marks the account deleted, whatever its value.
  a.deleted = del && !del->is_null();
  return a;
}

std::vector<PaymentAccount> accountsFor(const std::vector<PaymentAccount>& accounts,
                                        std::string_view method) {
  std::vector<PaymentAccount> out;
  for (const PaymentAccount& a : accounts) {
    // Keeps the input order and drops inactive and deleted accounts.
    if (a.method == method && a.active && !a.deleted) out.push_back(a);
  }
  return out;
}

std::optional<PaymentAccount> defaultAccountFor(const std::vector<PaymentAccount>& accounts,
                                                std::string_view method,
                                                const std::optional<std::string>& lastChosenId) {
  std::vector<PaymentAccount> offered = accountsFor(accounts, method);
  if (offered.empty()) return std::nullopt;
  if (lastChosenId) {
    for (const PaymentAccount& a : offered) {
      // The remembered account wins only while it is still offered. A deactivated or deleted last
      // choice falls through to the first offered.
      if (a.id == *lastChosenId) return a;
    }
  }
  return offered.front();
}

std::optional<SettingsProblem> validatePaymentAccount(std::string_view method,
                                                      std::string_view name,
                                                      std::string_view detail) {
  // CASH gets its own message before the general method check.
  if (method == "CASH") return SettingsProblem{"method", CASH_HAS_NO_ACCOUNT};
  // Only these four methods may hold an account. Anything else, "" included, is asked to choose.
  if (method != "TRANSFER" && method != "QRIS" && method != "EDC" && method != "LAINNYA")
    return SettingsProblem{"method", "Pilih metode pembayaran rekening ini."};
  std::string_view n = trimBlanks(name);
  // The name is trimmed and must have 1 to 60 characters. The detail may be empty but may have at
  // most 200 after trimming.
  if (n.empty() || charCount(n) > 60)
    return SettingsProblem{"name", "Nama rekening wajib diisi (maks 60 karakter)"};
  if (charCount(trimBlanks(detail)) > 200)
    return SettingsProblem{"detail", "Keterangan rekening maksimal 200 karakter"};
  return std::nullopt;
}

// ---- the logo ----

std::optional<std::string> imageTypeOf(std::string_view b) {
  auto starts = [&](std::string_view magic, size_t at = 0) {
    // False when the bytes are too short to hold the signature at that offset.
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // WebP needs both the leading tag and a second tag at offset 8, so a container of another kind
  // is refused.
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return std::nullopt;
}

bool acceptedImageType(std::string_view declaredType) {
  // "image/jpg" is accepted as a declared type even though imageTypeOf only ever reports
  // "image/jpeg".
  static const char* TYPES[] = {"image/png", "image/jpeg", "image/jpg", "image/webp", "image/gif"};
  return std::any_of(std::begin(TYPES), std::end(TYPES),
                     [&](const char* t) { return declaredType == t; });
}

std::optional<std::string> logoFileProblem(std::string_view declaredType, std::string_view bytes) {
  // The checks run in order: declared type, size cap, empty file, then the bytes' own signature.
  if (!acceptedImageType(declaredType)) return LOGO_WRONG_TYPE;
  if (int64_t(bytes.size()) > LOGO_MAX_BYTES) return "Berkas terlalu besar (maksimal 10 MB).";
  if (bytes.empty()) return "Berkas kosong.";
  if (!imageTypeOf(bytes)) return LOGO_WRONG_TYPE;
  return std::nullopt;
}

std::optional<std::string> logoCacheType(std::string_view url, int status, std::string_view bytes) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return std::nullopt;
  if (status < 200 || status > 299) return std::nullopt;
  // An empty reply, or one over the 2 MB cap, is dropped. Otherwise the sniffed type decides, and
  // unknown bytes drop it too.
  if (bytes.empty() || int64_t(bytes.size()) > LOGO_CACHE_MAX_BYTES) return std::nullopt;
  return imageTypeOf(bytes);
}

std::optional<std::string> shownLogo(const std::optional<std::string>& logoUrl, const json& cache) {
  // No address means no logo, even when a cached copy exists.
  if (!logoUrl || logoUrl->empty()) return std::nullopt;
  // The cache is used only when its url equals the current address exactly and its dataUrl is not
  // empty. Otherwise the address itself is shown.
  if (textOr(cache, "url") == *logoUrl) {
    std::string data = textOr(cache, "dataUrl");
    if (!data.empty()) return data;
  }
  return logoUrl;
}

// ---- sections ----

std::vector<SettingsSection> visibleSections(const PermissionSubject& who, bool printerBridge) {
  std::vector<SettingsSection> out;
  for (const SettingsSection& s : SETTINGS_SECTIONS) {
    std::string id = s.id;
    bool shown = false;
    // The account section needs only a signed-in user. The four shop sections below share the
    // write policy.
    if (id == "akun")
      shown = who.authenticated;
    else if (id == "profil" || id == "preferensi" || id == "struk" || id == "label")
      shown = can(who, {.key = SETTINGS_WRITE_POLICY});
    else if (id == "printer")
      shown = printerBridge;
    else if (id == "rekening")
      shown = can(who, {.key = REKENING_MANAGE_POLICY});
    else if (id == "kategori-pelanggan")
      shown = can(who, {.key = "member:category:manage"});
    else if (id == "promo")
      shown = can(who, {.prefix = "promo"});
    else if (id == "komisi")
      shown = can(who, {.key = "komisi:list:read"});
    else if (id == "supplier")
      shown = can(who, {.key = "purchase:supplier:manage"});
    else if (id == "pengguna")
      shown = can(who, {.key = "setting:user:list"});
    else if (id == "role")
      shown = can(who, {.key = "setting:user:list"}) && can(who, {.key = "admin:role:list"});
    else if (id == "perangkat")
      shown = can(who, {.key = "setting:device:list"});
    // An id with no branch above stays hidden.
    if (shown) out.push_back(s);
  }
  return out;
}

}  // namespace dravona
