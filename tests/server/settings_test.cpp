// The shop's settings over HTTP: one group per save reaching the pulled row, the shop's identity,
// the discount password and its braked check, staged uploads and the logo, payment accounts,
// and the permission each write needs.
#include <gtest/gtest.h>

#include "server_fixture.h"

using namespace dravona::server::testing;

namespace {

// Eight fixed leading bytes followed by 32 zero bytes. The explicit lengths keep the embedded
// bytes, and the zeros, in the string. The tests expect the server to accept it as image/png and
// serve it back byte for byte.
const std::string PNG = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(32, '\0');

// Members initialise in declaration order, so the server `s` exists before `owner` registers on
// it. Each test gets a fresh server and shop.
class Settings : public ::testing::Test {
 protected:
  ServerFixture s;
  Account owner = s.registerShop("Toko Ani");

  // Pulls everything and takes the first tenantSettings row as the shop's settings.
  json settingsRow(const Account& a) {
    json tables = s.pullAll(a)["tables"];
    return tables["tenantSettings"][0];
  }
  // Stages an upload and sends its bytes as the reply tells; the upload id.
  std::string upload(const std::string& type, const std::string& bytes, int* status = nullptr) {
    Reply staged =
        s.call("POST", "/uploads", owner.token, {{"kind", "logo"}, {"contentType", type}});
    EXPECT_EQ(staged.status, 200) << staged.body.dump();
    httplib::Client http("127.0.0.1", s.port());
    httplib::Headers headers;
    for (const auto& [k, v] : staged.body["headers"].items())
      headers.emplace(k, v.get<std::string>());
    std::string url = staged.body["url"];
    // Only the path from "/uploads/" on is kept, and it is sent to the fixture's own port. If the
    // URL lacked that segment, substr would throw std::out_of_range. The upload id is returned
    // whatever the PUT's status was, so callers can check that a refused upload stays unusable.
    std::string path = url.substr(url.find("/uploads/"));
    auto res = http.Put(path.c_str(), headers, bytes, type.c_str());
    if (status) *status = res ? res->status : 0;
    return staged.body["uploadId"];
  }
};

}  // namespace

