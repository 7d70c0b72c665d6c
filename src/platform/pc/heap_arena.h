// The emulated PC's heap as the heap service (platform/heap.h) counts it: the
// bytes still free, from the machine's configured heap size down.
#pragma once

#include <cstdint>

namespace platform {

struct HeapArena {
  uint32_t freeBytes = 0;
};

}  // namespace platform
