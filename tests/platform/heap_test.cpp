#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/heap.h"
#include "support/test_machine.h"

namespace {

platform::MachineConfig Heap(uint32_t bytes) {
  platform::MachineConfig c;
  c.heapBytes = bytes;
  return c;
}

}  // namespace

TEST(Heap, StartsWithTheConfiguredFreeBytes) {
  testsupport::TestMachine t(Heap(600000));
  EXPECT_EQ(platform::HeapFreeBytes(), 600000u);
}

TEST(Heap, AllocationsComeOutOfTheFreeFigureAndGoBackWhenFreed) {
  testsupport::TestMachine t(Heap(10000));
  void* a = platform::HeapAlloc(4000);
  void* b = platform::HeapAlloc(6000);  // exactly what is left
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(platform::HeapFreeBytes(), 0u);
  std::memset(a, 0xAA, 4000);  // the whole block is usable (ASan watches)
  std::memset(b, 0xBB, 6000);
  platform::HeapFree(a, 4000);
  EXPECT_EQ(platform::HeapFreeBytes(), 4000u);
  platform::HeapFree(b, 6000);
  EXPECT_EQ(platform::HeapFreeBytes(), 10000u);
}

TEST(Heap, ARequestBeyondTheFreeBytesFailsAndChangesNothing) {
  testsupport::TestMachine t(Heap(1000));
  void* a = platform::HeapAlloc(600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(platform::HeapAlloc(401), nullptr);
  EXPECT_EQ(platform::HeapFreeBytes(), 400u);
  EXPECT_EQ(platform::HeapAlloc(SIZE_MAX), nullptr);
  EXPECT_EQ(platform::HeapFreeBytes(), 400u);
  platform::HeapFree(a, 600);
}

TEST(Heap, AnEmptyHeapRefusesEvenASmallBlock) {
  testsupport::TestMachine t(Heap(0));
  EXPECT_EQ(platform::HeapAlloc(1), nullptr);
  EXPECT_EQ(platform::HeapFreeBytes(), 0u);
}

TEST(Heap, FreeingWithAWrongSizeStillGivesBackWhatWasTaken) {
  testsupport::TestMachine t(Heap(5000));
  void* a = platform::HeapAlloc(3000);
  ASSERT_NE(a, nullptr);
  platform::HeapFree(a, 100);
  EXPECT_EQ(platform::HeapFreeBytes(), 5000u);
}

TEST(Heap, FreeingNothingIsHarmless) {
  testsupport::TestMachine t(Heap(5000));
  platform::HeapFree(nullptr, 4000);
  EXPECT_EQ(platform::HeapFreeBytes(), 5000u);
}

TEST(Heap, ABlockFreedUnderAnotherMachineCreditsOnlyItsOwn) {
  // The later machine is made in the very place of the earlier one: the block
  // must still know it is not its own.
  std::optional<testsupport::TestMachine> slot;
  slot.emplace(Heap(5000));
  const void* firstPlace = &slot->machine;
  void* leftover = platform::HeapAlloc(1000);
  ASSERT_NE(leftover, nullptr);
  slot.reset();
  slot.emplace(Heap(5000));
  ASSERT_EQ(&slot->machine, firstPlace);
  platform::HeapFree(leftover, 1000);
  EXPECT_EQ(platform::HeapFreeBytes(), 5000u);
}
