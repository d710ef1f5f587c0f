// Editing accelerators of the window: each key runs one WebKit editing command in the view.
#include "shell/linux/edit_keys.h"

namespace dravona {

namespace {

// Ctrl+Z and Ctrl+Shift+Z share a key value and differ only in their modifier mask, which is
// enough for the accelerator group to tell undo from redo.
constexpr EditKey EDIT_KEYS[] = {
    {GDK_KEY_c, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_COPY},
    {GDK_KEY_x, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_CUT},
    {GDK_KEY_v, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_PASTE},
    {GDK_KEY_a, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_SELECT_ALL},
    {GDK_KEY_z, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_UNDO},
    {GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), WEBKIT_EDITING_COMMAND_REDO},
};

// One per accelerator, allocated for its closure and deleted by that closure's finalize notifier.
struct Binding {
  WebKitWebView* view;
  const char* command;
};

// Returning TRUE marks the key as handled, so the accelerator does not pass it on.
gboolean onEditKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  webkit_web_view_execute_editing_command(b->view, b->command);
  return TRUE;
}

}  // namespace

// The same table bindEditKeys installs.
std::span<const EditKey> editKeys() { return EDIT_KEYS; }

void bindEditKeys(GtkWindow* window, WebKitWebView* view) {
  GtkAccelGroup* group = gtk_accel_group_new();
  for (const EditKey& k : EDIT_KEYS) {
    GClosure* closure =
        g_cclosure_new(G_CALLBACK(onEditKey), new Binding{view, k.command},
                       [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); });
    // The group takes over the closure; when the closure is finalised, its notifier frees the
    // Binding.
    gtk_accel_group_connect(group, k.key, k.mods, GTK_ACCEL_VISIBLE, closure);
  }
  gtk_window_add_accel_group(window, group);
  // Drops the local reference now that the window holds the group.
  g_object_unref(group);  // the window holds it
}

}  // namespace dravona
