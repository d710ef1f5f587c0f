// The customer form's rules: each field's check with the sentence shown under it, the phones
// that more than one customer shares (compared by their digits only), and the form's warnings
// when a phone or an e-mail is another customer's.
#include <gtest/gtest.h>

#include "core/domain/customer.h"

namespace dravona {
namespace {

// The day validateCustomer takes as today: a birthday on it passes and the day after is refused.
constexpr const char* TODAY = "2026-12-16";

Customer named(const std::string& name) {
  Customer c;
  c.name = name;
  return c;
}

TEST(CustomerRules, EachFieldIsCheckedWithItsSentence) {
  struct Case {
    const char* what;
    Customer customer;
    const char* field;  // "" when the customer may be saved
    const char* message;
  };
  // Starts from a customer that passes every check and changes one field, so a case can raise only
  // that field's problem; a captureless lambda converts to the function pointer taken here.
  auto with = [](void (*set)(Customer&)) {
    Customer c = named("Bu Sari");
    set(c);
    return c;
  };
  // Identity numbers of 6 and of 20 digits both pass; an e-mail needs a name before a single
  // at-sign, a dot in the domain and no blanks; a date that does not exist has its own sentence,
  // apart from a future one.
  const Case cases[] = {
      {"a plain customer", named("Bu Sari"), "", ""},
      {"no name", named(""), "name", CUSTOMER_NAME_REQUIRED},
      {"a name of blanks", named("   "), "name", CUSTOMER_NAME_REQUIRED},
      {"no KTP", with([](Customer& c) { c.identityNumber = ""; }), "", ""},
      {"KTP of 5 digits", with([](Customer& c) { c.identityNumber = "12345"; }), "identityNumber",
       CUSTOMER_ID_NUMBER_INVALID},
      {"KTP of 6 digits", with([](Customer& c) { c.identityNumber = "123456"; }), "", ""},
      {"KTP of 20 digits", with([](Customer& c) { c.identityNumber = "12345678901234567890"; }), "",
       ""},
      {"KTP of 21 digits", with([](Customer& c) { c.identityNumber = "123456789012345678901"; }),
       "identityNumber", CUSTOMER_ID_NUMBER_INVALID},
      {"KTP with a letter", with([](Customer& c) { c.identityNumber = "3201A45678"; }),
       "identityNumber", CUSTOMER_ID_NUMBER_INVALID},
      {"KTP with a blank", with([](Customer& c) { c.identityNumber = "3201 45678"; }),
       "identityNumber", CUSTOMER_ID_NUMBER_INVALID},
      {"no e-mail", with([](Customer& c) { c.email = ""; }), "", ""},
      {"an e-mail", with([](Customer& c) { c.email = "sari@toko.co.id"; }), "", ""},
      {"e-mail without at-sign", with([](Customer& c) { c.email = "sari.toko.id"; }), "email",
       CUSTOMER_EMAIL_INVALID},
      {"e-mail without a dot in the domain", with([](Customer& c) { c.email = "sari@toko"; }),
       "email", CUSTOMER_EMAIL_INVALID},
      {"e-mail with a blank", with([](Customer& c) { c.email = "sari @toko.id"; }), "email",
       CUSTOMER_EMAIL_INVALID},
      {"e-mail without a name", with([](Customer& c) { c.email = "@toko.id"; }), "email",
       CUSTOMER_EMAIL_INVALID},
      {"e-mail with two at-signs", with([](Customer& c) { c.email = "a@b@toko.id"; }), "email",
       CUSTOMER_EMAIL_INVALID},
      {"birthday today", with([](Customer& c) { c.birthday = "2026-12-16"; }), "", ""},
      {"birthday tomorrow", with([](Customer& c) { c.birthday = "2026-12-17"; }), "birthday",
       CUSTOMER_BIRTHDAY_FUTURE},
      {"birthday that is no date", with([](Customer& c) { c.birthday = "2026-02-30"; }), "birthday",
       CUSTOMER_BIRTHDAY_INVALID},
  };
  for (const Case& c : cases) {
    auto problems = validateCustomer(c.customer, TODAY);
    if (std::string(c.field).empty()) {
      // The streamed text is evaluated only when the expectation fails, so begin() is read only
      // when a problem exists.
      EXPECT_TRUE(problems.empty()) << c.what << ": " << problems.begin()->second;
    } else {
      // Stops the case before begin() is read on an empty result.
      ASSERT_EQ(problems.size(), 1u) << c.what;
      EXPECT_EQ(problems.begin()->first, c.field) << c.what;
      EXPECT_EQ(problems.begin()->second, c.message) << c.what;
    }
  }
}

TEST(CustomerRules, TheDraftIsTrimmedAndAnUnknownGenderIsNone) {
  // Values are trimmed, and a gender outside the known ones becomes empty, which the checks
  // accept.
  Customer c = customerOfDraft(
      {{"name", "  Pak Budi "}, {"identityNumber", " 3201234567 "}, {"gender", "X"}});
  EXPECT_EQ(c.name, "Pak Budi");
  EXPECT_EQ(c.identityNumber, "3201234567");
  EXPECT_EQ(c.gender, "");
  EXPECT_TRUE(validateCustomer(c, TODAY).empty());
  EXPECT_EQ(customerOfDraft({{"gender", "P"}}).gender, "P");
}

struct Person {
  const char* id;
  const char* phone;
  bool deleted = false;
};

// Builds customers whose id is also their name; a deleted one gets a deletion time.
std::vector<Customer> people(std::initializer_list<Person> list) {
  std::vector<Customer> out;
  for (const Person& p : list) {
    Customer c = named(p.id);
    c.id = p.id;
    c.phone = p.phone;
    if (p.deleted) c.deletedAt = "2026-12-01T00:00:00.000Z";
    out.push_back(c);
  }
  return out;
}

TEST(CustomerRules, DuplicatePhonesCompareTheirDigits) {
  struct Case {
    const char* what;
    std::vector<Customer> customers;
    std::set<std::string> flagged;
  };
  // Dashes, blanks and brackets drop out, but +62 and a leading 0 leave different digits; a phone
  // with no digits, such as "-", is never a duplicate, and a deleted customer's phone is not
  // counted.
  const Case cases[] = {
      {"the same number written two ways",
       people({{"a", "0812-3456-7890"}, {"b", "081234567890"}, {"c", "0813 1111 2222"}}),
       {"a", "b"}},
      {"62 and 0 are different digits",
       people({{"a", "+62 812-3456-7890"}, {"b", "0812 3456 7890"}}),
       {}},
      {"no phone is no duplicate", people({{"a", ""}, {"b", "-"}, {"c", ""}}), {}},
      {"a deleted customer no longer counts",
       people({{"a", "0812 3456 7890"}, {"b", "081234567890", true}}),
       {}},
      {"three of one number",
       people({{"a", "0812"}, {"b", "08-12"}, {"c", "(0812)"}}),
       {"a", "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(duplicatePhoneIds(c.customers), c.flagged) << c.what;
}

TEST(CustomerRules, TheFormWarnsOfAnotherCustomersPhoneOrEmail) {
  std::vector<Customer> shop =
      people({{"a", "0812-3456-7890"}, {"b", "0813"}, {"gone", "0899", true}});
  shop[1].email = "Budi@Toko.id";

  Customer draft = named("Baru");
  draft.phone = "081234567890";
  draft.email = "budi@toko.id ";
  // The phone matches by its digits and the e-mail regardless of case and the trailing blank.
  CustomerWarnings w = customerWarnings(draft, shop);
  EXPECT_EQ(w.phone, CUSTOMER_PHONE_SHARED);
  EXPECT_EQ(w.email, CUSTOMER_EMAIL_SHARED);

  // The customer being edited is not "another" customer; a deleted one is none at all.
  Customer self = shop[0];
  // shop[0] has the draft's own id, so its phone raises no warning.
  EXPECT_EQ(customerWarnings(self, shop).phone, "");
  draft.phone = "0899";
  draft.email = "";
  // 0899 belongs only to a deleted customer and an empty e-mail matches nothing, so both warnings
  // are empty.
  w = customerWarnings(draft, shop);
  EXPECT_EQ(w.phone, "");
  EXPECT_EQ(w.email, "");
}

TEST(CustomerRules, ACategoryNameHasOneToFortyCharacters) {
  EXPECT_EQ(customerCategoryNameProblem("Reseller"), "");
  // A name of only blanks counts as no name.
  EXPECT_EQ(customerCategoryNameProblem("   "), CUSTOMER_CATEGORY_NAME_INVALID);
  EXPECT_EQ(customerCategoryNameProblem(std::string(40, 'a')), "");
  EXPECT_EQ(customerCategoryNameProblem(std::string(41, 'a')), CUSTOMER_CATEGORY_NAME_INVALID);
  // Characters, not bytes: forty "é" are 80 bytes.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(customerCategoryNameProblem(accents), "");
}

}  // namespace
}  // namespace dravona
