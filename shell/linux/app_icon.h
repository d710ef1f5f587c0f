// The window icon of the Linux back end, decoded from the PNG bytes stored in the executable.
//
//   setWindowIcon(GTK_WINDOW(window), appConfig().windowIcon);
#pragma once

#include <gtk/gtk.h>

#include <span>

namespace dravona {

// Decodes `png` and makes it the icon of `window`; false (and the toolkit's default icon)
// when the bytes are not an image.
bool setWindowIcon(GtkWindow* window, std::span<const unsigned char> png);

}  // namespace dravona
