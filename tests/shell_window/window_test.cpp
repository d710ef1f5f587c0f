// The desktop window under a private X server: settings of the `main` window, the embedded
// pages under the content-security policy, and the bridge as the page sees it.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "shell/config.h"
#include "window_fixture.h"

namespace dravona::test {
namespace {

using nlohmann::json;

// The page's own call through the bridge, exactly as ui/src/bridge.ts makes it.
std::string bridgeCall(const std::string& cmd, const json& args) {
  // json(cmd).dump() yields a quoted, escaped string literal. For example, format_idr becomes
  // "format_idr" with its quotes, and args.dump() an object literal, so the script text stays
  // valid whatever the values hold.
  return "return await window.webkit.messageHandlers.dravona.postMessage({cmd: " +
         json(cmd).dump() + ", args: " + args.dump() + "});";
}

// A loopback HTTP server that counts every request it receives.
struct CountingServer {
  httplib::Server http;
  std::atomic<int> hits{0};
  std::thread thread;
  int port = 0;
  CountingServer() {
    http.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      // With this header a request that got through would let fetch resolve. A failure then comes
      // from the page's policy and not from the server's answer.
      res.set_header("Access-Control-Allow-Origin", "*");
      res.set_content("{}", "application/json");
    });
    // Binds a free port on the loopback interface and returns its number.
    port = http.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread. The yield loop holds the constructor
    // until the server accepts requests, so a test cannot send before it listens.
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
  }
  ~CountingServer() {
    // stop makes listen_after_bind return, which lets the join finish.
    http.stop();
    thread.join();
  }
};

TEST_F(WindowTest, MainWindowHasItsSettingsAndKeepsItsMinimumSize) {
  GtkWindow* w = window->gtkWindow();
  EXPECT_STREQ(gtk_window_get_title(w), "Dravona (Alpha)");
  EXPECT_STREQ(gtk_window_get_role(w), "main");
  EXPECT_TRUE(gtk_window_get_resizable(w));
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);
  // Centred on the 1600 x 1000 screen of the test server.
  int x = -1, y = -1;
  gtk_window_get_position(w, &x, &y);
  // On the 1600 x 1000 server screen this gives x = (1600 - 1280) / 2 = 160 and y = (1000 - 800) /
  // 2 = 100.
  EXPECT_EQ(x, (1600 - 1280) / 2);
  EXPECT_EQ(y, (1000 - 800) / 2);
  // The page sees the inner size in logical pixels.
  json inner = pageEval(*window, "return [window.innerWidth, window.innerHeight];");
  EXPECT_EQ(inner, json::array({1280, 800}));

  // 640 x 480 is below the window's minimum, so the size the test expects afterwards is 1024 x 700
  // and not the requested one.
  gtk_window_resize(w, 640, 480);
  // The result is ignored; the expectations below report a size that never changed.
  pumpUntil([&] {
    gtk_window_get_size(w, &width, &height);
    return width != 1280;
  });
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 700);
  ASSERT_TRUE(
      pumpUntil([&] { return pageEval(*window, "return window.innerWidth;") == json(1024); }));

  // 1500 x 900 still fits the 1600 x 1000 screen, so it is taken unchanged.
  gtk_window_resize(w, 1500, 900);  // no maximum
  pumpUntil([&] {
    gtk_window_get_size(w, &width, &height);
    return width != 1024;
  });
  EXPECT_EQ(width, 1500);
  EXPECT_EQ(height, 900);
}

TEST_F(WindowTest, ClientSideRouteOpenedDirectlyLoadsTheApplication) {
  // The query string is part of the route given to load, yet the page's pathname is expected
  // without it.
  loadAndWait("laporan/penjualan?periode=hari-ini");
  // Polls up to 200 times at 10 ms for the application shell to appear before reading the brand.
  json page = pageEval(*window, R"(
    for (let i = 0; i < 200 && !document.querySelector('.shell'); i++)
      await new Promise((r) => setTimeout(r, 10));
    return { path: location.pathname, origin: location.origin,
             brand: document.querySelector('.brand')?.textContent ?? null };)");
  EXPECT_EQ(page["path"], "/laporan/penjualan");
  EXPECT_EQ(page["brand"], "Dravona");
}

TEST_F(WindowTest, InlineThemeScriptRunsByHashWhileAnInjectedInlineScriptIsBlocked) {
  json page = pageEval(*window, R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const s = document.createElement('script');
    s.textContent = 'window.__disuntik = true;';
    document.head.appendChild(s);
    await new Promise((r) => setTimeout(r, 50));
    return { tema: document.documentElement.getAttribute('data-tema-awal'),
             disuntik: window.__disuntik === true,
             violations,
             bodyMargin: getComputedStyle(document.body).marginTop };)");
  EXPECT_EQ(page["tema"], "terang");  // the theme script ran before the first paint
  EXPECT_EQ(page["disuntik"], false);
  // Exactly one violation is expected, from the injected script; the hashed theme script raises
  // none.
  EXPECT_EQ(page["violations"], json::array({"script-src-elem"}));
  EXPECT_EQ(page["bodyMargin"], "0px");  // the inline style element applies
}

TEST_F(WindowTest, FetchToAnOriginOutsideConnectSrcIsBlocked) {
  CountingServer server;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/data";
  json page = pageEval(*window,
                       "const out = {};"
                       "try { await fetch(" +
                           json(url).dump() +
                           "); out.outside = 'loaded'; }"
                           " catch (e) { out.outside = 'blocked'; }"
                           "const own = await fetch('/manifest.webmanifest');"
                           "out.own = own.status;"
                           "return out;");
  // A blocked fetch rejects and lands in the catch. A zero hit count shows that no request left
  // the page.
  EXPECT_EQ(page["outside"], "blocked");
  // A same-origin fetch still works, so the block comes from the origin and not from fetch as a
  // whole.
  EXPECT_EQ(page["own"], 200);
  EXPECT_EQ(server.hits.load(), 0);
}

