// The bounded heap. Each block carries its size and its machine in a header, so
// the free figure stays right even when a caller frees with a different size,
// and a block outliving its machine (a test's leftovers) credits no other one.
#include "platform/heap.h"

#include <cstddef>
#include <new>

#include "platform/pc/machine.h"

namespace platform {

namespace {

struct BlockHeader {
  size_t size;
  uint64_t owner;  // the machine's serial
};

// Keeps the caller's part aligned as operator new's own blocks are.
constexpr size_t kHeaderBytes =
    (sizeof(BlockHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

}  // namespace

void* HeapAlloc(size_t size) {
  Machine& m = TheMachine();
  if (size > m.heap.freeBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(::operator new(size + kHeaderBytes, std::nothrow));
  if (block == nullptr) return nullptr;
  new (block) BlockHeader{size, m.serial};
  m.heap.freeBytes -= static_cast<uint32_t>(size);
  return block + kHeaderBytes;
}

void HeapFree(void* p, size_t size) {
  (void)size;  // the block's own record of its size is the one that counts
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kHeaderBytes;
  const BlockHeader header = *reinterpret_cast<BlockHeader*>(block);
  ::operator delete(block);
  if (HaveMachine() && TheMachine().serial == header.owner)
    TheMachine().heap.freeBytes += static_cast<uint32_t>(header.size);
}

uint32_t HeapFreeBytes() { return TheMachine().heap.freeBytes; }

}  // namespace platform
