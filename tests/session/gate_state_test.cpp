/*
 * Tests GateState, which merges three inputs into one blocking state and a view of screen texts:
 * app-gate configs, server signals such as update-required and toko-frozen, and the frozen field
 * of /me bodies. config builds an app-gate reply, and gateExtra can override any of its gate
 * fields. Fixture builds a GateState for a desktop-linux client at version 0.2.32 and records
 * every telemetry event it emits. The tests check which gate blocks, that update-required outranks
 * frozen, that a forced update is reported once per platform and minimum, and that malformed
 * configs are refused.
 */
#include "core/session/gate_state.h"

#include <gtest/gtest.h>

using namespace dravona;
using nlohmann::json;

namespace {

// required sets both forceUpdate and updateRequired and raises minVersion from 0.1.0 to 0.3.0,
// above the fixture's 0.2.32. gateExtra is merged with update, which replaces matching top-level
// keys of gate, so one call can change a single field such as platform or minVersion.
json config(bool required, bool available, json gateExtra = json::object()) {
  json gate = {{"platform", "desktop-linux"},
               {"forceUpdate", required},
               {"currentVersion", "0.3.0"},
               {"minVersion", required ? json("0.3.0") : json("0.1.0")},
               {"releaseNotesUrl", "https://dravona.example/rilis"},
               {"downloadUrl", "https://dravona.example/unduh"},
               {"message", ""}};
  gate.update(gateExtra);
  return {{"product", "dravona"},
          {"updateRequired", required},
          {"updateAvailable", available},
          {"gate", gate},
          {"serverTime", "2026-12-16T00:00:00.000Z"}};
}

struct Fixture {
  std::vector<json> events;
  // The telemetry lambda captures this, so a Fixture must stay where it was built. A copied or
  // moved Fixture would still push events into the original's vector.
  GateState gates{{.platform = "desktop-linux",
                   .version = "0.2.32",
                   .telemetry = [this](const std::string& name, const json& d) {
                     events.push_back({{"name", name}, {"details", d}});
                   }}};
};

}  // namespace

TEST(GateState, A426BlocksEvenAfterTheConfigSaidAllIsWell) {
  Fixture f;
  ASSERT_TRUE(f.gates.applyAppGate(config(false, false)));
  EXPECT_EQ(f.gates.blocking(), "");
  // The config said nothing was required, yet this signal alone turns blocking on. Its null
  // downloadUrl and message make the view fall back: the link comes from the last gate, and the
  // message is the default sentence.
  f.gates.applySignal({"update-required",
                       {{"minVersion", "0.4.0"}, {"downloadUrl", nullptr}, {"message", nullptr}}});
  EXPECT_EQ(f.gates.blocking(), "update-required");
  // view takes the number of unsent transactions. With 2, the outbox line names the count; with 0,
  // it reports that everything is sent.
  json v = f.gates.view(2)["updateRequired"];
  EXPECT_EQ(v["title"], "Perbarui aplikasi untuk melanjutkan");
  EXPECT_EQ(v["message"],
            "Versi aplikasi ini sudah tidak didukung. Pasang versi terbaru untuk lanjut bekerja.");
  // The minimum shown is the signal's 0.4.0, not the earlier config's 0.1.0, next to the client's
  // own 0.2.32.
  EXPECT_EQ(v["versions"], "Versi Anda 0.2.32 · minimal 0.4.0");
  // The download link falls back to the last gate's; the release notes are the last gate's.
  EXPECT_EQ(v["downloadUrl"], "https://dravona.example/unduh");
  EXPECT_EQ(v["releaseNotesUrl"], "https://dravona.example/rilis");
  EXPECT_EQ(v["action"], "updater");
  EXPECT_EQ(
      f.gates.view(2)["outbox"],
      "2 transaksi masih menunggu terkirim — tetap terkirim otomatis selama perangkat terhubung.");
  EXPECT_EQ(f.gates.view(0)["outbox"], "Semua transaksi di perangkat ini sudah terkirim.");
}

TEST(GateState, UpdateRequiredTakesPrecedenceAndHidesTheCard) {
  Fixture f;
  f.gates.applyAppGate(config(false, true));
  EXPECT_EQ(f.gates.view(0)["updateAvailable"]["title"], "Versi baru Dravona tersedia (0.3.0)");
  // frozen blocks here. The required config then takes over blocking even though the freeze was
  // never lifted, and the update-available card becomes null while an update is required.
  f.gates.applySignal(
      {"toko-frozen", {{"reason", "DELETION"}, {"message", nullptr}, {"since", nullptr}}});
  EXPECT_EQ(f.gates.blocking(), "frozen");
  f.gates.applyAppGate(config(true, true));
  EXPECT_EQ(f.gates.blocking(), "update-required");
  EXPECT_TRUE(f.gates.view(0)["updateAvailable"].is_null());
}

