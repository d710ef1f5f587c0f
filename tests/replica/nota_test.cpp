// Nota numbers: the format rules, rendering, and the counter taken inside the sale's transaction.
#include <functional>
#include <set>

#include "core/domain/nota_format.h"
#include "core/domain/settings.h"
#include "core/prefs/meta_store.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using namespace dravona::testing;

namespace {
// The start of every missing-separator message. Each case appends the two pieces that touch, so
// "{awalan}{perangkat}-{urut}" is expected to report SEPARATOR_MSG followed by "{awalan} dan
// {perangkat}".
const std::string SEPARATOR_MSG = "Beri tanda pisah (- / . _) di antara ";
// Expected from notaFormatProblem directly, and also after "invalid nota format: " inside the
// NotaError that formatNota throws, so both paths are held to one text.
const std::string NEEDS_BOTH =
    "Format nota harus memuat {perangkat} dan {urut} \xE2\x80\x94 keduanya yang membuat nomor "
    "tidak pernah kembar, juga saat offline";
}  // namespace

// Each case pairs a format with the one problem notaFormatProblem must return; a nullopt problem
// means the format is accepted, and a nullopt format is the default. When a format breaks several
// rules, the expected text fixes the order of the checks: "{urut}-{urut}-{x}" reports the unknown
// {x}, not the repeated {urut}.
TEST(NotaFormat, ProblemsFirstFailureWins) {
  struct Case {
    std::optional<std::string> format;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"{awalan}-{perangkat}-{urut}", std::nullopt},
      {"{awalan}-{tahun}{bulan}{tgl}-{perangkat}-{urut}", std::nullopt},
      {"{awalan}/{thn}{bulan}/{perangkat}-{urut}", std::nullopt},
      {"NOTA.{perangkat}_{urut}", std::nullopt},
      {"{awalan}{perangkat}-{urut}", SEPARATOR_MSG + "{awalan} dan {perangkat}"},
      {"{awalan}-{perangkat}X{urut}", SEPARATOR_MSG + "{perangkat} dan \"X\""},
      {"{awalan}-{perangkat}-{urut}{tgl}", SEPARATOR_MSG + "{urut} dan {tgl}"},
      {"{awalan}-{urut}", NEEDS_BOTH},
      {"{tahun}-{thn}", NEEDS_BOTH},
      {"{awalan}-{perangkat}-{urut}-{urut}", "Kode {urut} dipakai lebih dari sekali"},
      {"{awalan}-{perangkat}-{urut", "Kurung kurawal format nota tidak ditutup"},
      {"{awalan}-X}", "Kurung kurawal format nota tidak dibuka"},
      {"{awalan}-{hari}-{urut}", "Kode {hari} tidak dikenal"},
      {"{awalan}-1-{perangkat}-{urut}",
       "Format nota hanya boleh huruf besar, tanda - / . _, dan kode dalam kurung kurawal"},
      {"{awalan} {perangkat}-{urut}",
       "Format nota hanya boleh huruf besar, tanda - / . _, dan kode dalam kurung kurawal"},
      {std::string(81, 'A'), "Format nota maksimal 80 karakter"},
      {"{perangkat}-{urut}-" + std::string(50, 'A'),
       "Nomor nota dari format ini bisa lebih dari 60 karakter"},
      // Length is checked before the missing tokens, parsing before duplicates.
      {std::string(50, 'A') + "-{awalan}-{tahun}",
       "Nomor nota dari format ini bisa lebih dari 60 karakter"},
      {"{urut}-{urut}-{x}", "Kode {x} tidak dikenal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.value_or("(default)"));
    EXPECT_EQ(notaFormatProblem(c.format), c.problem);
  }
}

