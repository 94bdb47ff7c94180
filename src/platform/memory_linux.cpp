#include "platform/memory.hpp"

#include <malloc.h>

namespace vantorel::platform {

void share_allocator_pools() {
  // glibc gives every thread that allocates at once a pool of its own (up to eight per core)
  // and never returns a pool's freed world-sized buffers; two pools hold a few at most.
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace vantorel::platform
