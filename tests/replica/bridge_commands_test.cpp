// The replica's bridge commands through a running core: events, preferences, nota examples.
#include "bridge/bridge_events.h"
#include "core/app/app.h"
#include "core/domain/dates.h"
#include "core/prefs/meta_store.h"
#include "replica/replica_fixture.h"

using namespace dravona;
using namespace dravona::testing;

namespace {

// Fixture that starts a whole App on a temporary data directory and records each event the bridge
// pushes. Tests then drive the app through bridge commands and the core loop.
class Commands : public TempDataDir {
 protected:
  // The temporary directory is set up before AppContext takes dataDir, and App is built from that
  // context before the event recorder subscribes.
  void SetUp() override {
    TempDataDir::SetUp();
    ctx = std::make_unique<AppContext>(AppContext{dataDir, "cli", loop, workers, bridge, clock});
    app = std::make_unique<App>(*ctx);
    bridge.subscribe(events.recorder());
  }
  // The loop is stopped before the temporary directory is removed.
  void TearDown() override {
    loop.stop();
    TempDataDir::TearDown();
  }
  // Failures are folded into {"error": ...}, so a test can read result["error"]["code"] or
  // ["message"] without checking ok.
  json call(const std::string& cmd, json args = json::object()) {
    BridgeResult r = bridge.invokeBlocking(cmd, std::move(args));
    return r.ok ? r.value : json{{"error", r.error}};
  }
  // The matching event, or null when none came.
  json waitFor(const std::string& event, std::function<bool(const json&)> match) {
    // A missing event becomes a null json, which the tests detect with is_null().
    return events.waitFor(event, std::move(match)).value_or(json());
  }
  // Runs f through the core loop with runSync, so direct service calls go through the loop and not
  // the test thread.
  void onLoop(std::function<void()> f) { loop.runSync(f); }

  CoreLoop loop;
  WorkerPool workers{1};
  Bridge bridge{loop};
  // A fixed milliseconds value that form drafts record as their savedAt.
  FakeClock clock{1'787'000'000'000};
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<App> app;
  BridgeEvents events;
};

}  // namespace

TEST_F(Commands, SubscriptionPushesResultsAsEvents) {
  json sub = call("read_model_subscribe", {{"model", "loadCategories"}});
  int64_t id = sub["subscription"];
  auto isMine = [id](const std::string& status) {
    return [id, status](const json& p) { return p["subscription"] == id && p["status"] == status; };
  };
  // A new subscription first reports "loading", before any replica is open.
  EXPECT_FALSE(waitFor(READ_MODEL_EVENT, isMine("loading")).is_null());
  // Opening a replica announces the shop's tenant id in a replica-changed event.
  onLoop([&] { app->services.replicas->openReplica(SHOP_A); });
  EXPECT_FALSE(waitFor(REPLICA_CHANGED_EVENT, [](const json& p) {
                 return p["tenantId"] == SHOP_A;
               }).is_null());
  onLoop([&] {
    app->services.replicas->getOpenReplica()->put("categories", row("c1", {{"name", "Roti"}}));
  });
  // Waiting for exactly one row skips any "ready" event pushed before the category was written.
  json ready = waitFor(READ_MODEL_EVENT, [id](const json& p) {
    return p["subscription"] == id && p["status"] == "ready" && p["value"].size() == 1;
  });
  EXPECT_EQ(ready["value"][0]["name"], "Roti");
  EXPECT_EQ(call("replica_status")["tenantId"], SHOP_A);
  EXPECT_EQ(call("read_model_subscribe", {{"model", "nope"}})["error"]["code"], "unknown_model");
  call("read_model_unsubscribe", {{"subscription", id}});
  // Unsubscribing the only subscription leaves none registered.
  EXPECT_EQ(app->services.readModels.subscriptions(), 0u);
}