TEST_F(WindowTest, NavigationToAnotherOriginIsRefused) {
  CountingServer server;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  // The script returns before navigation starts. The non-blocking iterations that follow let the
  // refused navigation be handled.
  pageEval(*window, "location.href = " + json(url).dump() + "; return null;");
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  json where = pageEval(*window,
                        "await new Promise((r) => setTimeout(r, 100));"
                        "return location.href;");
  // The start page moves on to the dashboard (or the sign-in page); it never leaves the
  // program's own origin.
  EXPECT_EQ(where.get<std::string>().rfind("dravona://app/", 0), 0u) << where;
  EXPECT_EQ(server.hits.load(), 0);
}

TEST_F(WindowTest, BridgeRoundTripAndEventsReachThePage) {
  EXPECT_EQ(pageEval(*window, bridgeCall("format_idr", {{"amount", 1234567}})),
            (json{{"ok", true}, {"value", "Rp 1.234.567"}}));
  json info = pageEval(*window, bridgeCall("app_info", json::object()));
  EXPECT_EQ(info["value"]["platform"], "desktop-linux");
  EXPECT_EQ(info["value"]["version"], "0.2.32");
  // A string amount is refused with ok false and the command's own message.
  json bad = pageEval(*window, bridgeCall("format_idr", {{"amount", "x"}}));
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["error"]["message"], "Nilai 'amount' harus berupa angka rupiah bulat.");

  // The recorder is installed before emit, so the event cannot arrive before anything is
  // listening.
  pageEval(*window, std::string(RECORD_EVENTS) + "return null;");
  // The payload holds non-ASCII UTF-8 bytes and a quote, a parenthesis and a comment marker. The
  // expectation below requires it to reach the page byte for byte.
  core->bridge.emit("uji", {{"teks", "Halo \xE2\x9C\x93 \");alert(1);//"}});
  json got;
  // Events reach the page asynchronously, so the recorded list is polled until it is not empty.
  ASSERT_TRUE(pumpUntil([&] {
    got = pageEval(*window, "return window.__diterima;");
    return !got.empty();
  }));
  EXPECT_EQ(got,
            json::array({json::array({"uji", {{"teks", "Halo \xE2\x9C\x93 \");alert(1);//"}}})}));
}

TEST_F(WindowTest, PlatformStringOfThePageIsDesktopLinux) {
  json page = pageEval(*window, R"(
    const ua = navigator.userAgent;
    return { bridge: !!window.webkit?.messageHandlers?.dravona,
             other: /Windows|Macintosh|Mac OS X/i.test(ua), dravona: /Dravona\/0\.2\.32/.test(ua) };)");
  EXPECT_EQ(page, (json{{"bridge", true}, {"other", false}, {"dravona", true}}));
}

TEST_F(WindowTest, CommandOutsideTheGrantedListIsRefusedBeforeItRuns) {
  std::atomic<bool> reached{false};
  // Both handlers set reached if they ever run, so a false value at the end shows the refusal
  // happens before dispatch.
  core->bridge.addSync("plugin:rahasia|jalankan", [&](const json&) {
    reached = true;
    return json(true);
  });
  core->bridge.addSync("plugin:updater|hapus_semua", [&](const json&) {
    reached = true;
    return json(true);
  });
  for (const char* cmd : {"plugin:rahasia|jalankan", "plugin:updater|hapus_semua"}) {
    json answer = pageEval(*window, bridgeCall(cmd, json::object()));
    EXPECT_EQ(answer["ok"], false) << cmd;
    EXPECT_EQ(answer["error"]["code"], "not_granted") << cmd;
    EXPECT_EQ(answer["error"]["message"],
              std::string("Perintah tidak diizinkan untuk jendela ini: ") + cmd);
  }
  EXPECT_FALSE(reached.load());
  // This command passes the grant check and reaches its handler, which answers with its own
  // refusal message.
  json printer = pageEval(*window, bridgeCall("plugin:printer|list_devices", json::object()));
  EXPECT_EQ(printer["error"]["message"],
            "Printer Bluetooth dan USB hanya tersedia di aplikasi Android.");
  // A bare string instead of a {cmd, args} object is refused as bad_request.
  json malformed = pageEval(
      *window, "return await window.webkit.messageHandlers.dravona.postMessage('app_info');");
  EXPECT_EQ(malformed["error"]["code"], "bad_request");
}

TEST_F(WindowTest, ScreenshotOfTheWindowIsKeptForReview) {
  // Waits for either page's root element, then two animation frames, so the page has painted
  // before the screenshot.
  json route = pageEval(*window, R"(
    for (let i = 0; i < 200 && !document.querySelector('.shell, .outside'); i++)
      await new Promise((r) => setTimeout(r, 10));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return location.pathname;)");
  // "/" goes on to the dashboard; with no shop signed in, to the sign-in page.
  EXPECT_TRUE(route == "/dashboard" || route == "/login") << route;
  std::filesystem::path dir = std::filesystem::path(DRAVONA_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  std::filesystem::path png = dir / "window.png";
  // Removing the old image keeps the size check from passing on a file left by an earlier run.
  std::filesystem::remove(png);
  std::optional<bool> saved;
  window->savePng(png.string(), [&](bool ok) { saved = ok; });
  ASSERT_TRUE(pumpUntil([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved);
  // More than 1000 bytes is taken as a sign that the image holds real content.
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace
}  // namespace dravona::test
