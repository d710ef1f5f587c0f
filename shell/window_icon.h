// The default window icon: icons/32x32.png (a 32 x 32 RGBA image), stored in the executable
// at build time.
//
//   std::span<const unsigned char> png = windowIconPng();
#pragma once

#include <span>

namespace dravona {

std::span<const unsigned char> windowIconPng();

}  // namespace dravona
