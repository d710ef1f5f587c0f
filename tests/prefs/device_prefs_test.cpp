// Device-wide preferences: the private file, tenant hints, theme, flags, grace, telemetry.
#include <sys/stat.h>

#include "core/domain/dates.h"
#include "core/prefs/device_prefs.h"
#include "core/prefs/telemetry.h"
#include "prefs/telemetry_server.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using namespace dravona::testing;

namespace {

// Each test gets a DeviceStore on the "data" folder of its temp dir; assigning a new one to device
// acts as a restart over the same file.
class Device : public TempDataDir {
 protected:
  void SetUp() override {
    TempDataDir::SetUp();
    device = std::make_unique<DeviceStore>(dataDir / "data");
  }
  std::unique_ptr<DeviceStore> device;
};

}  // namespace

// The token write creates the file; the masks keep permission bits only: 0600 for the file, 0700
// for its folder.
TEST_F(Device, FileIsPrivateAndValuesSurviveARestart) {
  DeviceTokenStore tokens(*device);
  tokens.set("header.payload.sig");
  struct stat st {};
  ::stat(device->file().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat(device->file().parent_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  device->setWindow(IMPERSONATION_SESSION_KEY, "{}");
  // Reopened over the same folder: the stored token is read back, the window-scoped key is not.
  device = std::make_unique<DeviceStore>(dataDir / "data");
  EXPECT_EQ(DeviceTokenStore(*device).get(), "header.payload.sig");
  EXPECT_FALSE(device->getWindow(IMPERSONATION_SESSION_KEY));  // window scope ends with it
  DeviceTokenStore(*device).clear();
  EXPECT_FALSE(device->get(TOKEN_KEY));
}

// A directory where the store file belongs makes every write fail; set returns false, get returns
// nothing, and getTema falls back to "terang" instead of throwing.
TEST_F(Device, UnwritableStoreNeverFailsTheCaller) {
  std::filesystem::create_directories(dataDir / "blocked" / DEVICE_STORE_FILE);  // a folder
  DeviceStore broken(dataDir / "blocked");
  EXPECT_FALSE(broken.set("dravona.tema", "gelap"));
  EXPECT_FALSE(broken.get("dravona.tema"));
  EXPECT_EQ(getTema(broken), "terang");
}

// Eight hints fill the list; the ninth, written padded and in capitals, comes back trimmed and
// lowercased and pushes u1 out, so u2 leads.
TEST_F(Device, TenantHintsKeepTheEightNewest) {
  for (int i = 1; i <= 8; ++i) writeTenantHint(*device, "u" + std::to_string(i) + "@x.id", "t");
  writeTenantHint(*device, "  U9@X.ID ", "t9");  // the ninth: the oldest goes
  auto hints = readTenantHints(*device);
  ASSERT_EQ(hints.size(), 8u);
  EXPECT_EQ(hints.front().first, "u2@x.id");
  EXPECT_EQ(hints.back(), (std::pair<std::string, std::string>{"u9@x.id", "t9"}));
  writeTenantHint(*device, "u3@x.id", "other");  // re-written: moves to the newest place
  hints = readTenantHints(*device);
  EXPECT_EQ(hints.back(), (std::pair<std::string, std::string>{"u3@x.id", "other"}));
  EXPECT_EQ(hints.size(), 8u);
  // An empty address or an empty tenant is not stored, so the count stays 8.
  writeTenantHint(*device, "", "t");
  writeTenantHint(*device, "a@b", "");
  EXPECT_EQ(readTenantHints(*device).size(), 8u);
  EXPECT_TRUE(hasSignedInOnThisDevice(*device));
  // A stored value of the wrong shape reads as no sign-in.
  device->set(TENANT_HINT_KEY, "[not an object]");
  EXPECT_FALSE(hasSignedInOnThisDevice(*device));
}

// Only known themes are stored, so "ungu" is refused. An absent or non-numeric dismissal time
// reads as -1, and an unknown persisted state reads as absent.
TEST_F(Device, SmallPreferencesReadTolerantly) {
  EXPECT_EQ(getTema(*device), "terang");
  EXPECT_FALSE(setTema(*device, "ungu"));
  EXPECT_TRUE(setTema(*device, "gelap"));
  EXPECT_EQ(getTema(*device), "gelap");
  EXPECT_EQ(readGraceNoticeDismissed(*device), -1);
  device->set(GRACE_DISMISSED_KEY, "abc");
  EXPECT_EQ(readGraceNoticeDismissed(*device), -1);
  writeGraceNoticeDismissed(*device, 1787000000000);
  EXPECT_EQ(readGraceNoticeDismissed(*device), 1787000000000);
  device->set(STORAGE_PERSISTED_KEY, "maybe");
  EXPECT_FALSE(readStoragePersisted(*device));
  EXPECT_TRUE(writeStoragePersisted(*device, "denied"));
  EXPECT_EQ(readStoragePersisted(*device), "denied");

  // observe gets the key of each stored change; the refused "faktur" kind fires nothing, leaving
  // only the struk key.
  std::vector<std::string> changed;
  device->observe([&](const std::string& k) { changed.push_back(k); });
  EXPECT_TRUE(writePrinterChoice(*device, "struk", "tcp:10.0.0.5:9100"));
  EXPECT_FALSE(writePrinterChoice(*device, "faktur", "x"));
  EXPECT_EQ(changed, std::vector<std::string>{PRINTER_STRUK_KEY});
  std::vector<json> printers = {{{"address", "usb:1"}}, {{"address", "tcp:10.0.0.5:9100"}}};
  // The printer whose address matches the stored choice; with no choice stored for "label", the
  // first in the list, usb:1.
  EXPECT_EQ((*activePrinter(printers, readPrinterChoice(*device, "struk")))["address"],
            "tcp:10.0.0.5:9100");
  EXPECT_EQ((*activePrinter(printers, readPrinterChoice(*device, "label")))["address"], "usb:1");
}

// Unparsable stored flags are skipped on restore, so the defaults apply: whatsapp on, beta_reports
// off, an unknown flag off.
TEST_F(Device, FlagsOverlayTheDefaults) {
  FlagStore flags(*device);
  device->set(FLAGS_KEY, "{broken");
  flags.restoreStoredFlags();
  EXPECT_TRUE(flags.isEnabled("whatsapp"));
  EXPECT_FALSE(flags.isEnabled("beta_reports"));
  EXPECT_FALSE(flags.isEnabled("no_such_flag"));
  int published = 0;
  flags.subscribe([&](const FlagStore::Flags&) { ++published; });
  // Look-only changes memory without writing FLAGS_KEY; "yes" is not a boolean, so whatsapp keeps
  // its default.
  flags.setFlags({{"beta_reports", true}, {"whatsapp", "yes"}}, /*lookOnly=*/true);
  EXPECT_TRUE(flags.isEnabled("beta_reports"));
  EXPECT_TRUE(flags.isEnabled("whatsapp"));      // a non-boolean member is ignored
  EXPECT_EQ(device->get(FLAGS_KEY), "{broken");  // look-only: applied, not stored
  flags.setFlags({{"whatsapp", false}});
  FlagStore restarted(*device);
  restarted.restoreStoredFlags();
  EXPECT_FALSE(restarted.isEnabled("whatsapp"));
  EXPECT_FALSE(restarted.isEnabled("beta_reports"));  // the reply replaced the earlier overlay
  // Each setFlags call publishes once, look-only included: two.
  EXPECT_EQ(published, 2);
}

// Absent or unparsable "kemarin" last times, and a clock before the last time, read as 0 days with
// 7 left. 4 days and 23:59:59.999 floors to 4 with 3 left; the third value turns true at 5 days,
// the fourth at 7, and days left stay 0 beyond.
TEST(Grace, DaysOfflineWarningAndLock) {
  const int64_t day = 86'400'000;
  const int64_t t0 = instantOf("2026-08-01T00:00:00.000Z");
  struct Case {
    std::optional<std::string> last;
    int64_t now;
    GraceStatus expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, t0, {0, 7, false, false}},
      {"kemarin", t0, {0, 7, false, false}},
      {"2026-08-01T00:00:00.000Z", t0 - day, {0, 7, false, false}},
      {"2026-08-01T00:00:00.000Z", t0 + 4 * day + day - 1, {4, 3, false, false}},
      {"2026-08-01T00:00:00.000Z", t0 + 5 * day, {5, 2, true, false}},
      {"2026-08-01T00:00:00.000Z", t0 + 7 * day, {7, 0, true, true}},
      {"2026-08-01T00:00:00.000Z", t0 + 30 * day, {30, 0, true, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graceStatus(c.last, c.now), c.expected) << c.last.value_or("-") << " " << c.now;
  }
}

// 205 errors against a limit of TELEMETRY_MAX_ERRORS; the first kept is "gagal 5", so the five
// oldest went. The first 19 events return false, the twentieth returns 0.
TEST_F(Device, TelemetryQueueLimitsFlushAndBackOff) {
  FakeClock clock(1'787'000'000'000);
  TelemetryQueue telemetry(*device, clock, {{"platform", "desktop-linux"}});
  for (int i = 0; i < 205; ++i) telemetry.queueError("gagal " + std::to_string(i));
  for (int i = 0; i < 19; ++i) EXPECT_FALSE(telemetry.queueEvent("e"));
  EXPECT_EQ(telemetry.queueEvent("e20"), 0);  // twenty waiting: flush now
  EXPECT_EQ(telemetry.pending()["errors"].size(), TELEMETRY_MAX_ERRORS);
  EXPECT_EQ(telemetry.pending()["errors"][0]["message"], "gagal 5");  // oldest dropped

  auto server = std::make_shared<TelemetryServer>();
  auto tokens = std::make_shared<MemoryTokenStore>();
  tokens->set("a.b.c");
  ApiClient api({.baseUrl = "http://127.0.0.1:6005"}, server, tokens);
  const TelemetryConditions ok{.tokenPresent = true, .online = true};

  // Offline or look-only: the flush does not run.
  EXPECT_FALSE(telemetry.flush(api, {.tokenPresent = true, .online = false}).ran);
  EXPECT_FALSE(telemetry.flush(api, {.tokenPresent = true, .online = true, .lookOnly = true}).ran);

  // A 503 runs but is not delivered: one batch of TELEMETRY_FLUSH_ERRORS errors is sent, the
  // backoff starts at the base, and a retry at the same clock is skipped.
  server->answer(503);
  auto r = telemetry.flush(api, ok);
  EXPECT_TRUE(r.ran);
  EXPECT_FALSE(r.delivered);
  EXPECT_EQ(server->bodies[0]["errors"].size(), TELEMETRY_FLUSH_ERRORS);
  EXPECT_EQ(telemetry.backoffMs(), TELEMETRY_BACKOFF_MS);
  EXPECT_FALSE(telemetry.flush(api, ok).ran);  // backing off
  clock.advance(TELEMETRY_BACKOFF_MS);
  // Once the backoff has passed, a 401 doubles it.
  server->answer(401);
  telemetry.flush(api, ok);
  EXPECT_EQ(telemetry.backoffMs(), 2 * TELEMETRY_BACKOFF_MS);  // unauthorized backs off too

  // force skips the backoff; the batch of 100 is delivered and removed, leaving 100 errors and no
  // events.
  r = telemetry.flush(api, {.tokenPresent = true, .online = true, .force = true});
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(telemetry.pending()["errors"].size(), 100u);  // the sent hundred are gone
  EXPECT_EQ(telemetry.pending()["events"].size(), 0u);
  // A 400 drops the last 100 for good; the queue is then empty, so the key is deleted.
  server->answer(400, R"({"message":"bad"})");
  telemetry.flush(api, ok);  // refused for good: dropped, and the key removed when empty
  EXPECT_FALSE(device->get(TELEMETRY_KEY));
}

// The queue kept in memory stores what dumping the whole document stores, and a write to the key
// from outside it (another queue over the same store) is read again, never overwritten with a
// stale copy.
TEST_F(Device, TelemetryQueueStoresTheDocumentAndSeesOtherWriters) {
  // The stored text equals a compact dump of itself, and the quote in "x\"y" survives the escape
  // and parse.
  FakeClock clock(1'787'000'000'000);
  TelemetryQueue one(*device, clock);
  one.queueEvent("sale.created", {{"method", "CASH"}, {"lines", 3}});
  one.queueError("gagal", {{"code", "x\"y"}});
  auto stored = device->get(TELEMETRY_KEY);
  ASSERT_TRUE(stored);
  json doc = json::parse(*stored);
  EXPECT_EQ(*stored, doc.dump());
  EXPECT_EQ(doc, one.pending());
  EXPECT_EQ(doc["events"][0]["lines"], 3);
  EXPECT_EQ(doc["errors"][0]["code"], "x\"y");

  // Two queues over one store interleave; each reads the stored document before writing, so all
  // four events remain in write order.
  TelemetryQueue two(*device, clock);
  two.queueEvent("from.two");
  one.queueEvent("from.one");
  two.queueEvent("again.two");
  std::vector<std::string> names;
  const json seen = one.pending();
  for (const auto& e : seen["events"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"sale.created", "from.two", "from.one", "again.two"}));

  // A damaged list reads as empty; the rest is kept.
  device->set(TELEMETRY_KEY, R"({"errors":"rusak","events":[{"name":"lama","eventUid":"u1"}]})");
  // An errors value that is not an array resets to an empty list; the stored events are kept and
  // the new one is appended after them.
  one.queueEvent("baru");
  json now = one.pending();
  EXPECT_EQ(now["errors"], json::array());
  ASSERT_EQ(now["events"].size(), 2u);
  EXPECT_EQ(now["events"][0], (json{{"name", "lama"}, {"eventUid", "u1"}}));
  EXPECT_EQ(now["events"][1]["name"], "baru");
}
