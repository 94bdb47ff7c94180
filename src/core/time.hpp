#pragma once
// Clock readings: integer milliseconds for documents, local-time text for file names, and the
// calendar fields of a time. Thread-safe.

#include <cstdint>
#include <ctime>
#include <string>

namespace vantorel::core {

// Milliseconds since the epoch, now.
std::int64_t now_ms();

// The calendar fields of `t` in local time, and in UTC.
std::tm local_time(std::time_t t);
std::tm utc_time(std::time_t t);

// `t` as local time in the strftime form `format` (e.g. "%Y-%m-%d").
std::string format_local(std::time_t t, const char* format);

}  // namespace vantorel::core
