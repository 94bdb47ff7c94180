#include "platform/memory.hpp"

namespace vantorel::platform {

// This system's allocator does not keep a pool per thread.
void share_allocator_pools() {}

}  // namespace vantorel::platform
