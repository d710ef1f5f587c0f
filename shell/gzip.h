// gzip compression of the embedded UI files: written at build time by tools/embed_gen,
// read back when a page is served.
//
//   std::string z = gzipBytes(html);
//   std::string back = gunzip(reinterpret_cast<const unsigned char*>(z.data()), z.size());
#pragma once

#include <cstddef>
#include <string>

namespace dravona {

std::string gzipBytes(const std::string& in, int level = 9);
// Throws std::runtime_error on corrupt input.
std::string gunzip(const unsigned char* data, size_t size);

}  // namespace dravona
