// The 8259A pair: mask, request and in-service bits, end of interrupt, the
// cascade, and the state the board leaves them in.
//
// The controller pair keeps INTR current through every change of its state:
// slave requests through the cascade, masks on either side, re-initialisation,
// end of interrupt on either controller in either order, and lines shared by
// several cards.

#include <gtest/gtest.h>

#include <functional>

#include "platform/hardware.h"
#include "platform/hw/uart_registers.h"
#include "platform/pc/com_port.h"
#include "platform/pc/pc_board.h"
#include "platform/pc/pic8259.h"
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
  testsupport::TestMachine tm;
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
  testsupport::TestMachine tm;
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
  testsupport::TestMachine tm;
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

namespace {

using platform::PicPair;

using testsupport::InitialisePics;

constexpr int kNoAck = -1;

struct Step {
  const char* name;
  std::function<void(PicPair&)> action;
  bool intr;           // INTR after the action
  int vector = kNoAck;  // when set: acknowledge and expect this vector
  bool intrAfterAck = false;
};

void RunScript(PicPair& pics, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.action(pics);
    ASSERT_EQ(pics.Pending(), s.intr);
    if (s.vector != kNoAck) {
      EXPECT_EQ(pics.Acknowledge(), s.vector);
      EXPECT_EQ(pics.Pending(), s.intrAfterAck);
    }
  }
}

TEST(PicPairTest, SlaveRequestsFollowBothMasksAndTheNestingOfBothControllers) {
  PicPair pics;
  InitialisePics(pics, 0xFB, 0xFF);  // only the cascade open on the master, the slave shut
  const std::vector<Step> steps = {
      {"IRQ 10 behind the slave's mask", [](PicPair& p) { p.SetIrq(10, true); }, false},
      {"slave unmasks IRQ 9, 10 and 11", [](PicPair& p) { p.Out(0xA1, 0xF1); }, true},
      {"master masks the cascade", [](PicPair& p) { p.Out(0x21, 0xFF); }, false},
      {"master opens the cascade again", [](PicPair& p) { p.Out(0x21, 0xFB); }, true, 0x72},
      {"IRQ 11 waits below IRQ 10 in service", [](PicPair& p) { p.SetIrq(11, true); }, false},
      {"IRQ 9 above it waits for the master's IRQ 2 in service",
       [](PicPair& p) { p.SetIrq(9, true); }, false},
      {"master EOI lets IRQ 9 through", [](PicPair& p) { p.Out(0x20, 0x20); }, true, 0x71},
      {"slave EOI ends IRQ 9; IRQ 10 still in service",
       [](PicPair& p) { p.Out(0xA0, 0x20); }, false},
      {"master EOI", [](PicPair& p) { p.Out(0x20, 0x20); }, false},
      {"slave EOI ends IRQ 10: IRQ 11 comes", [](PicPair& p) { p.Out(0xA0, 0x20); }, true, 0x73},
      {"master EOI first this time", [](PicPair& p) { p.Out(0x20, 0x20); }, false},
      {"then the slave's", [](PicPair& p) { p.Out(0xA0, 0x20); }, false},
      {"a specific EOI on the slave while nothing is in service",
       [](PicPair& p) { p.Out(0xA0, 0x63); }, false},
  };
  RunScript(pics, steps);
  EXPECT_EQ(pics.master().Isr(), 0);
  EXPECT_EQ(pics.slave().Isr(), 0);
}

TEST(PicPairTest, PriorityRunsAcrossTheCascadeAndWithdrawnRequestsLeaveNoInterrupt) {
  PicPair pics;
  InitialisePics(pics, 0x00, 0x00);
  const std::vector<Step> steps = {
      {"IRQ 3, 8 and 1 requested", [](PicPair& p) {
         p.SetIrq(3, true);
         p.SetIrq(8, true);
         p.SetIrq(1, true);
       }, true, 0x09},
      {"EOI of IRQ 1: the slave's IRQ 8 ranks above IRQ 3",
       [](PicPair& p) { p.Out(0x20, 0x20); }, true, 0x70},
      {"EOIs of IRQ 8, slave then master", [](PicPair& p) {
         p.Out(0xA0, 0x20);
         p.Out(0x20, 0x20);
       }, true, 0x0B},
      {"EOI of IRQ 3", [](PicPair& p) { p.Out(0x20, 0x20); }, false},
      {"IRQ 12 raised and dropped before INTA", [](PicPair& p) {
         p.SetIrq(12, true);
         p.SetIrq(12, false);
       }, false},
      {"IRQ 5 raised and dropped before INTA", [](PicPair& p) {
         p.SetIrq(5, true);
         p.SetIrq(5, false);
       }, false},
  };
  RunScript(pics, steps);
}

