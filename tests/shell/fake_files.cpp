/*
 * Builds an embedded-file table from path/body pairs: each body is gzipped at level 6 and kept in
 * a deque, whose elements stay in place as more are appended, so each table entry can point at its
 * path and compressed bytes and record the original size.
 */
#include "fake_files.h"

#include "shell/gzip.h"

namespace dravona::testing {

FakeFiles::FakeFiles(std::vector<std::pair<std::string, std::string>> files) {
  for (auto& [path, body] : files) {
    paths_.push_back(path);
    gz_.push_back(gzipBytes(body, 6));
    table_.push_back({paths_.back().c_str(),
                      reinterpret_cast<const unsigned char*>(gz_.back().data()), gz_.back().size(),
                      body.size()});
  }
}

}  // namespace dravona::testing
