// The cash drawer (kas): entries of money in and out that are not sales, their categories, the
// counts of the drawer, and what should be in it now. Pure rules over plain records; the
// screen's commands and the shop server both compute the drawer with deriveDrawer, so a till
// and its server agree on every figure they both hold.
//
//   DrawerState d = deriveDrawer({counts, entries, sales, purchasePayments});
//   d.expected;                                  // anchor cash + cash in - cash out since it
//   cashEntryLocked(entry, d.anchor);            // at or before the last count: absorbed by it
//   CashLedger l = cashLedger(entries, {.from = "2026-12-01T00:00:00.000Z"});
//   cashCountToast(count);                       // "KAS-0007 tercatat — selisih −Rp 2.000."
//
// Instants are compared as times ("…00Z" and "…00.000Z" are the same instant), never as text.
// The check functions throw UserError with the sentence the user sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/records.h"
#include "core/platform/clock.h"

namespace dravona {

inline constexpr const char* CASH_MASUK = "MASUK";
inline constexpr const char* CASH_KELUAR = "KELUAR";

struct CashCategory {
  std::string id;
  std::string direction;  // MASUK or KELUAR
  std::string jenis;      // the account class: BEBAN, PENDAPATAN_LAIN, MODAL, TRANSFER, PINJAMAN
  std::string name;
  std::string updatedAt;
  std::string deletedAt;
};

struct CashCount {
  std::string id;
  int64_t number = 0;  // the shop-wide sequence the server gives
  int64_t countedCash = 0;
  int64_t expected = 0;  // frozen when counted
  std::string note;
  std::string userId;
  std::string occurredAt;
  std::string updatedAt;
};

CashCategory cashCategoryFromJson(const nlohmann::json& j);
nlohmann::json toJson(const CashCategory& c);
CashCount cashCountFromJson(const nlohmann::json& j);
nlohmann::json toJson(const CashCount& c);

// ---- classes and labels ------------------------------------------------------------------------

struct CashJenisInfo {
  const char* jenis;
  const char* label;
  const char* hint;
  bool masuk;   // allowed for money in
  bool keluar;  // allowed for money out
};
// The classes in CASH_JENIS_ORDER: BEBAN, PENDAPATAN_LAIN, MODAL, TRANSFER, PINJAMAN.
const std::vector<CashJenisInfo>& cashJenisTable();
const CashJenisInfo* cashJenisInfo(std::string_view jenis);
bool cashJenisAllows(std::string_view jenis, std::string_view direction);
bool isCashKind(std::string_view kind);
// "Kas Masuk" or "Kas Keluar".
std::string cashKindLabel(std::string_view kind);
// The class label, " — " and its hint; the general hint when the class is unknown.
std::string cashCategoryHint(std::string_view jenis);

// By direction (KELUAR first), then class order, then name.
std::vector<CashCategory> sortCashCategories(std::vector<CashCategory> categories);
// The entry dialog's preselection among the live categories of `direction`: the preset when it
// is one of them, else the one named "lain-lain" (any case), else the first in list order.
std::optional<CashCategory> defaultCashCategory(const std::vector<CashCategory>& categories,
                                                std::string_view direction,
                                                std::string_view presetId = {});

// ---- figures -----------------------------------------------------------------------------------

// +amount for money in, -amount for money out.
int64_t cashEntrySigned(const CashEntry& e);
// counted - expected: negative when the drawer was short.
int64_t cashCountSelisih(const CashCount& c);
// "KAS-0007".
std::string formatKasNumber(int64_t number);
// "+Rp 2.000", "−Rp 2.000" (a true minus sign), "Rp 0".
std::string signedIDR(int64_t amount);

// The latest count by occurredAt; on equal instants the higher number.
std::optional<CashCount> pickAnchor(const std::vector<CashCount>& counts);
// An entry at or before the anchor is locked: the count already absorbed it.
bool cashEntryLocked(const CashEntry& e, const std::optional<CashCount>& anchor);

struct DrawerInputs {
  std::vector<CashCount> counts{};
  std::vector<CashEntry> entries{};  // deleted ones are skipped
  std::vector<Sale> sales{};         // their cash payments and refunds
  std::vector<PurchasePayment> purchasePayments{};
};

struct DrawerState {
  std::optional<CashCount> anchor;
  int64_t anchorCash = 0;  // 0 when never counted
  std::string anchorAt;
  std::vector<CashEntry> entriesSince;   // newest first
  std::vector<CashEntry> entriesBefore;  // newest first; the locked ones
  int64_t cashSalesSince = 0;
  int64_t cashPurchasesSince = 0;  // negative when suppliers refunded more than was paid
  int64_t masukSince = 0;
  int64_t keluarSince = 0;
  int64_t expected = 0;
  bool neverCounted = true;
};

// The anchor and the cash that moved after it: sale payments in CASH (refunds negative, notas
// cancelled or not), CASH payments to suppliers, and the live entries.
DrawerState deriveDrawer(const DrawerInputs& in);

// The drawer's figures as the server's recap carries them: lastCount (or null), anchorCash,
// cashSalesSince, cashPurchasesSince, masukSince, keluarSince, expected, neverCounted.
nlohmann::json drawerRecapJson(const DrawerState& d);
// A recap read back; cashPurchasesSince absent reads as 0. Throws UserError when the reply
// lacks the expected figure.
DrawerState drawerFromRecap(const nlohmann::json& recap);

// ---- the ledger --------------------------------------------------------------------------------

struct CashLedgerQuery {
  std::string from{};  // instants; empty: open
  std::string to{};
  // What is listed; none of these changes a balance.
  std::string kind{};  // MASUK, KELUAR or empty
  std::string text{};  // over the note and the category name, any case
  std::vector<std::string> jenis{};
  std::vector<std::string> categoryIds{};
  std::vector<std::string> userIds{};  // "" stands for entries without a user
  std::optional<int64_t> minAmount{};
  std::optional<int64_t> maxAmount{};
};

struct CashLedgerRow {
  CashEntry entry;
  int64_t balance = 0;  // the running balance after this entry
};

struct CashLedger {
  std::vector<CashLedgerRow> rows;  // newest first
  int64_t opening = 0;              // the entries strictly before `from`
  int64_t closing = 0;              // opening plus the entries of the range
  int64_t totalMasuk = 0;           // of the range
  int64_t totalKeluar = 0;
};

// The live entries in time order, walked once: the filters choose rows, never balances.
CashLedger cashLedger(const std::vector<CashEntry>& entries,
                      const std::vector<CashCategory>& categories, const CashLedgerQuery& q);

// ---- checks ------------------------------------------------------------------------------------

// A new or changed entry: kind, amount above 0, a note, and (when the category is known) a
// category of the entry's direction.
void checkCashEntry(const CashEntry& e, const std::vector<CashCategory>& categories);
// A category: direction, a class the direction allows, a name.
void checkCashCategory(const CashCategory& c);

// ---- texts -------------------------------------------------------------------------------------

// "Cocok dengan catatan." or "Selisih −Rp 2.000 — laci kurang." / "… — laci lebih.".
std::string cashSelisihText(int64_t selisih);
// The toast after a count is recorded.
std::string cashCountToast(const CashCount& c);
// "16/12/2026 15:20" in the device's local time; "" when unreadable.
std::string cashDateTimeText(std::string_view instant, const Clock& clock);

}  // namespace dravona
