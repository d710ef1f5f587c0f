// The UI's build output, stored in the executable: a table of gzip-compressed files keyed by
// their path beginning with "/". Generated at build time (tools/embed_gen.cpp).
//
//   const EmbeddedFile* f = findEmbedded("/index.html");
//   std::string html = inflate(*f);
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace dravona {

struct EmbeddedFile {
  const char* path;
  const unsigned char* gz;  // gzip bytes
  size_t gzSize;
  size_t rawSize;
};

std::span<const EmbeddedFile> embeddedFiles();

}  // namespace dravona