TEST_F(Settings, AGroupSaveReachesThePulledRowAndLeavesTheOtherGroups) {
  json before = settingsRow(owner);
  Reply r = s.call("PUT", "/settings", owner.token,
                   {{"receiptPaper", "58mm"}, {"receiptHeader", "Selamat datang"}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  json after = settingsRow(owner);
  EXPECT_EQ(after["receiptPaper"], "58mm");
  EXPECT_EQ(after["receiptHeader"], "Selamat datang");
  // An unchanged `rounding` shows that saving one group left the others alone, while `updatedAt`
  // still moves.
  EXPECT_EQ(after["rounding"], before["rounding"]);
  EXPECT_NE(after["updatedAt"], before["updatedAt"]);

  // Empty text is stored as null; days are cleaned.
  ASSERT_EQ(
      s.call("PUT", "/settings", owner.token, {{"phone", ""}, {"openDays", {"MIN", "sen", "xx"}}})
          .status,
      200);
  // The uppercase "MIN" is lowered, the unknown "xx" is dropped, and the stored order is sen then
  // min, even though min came first.
  after = settingsRow(owner);
  EXPECT_TRUE(after["phone"].is_null());
  EXPECT_EQ(after["openDays"], json({"sen", "min"}));
}

// Each body is refused with 422 and its exact error text. The cases cover two groups in one save,
// fields that cannot be written here, bad formats and ranges, and an empty save. The last check
// compares the whole row, including `updatedAt`, so a refused save that still touched the row
// would fail.
TEST_F(Settings, RefusedSavesSayWhyAndChangeNothing) {
  struct Case {
    json body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{{"receiptPaper", "80mm"}, {"rounding", "RIBU"}},
       422,
       "Simpan pengaturan satu kelompok sekali kirim."},
      {{{"passwordHash", "x"}}, 422, "Isian passwordHash tidak dikenal."},
      {{{"email", "ani @toko.id"}}, 422, "Format email tidak valid"},
      {{{"openTime", "21:00"}, {"closeTime", "08:00"}},
       422,
       "Jam tutup harus lebih malam dari jam buka"},
      {{{"ppnRate", 11.5}}, 422, "Tarif PPN harus bilangan bulat antara 0 dan 100 persen"},
      {{{"piutangAlertDays", 0}}, 422, "Batas piutang lewat harus antara 1 dan 365 hari"},
      {{{"rounding", "SEPULUH"}}, 422, "Isian rounding tidak sah."},
      {{{"discountPasswordSet", true}}, 422, "Isian discountPasswordSet tidak dikenal."},
      {json::object(), 422, "Tidak ada perubahan untuk disimpan."},
  };
  json before = settingsRow(owner);
  for (const Case& c : cases) {
    Reply r = s.call("PUT", "/settings", owner.token, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(r.body.value("error", ""), c.message) << c.body.dump();
  }
  EXPECT_EQ(settingsRow(owner), before);
}

// The shop name is trimmed, and the nota prefix is trimmed and uppercased. The new name must also
// show up in /me.
TEST_F(Settings, IdentityRenamesTheShopAndSetsTheNotaNumbering) {
  Reply r = s.call("PUT", "/toko", owner.token,
                   {{"name", " Toko Ani Jaya "},
                    {"notaPrefix", " aj "},
                    {"notaFormat", "{awalan}/{thn}{bulan}/{perangkat}-{urut}"}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  json row = settingsRow(owner);
  EXPECT_EQ(row["tokoName"], "Toko Ani Jaya");
  EXPECT_EQ(row["notaPrefix"], "AJ");
  EXPECT_EQ(row["notaFormat"], "{awalan}/{thn}{bulan}/{perangkat}-{urut}");
  EXPECT_EQ(
      s.call("GET", "/me", owner.token).body.dump().find("Toko Ani Jaya") != std::string::npos,
      true);

  r = s.call("PUT", "/toko", owner.token,
             {{"name", "Toko"}, {"notaPrefix", "AJ"}, {"notaFormat", "{awalan}-{urut}"}});
  // This format is refused, and the reply names the field at fault.
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body["field"], "notaFormat");
  // Without a format the stored one stays; null goes back to the default.
  ASSERT_EQ(s.call("PUT", "/toko", owner.token, {{"name", "Toko"}, {"notaPrefix", "AJ"}}).status,
            200);
  EXPECT_EQ(settingsRow(owner)["notaFormat"], "{awalan}/{thn}{bulan}/{perangkat}-{urut}");
  ASSERT_EQ(s.call("PUT", "/toko", owner.token,
                   {{"name", "Toko"}, {"notaPrefix", "AJ"}, {"notaFormat", nullptr}})
                .status,
            200);
  EXPECT_TRUE(settingsRow(owner)["notaFormat"].is_null());
}

// The approval endpoint answers 409 while no discount password is set. A whitespace-only password
// is refused. Once a password is set, the pulled row shows only a flag, never the password. One
// wrong guess plus nine more, ten in all, brake the check, so even the right password then gets
// 429 with a positive retryAfterSec.
TEST_F(Settings, DiscountPasswordIsHashedCheckedAndBrakedAgainstGuessing) {
  Account kasir = s.staffWith(owner, "kasir@toko.id",
                              {"sale:list:create", "sale:list:create:discount-password"});
  // The test never creates a sale with this id; the approval is asked for it as given.
  const std::string sale = "01890000-0000-7000-8000-000000000001";
  json ask = {{"saleId", sale}, {"amount", 5000}, {"password", "rahasia"}};
  Reply r = s.call("POST", "/sales/discount-approval", kasir.token, ask);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body["error"],
            "Diskon belum bisa diberikan: pemilik toko belum mengatur kata sandi diskon.");

  EXPECT_EQ(s.call("PUT", "/settings/discount-password", owner.token, {{"password", "   "}}).status,
            422);
  ASSERT_EQ(
      s.call("PUT", "/settings/discount-password", owner.token, {{"password", "rahasia"}}).status,
      200);
  json row = settingsRow(owner);
  EXPECT_EQ(row["discountPasswordSet"], true);
  EXPECT_EQ(row.dump().find("rahasia"), std::string::npos);  // never on a device

  EXPECT_EQ(s.call("POST", "/sales/discount-approval", kasir.token, ask).status, 200);
  json wrong = ask;
  wrong["password"] = "tebak";
  r = s.call("POST", "/sales/discount-approval", kasir.token, wrong);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body["error"], "Kata sandi diskon salah. Minta atasan memasukkannya lagi.");
  for (int i = 0; i < 9; ++i) s.call("POST", "/sales/discount-approval", kasir.token, wrong);
  // Braked: even the right password waits now.
  r = s.call("POST", "/sales/discount-approval", kasir.token, ask);
  EXPECT_EQ(r.status, 429);
  EXPECT_GT(r.body.value("retryAfterSec", 0), 0);

  // DELETE sends no body, and it turns the flag back to false.
  ASSERT_EQ(s.call("DELETE", "/settings/discount-password", owner.token).status, 200);
  EXPECT_EQ(settingsRow(owner)["discountPasswordSet"], false);
}

// One staff member holds only sale creation and the other only payment-account management. Every
// settings, identity, discount-password, upload and logo write must be 403 for both. Adding a
// payment account must be allowed for the second member only.
TEST_F(Settings, WritesNeedTheirPermission) {
  Account kasir = s.staffWith(owner, "kasir@toko.id", {"sale:list:create"});
  Account rekening = s.staffWith(owner, "rek@toko.id", {"setting:rekening:manage"});
  struct Write {
    const char* method;
    std::string path;
    json body;
  };
  const Write store[] = {
      {"PUT", "/settings", {{"receiptPaper", "58mm"}}},
      {"PUT", "/toko", {{"name", "X"}, {"notaPrefix", "X"}}},
      {"PUT", "/settings/discount-password", {{"password", "abcd"}}},
      {"DELETE", "/settings/discount-password", nullptr},
      {"POST", "/uploads", {{"kind", "logo"}, {"contentType", "image/png"}}},
      {"POST", "/settings/logo", {{"uploadId", "x"}}},
      {"DELETE", "/settings/logo", nullptr},
  };
  for (const Write& w : store) {
    EXPECT_EQ(s.call(w.method, w.path, kasir.token, w.body).status, 403) << w.path;
    EXPECT_EQ(s.call(w.method, w.path, rekening.token, w.body).status, 403) << w.path;
  }
  json account = {{"method", "TRANSFER"}, {"name", "BCA"}, {"detail", "123 a.n. Ani"}};
  EXPECT_EQ(s.call("POST", "/payment-accounts", kasir.token, account).status, 403);
  EXPECT_EQ(s.call("POST", "/payment-accounts", rekening.token, account).status, 200);
}

// The account name is trimmed, and a CASH account is refused with its own message. Deactivating
// keeps the name. Deleting leaves a pulled row with `deletedAt` set. After that, both PATCH and
// DELETE answer 404 with the same message; the body passed to DELETE is dropped by `call`.
TEST_F(Settings, PaymentAccountsAddChangeRemoveAndAGoneAccountSaysSo) {
  Reply add = s.call("POST", "/payment-accounts", owner.token,
                     {{"method", "TRANSFER"}, {"name", " BCA "}, {"detail", "123 a.n. Ani"}});
  ASSERT_EQ(add.status, 200) << add.body.dump();
  std::string id = add.body["id"];
  EXPECT_EQ(add.body["name"], "BCA");
  EXPECT_EQ(s.call("POST", "/payment-accounts", owner.token, {{"method", "CASH"}, {"name", "Laci"}})
                .body["error"],
            "Tunai tidak punya rekening: laci kasir adalah rekeningnya.");

  Reply change = s.call("PATCH", "/payment-accounts/" + id, owner.token, {{"active", false}});
  ASSERT_EQ(change.status, 200);
  EXPECT_EQ(change.body["active"], false);
  EXPECT_EQ(change.body["name"], "BCA");

  ASSERT_EQ(s.call("DELETE", "/payment-accounts/" + id, owner.token).status, 200);
  json pulled = s.pullAll(owner)["tables"]["paymentAccounts"];
  // This shop has exactly one payment account, and it still comes back on pull as the deleted row.
  ASSERT_EQ(pulled.size(), 1u);
  EXPECT_FALSE(pulled[0]["deletedAt"].is_null());
  for (const char* method : {"PATCH", "DELETE"}) {
    Reply gone = s.call(method, "/payment-accounts/" + id, owner.token, {{"name", "BRI"}});
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body["error"], "Rekening ini sudah dihapus dari perangkat lain.");
  }
}

