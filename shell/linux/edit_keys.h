// The standard editing keys of the web view, bound on the window itself so they do the same
// whatever key theme the desktop uses: Ctrl+C copy, Ctrl+X cut, Ctrl+V paste, Ctrl+A select
// all, Ctrl+Z undo and Ctrl+Shift+Z redo, each running WebKit's editing command of that name
// in the focused part of the page.
//
//   bindEditKeys(GTK_WINDOW(window), view);
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>

namespace dravona {

struct EditKey {
  guint key;             // lower-case key value, e.g. GDK_KEY_c
  GdkModifierType mods;  // GDK_CONTROL_MASK, with GDK_SHIFT_MASK for redo
  const char* command;   // a WebKit editing command, e.g. WEBKIT_EDITING_COMMAND_COPY
};

std::span<const EditKey> editKeys();

// Adds an accelerator group holding editKeys() to `window`; each key runs its command in
// `view`. The group lives as long as the window.
void bindEditKeys(GtkWindow* window, WebKitWebView* view);

}  // namespace dravona
