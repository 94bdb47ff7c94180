#include "platform/memory.hpp"
#include "server/standalone.hpp"

#include <cstdio>
#include <cstdlib>

int main() {
  vantorel::platform::share_allocator_pools();
  const int status = vantorel::server::run_standalone();
  // Request threads still running are cut off, not waited for.
  std::fflush(nullptr);
  std::_Exit(status);
}