TEST(PicPairTest, ReinitialisingEitherControllerDropsItsRequests) {
  PicPair pics;
  InitialisePics(pics, 0x00, 0x00);
  const std::vector<Step> steps = {
      {"IRQ 13 on the slave", [](PicPair& p) { p.SetIrq(13, true); }, true},
      {"ICW1 to the slave clears its request", [](PicPair& p) { p.Out(0xA0, 0x11); }, false},
      {"slave ICWs finished; the line stayed high, no new edge", [](PicPair& p) {
         p.Out(0xA1, 0x70);
         p.Out(0xA1, 0x02);
         p.Out(0xA1, 0x01);
         p.Out(0xA1, 0x00);
       }, false},
      {"a new edge on IRQ 13", [](PicPair& p) {
         p.SetIrq(13, false);
         p.SetIrq(13, true);
       }, true},
      {"ICW1 to the master clears the cascade's request", [](PicPair& p) { p.Out(0x20, 0x11); },
       false},
      {"master ICWs finished", [](PicPair& p) {
         p.Out(0x21, 0x08);
         p.Out(0x21, 0x04);
         p.Out(0x21, 0x01);
         p.Out(0x21, 0x00);
       }, false},
      {"IRQ 4 on the re-initialised master", [](PicPair& p) { p.SetIrq(4, true); }, true, 0x0C},
  };
  RunScript(pics, steps);
}

TEST(PicPairTest, ASharedLineStaysHighWhileAnyCardDrivesIt) {
  PicPair pics;
  InitialisePics(pics, 0x00, 0x00);
  const std::vector<Step> steps = {
      {"first card", [](PicPair& p) { p.DriveIrq(4, true); }, true, 0x0C},
      {"second card on the same line: no new edge", [](PicPair& p) { p.DriveIrq(4, true); },
       false},
      {"EOI", [](PicPair& p) { p.Out(0x20, 0x20); }, false},
      {"first card lets go: the second still holds it", [](PicPair& p) { p.DriveIrq(4, false); },
       false},
      {"first card again: the line never fell", [](PicPair& p) { p.DriveIrq(4, true); }, false},
      {"both let go", [](PicPair& p) {
         p.DriveIrq(4, false);
         p.DriveIrq(4, false);
       }, false},
      {"one card again: a new edge", [](PicPair& p) { p.DriveIrq(4, true); }, true, 0x0C},
      {"a slave line shared the same way", [](PicPair& p) {
         p.Out(0x20, 0x20);
         p.DriveIrq(11, true);
         p.DriveIrq(11, true);
         p.DriveIrq(11, false);
       }, true, 0x73},
  };
  RunScript(pics, steps);
  EXPECT_EQ(pics.master().Irr() & 0x10, 0);
}

// A card's rising line with INTR low is a request passed on only when it is
// unmasked and nothing at or above its priority is in service; INTA then takes
// the highest request, whichever way the lines rose.
TEST(PicPairTest, ACardsRequestFollowsTheMaskAndTheLevelsInService) {
  PicPair pics;
  InitialisePics(pics, 0x00, 0x00);
  const std::vector<Step> steps = {
      {"IRQ 4 rises", [](PicPair& p) { p.DriveIrq(4, true); }, true, 0x0C},
      {"IRQ 3 ranks above IRQ 4 in service", [](PicPair& p) { p.DriveIrq(3, true); }, true, 0x0B},
      {"IRQ 5 waits below both", [](PicPair& p) { p.DriveIrq(5, true); }, false},
      {"IRQ 4 falls and rises again: blocked by itself in service", [](PicPair& p) {
         p.DriveIrq(4, false);
         p.DriveIrq(4, true);
       }, false},
      {"IRQ 6 behind its mask", [](PicPair& p) {
         p.Out(0x21, 0x40);
         p.DriveIrq(6, true);
       }, false},
      {"EOI of IRQ 3: IRQ 4 is still in service", [](PicPair& p) { p.Out(0x20, 0x20); }, false},
      {"IRQ 4 falls and rises with only itself in service", [](PicPair& p) {
         p.DriveIrq(4, false);
         p.DriveIrq(4, true);
       }, false},
      {"EOI of IRQ 4: its new request comes first", [](PicPair& p) { p.Out(0x20, 0x20); }, true,
       0x0C},
      {"EOI: then IRQ 5", [](PicPair& p) { p.Out(0x20, 0x20); }, true, 0x0D},
      {"EOI and IRQ 6 unmasked", [](PicPair& p) {
         p.Out(0x20, 0x20);
         p.Out(0x21, 0x00);
       }, true, 0x0E},
      {"IRQ 1 and IRQ 7 rise while IRQ 6 is in service: IRQ 1 only", [](PicPair& p) {
         p.DriveIrq(7, true);
         p.DriveIrq(1, true);
       }, true, 0x09},
      {"IRQ 0 passed on, then an EOI (of IRQ 1) before INTA: IRQ 0 still comes", [](PicPair& p) {
         p.DriveIrq(0, true);
         p.Out(0x20, 0x20);
       }, true, 0x08},
  };
  RunScript(pics, steps);
  EXPECT_EQ(pics.master().Isr(), 0x41);
  EXPECT_EQ(pics.master().Irr(), 0x80) << "IRQ 7 waits below IRQ 6";
}

