/*
 * Reads the clock and formats local time.
 */
#include "core/time.hpp"

#include <chrono>

namespace vantorel::core {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string format_local(std::time_t t, const char* format) {
  const std::tm tm = local_time(t);
  char buf[64];
  // A result longer than the buffer makes strftime return 0, so the string comes back empty.
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace vantorel::core
