#include "platform/desktop.hpp"

#include <shellapi.h>
#include <windows.h>

namespace vantorel::platform {

bool shell_open(const std::string& target) {
  const int size = static_cast<int>(target.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, target.data(), size, nullptr, 0);
  if (size > 0 && n == 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, target.data(), size, wide.data(), n);
  // No verb: the target's default action, as a double click in the file manager does.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace vantorel::platform
