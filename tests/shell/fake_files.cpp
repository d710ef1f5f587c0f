#include "fake_files.h"

#include <zlib.h>

#include <stdexcept>

namespace dravona::testing {

namespace {
std::string gzip(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
}  // namespace

FakeFiles::FakeFiles(std::vector<std::pair<std::string, std::string>> files) {
  for (auto& [path, body] : files) {
    paths_.push_back(path);
    gz_.push_back(gzip(body));
    table_.push_back({paths_.back().c_str(),
                      reinterpret_cast<const unsigned char*>(gz_.back().data()), gz_.back().size(),
                      body.size()});
  }
}

}  // namespace dravona::testing
