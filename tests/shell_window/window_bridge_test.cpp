// The window's bridge rules without a window: which pages may call, which commands are
// granted, and how events are written into the page.
#include "shell/window_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/bridge/bridge.h"

namespace dravona {
namespace {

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

TEST(WindowBridge, RefusalsNeverReachTheBridge) {
  CoreLoop loop;
  Bridge bridge(loop);
  std::atomic<int> reached{0};
  bridge.addSync("app_info", [&](const json&) { return json(++reached); });
  bridge.addSync("plugin:rahasia|x", [&](const json&) { return json(++reached); });
  struct Case {
    const char* page;
    json message;
    const char* code;
  } cases[] = {
      {"https://evil.example/", {{"cmd", "app_info"}}, "forbidden_origin"},
      {"about:blank", {{"cmd", "app_info"}}, "forbidden_origin"},
      {"dravona://app/", {{"cmd", "plugin:rahasia|x"}}, "not_granted"},
      {"dravona://app/", json("app_info"), "bad_request"},
      {"dravona://app/", {{"cmd", 5}}, "bad_request"},
  };
  for (const auto& c : cases) {
    json answer;
    dispatchPageMessage(bridge, c.page, c.message, [&](json a) { answer = std::move(a); });
    EXPECT_EQ(answer["ok"], false) << c.message;
    EXPECT_EQ(answer["error"]["code"], c.code) << c.message;
  }
  loop.runSync([] {});
  EXPECT_EQ(reached.load(), 0);

  std::promise<json> done;
  dispatchPageMessage(bridge, "dravona://app/kasir", {{"cmd", "app_info"}},
                      [&](json a) { done.set_value(std::move(a)); });
  EXPECT_EQ(done.get_future().get(), (json{{"ok", true}, {"value", 1}}));
}

TEST(WindowBridge, EventScriptCarriesJsonLiteralsInAscii) {
  std::string script =
      eventScript("uji", json{{"teks", "Rp \xE2\x80\x94 </script>\xE2\x80\xA8\");x()//"}});
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
  EXPECT_EQ(script,
            "window.__dravonaEvent&&window.__dravonaEvent(\"uji\",{\"teks\":\"Rp \\u2014 "
            "</script>\\u2028\\\");x()//\"});");
}

}  // namespace
}  // namespace dravona
