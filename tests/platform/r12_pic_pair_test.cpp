// The controller pair keeps INTR current through every change of its state:
// slave requests through the cascade, masks on either side, re-initialisation,
// end of interrupt on either controller in either order, and lines shared by
// several cards.
#include <gtest/gtest.h>

#include <functional>

#include "platform/com_port.h"
#include "platform/hardware.h"
#include "platform/pic8259.h"
#include "platform/uart_registers.h"
#include "support/pic_setup.h"
#include "support/test_machine.h"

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

TEST(R12PicPairTest, SlaveRequestsFollowBothMasksAndTheNestingOfBothControllers) {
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

TEST(R12PicPairTest, PriorityRunsAcrossTheCascadeAndWithdrawnRequestsLeaveNoInterrupt) {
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

TEST(R12PicPairTest, ReinitialisingEitherControllerDropsItsRequests) {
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

TEST(R12PicPairTest, ASharedLineStaysHighWhileAnyCardDrivesIt) {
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

// COM1 and COM3 on IRQ 4, each gated by its own OUT2.
TEST(R12PicPairTest, TwoSerialCardsOnIrq4HandTheLineToEachOther) {
  TestMachine tm;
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
