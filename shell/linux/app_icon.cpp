// PNG bytes to a GdkPixbuf through the pixbuf loader, then onto the window.
#include "shell/linux/app_icon.h"

namespace dravona {

bool setWindowIcon(GtkWindow* window, std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* icon = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (icon) gtk_window_set_icon(window, icon);
  g_object_unref(loader);  // the window keeps its own reference to the icon
  return icon != nullptr;
}

}  // namespace dravona
