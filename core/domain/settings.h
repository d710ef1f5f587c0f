// The shop's settings: one row per shop, shared by every device, read from the replica and never
// changed locally. This file holds the settings object built from that row with its defaults and
// clean-up rules, the validators with the messages the forms show, the request bodies of the
// per-group saves, the derived rules the till and the receipts use, payment accounts, the logo
// checks and the settings page's sections.
//
//   TokoSettings s = tokoSettingsFromRow(row, {.tenantId = shop, .tokoName = "Toko Maju"});
//   ppnTermsOf(s.kasir);                          // PPN_NONE while PPN is switched off
//   minDpAmount(1074380, 25);                     // 268595
//   openDaysLabel({"sen", "sel", "rab", "kam", "jum", "min"});   // "Sen–Jum, Min"
//   json body = profileBody(draft);               // PUT /settings with the profile's fields
//   if (auto p = validateProfile(draft)) show(p->field, p->message);
//
// Nothing here throws on bad input: validators return the problem, readers clean up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/permissions.h"
#include "core/domain/sale.h"

namespace dravona {

struct TokoIdentity {
  std::string tenantId;
  std::string tokoName;
  std::optional<std::string> notaPrefix;  // only a valid prefix
  std::optional<std::string> notaFormat;  // normalised, only when it has no problem
};

struct TokoProfile {
  std::optional<std::string> address, phone, email, openTime, closeTime, logoUrl;
  std::vector<std::string> openDays;  // cleaned: "sen" .. "min", in week order
};

struct StrukSettings {
  std::optional<std::string> header, footer;
  bool showLogo = false;
  std::string paper = "80mm";
  bool largeText = false;
  bool showCashier = true;
};

struct LabelSettings {
  bool showToko = false, showTanggal = false, showNama = true, showHarga = true, showSatuan = true,
       showKode = true;
  std::string paper = "40x30";
};

struct KasirPrefs {
  std::string defaultPaymentMethod = "CASH";
  int64_t minDpPercent = 0;
  bool autoPrint = true;
  bool showStock = true;
  std::string rounding = "NONE";
  int64_t piutangAlertDays = 30;
  int64_t pesananTungguDays = 7;
  bool ppnEnabled = false;
  int64_t ppnRate = 11;
  std::string ppnMode = "INKLUSIF";
};

struct TokoSettings {
  TokoIdentity identity;
  TokoProfile profile;
  StrukSettings struk;
  LabelSettings label;
  KasirPrefs kasir;
  std::string commissionTiming = "NOTA";
  bool discountPasswordSet = false;
  std::optional<std::string> updatedAt;
  bool fromReplica = false;  // false: the row has not reached this device yet
};

// What stands in for the row while it has not arrived: the session's shop.
struct SettingsFallback {
  std::string tenantId;
  std::string tokoName;
};

TokoSettings defaultTokoSettings(const SettingsFallback& fallback);
// The cleaned settings of a stored row; defaults when the row is null or not an object.
TokoSettings tokoSettingsFromRow(const nlohmann::json& row, const SettingsFallback& fallback);

// The object as the screens read it: {identity, profile, struk, label, kasir, commissionTiming,
// discountPasswordSet, updatedAt, fromReplica}.
nlohmann::json toJson(const TokoSettings& s);
// A form's draft of one group, read with the same clean-up as a stored row (the kasir numbers
// are kept as typed for the validator: see validateKasirPrefs).
TokoProfile tokoProfileFromJson(const nlohmann::json& draft);
StrukSettings strukSettingsFromJson(const nlohmann::json& draft);
LabelSettings labelSettingsFromJson(const nlohmann::json& draft);
KasirPrefs kasirPrefsFromJson(const nlohmann::json& draft);

// Week days "sen" .. "min": lower-cased, known keys only, each once, in week order.
std::vector<std::string> cleanOpenDays(const nlohmann::json& days);

// ---- choice tables ----

struct Choice {
  const char* value;
  const char* label;
  const char* hint;  // "" when none
  int64_t extra;     // columns of a paper size, step of a rounding mode; 0 when none
};
extern const std::vector<Choice> PAPER_SIZES;
extern const std::vector<Choice> LABEL_PAPERS;
extern const std::vector<Choice> ROUNDING_MODES;
extern const std::vector<Choice> PPN_MODE_OPTIONS;
extern const std::vector<Choice> WEEKDAYS;  // label: long name, hint: short name
extern const std::vector<Choice> PAYMENT_METHOD_LABEL;
inline constexpr int64_t CONTOH_TOTAL = 1074380;
inline constexpr int64_t MIN_DP_PRESETS[] = {0, 25, 50, 100};

// ---- derived rules ----

// PPN_NONE when PPN is off or the rate is 0 or less; else the rate and mode.
PpnTerms ppnTermsOf(const KasirPrefs& kasir);
// The step of a rounding mode's name; 0 for an unknown one.
int64_t roundingStepOf(std::string_view mode);
// 0 when the clamped percent is 0, else ceil(total x percent / 100).
int64_t minDpAmount(int64_t total, double percent);
// "Sen–Jum, Min": runs of three or more days joined by an en dash, shorter runs listed.
std::string openDaysLabel(const nlohmann::json& days);

// ---- validators: the first failing rule, with the field it belongs to ----

struct SettingsProblem {
  std::string field;
  std::string message;
  bool operator==(const SettingsProblem&) const = default;
};

std::optional<std::string> validateTokoName(std::string_view name);
// The prefix as typed (trimmed and upper-cased before the check).
std::optional<std::string> validateNotaPrefix(std::string_view prefix);
// Name, then prefix, then the format's problem when a format is given.
std::optional<SettingsProblem> validateTokoIdentity(std::string_view name, std::string_view prefix,
                                                    const std::optional<std::string>& format);
std::optional<SettingsProblem> validateProfile(const TokoProfile& p);
std::optional<SettingsProblem> validateStruk(const StrukSettings& s);
// On the draft as typed: numbers may arrive as text or out of range.
std::optional<SettingsProblem> validateKasirPrefs(const nlohmann::json& draft);
// At least 4 characters, not only blanks, at most 72.
std::optional<std::string> validateDiscountPassword(std::string_view password);

// ---- the bodies of the saves: every field of the group (PUT /settings), nulls as "" ----

nlohmann::json profileBody(const TokoProfile& p);
nlohmann::json strukBody(const StrukSettings& s);
nlohmann::json labelBody(const LabelSettings& l);
nlohmann::json kasirBody(const KasirPrefs& k);
// PUT /toko: the trimmed name, the normalised prefix and, when given, the normalised format
// (null for the default).
nlohmann::json identityBody(std::string_view name, std::string_view prefix,
                            const std::optional<std::optional<std::string>>& format);
// The body when it changes something of the stored row, else nothing: an empty change is not
// sent. Text fields compare with the stored null as "".
std::optional<nlohmann::json> changedBody(const nlohmann::json& body, const nlohmann::json& row);

// ---- payment accounts ----

struct PaymentAccount {
  std::string id;
  std::string method;  // TRANSFER, QRIS, EDC, LAINNYA
  std::string name;
  std::string detail;
  bool active = true;
  bool deleted = false;
};
inline constexpr const char* CASH_HAS_NO_ACCOUNT =
    "Tunai tidak punya rekening: laci kasir adalah rekeningnya.";
PaymentAccount paymentAccountFromRow(const nlohmann::json& row);
// The method's active, live accounts in the given order.
std::vector<PaymentAccount> accountsFor(const std::vector<PaymentAccount>& accounts,
                                        std::string_view method);
// The last chosen account when it is still offered, else the first offered; none when none.
std::optional<PaymentAccount> defaultAccountFor(const std::vector<PaymentAccount>& accounts,
                                                std::string_view method,
                                                const std::optional<std::string>& lastChosenId);
std::optional<SettingsProblem> validatePaymentAccount(std::string_view method,
                                                      std::string_view name,
                                                      std::string_view detail);

// ---- the logo ----

inline constexpr int64_t LOGO_MAX_BYTES = 10485760;
inline constexpr int64_t LOGO_CACHE_MAX_BYTES = 2097152;
inline constexpr const char* LOGO_WRONG_TYPE =
    "Format berkas tidak didukung. Gunakan PNG, JPG, WebP, atau GIF.";
// "image/png", "image/jpeg", "image/webp" or "image/gif" from the file's first bytes.
std::optional<std::string> imageTypeOf(std::string_view bytes);
// "image/png", "image/jpeg" (or "image/jpg"), "image/webp", "image/gif".
bool acceptedImageType(std::string_view declaredType);
// The problem of a logo file: a type outside the four, over 10 MB, empty, or bytes that are not
// the image they claim.
std::optional<std::string> logoFileProblem(std::string_view declaredType, std::string_view bytes);
// A fetched logo worth keeping: an http(s) address, a 2xx reply, 1 byte to 2 MB of a PNG, JPEG,
// WebP or GIF image. Returns the image's type for the cached data URL; nothing to drop it.
std::optional<std::string> logoCacheType(std::string_view url, int status, std::string_view bytes);
// The logo to show: the cached copy when it is of the current address, else the address.
std::optional<std::string> shownLogo(const std::optional<std::string>& logoUrl,
                                     const nlohmann::json& cache);

// ---- the settings page ----

struct SettingsSection {
  const char* id;
  const char* title;
  const char* group;  // "" (the shop), "Kasir", "Penjualan", "Akses", "Bantuan"
};
extern const std::vector<SettingsSection> SETTINGS_SECTIONS;
inline constexpr const char* SETTINGS_WRITE_POLICY = "setting:store:update";
inline constexpr const char* REKENING_MANAGE_POLICY = "setting:rekening:manage";
// The sections the user may see, in page order.
std::vector<SettingsSection> visibleSections(const PermissionSubject& who, bool printerBridge);

}  // namespace dravona
