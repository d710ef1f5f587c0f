// The window's bridge rules without a window: which pages may call, which commands are
// granted, and how events are written into the page.
#include "shell/window_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/bridge/bridge.h"
#include "core/domain/errors.h"

namespace dravona {
namespace {

// A path comes back only for scheme dravona with host exactly app and no port. The query and
// fragment are dropped, and an empty path becomes "/". Similar-looking hosts, other schemes and
// embedded copies get nullopt.
TEST(WindowBridge, AppPathOfAcceptsOnlyTheAppOrigin) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"dravona://app", "/"},
      {"dravona://app/", "/"},
      {"dravona://app/laporan/penjualan?x=1#a", "/laporan/penjualan"},
      {"dravona://app?x", "/"},
      {"dravona://application/", std::nullopt},
      {"dravona://app.evil/", std::nullopt},
      {"dravona://app:80/", std::nullopt},
      {"http://app/", std::nullopt},
      {"https://evil.example/dravona://app/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(appPathOf(c.url), c.path) << c.url;
}

// Names must match exactly. A trailing space, an empty command after the bar or a longer name is
// refused, as are plugins not on the list.
TEST(WindowBridge, GrantsCoreCommandsAndTheCapabilityListOnly) {
  struct Case {
    const char* cmd;
    bool granted;
  } cases[] = {
      {"app_info", true},
      {"format_idr", true},
      {"plugin:updater|check", true},
      {"plugin:updater|download", true},
      {"plugin:updater|install", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:printer|print_lan", true},
      {"plugin:printer|request_usb_permission", true},
      {"plugin:printer|list_devices", true},
      {"plugin:updater|", false},
      {"plugin:updater|checkx", false},
      {"plugin:printer|print_lan ", false},
      {"plugin:shell|execute", false},
      {"plugin:fs|read_file", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isGranted(c.cmd), c.granted) << c.cmd;
  EXPECT_EQ(grantedExtensionCommands().size(), 4u + 11u);
}

// Refusals are checked right after dispatchPageMessage returns, so a refused message is answered
// before the call returns. Neither handler may run for any of them.
TEST(WindowBridge, RefusalsNeverReachTheBridge) {
  CoreLoop loop;
  Bridge bridge(loop);
  std::atomic<int> reached{0};
  bridge.addSync("app_info", [&](const json&) { return json(++reached); });
  bridge.addSync("plugin:rahasia|x", [&](const json&) { return json(++reached); });
  const std::string app = appOrigin();
  const std::string dev = "http://localhost:6004";
  struct Case {
    std::string origin;
    const char* page;
    json message;
    const char* code;
  } cases[] = {
      {app, "https://evil.example/", {{"cmd", "app_info"}}, "forbidden_origin"},
      {app, "about:blank", {{"cmd", "app_info"}}, "forbidden_origin"},
      {app, "dravona://app.evil/", {{"cmd", "app_info"}}, "forbidden_origin"},
      {app, "http://localhost:6004/", {{"cmd", "app_info"}}, "forbidden_origin"},
      // A build with the development server grants the bridge to that server only.
      {dev, "dravona://app/", {{"cmd", "app_info"}}, "forbidden_origin"},
      {dev, "http://localhost:60040/", {{"cmd", "app_info"}}, "forbidden_origin"},
      {dev, "http://localhost:6004.evil.example/", {{"cmd", "app_info"}}, "forbidden_origin"},
      {"", "", {{"cmd", "app_info"}}, "forbidden_origin"},
      {app, "dravona://app/", {{"cmd", "plugin:rahasia|x"}}, "not_granted"},
      {app, "dravona://app/", json("app_info"), "bad_request"},
      {app, "dravona://app/", {{"cmd", 5}}, "bad_request"},
  };
  for (const auto& c : cases) {
    json answer;
    dispatchPageMessage(bridge, c.origin, c.page, c.message,
                        [&](json a) { answer = std::move(a); });
    EXPECT_EQ(answer["ok"], false) << c.page << " " << c.message;
    EXPECT_EQ(answer["error"]["code"], c.code) << c.page << " " << c.message;
  }
  // Running an empty task through the core loop lets any queued handler run first, so reached is
  // read only after it would have counted.
  loop.runSync([] {});
  EXPECT_EQ(reached.load(), 0);

  for (const auto& [origin, page] :
       {std::pair{app, "dravona://app/kasir"}, std::pair{dev, "http://localhost:6004/kasir?x=1"}}) {
    std::promise<json> done;
    dispatchPageMessage(bridge, origin, page, {{"cmd", "app_info"}},
                        [&](json a) { done.set_value(std::move(a)); });
    EXPECT_EQ(done.get_future().get()["ok"], true) << page;
  }
}

TEST(WindowBridge, PagesComeFromTheEmbeddedFilesUnlessTheBuildHasADevelopmentServer) {
  AppConfig normal;  // devServer is empty unless the build has the development server
  AppConfig withDev;
  withDev.devServer = "http://localhost:6004";
  // Without --dev, both builds use the embedded origin. --dev switches only a build that names a
  // development server.
  EXPECT_EQ(pageOriginFor(normal, false), "dravona://app");
  EXPECT_EQ(pageOriginFor(withDev, false), "dravona://app");
  EXPECT_EQ(pageOriginFor(withDev, true), "http://localhost:6004");
  try {
    pageOriginFor(normal, true);
    ADD_FAILURE() << "--dev accepted by a build without the development server";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(),
                 "Opsi --dev hanya ada pada build pengembangan (DRAVONA_DEV_SERVER=ON). Program "
                 "ini selalu memakai antarmuka yang tersimpan di dalamnya.");
  }
}

TEST(WindowBridge, EventScriptCarriesJsonLiteralsInAscii) {
  std::string script =
      eventScript("uji", json{{"teks", "Rp \xE2\x80\x94 </script>\xE2\x80\xA8\");x()//"}});
  // Every byte of the script must be ASCII.
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
  EXPECT_EQ(script,
            "window.__dravonaEvent&&window.__dravonaEvent(\"uji\",{\"teks\":\"Rp \\u2014 "
            "</script>\\u2028\\\");x()//\"});");
}

}  // namespace
}  // namespace dravona
