// The shop's customers as the form and the list see them: the form's checks and warnings, the
// phones shared by more than one customer, and the fields a write sends to the shop server. The
// device and the reference server check a customer with the same function.
//
//   Customer c = customerOfDraft(draft);                    // trimmed fields
//   auto problems = validateCustomer(c, "2026-12-16");       // {"email": "Format email tidak
//   valid"} auto dups = duplicatePhoneIds(liveCustomers);            // ids whose phone digits
//   repeat CustomerWarnings w = customerWarnings(c, liveCustomers); // same phone / e-mail as
//   another
// Nothing here throws; problems and warnings are values with the sentence the user sees.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/records.h"

namespace dravona {

inline constexpr const char* CUSTOMER_NAME_REQUIRED = "Nama tidak boleh kosong";
inline constexpr const char* CUSTOMER_ID_NUMBER_INVALID =
    "No. identitas hanya boleh angka (6\xE2\x80\x93"
    "20 digit)";
inline constexpr const char* CUSTOMER_EMAIL_INVALID = "Format email tidak valid";
inline constexpr const char* CUSTOMER_BIRTHDAY_FUTURE =
    "Tanggal lahir tidak boleh melebihi hari ini";
inline constexpr const char* CUSTOMER_BIRTHDAY_INVALID = "Tanggal lahir tidak valid";
inline constexpr const char* CUSTOMER_PHONE_SHARED =
    "Nomor WhatsApp sama dengan pelanggan lain \xE2\x80\x94 pastikan bukan orang yang sama";
inline constexpr const char* CUSTOMER_EMAIL_SHARED =
    "Email sama dengan pelanggan lain \xE2\x80\x94 pastikan bukan orang yang sama";

// A name of the customer categories section: 1 to 40 characters once trimmed.
inline constexpr size_t CUSTOMER_CATEGORY_NAME_MAX = 40;
inline constexpr const char* CUSTOMER_CATEGORY_NAME_INVALID =
    "Nama kategori wajib diisi (maks 40 karakter)";

// The form's fields of a draft or a request body, trimmed; a gender other than "L" or "P" is
// none. Id, activity and times are left as the record's defaults.
Customer customerOfDraft(const nlohmann::json& draft);

// An e-mail address: a name, one at-sign and a domain with a dot inside it, no white space.
bool validEmail(std::string_view email);

// Field -> the sentence shown under it: "name", "identityNumber", "email", "birthday". Empty when
// the customer may be saved. `today` is the device's business day ("YYYY-MM-DD").
std::map<std::string, std::string> validateCustomer(const Customer& c, std::string_view today);

// The digits of a phone number and nothing else ("+62 812-3456" -> "628123456"): two numbers are
// one when these match, so "+62 812…" and "0812…" stay apart.
std::string phoneDigitsOnly(std::string_view phone);

// Ids of the live customers whose phone digits (when any) belong to another live customer too.
std::set<std::string> duplicatePhoneIds(const std::vector<Customer>& customers);

struct CustomerWarnings {
  std::string phone;  // CUSTOMER_PHONE_SHARED or ""
  std::string email;  // CUSTOMER_EMAIL_SHARED or ""
};
// Whether the draft's phone (by its digits) or e-mail (ignoring case) is another live customer's;
// the customer being edited (`c.id`) is not another.
CustomerWarnings customerWarnings(const Customer& c, const std::vector<Customer>& customers);

// The fields a create or a change sends to the shop server.
nlohmann::json customerPayload(const Customer& c);

// CUSTOMER_CATEGORY_NAME_INVALID unless the trimmed name has 1 to 40 characters; else "".
std::string customerCategoryNameProblem(std::string_view name);

}  // namespace dravona
