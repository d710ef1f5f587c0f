// A small embedded-file table built in the test, for serving without the real UI build.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "shell/embedded_files.h"

namespace dravona::testing {

class FakeFiles {
 public:
  explicit FakeFiles(std::vector<std::pair<std::string, std::string>> files);
  std::span<const EmbeddedFile> table() const { return table_; }

 private:
  std::deque<std::string> paths_;
  std::deque<std::string> gz_;
  std::vector<EmbeddedFile> table_;
};

// The page every shell test serves: one inline theme script, one module script with src.
inline constexpr const char* TEST_INDEX_HTML =
    "<!doctype html><html><head><title>t</title>"
    "<script>document.documentElement.dataset.tema='ok';</script>"
    "<script type=\"module\" src=\"/assets/app.js\"></script>"
    "<style>body{margin:0}</style></head><body><div id=app></div></body></html>";

}  // namespace dravona::testing
