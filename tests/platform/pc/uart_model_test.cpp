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

TEST(UartModelTest, APacedTransmitterHoldsOneByteWhileAnotherShiftsOut) {
  platform::ScriptedLinePeer line;
  UartModel u(UartVariant::k16450, true);
  u.SetLineSide(&line);
  Program9600(u);
  u.Write(reg::kIer, uart::ier::kThrEmpty);
  u.Read(reg::kIir);
  u.Update(500);
  const uint64_t c = u.CharacterMicros();
  constexpr uint8_t kThre = uart::lsr::kThrEmpty;
  constexpr uint8_t kTemt = uart::lsr::kTransmitterEmpty;
  struct Step {
    const char* name;
    int write;          // byte written to THR first, or -1
    uint64_t time;      // then the model's time
    uint8_t lsrBits;    // LSR bits 5 and 6 afterwards
    const char* line;   // what the far end has seen
    uint8_t iir;        // IIR afterwards (this read clears a reported THRE)
  };
  const Step steps[] = {
      {"p goes straight to the shift register", 'p', 500, kThre, "", uart::iir::kThrEmpty},
      {"q waits in the holding register", 'q', 500, 0, "", uart::iir::kNonePending},
      {"just before p has left", -1, 500 + c - 1, 0, "", uart::iir::kNonePending},
      {"p out, q moves on: holding register empty", -1, 500 + c, kThre, "p",
       uart::iir::kThrEmpty},
      {"q out: the transmitter is empty, no new THRE", -1, 500 + 2 * c, kThre | kTemt, "pq",
       uart::iir::kNonePending},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.write >= 0) u.Write(reg::kThr, static_cast<uint8_t>(s.write));
    u.Update(s.time);
    EXPECT_EQ(u.Read(reg::kLsr) & (kThre | kTemt), s.lsrBits);
    EXPECT_EQ(line.Received(), s.line);
    EXPECT_EQ(u.Read(reg::kIir), s.iir);
  }
}

TEST(UartModelTest, BytesWrittenFasterThanTheLineFillTheHoldingRegisterOrTheFifo) {
  struct Row {
    UartVariant variant;
    uint8_t fcr;
    const char* sent;  // of "abcdefghijklmnopqr", written at once
  };
  const Row rows[] = {
      // The holding register takes the last byte written over it.
      {UartVariant::k16450, 0x00, "ar"},
      // One byte shifting, sixteen in the FIFO, the eighteenth lost.
      {UartVariant::k16550A, 0x01, "abcdefghijklmnopq"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(platform::CapabilitiesOf(r.variant).name);
    platform::ScriptedLinePeer line;
    UartModel u(r.variant, true);
    u.SetLineSide(&line);
    Program9600(u);
    u.Write(reg::kFcr, r.fcr);
    for (char ch : std::string("abcdefghijklmnopqr")) u.Write(reg::kThr, static_cast<uint8_t>(ch));
    EXPECT_EQ(u.Read(reg::kLsr) & uart::lsr::kThrEmpty, 0);
    u.Update(100 * u.CharacterMicros());  // a late look: every byte due has left, in order
    EXPECT_EQ(line.Received(), r.sent);
    EXPECT_NE(u.Read(reg::kLsr) & uart::lsr::kTransmitterEmpty, 0);
  }
}

TEST(UartModelTest, AByteLeavingDuringBreakNeverReachesTheFarEnd) {
  struct Row {
    const char* name;
    bool pace;
  };
  for (const Row& r : {Row{"paced", true}, Row{"instant", false}}) {
    SCOPED_TRACE(r.name);
    platform::ScriptedLinePeer line;
    UartModel u(UartVariant::k16550A, r.pace);
    u.SetLineSide(&line);
    Program9600(u);
    u.Write(reg::kThr, 'a');                 // out before the break
    u.Update(u.CharacterMicros());
    u.Write(reg::kThr, 0);                   // the byte a break is timed by
    u.Write(reg::kLcr, 0x43);                // break on while it shifts
    u.Write(reg::kThr, 'b');                 // and one more under the break
    u.Update(4 * u.CharacterMicros());
    EXPECT_NE(u.Read(reg::kLsr) & uart::lsr::kTransmitterEmpty, 0);
    u.Write(reg::kLcr, 0x03);
    u.Write(reg::kThr, 'c');
    u.Update(6 * u.CharacterMicros());
    EXPECT_EQ(line.Received(), r.pace ? "ac" : std::string("a\0c", 3));
    EXPECT_EQ(line.Breaks(), 1);
  }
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
