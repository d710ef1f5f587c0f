// The hook through which tests drive the built program as a whole. With DRAVONA_TEST_HOOKS=1
// in its environment the program writes the page's console to standard output and, once the
// start page has loaded, runs DRAVONA_TEST_SCRIPT (the body of an async function) in it,
// prints "[test-hook] " and the result as JSON on one line, saves a screenshot to
// DRAVONA_TEST_SCREENSHOT when that is set, and closes the window. A normal start sets none
// of these and nothing happens.
//
//   if (testHooksEnabled()) webkit_settings_set_enable_write_console_messages_to_stdout(...);
//   runTestHook(view, [] { closeWindow(); });  // once, after the first load
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace dravona {

bool testHooksEnabled();

// Runs the test script when the hooks and a script are set, then calls close(); false (and
// nothing done) otherwise.
bool runTestHook(WebKitWebView* view, std::function<void()> close);

// Writes the visible page of the web view to a PNG file; done(false) when it cannot.
void snapshotPng(WebKitWebView* view, const std::string& path, std::function<void(bool)> done);

}  // namespace dravona