TEST_F(Commands, PreferencesKeepSecretsOutOfReach) {
  // The default theme is "terang", and a value outside terang, gelap and sistem is rejected with a
  // message.
  EXPECT_EQ(call("tema_get")["tema"], "terang");
  EXPECT_EQ(call("prefs_set", {{"key", "dravona.tema"}, {"value", "gelap"}})["saved"], true);
  EXPECT_EQ(call("prefs_get", {{"key", "dravona.tema"}})["value"], "gelap");
  EXPECT_EQ(call("prefs_set", {{"key", "dravona.tema"}, {"value", "ungu"}})["error"]["message"],
            "Tema harus terang, gelap, atau sistem.");
  // The token is written to the device store, yet prefs_get refuses its key along with the
  // telemetry and flags keys.
  app->services.device->set(TOKEN_KEY, "secret.token.value");
  for (const char* key : {"dravona.token", "dravona.telemetry.v1", "dravona.flags"}) {
    EXPECT_EQ(call("prefs_get", {{"key", key}})["error"]["code"], "unknown_key") << key;
  }
  EXPECT_EQ(call("flags_get")["beta_reports"], false);
  // Per-shop values need an open replica.
  EXPECT_EQ(call("kasir_draft_get")["error"]["code"], "no_replica");
  onLoop([&] { app->services.replicas->openReplica(SHOP_A); });
  call("form_draft_set", {{"formId", "item:new"}, {"value", {{"name", "Teh"}}}});
  json draft = call("form_draft_get", {{"formId", "item:new"}});
  EXPECT_EQ(draft["value"]["name"], "Teh");
  // savedAt is the fake clock's current time in ISO form.
  EXPECT_EQ(draft["savedAt"], isoOf(clock.nowMs()));
  call("printer_prefs_set", {{"purpose", "label"}, {"printer", {{"address", "usb:2"}}}});
  EXPECT_EQ(call("printer_list_get", {{"purpose", "label"}}).size(), 1u);
  EXPECT_EQ(call("printer_prefs_set", {{"printer", {{"name", "x"}}}})["error"]["message"],
            "Alamat printer wajib diisi.");
}

TEST_F(Commands, NotaChecksAndExamples) {
  // The leading space is trimmed, literal text is upper-cased and token names are lower-cased.
  // problem is null when the format is accepted.
  EXPECT_EQ(call("nota_format_check", {{"format", " sr-{Awalan}-{perangkat}-{urut}"}}),
            (json{{"format", "SR-{awalan}-{perangkat}-{urut}"}, {"problem", nullptr}}));
  EXPECT_EQ(call("nota_prefix_check", {{"prefix", ""}})["problem"],
            "Awalan nota wajib diisi (contoh: SR)");
  // Without a slot the example shows "…" in place of 9999.
  EXPECT_EQ(call("nota_example", {{"prefix", "sr"}})["nota"], "SR-\xE2\x80\xA6-00001");
  onLoop([&] {
    auto db = app->services.replicas->openReplica(SHOP_A);
    setDeviceCredential(*db, {"dev", "s", 3, ""});
  });
  // With device number 3 stored, {perangkat} becomes 3, and the date gives 26 for {thn} and 08 for
  // {bulan}.
  EXPECT_EQ(call("nota_example", {{"prefix", "SR"},
                                  {"format", "{awalan}/{thn}{bulan}/{perangkat}-{urut}"},
                                  {"date", "2026-08-24"}})["nota"],
            "SR/2608/3-00042");
  json presets = call("nota_presets", {{"prefix", "SR"}});
  EXPECT_EQ(presets["presets"].size(), 3u);
  EXPECT_EQ(presets["presets"][0]["example"], "SR-2-00042");
  EXPECT_EQ(presets["tokens"][2]["hint"], "Nomor urut (5 digit)");
}

TEST_F(Commands, KasirExamplesAreWholeSentences) {
  // 25 % of Rp 1.074.380 is Rp 268.595. Only minDpPercent is passed in, and the example amount
  // comes from the command itself.
  json ex = call("settings_kasir_examples", {{"kasir", {{"minDpPercent", 25}}}});
  EXPECT_EQ(ex["minDp"], "Contoh: DP minimal Rp 268.595 dari Rp 1.074.380");
  EXPECT_EQ(ex["ppn"], "Tanpa PPN: total Rp 1.074.380");
}
