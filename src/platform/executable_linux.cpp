/*
 * Linux form: the executable comes from the /proc/self/exe link, and the program folder two levels
 * above it.
 */
#include "platform/executable.hpp"

namespace vantorel::platform {

std::filesystem::path executable_path() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path program_folder() {
  // For example /usr/bin/vantorel gives /usr/share/vantorel.
  return (executable_path().parent_path().parent_path() / "share" / "vantorel").lexically_normal();
}

}  // namespace vantorel::platform
