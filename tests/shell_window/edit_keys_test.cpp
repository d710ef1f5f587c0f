// The editing keys inside the web view: key presses are delivered to the window as the toolkit
// delivers those from the X server, and the page and the clipboard show their effect.
#include <gtest/gtest.h>

#include <string>

#include "window_fixture.h"

namespace dravona::test {
namespace {

using nlohmann::json;

// One key press and release on the window, as the X server would send them.
void press(GtkWindow* window, guint key, GdkModifierType mods) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  ASSERT_TRUE(
      gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &keys, &n) &&
      n > 0);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = mods;
    e->key.keyval = key;
    e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    e->key.group = static_cast<guint8>(keys[0].group);
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  g_free(keys);
}

void ctrl(GtkWindow* window, guint key) { press(window, key, GDK_CONTROL_MASK); }

std::string clipboardText() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void setClipboard(const char* text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
}

class EditKeysTest : public WindowTest {
 protected:
  // Turns the loop until `script` (an async function body) answers `want`.
  bool pageShows(const std::string& script, const json& want) {
    json got;
    bool ok = pumpUntil(
        [&] {
          got = pageEval(*window, script);
          return got == want;
        },
        5000);
    if (!ok) ADD_FAILURE() << script << "\n  answered " << got << "\n  wanted " << want;
    return ok;
  }
};

const char* TEXT = "Kopi susu 2 x Rp 18.000";

TEST_F(EditKeysTest, SelectAllCopyPasteCutUndoAndRedo) {
  GtkWindow* w = window->gtkWindow();
  pageEval(*window, std::string(R"(
    const a = document.createElement('textarea');
    a.id = 'sumber';
    a.value = )") + json(TEXT).dump() +
                        R"(;
    const b = document.createElement('input');
    b.id = 'tujuan';
    document.body.append(a, b);
    a.focus();
    a.setSelectionRange(0, 0);
    return null;)");
  const std::string field = "const f = document.activeElement;";
  const json whole = json::array({"sumber", 0, std::string(TEXT).size()});

  ctrl(w, GDK_KEY_a);
  pageShows(field + "return [f.id, f.selectionStart, f.selectionEnd];", whole);

  setClipboard("lama");
  ctrl(w, GDK_KEY_c);
  EXPECT_TRUE(pumpUntil([] { return clipboardText() == TEXT; }, 5000)) << clipboardText();

  pageEval(*window, "document.getElementById('tujuan').focus(); return null;");
  ctrl(w, GDK_KEY_v);
  pageShows(field + "return [f.id, f.value];", json::array({"tujuan", TEXT}));

  ctrl(w, GDK_KEY_z);
  pageShows(field + "return f.value;", "");
  press(w, GDK_KEY_Z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  pageShows(field + "return f.value;", TEXT);

  pageEval(*window, "document.getElementById('sumber').focus(); return null;");
  ctrl(w, GDK_KEY_a);
  pageShows(field + "return [f.id, f.selectionStart, f.selectionEnd];", whole);
  setClipboard("lama");
  ctrl(w, GDK_KEY_x);
  pageShows(field + "return [f.id, f.value];", json::array({"sumber", ""}));
  EXPECT_EQ(clipboardText(), TEXT);
}

TEST_F(EditKeysTest, KeysKeepTheirMeaningUnderAnotherKeyTheme) {
  // The Emacs key theme makes Ctrl+A "go to the start of the line" in text fields; bound on
  // the window, the program's keys do not follow the desktop's theme.
  GtkSettings* settings = gtk_settings_get_default();
  gchar* before = nullptr;
  g_object_get(settings, "gtk-key-theme-name", &before, nullptr);
  g_object_set(settings, "gtk-key-theme-name", "Emacs", nullptr);
  pageEval(*window, std::string(R"(
    const a = document.createElement('input');
    a.value = )") + json(TEXT).dump() +
                        R"(;
    document.body.append(a);
    a.focus();
    return null;)");
  ctrl(window->gtkWindow(), GDK_KEY_a);
  pageShows("const f = document.activeElement; return [f.selectionStart, f.selectionEnd];",
            json::array({0, std::string(TEXT).size()}));
  g_object_set(settings, "gtk-key-theme-name", before, nullptr);
  g_free(before);
}

}  // namespace
}  // namespace dravona::test