TEST(NotaFormat, NormaliseThenRender) {
  // Normalising trims, upper-cases the literal text and lower-cases the token name, so "
  // sr-{Awalan} " becomes "SR-{awalan}". Blank or absent input gives nullopt, which is the default
  // format.
  EXPECT_EQ(normalizeNotaFormat(std::string("  sr-{Awalan} ")), "SR-{awalan}");
  EXPECT_EQ(normalizeNotaFormat(std::string("   ")), std::nullopt);
  EXPECT_EQ(normalizeNotaFormat(std::nullopt), std::nullopt);
  EXPECT_EQ(normalizeNotaPrefix(" sr1 "), "SR1");

  // The cases fill NotaValues as prefix, device slot, counter and order date.
  struct Case {
    std::optional<std::string> format;
    NotaValues values;
    std::string nota;
  };
  // In the default format the counter is padded to five digits and a longer counter prints whole:
  // 7 gives "00007" and 123456 stays "123456". With the date "2026-08-24", {thn} gives "26" and
  // {bulan} gives "08", hence "SR/2608/2-00042". The default format uses no date, so "" is passed.
  const std::vector<Case> cases = {
      {std::nullopt, {"SR", 2, 7, ""}, "SR-2-00007"},
      {std::nullopt, {"SR", 2, 123456, ""}, "SR-2-123456"},
      {"{awalan}/{thn}{bulan}/{perangkat}-{urut}", {"SR", 2, 42, "2026-08-24"}, "SR/2608/2-00042"},
      {"{awalan}-{tahun}{bulan}{tgl}-{perangkat}-{urut}",
       {"ABCDEFGH", 9999, 99999999, "2026-12-31"},
       "ABCDEFGH-20261231-9999-99999999"},  // 31 characters: the longest this format prints
      {"INV.{perangkat}.{urut}", {"SR", 12, 3, ""}, "INV.12.00003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nota);
    EXPECT_EQ(formatNota(c.format, c.values), c.nota);
  }
  EXPECT_EQ(composeNota("SR", 2, 7), "SR-2-00007");
}

// Each call must throw NotaError with exactly this message. A call that returns is reported
// through ADD_FAILURE, and an exception of any other type escapes and fails the test.
TEST(NotaFormat, RefusesBadValuesAndFormats) {
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // Prefix length is bounded: "ABCDEFGH" renders above, while "ABCDEFGHI", "" and lower-case "sr"
  // are refused. Slot 0 and counter 0 are refused as well.
  const std::vector<Case> cases = {
      {[] { composeNota("sr", 1, 1); }, "invalid nota prefix: \"sr\""},
      {[] { composeNota("", 1, 1); }, "invalid nota prefix: \"\""},
      {[] { composeNota("ABCDEFGHI", 1, 1); }, "invalid nota prefix: \"ABCDEFGHI\""},
      {[] { composeNota("SR", 0, 1); }, "invalid device slot: 0"},
      {[] { composeNota("SR", 1, 0); }, "invalid nota counter: 0"},
      {[] {
         formatNota(std::string("{awalan}-{urut}"), {"SR", 1, 1, ""});
       },
       "invalid nota format: " + NEEDS_BOTH},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const NotaError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(notaPrefixProblem(""), "Awalan nota wajib diisi (contoh: SR)");
  EXPECT_EQ(notaPrefixProblem("SR"), std::nullopt);
  // The editor's example line says what the settings' validator says.
  EXPECT_EQ(notaPrefixProblem("S-R"), validateNotaPrefix("S-R"));
}

class NotaCounter : public TempDataDir {
 protected:
  void SetUp() override {
    TempDataDir::SetUp();
    replicas = std::make_unique<ReplicaRegistry>(dataDir);
  }
  std::unique_ptr<ReplicaRegistry> replicas;
};

// Two registries on two data directories give one shop two separate replica files, standing for
// two tills that never see each other's counter. Only the slot inside the nota keeps their numbers
// apart.
TEST_F(NotaCounter, TwoDevicesOfflineNeverShareANumber) {
  // Two tills of one shop: each has its own replica file (own data dir) and its own slot.
  auto otherDir = makeTempDir();
  ReplicaRegistry other(otherDir);
  auto till1 = replicas->openReplica(SHOP_A);
  auto till2 = other.openReplica(SHOP_A);
  setDeviceCredential(*till1, {"dev-1", "s1", 1, "Kasir 1"});
  setDeviceCredential(*till2, {"dev-2", "s2", 2, "Kasir 2"});
  std::set<std::string> notas;
  // The format alternates by round, so one counter serves both the default format and the custom
  // one.
  const std::vector<std::optional<std::string>> formats = {
      std::nullopt, std::string("{awalan}/{thn}{bulan}/{perangkat}-{urut}")};
  for (int i = 0; i < 50; ++i) {
    for (auto* db : {till1.get(), till2.get()}) {
      NotaNumber n = nextNotaNumber(*db, "SR", formats[i % 2], "2026-08-24");
      EXPECT_TRUE(notas.insert(n.nota).second) << n.nota;
    }
  }
  // 50 rounds on 2 tills give 100 distinct notas, while till1's counter has counted only its own
  // 50 calls.
  EXPECT_EQ(notas.size(), 100u);
  EXPECT_EQ(getNotaCounter(*till1), 50);
  // otherDir lies outside dataDir, so the fixture's TearDown would not remove it.
  std::filesystem::remove_all(otherDir);
}

TEST_F(NotaCounter, TakenInsideTheCallersTransaction) {
  auto db = replicas->openReplica(SHOP_A);
  EXPECT_EQ(getNotaCounter(*db), 0);
  try {
    // A replica without a device credential has no slot, so numbering refuses before anything is
    // counted.
    nextNotaNumber(*db, "SR");
    FAIL();
  } catch (const NotaError& e) {
    EXPECT_STREQ(e.what(),
                 "nota: this device has no slot \xE2\x80\x94 it must log in online once before it "
                 "can sell");
  }
  // The third credential field is the slot; it shows up in the nota and in first.slot.
  setDeviceCredential(*db, {"dev-1", "s", 4, ""});
  NotaNumber first = nextNotaNumber(*db, "SR");
  EXPECT_EQ(first.nota, "SR-4-00001");
  EXPECT_EQ(first.slot, 4);
  // A sale write that fails after taking its number gives the number back.
  EXPECT_THROW(db->write([&] {
    NotaNumber n = nextNotaNumber(*db, "SR");
    db->put("sales", row("s2", {{"nota", n.nota}}));
    throw std::runtime_error("disk full");
  }),
               std::runtime_error);
  EXPECT_EQ(getNotaCounter(*db), 1);
  EXPECT_EQ(nextNotaNumber(*db, "SR").nota, "SR-4-00002");
  // A bad prefix consumes nothing.
  EXPECT_THROW(nextNotaNumber(*db, "sr"), NotaError);
  EXPECT_EQ(getNotaCounter(*db), 2);
  // After a reset, numbering starts again at 1.
  resetNotaCounter(*db);
  EXPECT_EQ(nextNotaNumber(*db, "SR").counter, 1);
}
