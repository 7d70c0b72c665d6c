// The 8259A pair: mask, request and in-service bits, end of interrupt, the
// cascade, and the state the board leaves them in.
#include <gtest/gtest.h>

#include "platform/com_port.h"
#include "platform/hardware.h"
#include "platform/pic8259.h"
#include "platform/uart_registers.h"
#include "support/pic_setup.h"
#include "support/test_machine.h"

namespace {

using platform::Pic8259;
using platform::PicPair;

using testsupport::InitialisePics;

TEST(PicTest, AMaskedRequestWaitsInIrr) {
  PicPair pics;
  InitialisePics(pics, 0xFF, 0xFF);
  pics.SetIrq(4, true);
  EXPECT_EQ(pics.master().Irr(), 0x10);
  EXPECT_FALSE(pics.Pending());
  pics.Out(0x21, 0xEF);
  ASSERT_TRUE(pics.Pending());
  EXPECT_EQ(pics.Acknowledge(), 0x0C);
  EXPECT_EQ(pics.master().Irr(), 0);
  EXPECT_EQ(pics.master().Isr(), 0x10);
  EXPECT_FALSE(pics.Pending());
}

TEST(PicTest, PrioritiesAndEndOfInterrupt) {
  PicPair pics;
  InitialisePics(pics, 0x00, 0xFF);
  pics.SetIrq(4, true);
  ASSERT_EQ(pics.Acknowledge(), 0x0C);
  pics.SetIrq(5, true);
  EXPECT_FALSE(pics.Pending()) << "IRQ 5 waits while IRQ 4 is in service";
  pics.SetIrq(3, true);
  ASSERT_TRUE(pics.Pending()) << "IRQ 3 is above IRQ 4";
  EXPECT_EQ(pics.Acknowledge(), 0x0B);
  EXPECT_EQ(pics.master().Isr(), 0x18);
  pics.Out(0x20, 0x20);  // non-specific: the highest in service, IRQ 3
  EXPECT_EQ(pics.master().Isr(), 0x10);
  EXPECT_FALSE(pics.Pending());
  pics.Out(0x20, 0x64);  // specific EOI of IRQ 4
  EXPECT_EQ(pics.master().Isr(), 0);
  ASSERT_TRUE(pics.Pending());
  EXPECT_EQ(pics.Acknowledge(), 0x0D);
}

TEST(PicTest, RequestsAreEdgeTriggered) {
  PicPair pics;
  InitialisePics(pics, 0x00, 0xFF);
  pics.SetIrq(4, true);
  pics.Acknowledge();
  pics.Out(0x20, 0x20);
  EXPECT_FALSE(pics.Pending()) << "a line that stays high asks only once";
  pics.SetIrq(4, false);
  pics.SetIrq(4, true);
  EXPECT_TRUE(pics.Pending());
  pics.SetIrq(4, false);
  EXPECT_FALSE(pics.Pending()) << "a request withdrawn before INTA is gone";
}

TEST(PicTest, TheSlaveAnswersThroughTheCascade) {
  PicPair pics;
  InitialisePics(pics, 0xFB, 0xFB);  // only the cascade and IRQ 10
  pics.SetIrq(10, true);
  ASSERT_TRUE(pics.Pending());
  EXPECT_EQ(pics.Acknowledge(), 0x72);
  EXPECT_EQ(pics.slave().Isr(), 0x04);
  EXPECT_EQ(pics.master().Isr(), 0x04);
  pics.Out(0xA0, 0x20);
  pics.Out(0x20, 0x20);
  EXPECT_EQ(pics.slave().Isr(), 0);
  EXPECT_EQ(pics.master().Isr(), 0);
  pics.Out(0xA1, 0xFF);
  pics.SetIrq(10, false);
  pics.SetIrq(10, true);
  EXPECT_FALSE(pics.Pending()) << "masked on the slave";
}

TEST(PicTest, Ocw3SelectsWhichRegisterTheCommandPortReads) {
  PicPair pics;
  InitialisePics(pics, 0x00, 0xFF);
  pics.SetIrq(3, true);
  pics.SetIrq(6, true);
  pics.Acknowledge();
  pics.Out(0x20, 0x0A);
  EXPECT_EQ(pics.In(0x20), 0x40);
  pics.Out(0x20, 0x0B);
  EXPECT_EQ(pics.In(0x20), 0x08);
  EXPECT_EQ(pics.In(0x21), 0x00);
}

TEST(PicBoardTest, TheBoardLeavesTheControllersAsTheBiosDoes) {
  TestMachine tm;
  platform::PicPair* pics = platform::InstalledPics(tm.machine);
  ASSERT_NE(pics, nullptr);
  EXPECT_EQ(pics->master().VectorBase(), 0x08);
  EXPECT_EQ(pics->slave().VectorBase(), 0x70);
  EXPECT_EQ(platform::PortIn(0x21), 0xF8) << "timer, keyboard and cascade open; serial masked";
  EXPECT_EQ(platform::PortIn(0xA1), 0xFF);
}

int handlerRuns = 0;
bool flagInHandler = true;
void CountingHandler() {
  ++handlerRuns;
  flagInHandler = platform::InterruptsEnabled();
  platform::PortOut(0x20, 0x20);
}

TEST(PicBoardTest, InterruptsReachTheVectorOnlyAtInterruptPointsWithTheFlagSet) {
  TestMachine tm;
  platform::UartModel& uart = platform::WireComPort(tm.machine, 0, nullptr);
  platform::SetIntVec(0x0C, CountingHandler);
  platform::PortOut(0x21, 0xE8);  // unmask IRQ 4
  handlerRuns = 0;
  flagInHandler = true;
  platform::DisableInterrupts();
  uart.Write(uart::reg::kIer, uart::ier::kReceivedData);
  uart.ReceiveByte('k');
  EXPECT_EQ(platform::InstalledPics(tm.machine)->master().Irr() & 0x10, 0)
      << "OUT2 off: the card keeps the UART's output off the IRQ line";
  uart.Write(uart::reg::kMcr, uart::mcr::kOut2);
  EXPECT_EQ(platform::InstalledPics(tm.machine)->master().Irr() & 0x10, 0x10);
  platform::PortIn(0x3F8 + uart::reg::kLsr);
  EXPECT_EQ(handlerRuns, 0) << "the flag is clear";
  platform::EnableInterrupts();
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_FALSE(flagInHandler) << "the handler runs with the flag clear";
  EXPECT_TRUE(platform::InterruptsEnabled());
  EXPECT_EQ(platform::InstalledPics(tm.machine)->master().Isr(), 0);
}

TEST(PicBoardTest, ACardWithOut2OffLeavesASharedIrqLineToTheOtherCard) {
  // COM1 and COM3 share IRQ 4; only the card whose OUT2 is on drives the line.
  TestMachine tm;
  platform::UartModel& com1 = platform::WireComPort(tm.machine, 0, nullptr);
  platform::UartModel& com3 = platform::WireComPort(tm.machine, 2, nullptr);
  platform::SetIntVec(0x0C, CountingHandler);
  platform::PortOut(0x21, 0xE8);  // unmask IRQ 4
  handlerRuns = 0;
  platform::DisableInterrupts();
  com3.Write(uart::reg::kIer, uart::ier::kReceivedData);  // OUT2 stays off on COM3
  com1.Write(uart::reg::kIer, uart::ier::kReceivedData);
  com1.Write(uart::reg::kMcr, uart::mcr::kOut2);
  struct Step {
    const char* name;
    platform::UartModel* uart;
    uint8_t byte;
  };
  const Step steps[] = {
      {"COM1 raises IRQ 4", &com1, 'a'},
      {"COM3's output changes behind its closed gate", &com3, 'b'},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.uart->ReceiveByte(s.byte);
    EXPECT_EQ(platform::InstalledPics(tm.machine)->master().Irr() & 0x10, 0x10);
  }
  platform::EnableInterrupts();
  EXPECT_EQ(handlerRuns, 1) << "COM1's request reached its handler";
}

}  // namespace
