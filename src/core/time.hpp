#pragma once
// Clock readings: integer milliseconds for documents and local-time text for file names.
// Pure functions; local time goes through localtime_r, so they are thread-safe.

#include <cstdint>
#include <ctime>
#include <string>

namespace vantorel::core {

// Milliseconds since the epoch, now.
std::int64_t now_ms();

// `t` as local time in the strftime form `format` (e.g. "%Y-%m-%d").
std::string format_local(std::time_t t, const char* format);

}  // namespace vantorel::core
