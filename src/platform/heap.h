// The bounded heap of the current machine: VORLITH_HEAP bytes free at start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// nullptr when fewer than `size` bytes are free.
void* HeapAlloc(size_t size);
// Frees a block of `size` bytes that HeapAlloc gave.
void HeapFree(void* p, size_t size);
uint32_t HeapFreeBytes();

}  // namespace platform
