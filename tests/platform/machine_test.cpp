#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "support/test_machine.h"

TEST(MachineStart, ActivePageIsBlank) {
  TestMachine t;
  EXPECT_EQ(t.ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(t.Attr(25, 80), 0x07);
}
