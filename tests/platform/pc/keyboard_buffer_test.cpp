// The PC's keyboard buffer: order, extended keys as 0 then their scan code,
// and its bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/keyboard_buffer.h"

namespace platform {
namespace {

TEST(KeyboardBufferTest, KeysComeOutInOrderWithExtendedKeysAsZeroThenScanCode) {
  KeyboardBuffer keys;
  keys.PushText("ab");
  keys.PushExtended(0x3B);  // F1
  keys.Push('\r', 0x1C);
  std::vector<uint8_t> got;
  while (keys.Waiting()) got.push_back(keys.ReadByte());
  EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b', 0, 0x3B, '\r'}));
  EXPECT_EQ(0, keys.ReadByte()) << "an empty buffer reads 0";
}

TEST(KeyboardBufferTest, TheScanCodeOfAnExtendedKeyStillWaitsAfterItsZero) {
  KeyboardBuffer keys;
  keys.PushExtended(0x48);
  EXPECT_EQ(keys.ReadByte(), 0);
  EXPECT_TRUE(keys.Waiting());
  EXPECT_EQ(keys.ReadByte(), 0x48);
  EXPECT_FALSE(keys.Waiting());
}

TEST(KeyboardBufferTest, AFullBufferDropsFurtherKeys) {
  KeyboardBuffer keys;
  keys.PushText(std::string(5000, 'x'));
  keys.PushText("y");
  int count = 0;
  bool sawY = false;
  while (keys.Waiting() && count < 10000) {
    sawY |= keys.ReadByte() == 'y';
    ++count;
  }
  EXPECT_EQ(count, 4096);
  EXPECT_FALSE(sawY);
}

TEST(KeyboardBufferTest, ABufferKeptBusyStaysInOrder) {
  KeyboardBuffer keys;
  // Never quite empty: each round pushes two and reads one.
  std::string expected, got;
  for (int i = 0; i < 6000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    keys.Push(static_cast<uint8_t>(c));
    expected += c;
    if (i % 2) got += static_cast<char>(keys.ReadByte());
  }
  while (keys.Waiting()) got += static_cast<char>(keys.ReadByte());
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace platform
