/*
 * Fills calendar fields with the reentrant POSIX calls, so threads share no static tm buffer.
 */
#include "core/time.hpp"

namespace vantorel::core {

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::tm utc_time(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

}  // namespace vantorel::core
