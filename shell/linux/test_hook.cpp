// The program-level test hook: one script in the page, its result on standard output.
#include "shell/linux/test_hook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

namespace dravona {

namespace {

struct HookJob {
  std::function<void()> close;
};

std::string resultText(JSCValue* value, GError* error) {
  if (!value) {
    return nlohmann::json{{"error", error ? error->message : "?"}}.dump(
        -1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
  char* j = jsc_value_to_json(value, 0);
  std::string text = j ? j : "null";
  g_free(j);
  return text;
}

}  // namespace

bool testHooksEnabled() {
  const char* v = std::getenv("DRAVONA_TEST_HOOKS");
  return v && std::strcmp(v, "1") == 0;
}

bool runTestHook(WebKitWebView* view, std::function<void()> close) {
  const char* script = std::getenv("DRAVONA_TEST_SCRIPT");
  if (!testHooksEnabled() || !script) return false;
  webkit_web_view_call_async_javascript_function(
      view, script, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<HookJob> job(static_cast<HookJob*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        std::printf("[test-hook] %s\n", resultText(value, error).c_str());
        std::fflush(stdout);
        if (value) g_object_unref(value);
        g_clear_error(&error);
        const char* shot = std::getenv("DRAVONA_TEST_SCREENSHOT");
        if (!shot) return job->close();
        snapshotPng(WEBKIT_WEB_VIEW(source), shot, [close = job->close](bool) { close(); });
      },
      new HookJob{std::move(close)});
  return true;
}

void snapshotPng(WebKitWebView* view, const std::string& path, std::function<void(bool)> done) {
  struct Job {
    std::string path;
    std::function<void(bool)> done;
  };
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        bool ok = surface &&
                  cairo_surface_write_to_png(surface, job->path.c_str()) == CAIRO_STATUS_SUCCESS;
        if (surface) cairo_surface_destroy(surface);
        job->done(ok);
      },
      new Job{path, std::move(done)});
}

}  // namespace dravona
