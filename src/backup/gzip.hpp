#pragma once
// gzip on zlib: one member, deflate level 6, no file name and no time in the header.
// Pure functions.

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel::backup {

// Unpacked data that would pass the limit it is read with; nothing beyond the limit is held.
struct TooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string gzip_compress(std::string_view bytes);

// The bytes of every member, concatenated. Throws std::runtime_error on damaged data and
// TooLarge as soon as they would pass `limit` bytes.
std::string gzip_decompress(std::string_view data,
                            std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace vantorel::backup
