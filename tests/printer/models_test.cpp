/*
 * Checks the printer models' input decoding: a strict Base64 decoder, a size limit on job data
 * that is applied before any decoding, and payload decoders that throw BadPayload naming the
 * dotted field whose type or range is wrong. The tests are table-driven, with every case tagged by
 * its input so a failure names it.
 */
#include <gtest/gtest.h>

#include "plugins/printer/src/models.h"

namespace dravona::printer {
namespace {

TEST(Base64Test, DecodesOnlyStrictStandardBase64) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"G0A=", std::string("\x1b@")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"%%%", std::nullopt},       // not the alphabet
      {"Zm9", std::nullopt},       // padding missing
      {"Zg", std::nullopt},        // padding missing
      {"Zh==", std::nullopt},      // unused bits set: a second text for "f"
      {"Zm9=", std::nullopt},      // unused bits set
      {"Z===", std::nullopt},      // too much padding
      {"Zg==Zg==", std::nullopt},  // padding in the middle
      {"Zm9v\n", std::nullopt},    // white space
      {"-_-_", std::nullopt},      // the URL alphabet
      {"Zg=a", std::nullopt},      // a character after padding
  };
  for (const auto& c : cases) {
    auto got = decodeBase64(c.text);
    // Presence is asserted first so that a case expected to decode is never dereferenced when it
    // failed.
    ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << c.text;
    }
  }
}

TEST(Base64Test, JobDataTooLargeIsRefusedBeforeDecoding) {
  // Not Base64 at all, yet the size is what answers: nothing that large is decoded.
  std::string huge(4 * ((MAX_JOB_BYTES + 2) / 3) + 4, '%');
  JobBytes big = decodeJobData(huge);
  ASSERT_TRUE(big.error);
  EXPECT_EQ(big.error->text(), JOB_TOO_LARGE_MESSAGE);
  JobBytes bad = decodeJobData("%%%");
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->text(), "Data cetak rusak (bukan base64).");
  // At exactly the limit, a text of 'A's is valid Base64, so no error is reported.
  std::string largest(4 * ((MAX_JOB_BYTES + 2) / 3), 'A');
  JobBytes fits = decodeJobData(largest);
  EXPECT_FALSE(fits.error);
}

TEST(PayloadTest, FieldsMustHaveTheirExactTypes) {
  struct Case {
    json args;
    const char* field;  // nullptr when it decodes
  };
  // A port must be an integer JSON number from 0 to 65535: 65536, -1, a fraction and a numeric
  // string are all rejected, and a host must be a string.
  const Case cases[] = {
      {json::object(), "payload"},
      {{{"payload", "x"}}, "payload"},
      {{{"payload", {{"host", "10.0.0.2"}, {"port", 9100}, {"data", ""}}}}, nullptr},
      {{{"payload", {{"host", "10.0.0.2"}, {"port", 65535}, {"data", ""}}}}, nullptr},
      {{{"payload", {{"host", "10.0.0.2"}, {"port", 65536}, {"data", ""}}}}, "payload.port"},
      {{{"payload", {{"host", "10.0.0.2"}, {"port", -1}, {"data", ""}}}}, "payload.port"},
      {{{"payload", {{"host", "10.0.0.2"}, {"port", 9100.5}, {"data", ""}}}}, "payload.port"},
      {{{"payload", {{"host", "10.0.0.2"}, {"port", "9100"}, {"data", ""}}}}, "payload.port"},
      {{{"payload", {{"host", 10}, {"port", 9100}, {"data", ""}}}}, "payload.host"},
      {{{"payload", {{"host", "10.0.0.2"}, {"port", 9100}}}}, "payload.data"},
  };
  for (const auto& c : cases) {
    try {
      decodeLanPrint(c.args);
      EXPECT_EQ(c.field, nullptr) << c.args.dump();
    } catch (const BadPayload& e) {
      ASSERT_NE(c.field, nullptr) << c.args.dump();
      EXPECT_EQ(e.field(), c.field) << c.args.dump();
    }
  }
  // The baud must not be negative. The USB ids take the int32 range, so 2147483648 is rejected
  // while -2147483648 decodes to INT32_MIN. landscape must be a boolean, not 1.
  EXPECT_THROW(
      decodeSerialPrint({{"payload", {{"path", "/dev/x"}, {"baud", -9600}, {"data", ""}}}}),
      BadPayload);
  EXPECT_THROW(decodeUsbTarget({{"payload", {{"vendorId", 2147483648LL}, {"productId", 1}}}}),
               BadPayload);
  EXPECT_EQ(
      decodeUsbTarget({{"payload", {{"vendorId", -2147483648LL}, {"productId", 1}}}}).vendorId,
      INT32_MIN);
  EXPECT_THROW(decodePrintPage({{"payload", {{"jobName", "Nota"}, {"landscape", 1}}}}), BadPayload);
}

}  // namespace
}  // namespace dravona::printer