// The two identical required configs and the signal at the same minimum 0.3.0 produce one event
// between them. Raising the minimum to 0.5.0 produces a second, so exactly two events in all.
TEST(GateState, UpdateForcedIsReportedOncePerPlatformAndMinimum) {
  Fixture f;
  f.gates.applyAppGate(config(true, false));
  f.gates.applyAppGate(config(true, false));
  f.gates.applySignal({"update-required", {{"minVersion", "0.3.0"}}});
  f.gates.applyAppGate(config(true, false, {{"minVersion", "0.5.0"}}));
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(f.events[0]["details"]["minVersion"], "0.3.0");
  EXPECT_EQ(f.events[1]["details"]["minVersion"], "0.5.0");
}

TEST(GateState, FrozenBodies) {
  struct Case {
    json frozen;
    const char* body;
  };
  const Case cases[] = {
      {{{"reason", "DELETION"}, {"since", "2026-12-03T10:00:00.000Z"}},
       "Toko ini sedang menunggu penghapusan. Halaman toko dikunci sampai penghapusan dibatalkan. "
       "Sejak 3 "
       "Desember 2026."},
      {{{"reason", "OTHER"}, {"since", "bukan tanggal"}},
       "Halaman toko dikunci sementara oleh tim Dravona."},
      {{{"message", "Tagihan belum dibayar."}, {"since", ""}}, "Tagihan belum dibayar."},
  };
  // Each case gets a fresh Fixture. DELETION yields its sentence plus a date read from since. An
  // unreadable since is dropped, leaving the generic sentence. A given message replaces the
  // sentence, and an empty since adds nothing.
  for (const Case& c : cases) {
    Fixture f;
    f.gates.applyMeBody({{"frozen", c.frozen}});
    EXPECT_EQ(f.gates.view(0)["frozen"]["body"], c.body) << c.frozen.dump();
  }
}

TEST(GateState, MeWithoutFrozenLeavesItAndNullClearsIt) {
  Fixture f;
  int changes = 0;
  // The callback counts every change GateState reports. It lets the test prove that a repeated
  // identical freeze is not a change.
  f.gates.subscribe([&] { ++changes; });
  f.gates.applyMeBody({{"frozen", {{"reason", "DELETION"}}}});
  // A /me body with no frozen key leaves the freeze in place. Only an explicit null lifts it,
  // which makes the second and last change.
  f.gates.applyMeBody({{"name", "Sari"}});
  EXPECT_EQ(f.gates.blocking(), "frozen");
  f.gates.applyMeBody({{"frozen", {{"reason", "DELETION"}}}});  // the same: no change
  EXPECT_EQ(changes, 1);
  f.gates.applyMeBody({{"frozen", nullptr}});
  EXPECT_EQ(f.gates.blocking(), "");
  EXPECT_EQ(changes, 2);
}

TEST(GateState, UnreadableGatesAreIgnored) {
  Fixture f;
  // Each of these four configs is refused as a whole: null, a non-boolean updateRequired, a null
  // forceUpdate, and a numeric downloadUrl. None of them may start blocking.
  const json bad[] = {
      json(nullptr),
      {{"updateRequired", "ya"}, {"updateAvailable", false}, {"gate", config(true, false)["gate"]}},
      [] {
        json c = config(true, false);
        c["gate"]["forceUpdate"] = nullptr;
        return c;
      }(),
      [] {
        json c = config(true, false);
        c["gate"]["downloadUrl"] = 5;
        return c;
      }(),
  };
  for (const json& b : bad) EXPECT_FALSE(f.gates.applyAppGate(b)) << b.dump();
  EXPECT_EQ(f.gates.blocking(), "");
  // An unknown platform becomes this client's own.
  ASSERT_TRUE(f.gates.applyAppGate(config(false, false, {{"platform", "kulkas"}})));
  EXPECT_EQ(f.gates.state()["gate"]["gate"]["platform"], "desktop-linux");
}

// openableLink returns the link when it passes and something false otherwise. https passes, and so
// does http to 127.0.0.1. Plain http elsewhere, javascript: and file: links, a link containing a
// quote, an empty string and null all fail.
TEST(GateState, OnlySafeLinksOpen) {
  EXPECT_EQ(openableLink("https://dravona.example/unduh"), "https://dravona.example/unduh");
  EXPECT_EQ(openableLink("http://127.0.0.1:6005/unduh"), "http://127.0.0.1:6005/unduh");
  for (const char* bad : {"http://dravona.example/unduh", "javascript:alert(1)",
                          "file:///etc/passwd", "https://a.example/x\"onload", ""}) {
    EXPECT_FALSE(openableLink(bad)) << bad;
  }
  EXPECT_FALSE(openableLink(nullptr));
}
