// The GTK 3 + WebKitGTK 4.1 window back end: window settings, the app scheme, the bridge
// message handler, events into the page and the navigation policy. Editing keys, the icon and
// the test hook live beside it (edit_keys, app_icon, test_hook).
#include "shell/linux/linux_window.h"

#include <libsoup/soup.h>

#include <cstring>
#include <iostream>
#include <stdexcept>

#include "shell/linux/app_icon.h"
#include "shell/linux/edit_keys.h"
#include "shell/linux/test_hook.h"
#include "shell/window_bridge.h"

namespace dravona {

namespace {

// Runs fn on the GTK main thread at the next turn of its loop (from any thread).
void runOnMain(std::function<void()> fn) {
  // The function is moved to the heap; the idle callback runs it once and removes its source, and
  // the destroy notifier frees the copy even if the source is removed before it runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// ensure_ascii escapes every non-ASCII character, and the replace handler turns invalid UTF-8 into
// U+FFFD instead of throwing, so any answer becomes plain ASCII JSON text.
std::string asciiJson(const json& j) {
  return j.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace

bool initGtk() {
  // The static means gtk_init_check runs once per process; later calls return its first result,
  // which is false when there is no display.
  static const bool ok = gtk_init_check(nullptr, nullptr);
  return ok;
}

// Owned through shared_ptr so that queued main-thread work holds only a weak_ptr and skips itself
// once the Impl is gone. Signal handlers get a raw this, which is why destroy disconnects them
// before releasing each object.
struct LinuxWindow::Impl : std::enable_shared_from_this<LinuxWindow::Impl> {
  AppContext& ctx;
  const WebFiles& files;
  const AppConfig& config;
  const std::string pageOrigin;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* webContext = nullptr;
  WebKitUserContentManager* content = nullptr;
  int listener = 0;
  bool pageLoaded = false;
  bool running = false;
  bool testHookDone = false;

  Impl(AppContext& c, const WebFiles& f, const AppConfig& cfg, std::string origin)
      : ctx(c), files(f), config(cfg), pageOrigin(std::move(origin)) {}

  // The order matters: the view needs the web context, the window contains the view and binds keys
  // to it, and the event listener comes last.
  void build() {
    makeWebContext();
    makeView();
    makeWindow();
    subscribeEvents();
  }

  void makeWebContext() {
    // Website data and cache live under the data directory's own webview folder, so each data
    // directory keeps separate web storage.
    std::string base = (ctx.dataDir / "webview").string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                        (base + "/cache").c_str(), nullptr);
    webContext = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Without this, navigator.language is "C" under a C locale and Intl refuses it.
    const char* languages[] = {"id-ID", "id", "en-US", nullptr};
    webkit_web_context_set_preferred_languages(webContext, languages);
    // Every request for the app scheme is served from the embedded files by serve().
    webkit_web_context_register_uri_scheme(webContext, APP_SCHEME, &Impl::onSchemeRequest, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext);
    webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);
  }

  void makeView() {
    content = webkit_user_content_manager_new();
    // The detail restricts the signal to the bridge handler; in the with-reply form each message
    // carries a reply object that answer() must complete.
    g_signal_connect(content,
                     (std::string("script-message-with-reply-received::") + BRIDGE_HANDLER).c_str(),
                     G_CALLBACK(&Impl::onMessage), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, BRIDGE_HANDLER, nullptr)) {
      throw std::runtime_error("bridge handler cannot be registered");
    }
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_user_agent_with_application_details(settings, config.productName.c_str(),
                                                            config.version.c_str());
    // Page console output goes to stdout only when test hooks are enabled.
    if (testHooksEnabled()) {
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext,
                                        "user-content-manager", content, "settings", settings,
                                        nullptr));
    g_object_unref(settings);
    // Sinks the floating reference, so the Impl owns one reference that destroy() releases.
    g_object_ref_sink(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::onLoadChanged), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::onWebProcessGone), this);
  }

  void makeWindow() {
    const WindowConfig& w = config.window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes the Impl's own reference; onDestroy or destroy() drops it, whichever runs first, and
    // window is nulled so it is dropped only once.
    g_object_ref_sink(window);
    gtk_widget_set_name(window, w.label.c_str());
    gtk_window_set_role(GTK_WINDOW(window), w.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.minWidth;
    hints.min_height = w.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
    if (w.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // A bad icon is only logged; the window still opens with the toolkit's default icon.
    if (!setWindowIcon(GTK_WINDOW(window), config.windowIcon)) {
      std::cerr << "[shell] ikon jendela tidak dapat dibaca.\n";
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    bindEditKeys(GTK_WINDOW(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::onDestroy), this);
  }

  void subscribeEvents() {
    // This works only after make_shared has taken ownership, so build() must run after
    // construction and never from inside the constructor.
    std::weak_ptr<Impl> weak = weak_from_this();
    listener = ctx.bridge.subscribe([weak](const std::string& event, const json& payload) {
      // The script is built on the calling thread, so only the finished text crosses to the main
      // thread; events that arrive after destroy or once the view is gone are dropped.
      runOnMain([weak, script = eventScript(event, payload)] {
        auto self = weak.lock();
        if (!self || !self->view) return;
        webkit_web_view_evaluate_javascript(self->view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      });
    });
  }

  // Unsubscribes first so no new events get queued. Handlers are disconnected before each destroy
  // or unref so onDestroy cannot run and unref the window a second time. The pointers are nulled,
  // so a second call does nothing.
  void destroy() {
    if (listener) ctx.bridge.unsubscribe(listener);
    listener = 0;
    if (window) {
      g_signal_handlers_disconnect_by_data(window, this);
      gtk_widget_destroy(window);
      g_object_unref(window);
      window = nullptr;
    }
    if (view) {
      g_signal_handlers_disconnect_by_data(view, this);
      g_object_unref(view);
      view = nullptr;
    }
    if (content) {
      g_signal_handlers_disconnect_by_data(content, this);
      g_object_unref(content);
      content = nullptr;
    }
    if (webContext) {
      g_object_unref(webContext);
      webContext = nullptr;
    }
  }

  // --- the app scheme: every page and asset comes from the embedded files.

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->serve(request);
  }

  void serve(WebKitURISchemeRequest* request) {
    // Refuses URIs that appPathOf rejects and any method other than GET or HEAD; a request with no
    // method is served.
    auto path = appPathOf(webkit_uri_scheme_request_get_uri(request));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!path || (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                          "Permintaan ini tidak dilayani.");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    WebResponse r = resolveWebRequest(files, *path, config.csp);
    // g_bytes_new copies the body, so the response does not depend on r outliving this call.
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.mime.c_str());
    // Once headers are set the content type above is ignored: Content-Type is among them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // Added to every response, whatever resolveWebRequest returned.
    soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Once the request is finished, the local references are dropped.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // --- the bridge: {cmd, args} in, {ok, value} | {ok: false, error} back.

  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
    static_cast<Impl*>(data)->answer(value, reply);
    // TRUE tells WebKit the reply will be completed, even though that may happen later.
    return TRUE;
  }

  void answer(JSCValue* value, WebKitScriptMessageReply* reply) {
    char* text = jsc_value_to_json(value, 0);
    // Parsing without exceptions turns missing or malformed JSON into a discarded value rather
    // than throwing here; it is passed on as it is.
    json message = json::parse(text ? text : "", nullptr, false);
    g_free(text);
    const char* uri = webkit_web_view_get_uri(view);
    // The reply and the JS context are referenced because the answer can arrive later, from
    // another thread; both are released in the main-thread lambda once the value is returned.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    dispatchPageMessage(ctx.bridge, pageOrigin, uri ? uri : "", message, [reply, js](json answer) {
      // The answer is turned into ASCII text off the main thread, and the reply is completed on
      // the main thread.
      runOnMain([reply, js, text = asciiJson(answer)] {
        JSCValue* result = jsc_value_new_from_json(js, text.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
        g_object_unref(js);
        webkit_script_message_reply_unref(reply);
      });
    });
  }

  // --- navigation: the window shows pages of its one origin only.

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    return static_cast<Impl*>(data)->decide(decision, type);
  }

  gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // Response decisions keep WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    bool own =
        originOf(target) == pageOrigin || target == "about:blank" || target == "about:srcdoc";
    // Only navigations within the page's own origin (or about:blank and about:srcdoc) proceed;
    // new-window requests, even for the own origin, fall through and are ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) return FALSE;
    // A link the user clicked to a web page opens in the system browser, never in here.
    if (target.rfind("https://", 0) == 0 && webkit_navigation_action_is_user_gesture(action)) {
      gtk_show_uri_on_window(GTK_WINDOW(window), target.c_str(), GDK_CURRENT_TIME, nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->pageLoaded = false;
    if (event == WEBKIT_LOAD_FINISHED) {
      self->pageLoaded = true;
      // Called on every finished load, but the hook runs again only until it reports itself done.
      self->runTestHook();
    }
  }

  static void onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
    std::cerr << "[shell] proses web berhenti (" << static_cast<int>(reason)
              << "); memuat ulang halaman.\n";
    // Reloads the page after the web process ends, so the window recovers without restarting.
    webkit_web_view_reload(view);
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Drops the reference taken in makeWindow; the main loop is quit only while run() is inside
    // gtk_main.
    g_object_unref(self->window);
    self->window = nullptr;
    if (self->running) gtk_main_quit();
  }

  void runTestHook() {
    if (testHookDone) return;
    std::weak_ptr<Impl> weak = weak_from_this();
    // testHookDone takes the hook's result, so a false result lets the next finished load try
    // again; the close callback goes through the weak pointer.
    testHookDone = dravona::runTestHook(view, [weak] {
      auto self = weak.lock();
      if (self && self->window) gtk_widget_destroy(self->window);
    });
  }
};

