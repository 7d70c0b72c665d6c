// The bounded heap. Each block carries its own size in a header so the free
// figure stays right even when a caller frees with a different size.
#include "platform/heap.h"

#include <cstddef>
#include <new>

#include "platform/machine.h"

namespace platform {

namespace {

constexpr size_t kHeader = alignof(std::max_align_t);

}  // namespace

void* HeapAlloc(size_t size) {
  Machine& m = TheMachine();
  if (size > m.heapFree) return nullptr;
  auto* block = static_cast<unsigned char*>(::operator new(size + kHeader, std::nothrow));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  m.heapFree -= static_cast<uint32_t>(size);
  return block + kHeader;
}

void HeapFree(void* p, size_t size) {
  (void)size;  // the block's own record of its size is the one that counts
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
  const size_t recorded = *reinterpret_cast<size_t*>(block);
  ::operator delete(block);
  if (HaveMachine()) TheMachine().heapFree += static_cast<uint32_t>(recorded);
}

uint32_t HeapFreeBytes() { return TheMachine().heapFree; }

}  // namespace platform
