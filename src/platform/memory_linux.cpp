#include "platform/memory.hpp"

#include <malloc.h>

namespace vantorel::platform {

void hand_back_large_blocks() {
  // A fixed threshold also stops glibc from raising it after each large free, which would
  // send the next world-sized block to a pool that never shrinks.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace vantorel::platform