LinuxWindow::LinuxWindow(AppContext& ctx, const WebFiles& files, const AppConfig& config,
                         std::string pageOrigin) {
  if (!initGtk()) throw std::runtime_error("GTK tidak dapat dimulai (tidak ada layar).");
  // make_shared comes before build() because subscribeEvents needs weak_from_this.
  impl_ = std::make_shared<Impl>(ctx, files, config, std::move(pageOrigin));
  impl_->build();
  // The start page is served at the origin's root, so the UI's router starts at "/".
  load(config.window.startPage == "index.html" ? "" : config.window.startPage);
  gtk_widget_show_all(impl_->window);
  gtk_window_present(GTK_WINDOW(impl_->window));
}

LinuxWindow::~LinuxWindow() { impl_->destroy(); }

int LinuxWindow::run() {
  // Returns at once when the window was already destroyed; otherwise gtk_main blocks until
  // onDestroy quits it.
  if (!impl_->window) return 0;
  impl_->running = true;
  gtk_main();
  impl_->running = false;
  return 0;
}

void LinuxWindow::close() {
  // Destroying the widget goes through onDestroy, which ends run() if it is waiting.
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

GtkWindow* LinuxWindow::gtkWindow() const {
  return impl_->window ? GTK_WINDOW(impl_->window) : nullptr;
}

WebKitWebView* LinuxWindow::webView() const { return impl_->view; }

bool LinuxWindow::loaded() const { return impl_->pageLoaded; }

void LinuxWindow::load(std::string_view path) {
  // Cleared before the load starts, so loaded() stays false until this page's WEBKIT_LOAD_FINISHED
  // arrives.
  impl_->pageLoaded = false;
  std::string url = impl_->pageOrigin + "/" + std::string(path);
  webkit_web_view_load_uri(impl_->view, url.c_str());
}

void LinuxWindow::callScript(const std::string& body, ScriptDone done) {
  webkit_web_view_call_async_javascript_function(
      impl_->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback is moved to the heap and owned here, so it is freed exactly once, after it
        // has run.
        std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string message = error ? error->message : "";
          g_clear_error(&error);
          // A failed call reports false with WebKit's message, or empty text when there is no
          // error object.
          return (*done)(false, message);
        }
        // An undefined result is reported as the text "null"; any other value is reported as its
        // JSON.
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        std::string out = text ? text : "null";
        g_free(text);
        g_object_unref(value);
        (*done)(true, out);
      },
      new ScriptDone(std::move(done)));
}

void LinuxWindow::savePng(const std::string& path, std::function<void(bool ok)> done) const {
  snapshotPng(impl_->view, path, std::move(done));
}

std::unique_ptr<AppWindow> createAppWindow(AppContext& ctx, const WebFiles& files,
                                           const AppConfig& config, std::string pageOrigin) {
  return std::make_unique<LinuxWindow>(ctx, files, config, std::move(pageOrigin));
}

}  // namespace dravona
