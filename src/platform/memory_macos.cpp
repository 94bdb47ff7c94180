#include "platform/memory.hpp"

namespace vantorel::platform {

// This system's allocator returns large blocks by itself.
void hand_back_large_blocks() {}

}  // namespace vantorel::platform
