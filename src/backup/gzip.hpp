#pragma once
// gzip on zlib: one member, deflate level 6, no file name and no time in the header.
// Pure functions.

#include <string>
#include <string_view>

namespace vantorel::backup {

std::string gzip_compress(std::string_view bytes);

// The bytes of every member, concatenated. Throws std::runtime_error on damaged data.
std::string gzip_decompress(std::string_view data);

}  // namespace vantorel::backup