// The logo URL is built from the fixture's loopback port and the upload id. GET /files/<id> must
// return the same bytes with the claimed content type, and removing the logo nulls `logoUrl`.
TEST_F(Settings, TheLogoIsAnUploadedImageServedBackAndRemovable) {
  int status = 0;
  std::string id = upload("image/png", PNG, &status);
  ASSERT_EQ(status, 200);
  ASSERT_EQ(s.call("POST", "/settings/logo", owner.token, {{"uploadId", id}}).status, 200);
  std::string url = settingsRow(owner)["logoUrl"];
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(s.port()) + "/files/" + id);
  httplib::Client http("127.0.0.1", s.port());
  auto got = http.Get(("/files/" + id).c_str());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, PNG);
  EXPECT_EQ(got->get_header_value("Content-Type"), "image/png");

  ASSERT_EQ(s.call("DELETE", "/settings/logo", owner.token).status, 200);
  EXPECT_TRUE(settingsRow(owner)["logoUrl"].is_null());
}

TEST_F(Settings, UploadsRefuseWhatIsNotTheImageTheyClaim) {
  struct Case {
    std::string type;
    std::string bytes;
    int status;
  };
  // Text claimed as PNG and an empty body are refused with 422. The signature plus 10 MiB of
  // filler is refused as too large with 413.
  const Case cases[] = {
      {"image/png", "<script>alert(1)</script>", 422},
      {"image/png", "", 422},
      {"image/png", PNG + std::string(10 * 1024 * 1024, 'x'), 413},
  };
  for (const Case& c : cases) {
    int status = 0;
    std::string id = upload(c.type, c.bytes, &status);
    EXPECT_EQ(status, c.status) << c.bytes.substr(0, 20);
    // `upload` returns the id even for a refused body, and such an id must not be usable as a
    // logo.
    EXPECT_EQ(s.call("POST", "/settings/logo", owner.token, {{"uploadId", id}}).status, 404);
  }
  // An SVG type is refused already at staging, before any bytes are sent.
  EXPECT_EQ(
      s.call("POST", "/uploads", owner.token, {{"kind", "logo"}, {"contentType", "image/svg+xml"}})
          .status,
      422);
  // A stored upload takes no second body, and a wrong token none at all.
  int status = 0;
  std::string id = upload("image/png", PNG, &status);
  httplib::Client http("127.0.0.1", s.port());
  auto again =
      http.Put(("/uploads/" + id).c_str(), {{"X-Upload-Token", "tebak"}}, PNG, "image/png");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404);
}
