/*
 * Checks the money and quantity entry readers against a table of typed strings: each reading
 * yields either a value with its canonical text and no error, or no value with an error sentence
 * and the typed text kept as it was. Money is read as whole rupiah with dots grouping thousands,
 * while quantities come back as thousandths with a comma before at most three decimals. A second
 * test pins that a blank field gives neither a value nor an error.
 */
#include <gtest/gtest.h>

#include "core/domain/entry.h"

using namespace dravona;

namespace {

// One row of the table: when value is empty the reading must be refused, and text then holds the
// expected error sentence rather than a canonical form.
struct Case {
  const char* typed;
  bool money;
  bool allowNegative;
  std::optional<int64_t> value;  // rupiah or thousandths
  const char* text;              // canonical text, or the sentence when unread
};

const char* DECIMALS = "Jumlah uang tidak memakai angka desimal.";
const char* GROUPING = "Titik hanya untuk pemisah ribuan, misalnya 1.500; desimal memakai koma.";
const char* NEGATIVE = "Angka tidak boleh negatif.";

}  // namespace

// Both readers cap the stored integer below 9 000 000 000 000 000: money stops at
// 8.999.999.999.999.999 rupiah, and quantity 9.000.000.000.000 would be 9 000 000 000 000 000
// thousandths, so it is refused while 8.999.999.999.999,999 reads; ",5" gives 500 thousandths
// shown as "0,5", and "1.50" fails because a dot must be followed by exactly three digits.
TEST(Entry, ReadsTheIndonesianWay) {
  const Case cases[] = {
      {"1.500", true, false, 1500, "1.500"},
      {"1500", true, false, 1500, "1.500"},
      {" Rp 12.500 ", true, false, 12500, "12.500"},
      {"007", true, false, 7, "7"},
      {"1.250.000", true, false, 1250000, "1.250.000"},
      {"1,5", true, false, std::nullopt, DECIMALS},
      {"1.50", true, false, std::nullopt, GROUPING},
      {"1..500", true, false, std::nullopt, GROUPING},
      {"1500.000", true, false, std::nullopt, GROUPING},
      {"-5.000", true, false, std::nullopt, NEGATIVE},
      {"-5.000", true, true, -5000, "-5.000"},
      {"12a", true, false, std::nullopt, "Masukkan angka, misalnya 1.500."},
      {"99999999999999999999", true, false, std::nullopt, "Angka terlalu besar."},
      // The same bounds as the commands' field readers: what reads here, a command takes.
      {"8.999.999.999.999.999", true, false, 8'999'999'999'999'999, "8.999.999.999.999.999"},
      {"9.000.000.000.000.000", true, false, std::nullopt, "Angka terlalu besar."},
      {"8.999.999.999.999,999", false, false, 8'999'999'999'999'999, "8.999.999.999.999,999"},
      {"9.000.000.000.000", false, false, std::nullopt, "Angka terlalu besar."},
      {"2,5", false, false, 2500, "2,5"},
      {",5", false, false, 500, "0,5"},
      {"1.000,125", false, false, 1000125, "1.000,125"},
      {"1,2345", false, false, std::nullopt, "Paling banyak tiga angka di belakang koma."},
      {"1.5", false, false, std::nullopt, GROUPING},
      {"-0,5", false, true, -500, "-0,5"},
      {"abc", false, false, std::nullopt, "Masukkan angka, misalnya 2 atau 2,5."},
  };
  // The money flag picks the reader, so one table covers both rules.
  for (const Case& c : cases) {
    EntryReading r =
        c.money ? readMoneyEntry(c.typed, c.allowNegative) : readQtyEntry(c.typed, c.allowNegative);
    EXPECT_EQ(r.value, c.value) << c.typed;
    if (c.value) {
      EXPECT_EQ(r.text, c.text) << c.typed;
      EXPECT_FALSE(r.error) << c.typed;
    } else {
      EXPECT_EQ(r.error.value_or("(none)"), c.text) << c.typed;
      // On refusal the text is the untouched input, untrimmed, so the field can show what the user
      // typed.
      EXPECT_EQ(r.text, c.typed) << "the field keeps what was typed";
    }
  }
}

// Whitespace alone counts as empty, not as a malformed number.
TEST(Entry, AnEmptyFieldIsNoValueAndNoError) {
  for (const char* typed : {"", "   "}) {
    EXPECT_FALSE(readMoneyEntry(typed).value);
    EXPECT_FALSE(readMoneyEntry(typed).error);
    EXPECT_FALSE(readQtyEntry(typed).error);
  }
}
