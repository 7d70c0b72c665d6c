// The UART model behaves as the chip does, register by register.
#include <gtest/gtest.h>

#include <string>

#include "platform/line_peer.h"
#include "platform/uart_model.h"
#include "platform/uart_registers.h"

namespace {

using platform::UartModel;
using platform::UartVariant;
namespace reg = uart::reg;

// 9600 baud, 8N1: ten bits of 104 us.
void Program9600(UartModel& u) {
  u.Write(reg::kLcr, uart::lcr::kDivisorLatch);
  u.Write(reg::kDll, 12);
  u.Write(reg::kDlm, 0);
  u.Write(reg::kLcr, 0x03);
}

TEST(UartModelTest, TheDivisorLatchSharesOffsetsZeroAndOne) {
  UartModel u(UartVariant::k16550A);
  u.Write(reg::kIer, 0x05);
  u.Write(reg::kLcr, 0x83);
  u.Write(reg::kDll, 0x34);
  u.Write(reg::kDlm, 0x12);
  EXPECT_EQ(u.Read(reg::kDll), 0x34);
  EXPECT_EQ(u.Read(reg::kDlm), 0x12);
  u.Write(reg::kLcr, 0x03);
  EXPECT_EQ(u.Divisor(), 0x1234);
  EXPECT_EQ(u.Read(reg::kIer), 0x05) << "IER untouched by the latch writes";
}

TEST(UartModelTest, VariantsDifferInScratchAndFifo) {
  struct Row {
    UartVariant variant;
    uint8_t scratchReads;
    uint8_t fifoBits;
  };
  const Row rows[] = {
      {UartVariant::k8250B, 0xFF, 0x00},
      {UartVariant::k16450, 0xF0, 0x00},
      {UartVariant::k16550, 0xF0, 0x80},
      {UartVariant::k16550A, 0xF0, 0xC0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(platform::CapabilitiesOf(r.variant).name);
    UartModel u(r.variant);
    u.Write(reg::kScr, 0xF0);
    EXPECT_EQ(u.Read(reg::kScr), r.scratchReads);
    u.Write(reg::kFcr, 0xC1);
    EXPECT_EQ(u.Read(reg::kIir) & 0xC0, r.fifoBits);
    u.Write(reg::kFcr, 0x00);
    EXPECT_EQ(u.Read(reg::kIir) & 0xC0, 0) << "FIFO off again";
    // Bits that always read 0, which the presence test relies on.
    u.Write(reg::kIer, 0xFF);
    u.Write(reg::kMcr, 0xFF);
    EXPECT_EQ(u.Read(reg::kIer), 0x0F);
    EXPECT_EQ(u.Read(reg::kMcr), 0x1F);
    EXPECT_EQ(u.Read(reg::kIir) & 0x30, 0);
  }
}

TEST(UartModelTest, InterruptCausesAreReportedByPriorityAndClearedByTheirReads) {
  platform::ScriptedLinePeer line;
  UartModel u(UartVariant::k16450);
  u.SetLineSide(&line);
  line.Attach(&u);
  u.Read(reg::kMsr);  // the attach changed the lines; start clean
  u.ReceiveByte('a', uart::lsr::kFramingError);
  line.SetCts(false);
  u.Write(reg::kIer, 0x0F);  // THR is empty: THRE pending at once
  EXPECT_TRUE(u.InterruptOutput());
  struct Step {
    const char* action;
    uint16_t readOffset;  // the read that clears the cause reported before it
    uint8_t iirAfter;
  };
  EXPECT_EQ(u.Read(reg::kIir), uart::iir::kLineStatus);
  const Step steps[] = {
      {"LSR read clears the line status", reg::kLsr, uart::iir::kReceivedData},
      {"RBR read takes the byte", reg::kRbr, uart::iir::kThrEmpty},
      // The IIR read that reported THRE cleared it; modem status is left.
      {"IIR read clears THRE", reg::kIir, uart::iir::kModemStatus},
      {"MSR read clears the change bits", reg::kMsr, uart::iir::kNonePending},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    u.Read(s.readOffset);
    EXPECT_EQ(u.Read(reg::kIir), s.iirAfter);
  }
  EXPECT_FALSE(u.InterruptOutput());
}

TEST(UartModelTest, WritingIerRaisesThrEmptyAgainWhileThrIsEmpty) {
  UartModel u(UartVariant::k16550A);
  u.Write(reg::kIer, uart::ier::kThrEmpty);
  EXPECT_EQ(u.Read(reg::kIir), uart::iir::kThrEmpty);
  EXPECT_EQ(u.Read(reg::kIir), uart::iir::kNonePending);
  u.Write(reg::kIer, 0);
  EXPECT_FALSE(u.InterruptOutput());
  u.Write(reg::kIer, uart::ier::kThrEmpty);
  EXPECT_TRUE(u.InterruptOutput());
  EXPECT_EQ(u.Read(reg::kIir), uart::iir::kThrEmpty);
}

TEST(UartModelTest, WithoutFifoANewByteOverwritesTheUnreadOne) {
  UartModel u(UartVariant::k16450);
  u.ReceiveByte('1');
  u.ReceiveByte('2');
  EXPECT_EQ(u.Read(reg::kLsr) & 0x03, uart::lsr::kOverrun | uart::lsr::kDataReady);
  EXPECT_EQ(u.Read(reg::kRbr), '2');
  EXPECT_EQ(u.Read(reg::kLsr) & 0x03, 0) << "reading LSR cleared the overrun";
}

TEST(UartModelTest, AFullFifoLosesTheNewByteAndKeepsTheOldOnes) {
  UartModel u(UartVariant::k16550A);
  u.Write(reg::kFcr, 0x01);
  for (int i = 0; i < 17; ++i) u.ReceiveByte(static_cast<uint8_t>('a' + i));
  EXPECT_EQ(u.ReceiveWaiting(), 16u);
  EXPECT_NE(u.Read(reg::kLsr) & uart::lsr::kOverrun, 0);
  EXPECT_EQ(u.Read(reg::kRbr), 'a');
}

TEST(UartModelTest, ErrorBitsShowWhenTheirByteReachesTheTopOfTheFifo) {
  UartModel u(UartVariant::k16550A);
  u.Write(reg::kFcr, 0x01);
  u.ReceiveByte('A');
  u.ReceiveByte('B', uart::lsr::kParityError);
  u.ReceiveByte('C');
  uint8_t lsr = u.Read(reg::kLsr);
  EXPECT_EQ(lsr & uart::lsr::kParityError, 0) << "A is on top";
  EXPECT_NE(lsr & uart::lsr::kFifoError, 0) << "some byte in the FIFO has an error";
  EXPECT_EQ(u.Read(reg::kRbr), 'A');
  EXPECT_NE(u.Read(reg::kLsr) & uart::lsr::kParityError, 0) << "B is on top now";
  EXPECT_EQ(u.Read(reg::kRbr), 'B');
  lsr = u.Read(reg::kLsr);
  EXPECT_EQ(lsr & (uart::lsr::kParityError | uart::lsr::kFifoError), 0);
  EXPECT_EQ(u.Read(reg::kRbr), 'C');
}

TEST(UartModelTest, TheFifoInterruptsAtItsTriggerLevel) {
  struct Row {
    uint8_t fcr;
    int level;
  };
  for (const Row& r : {Row{0x01, 1}, Row{0x41, 4}, Row{0x81, 8}, Row{0xC1, 14}}) {
    SCOPED_TRACE("trigger " + std::to_string(r.level));
    UartModel u(UartVariant::k16550A);
    u.Write(reg::kIer, uart::ier::kReceivedData);
    u.Write(reg::kFcr, r.fcr);
    for (int i = 1; i < r.level; ++i) u.ReceiveByte('x');
    EXPECT_FALSE(u.InterruptOutput());
    u.ReceiveByte('x');
    EXPECT_TRUE(u.InterruptOutput());
    EXPECT_EQ(u.Read(reg::kIir), 0xC0 | uart::iir::kReceivedData);
  }
}

TEST(UartModelTest, BytesBelowTheTriggerTimeOutAfterFourCharacterTimes) {
  UartModel u(UartVariant::k16550A);
  Program9600(u);
  u.Write(reg::kIer, uart::ier::kReceivedData);
  u.Write(reg::kFcr, 0xC1);
  u.Update(1'000'000);
  u.ReceiveByte('a');
  u.ReceiveByte('b');
  const uint64_t character = u.CharacterMicros();
  EXPECT_NEAR(static_cast<double>(character), 1041.0, 1.0);
  EXPECT_EQ(u.NextEventMicros(), 1'000'000 + 4 * character);
  u.Update(1'000'000 + 4 * character - 1);
  EXPECT_FALSE(u.InterruptOutput());
  u.Update(1'000'000 + 4 * character);
  EXPECT_EQ(u.Read(reg::kIir), 0xC0 | uart::iir::kCharTimeout);
  EXPECT_EQ(u.Read(reg::kRbr), 'a');
  EXPECT_EQ(u.Read(reg::kIir), 0xC0 | uart::iir::kNonePending) << "reading RBR clears the time-out";
}

TEST(UartModelTest, ModemStatusChangeBits) {
  UartModel u(UartVariant::k16550A);
  struct Step {
    const char* name;
    void (UartModel::*set)(bool);
    bool on;
    uint8_t msr;
  };
  const Step steps[] = {
      {"CTS up", &UartModel::SetCts, true, uart::msr::kCts | uart::msr::kCtsChanged},
      {"DSR up", &UartModel::SetDsr, true, 0x10 | uart::msr::kDsr | uart::msr::kDsrChanged},
      {"DCD up", &UartModel::SetDcd, true, 0x30 | uart::msr::kDcd | uart::msr::kDcdChanged},
      {"ring starts: no change bit", &UartModel::SetRi, true, 0xB0 | uart::msr::kRi},
      {"ring ends", &UartModel::SetRi, false, 0xB0 | uart::msr::kRingEnded},
      {"DCD drops", &UartModel::SetDcd, false, 0x30 | uart::msr::kDcdChanged},
      {"CTS again the same", &UartModel::SetCts, true, 0x30},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    (u.*s.set)(s.on);
    EXPECT_EQ(u.Read(reg::kMsr), s.msr);
  }
}

TEST(UartModelTest, APacedByteTakesOneCharacterTime) {
  platform::ScriptedLinePeer line;
  UartModel u(UartVariant::k16550A, true);
  u.SetLineSide(&line);
  Program9600(u);
  u.Write(reg::kIer, uart::ier::kThrEmpty);
  u.Read(reg::kIir);
  u.Update(500);
  u.Write(reg::kThr, 'p');
  EXPECT_EQ(u.Read(reg::kLsr) & (uart::lsr::kThrEmpty | uart::lsr::kTransmitterEmpty), 0);
  EXPECT_EQ(line.Received(), "");
  EXPECT_EQ(u.NextEventMicros(), 500 + u.CharacterMicros());
  u.Update(500 + u.CharacterMicros());
  EXPECT_EQ(line.Received(), "p");
  EXPECT_NE(u.Read(reg::kLsr) & uart::lsr::kThrEmpty, 0);
  EXPECT_EQ(u.Read(reg::kIir), uart::iir::kThrEmpty);
}

TEST(UartModelTest, LineSideSeesModemControlBreakAndSettings) {
  platform::ScriptedLinePeer line;
  UartModel u(UartVariant::k16450);
  u.SetLineSide(&line);
  Program9600(u);
  EXPECT_EQ(line.Divisor(), 12);
  EXPECT_EQ(line.LineControl(), 0x03);
  u.Write(reg::kMcr, uart::mcr::kDtr | uart::mcr::kOut2);
  EXPECT_TRUE(line.Dtr());
  EXPECT_FALSE(line.Rts());
  EXPECT_TRUE(u.Out2());
  u.Write(reg::kLcr, 0x43);
  u.Write(reg::kLcr, 0x03);
  EXPECT_EQ(line.Breaks(), 1);
}

}  // namespace
