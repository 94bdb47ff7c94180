/*
 * Wraps zlib to write one gzip member in a single deflate call, and to read gzip or zlib data
 * member after member in 64 KiB chunks up to a byte limit.
 */
#include "backup/gzip.hpp"

#include <zlib.h>

#include <stdexcept>

namespace vantorel::backup {

namespace {

// zlib adds 16 to windowBits for a gzip wrapper, and 32 to detect either gzip or zlib on input.
constexpr int GZIP_WINDOW = 15 + 16;   // the largest window, with a gzip wrapper
constexpr int GZIP_OR_ZLIB = 15 + 32;  // reading: detect the wrapper

}  // namespace

std::string gzip_compress(std::string_view bytes) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, GZIP_WINDOW, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound sizes the buffer for the whole output, so the single Z_FINISH call must end with
  // Z_STREAM_END; any other result throws.
  std::string out(deflateBound(&zs, bytes.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string gzip_decompress(std::string_view data, std::size_t limit) {
  std::string out;
  z_stream zs{};
  if (inflateInit2(&zs, GZIP_OR_ZLIB) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buf[1 << 16];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Checked before appending, so the string never holds more than limit bytes. With limit 100000
    // and 65536 already held, a second full chunk would reach 131072, so it throws instead.
    if (out.size() + (sizeof buf - zs.avail_out) > limit) {
      inflateEnd(&zs);
      throw TooLarge("unpacked data larger than " + std::to_string(limit) + " bytes");
    }
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      inflateReset(&zs);  // another member follows
      continue;
    }
    // Truncated input stops with Z_BUF_ERROR, which lands here and is reported as damaged data.
    if (rc != Z_OK) {
      inflateEnd(&zs);
      throw std::runtime_error("damaged gzip data");
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace vantorel::backup