// With INTR up, a request that rises above the one passed on (unmasked) is
// the one INTA takes; a masked one waits, and so does the first.
TEST(PicPairTest, ARequestRisingAboveThePassedOneBeforeIntaIsTaken) {
  PicPair pics;
  InitialisePics(pics, 0x02, 0x00);  // IRQ 1 masked
  const std::vector<Step> steps = {
      {"IRQ 5 passed on, then the masked IRQ 1 and IRQ 3 rise", [](PicPair& p) {
         p.DriveIrq(5, true);
         p.DriveIrq(1, true);
         p.DriveIrq(3, true);
       }, true, 0x0B},
      {"a slave request rises above IRQ 3 in service: through the cascade", [](PicPair& p) {
         p.DriveIrq(9, true);
       }, true, 0x71},
      {"EOIs of IRQ 9: IRQ 3 is still in service", [](PicPair& p) {
         p.Out(0xA0, 0x20);
         p.Out(0x20, 0x20);
       }, false},
      {"EOI of IRQ 3: IRQ 5 comes", [](PicPair& p) { p.Out(0x20, 0x20); }, true, 0x0D},
      {"EOI and IRQ 1 unmasked: it comes", [](PicPair& p) {
         p.Out(0x20, 0x20);
         p.Out(0x21, 0x00);
       }, true, 0x09},
  };
  RunScript(pics, steps);
}

// COM1 and COM3 on IRQ 4, each gated by its own OUT2.
// A line with one card follows that card alone; a second card wired to it
// while the first holds it high shares it from there on.
TEST(PicPairTest, ACardWiredToALineTheFirstCardHoldsHighSharesIt) {
  testsupport::TestMachine tm;
  platform::UartModel& com1 = platform::WireComPort(tm.machine, 0, nullptr);
  PicPair& pics = *platform::InstalledPics(tm.machine);
  platform::DisableInterrupts();
  platform::PortOut(0x21, 0xE8);  // unmask IRQ 4
  auto requested = [&] { return (pics.master().Irr() & 0x10) != 0; };
  com1.Write(uart::reg::kIer, uart::ier::kReceivedData);
  com1.Write(uart::reg::kMcr, uart::mcr::kOut2);
  com1.ReceiveByte('a');
  ASSERT_TRUE(requested());
  platform::UartModel& com3 = platform::WireComPort(tm.machine, 2, nullptr);
  com3.Write(uart::reg::kIer, uart::ier::kReceivedData);
  com3.Write(uart::reg::kMcr, uart::mcr::kOut2);
  com3.ReceiveByte('b');
  EXPECT_EQ(com3.Read(uart::reg::kRbr), 'b');
  EXPECT_TRUE(requested()) << "COM3 let go; COM1 still holds the line";
  EXPECT_EQ(com1.Read(uart::reg::kRbr), 'a');
  EXPECT_FALSE(requested()) << "the last card let go: withdrawn";
}

TEST(PicPairTest, TwoSerialCardsOnIrq4HandTheLineToEachOther) {
  testsupport::TestMachine tm;
  platform::UartModel& com1 = platform::WireComPort(tm.machine, 0, nullptr);
  platform::UartModel& com3 = platform::WireComPort(tm.machine, 2, nullptr);
  PicPair& pics = *platform::InstalledPics(tm.machine);
  platform::DisableInterrupts();
  platform::PortOut(0x21, 0xE8);  // unmask IRQ 4
  for (platform::UartModel* u : {&com1, &com3}) {
    u->Write(uart::reg::kIer, uart::ier::kReceivedData);
    u->Write(uart::reg::kMcr, uart::mcr::kOut2);
  }
  auto line = [&] { return (pics.master().Irr() & 0x10) != 0 || (pics.master().Isr() & 0x10) != 0; };
  struct Row {
    const char* name;
    std::function<void()> action;
    bool lineHeld;  // a request on IRQ 4 raised or in service
  };
  const Row rows[] = {
      {"COM1 has a byte", [&] { com1.ReceiveByte('a'); }, true},
      {"COM3 has a byte too", [&] { com3.ReceiveByte('b'); }, true},
      {"the request is taken", [&] { (void)pics.Acknowledge(); }, true},
      {"EOI", [&] { platform::PortOut(0x20, 0x20); }, false},
      {"COM1's gate closes", [&] { com1.Write(uart::reg::kMcr, 0); }, false},
      {"COM1's gate opens again: COM3 held the line, no new edge",
       [&] { com1.Write(uart::reg::kMcr, uart::mcr::kOut2); }, false},
      {"COM1's gate closes and COM3's byte is read: the line falls", [&] {
         com1.Write(uart::reg::kMcr, 0);
         EXPECT_EQ(com3.Read(uart::reg::kRbr), 'b');
       }, false},
      {"COM1's gate opens with its byte still waiting: a new edge",
       [&] { com1.Write(uart::reg::kMcr, uart::mcr::kOut2); }, true},
      {"COM1's byte read: withdrawn", [&] { EXPECT_EQ(com1.Read(uart::reg::kRbr), 'a'); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.action();
    EXPECT_EQ(line(), r.lineHeld);
    EXPECT_EQ(pics.Pending(), (pics.master().Irr() & 0x10) != 0);
  }
}

}  // namespace
