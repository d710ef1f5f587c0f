// The customer form's rules (see customer.h).
#include "core/domain/customer.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "core/domain/dates.h"
#include "core/domain/json_fields.h"
#include "core/domain/text.h"

namespace dravona {

namespace {

using json = nlohmann::json;

// A draft field's text with surrounding blanks removed, as an owned string.
std::string trimmedText(const json& draft, const char* key) {
  return std::string(trimBlanks(textOr(draft, key)));
}

bool isBlank(char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; }

json orNone(const std::string& text) { return text.empty() ? json() : json(text); }

}  // namespace

Customer customerOfDraft(const json& draft) {
  Customer c;
  c.name = trimmedText(draft, "name");
  c.phone = trimmedText(draft, "phone");
  c.email = trimmedText(draft, "email");
  c.identityNumber = trimmedText(draft, "identityNumber");
  c.gender = trimmedText(draft, "gender");
  // Only "L" or "P" is kept; any other gender is cleared rather than reported as a problem.
  if (c.gender != "L" && c.gender != "P") c.gender.clear();
  c.birthday = trimmedText(draft, "birthday");
  c.address = trimmedText(draft, "address");
  c.memo = trimmedText(draft, "memo");
  c.agentTierId = trimmedText(draft, "agentTierId");
  c.categoryId = trimmedText(draft, "categoryId");
  return c;
}

bool validEmail(std::string_view email) {
  if (std::any_of(email.begin(), email.end(), isBlank)) return false;
  size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos)
    return false;
  std::string_view domain = email.substr(at + 1);
  size_t dot = domain.find('.');
  // A dot with something on both sides of it: "toko.id", not "toko." or ".id".
  return dot != std::string_view::npos && dot > 0 && domain.back() != '.';
}

// Problems are keyed by field name; an empty map means the customer may be saved.
std::map<std::string, std::string> validateCustomer(const Customer& c, std::string_view today) {
  std::map<std::string, std::string> problems;
  if (trimBlanks(c.name).empty()) problems["name"] = CUSTOMER_NAME_REQUIRED;
  const std::string& ktp = c.identityNumber;
  // When given, the identity number must be 6 to 20 ASCII digits.
  if (!ktp.empty() &&
      (ktp.size() < 6 || ktp.size() > 20 ||
       !std::all_of(ktp.begin(), ktp.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))) {
    problems["identityNumber"] = CUSTOMER_ID_NUMBER_INVALID;
  }
  if (!c.email.empty() && !validEmail(c.email)) problems["email"] = CUSTOMER_EMAIL_INVALID;
  if (!c.birthday.empty()) {
    // A birthday counts as readable only when adding zero days through addDays gives back the same
    // text.
    if (addDays(c.birthday, 0) != c.birthday) {
      problems["birthday"] = CUSTOMER_BIRTHDAY_INVALID;
    } else if (c.birthday > today) {
      problems["birthday"] = CUSTOMER_BIRTHDAY_FUTURE;
    }
  }
  return problems;
}

std::string phoneDigitsOnly(std::string_view phone) {
  std::string out;
  for (char ch : phone) {
    if (ch >= '0' && ch <= '9') out += ch;
  }
  return out;
}

// Live customers are grouped by the digits of their phone, so "0812-345" and "0812 345" collide. A
// blank or digit-less phone is never a duplicate, and every customer in a group of two or more is
// returned.
std::set<std::string> duplicatePhoneIds(const std::vector<Customer>& customers) {
  std::unordered_map<std::string, std::vector<const Customer*>> byDigits;
  for (const Customer& c : customers) {
    if (!c.deletedAt.empty()) continue;
    std::string digits = phoneDigitsOnly(c.phone);
    if (!digits.empty()) byDigits[digits].push_back(&c);
  }
  std::set<std::string> out;
  for (const auto& [digits, owners] : byDigits) {
    if (owners.size() < 2) continue;
    for (const Customer* c : owners) out.insert(c->id);
  }
  return out;
}

CustomerWarnings customerWarnings(const Customer& c, const std::vector<Customer>& customers) {
  CustomerWarnings w;
  std::string digits = phoneDigitsOnly(c.phone);
  std::string email = lowerAscii(trimBlanks(c.email));
  for (const Customer& other : customers) {
    // Deleted customers and the customer itself are skipped; a new customer with an empty id is
    // compared against all the others.
    if (!other.deletedAt.empty() || (!c.id.empty() && other.id == c.id)) continue;
    // Each warning is set on any match and is never cleared afterwards.
    if (!digits.empty() && phoneDigitsOnly(other.phone) == digits) w.phone = CUSTOMER_PHONE_SHARED;
    if (!email.empty() && lowerAscii(trimBlanks(other.email)) == email) {
      w.email = CUSTOMER_EMAIL_SHARED;
    }
  }
  return w;
}

// The name is always sent as a string; the other fields are sent as null when empty.
json customerPayload(const Customer& c) {
  return {{"name", c.name},
          {"phone", orNone(c.phone)},
          {"email", orNone(c.email)},
          {"identityNumber", orNone(c.identityNumber)},
          {"gender", orNone(c.gender)},
          {"birthday", orNone(c.birthday)},
          {"address", orNone(c.address)},
          {"memo", orNone(c.memo)},
          {"agentTierId", orNone(c.agentTierId)},
          {"categoryId", orNone(c.categoryId)}};
}

std::string customerCategoryNameProblem(std::string_view name) {
  // Counts characters with charCount after trimming; a length from 1 to the maximum gives "",
  // otherwise the message text.
  size_t n = charCount(trimBlanks(name));
  return n == 0 || n > CUSTOMER_CATEGORY_NAME_MAX ? CUSTOMER_CATEGORY_NAME_INVALID : "";
}

}  // namespace dravona
