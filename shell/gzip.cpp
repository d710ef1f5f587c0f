/*
 * One-shot zlib wrappers that write and read the gzip format. gzipBytes compresses in a single
 * deflate call into a buffer sized in advance. gunzip inflates in fixed-size chunks until the end
 * of the gzip stream. Both throw std::runtime_error on any zlib failure.
 */
#include "shell/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace dravona {

std::string gzipBytes(const std::string& in, int level) {
  z_stream zs{};
  // A windowBits of 15 + 16 asks for a 15-bit window with a gzip header and trailer rather than a
  // zlib one; memLevel 9 is the maximum.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound bounds the compressed size; the extra 64 bytes leave room for the gzip framing,
  // so a single Z_FINISH call can finish the stream.
  std::string out(deflateBound(&zs, in.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  // The stream is ended before rc is checked, so it is freed on both the throwing and the
  // returning path.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  return out;
}

std::string gunzip(const unsigned char* data, size_t size) {
  z_stream zs{};
  // 15 + 16 accepts gzip input only.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  std::string out;
  char buf[65536];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Input that stops before the gzip trailer makes inflate report no progress, which throws here
    // instead of looping forever.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw std::runtime_error("embedded file is corrupt");
    }
    // Appends only the bytes written in this pass, which is 65536 minus what is left of the
    // buffer.
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

}  // namespace dravona
