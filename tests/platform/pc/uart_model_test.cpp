// The UART model behaves as the chip does, register by register.
//
// IIR as each UART variant reports it through FIFO changes, trigger levels,
// read side effects and the divisor latch; the chip FIFOs in order as their
// ends go round.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hw/uart_registers.h"
#include "platform/pc/com_port.h"
#include "platform/pc/uart_model.h"
#include "support/line_peer.h"
#include "support/test_machine.h"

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

// A line with a rate of its own, as a serial device that the BBS left at a speed.
class RatedLine : public testsupport::ScriptedLinePeer {
 public:
  explicit RatedLine(uint32_t rate) : rate_(rate) {}
  uint32_t PowerOnRate() const override { return rate_; }

 private:
  uint32_t rate_;
};

// Before anyone programs the latch, a port runs at its line's own rate. A
// divisor of 0 there would divide by 65536: under 2 bps, about six seconds a
// byte on a paced line, and the rate a driver keeps when told "no change".
TEST(UartModelTest, AtPowerOnTheLatchHoldsTheLinesOwnRate) {
  struct Row {
    const char* name;
    uint32_t rate;  // 0: a line without a rate of its own (socket, pipe, pty)
    uint16_t divisor;
  };
  const Row rows[] = {
      {"socket, pipe or pty: the fastest rate", 0, 1},
      {"device left at 38400", 38400, 3},
      {"device left at 1200", 1200, 96},
      {"device left at 50", 50, 2304},
      {"device faster than the latch divides", 230400, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::TestMachine tm;
    testsupport::ScriptedLinePeer plain;
    RatedLine rated(r.rate);
    platform::LineSide* line = r.rate == 0 ? static_cast<platform::LineSide*>(&plain) : &rated;
    UartModel& u = platform::WireComPort(tm.machine, 0, line, UartVariant::k16550A, true);
    EXPECT_EQ(u.Divisor(), r.divisor);
    u.Write(reg::kLcr, 0x83);
    EXPECT_EQ(u.Read(reg::kDll) | (u.Read(reg::kDlm) << 8), r.divisor) << "the latch reads it back";
    u.Write(reg::kLcr, 0x03);
    EXPECT_EQ(u.CharacterMicros(), 10ULL * r.divisor * 1'000'000 / 115200) << "8N1 at that rate";
  }
  UartModel bare(UartVariant::k16450, true);
  EXPECT_EQ(bare.Divisor(), 1) << "a chip on its own starts at the fastest rate too";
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
  testsupport::ScriptedLinePeer line;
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

// LSR's DR, THRE and TEMT as the receiver and transmitter change, read the
// way the byte path reads LSR (no errors pending, FIFOs off).
TEST(UartModelTest, LsrStatusBitsFollowTheReceiverAndTheTransmitter) {
  constexpr uint8_t kIdle = uart::lsr::kThrEmpty | uart::lsr::kTransmitterEmpty;
  UartModel u(UartVariant::k16550A, /*pace=*/true);
  Program9600(u);
  struct Step {
    const char* name;
    std::function<void()> action;
    uint8_t lsr;
  };
  const Step steps[] = {
      {"power-on", [] {}, kIdle},
      {"a byte arrives", [&] { u.ReceiveByte('a'); }, kIdle | uart::lsr::kDataReady},
      {"it is read", [&] { EXPECT_EQ(u.Read(reg::kRbr), 'a'); }, kIdle},
      {"bytes wait in the FIFO when it is switched off", [&] {
         u.Write(reg::kFcr, uart::fcr::kEnable);
         u.ReceiveByte('b');
         u.ReceiveByte('c');
         u.Write(reg::kFcr, 0);
       }, kIdle},
      {"a byte goes into the shift register", [&] { u.Write(reg::kThr, 'x'); },
       uart::lsr::kThrEmpty},
      {"another waits in the holding register", [&] { u.Write(reg::kThr, 'y'); }, 0},
      {"a byte arrives meanwhile", [&] { u.ReceiveByte('d'); }, uart::lsr::kDataReady},
      {"both have left", [&] { u.Update(10'000); }, kIdle | uart::lsr::kDataReady},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.action();
    EXPECT_EQ(u.Read(reg::kLsr), s.lsr);
  }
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
  testsupport::ScriptedLinePeer line;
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
    testsupport::ScriptedLinePeer line;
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
    testsupport::ScriptedLinePeer line;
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
  testsupport::ScriptedLinePeer line;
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

namespace {

using platform::UartModel;
using platform::UartVariant;
namespace reg = uart::reg;

struct RecordingLine : platform::LineSide {
  std::string sent;
  void Transmit(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
};

TEST(UartIirTest, TheDataInterruptFollowsTheFifoModeAndTriggerLevelOfTheLastFcrWrite) {
  struct Row {
    const char* name;
    UartVariant variant;
    std::vector<uint8_t> fcrs;  // written in order before the bytes arrive
    int bytes;                  // bytes that raise the data interrupt
    uint8_t fifoBits;           // IIR bits 7..6
  };
  const Row rows[] = {
      {"8250B ignores FCR", UartVariant::k8250B, {0xC1}, 1, 0x00},
      {"16450 ignores FCR", UartVariant::k16450, {0xC1}, 1, 0x00},
      {"16550: the broken FIFO holds one byte", UartVariant::k16550, {0xC1}, 1, 0x80},
      {"16550 FIFO switched off again", UartVariant::k16550, {0xC1, 0x00}, 1, 0x00},
      {"16550A trigger 1", UartVariant::k16550A, {0x01}, 1, 0xC0},
      {"16550A trigger 4", UartVariant::k16550A, {0x41}, 4, 0xC0},
      {"16550A trigger 8", UartVariant::k16550A, {0x81}, 8, 0xC0},
      {"16550A trigger 14", UartVariant::k16550A, {0xC1}, 14, 0xC0},
      {"16550A FIFO off", UartVariant::k16550A, {0xC1, 0x00}, 1, 0x00},
      {"16550A off then on at 4", UartVariant::k16550A, {0xC1, 0x00, 0x41}, 4, 0xC0},
      {"16550A trigger changed while on", UartVariant::k16550A, {0xC1, 0x87}, 8, 0xC0},
      {"16550A FCR off ignores the trigger bits", UartVariant::k16550A, {0x40}, 1, 0x00},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    UartModel u(r.variant);
    u.Write(reg::kIer, uart::ier::kReceivedData);
    for (uint8_t f : r.fcrs) u.Write(reg::kFcr, f);
    EXPECT_EQ(u.Read(reg::kIir), r.fifoBits | uart::iir::kNonePending);
    for (int i = 0; i < r.bytes - 1; ++i) u.ReceiveByte(static_cast<uint8_t>('a' + i));
    EXPECT_EQ(u.Read(reg::kIir), r.fifoBits | uart::iir::kNonePending) << "below the trigger";
    EXPECT_FALSE(u.InterruptOutput());
    u.ReceiveByte('z');
    EXPECT_EQ(u.Read(reg::kIir), r.fifoBits | uart::iir::kReceivedData);
    EXPECT_TRUE(u.InterruptOutput());
    // Reading the byte at the top takes the count below the trigger again.
    u.Read(reg::kRbr);
    EXPECT_EQ(u.Read(reg::kIir), r.fifoBits | uart::iir::kNonePending);
    EXPECT_FALSE(u.InterruptOutput());
  }
}

TEST(UartIirTest, AnFcrWriteWithBytesWaitingRaisesOrDropsTheDataInterruptAtOnce) {
  UartModel u(UartVariant::k16550A);
  u.Write(reg::kIer, uart::ier::kReceivedData);
  u.Write(reg::kFcr, 0xC1);
  for (char c : std::string("hello")) u.ReceiveByte(static_cast<uint8_t>(c));
  EXPECT_EQ(u.Read(reg::kIir), 0xC1);
  u.Write(reg::kFcr, 0x41);  // trigger 4, nothing cleared
  EXPECT_EQ(u.Read(reg::kIir), 0xC4);
  EXPECT_TRUE(u.InterruptOutput());
  u.Write(reg::kFcr, 0x81);  // trigger 8: five bytes are below it
  EXPECT_EQ(u.Read(reg::kIir), 0xC1);
  EXPECT_FALSE(u.InterruptOutput());
  EXPECT_EQ(u.ReceiveWaiting(), 5u);
  u.Write(reg::kFcr, 0x00);  // off: the FIFO empties
  EXPECT_EQ(u.ReceiveWaiting(), 0u);
  EXPECT_EQ(u.Read(reg::kIir), 0x01);
}

TEST(UartIirTest, ReadsClearOnlyWhatTheyReportAndTheDivisorLatchLeavesIirAlone) {
  UartModel u(UartVariant::k16450);
  u.Write(reg::kIer, uart::ier::kReceivedData | uart::ier::kThrEmpty | uart::ier::kLineStatus |
                         uart::ier::kModemStatus);
  // Each IIR is read twice: the first read may clear THR empty, nothing else.
  auto check = [&](const char* name, uint8_t first, uint8_t second) {
    SCOPED_TRACE(name);
    EXPECT_EQ(u.Read(reg::kIir), first);
    EXPECT_EQ(u.Read(reg::kIir), second);
  };
  check("THR empty is reported once", 0x02, 0x01);
  u.ReceiveByte('x');
  u.Write(reg::kIer, 0x0F);  // THR empty raised again, below received data
  check("received data hides THR empty without clearing it", 0x04, 0x04);
  u.Write(reg::kLcr, uart::lcr::kDivisorLatch);
  EXPECT_EQ(u.Read(reg::kDll), 1) << "the power-on divisor, not the byte waiting";
  EXPECT_EQ(u.Read(reg::kDlm), 0);
  check("divisor reads take no byte", 0x04, 0x04);
  u.Write(reg::kLcr, 0x03);
  EXPECT_EQ(u.Read(reg::kRbr), 'x');
  check("then THR empty", 0x02, 0x01);
  u.ReceiveByte('y');
  u.ReceiveByte('z');  // overruns the unread 'y'
  check("line status above received data", 0x06, 0x06);
  EXPECT_EQ(u.Read(reg::kLsr) & uart::lsr::kOverrun, uart::lsr::kOverrun);
  check("LSR read cleared the overrun", 0x04, 0x04);
  EXPECT_EQ(u.Read(reg::kLsr) & uart::lsr::kOverrun, 0);
  check("a second LSR read changes nothing", 0x04, 0x04);
  u.SetCts(true);
  EXPECT_EQ(u.Read(reg::kRbr), 'z');
  check("modem status once the byte is read", 0x00, 0x00);
  EXPECT_EQ(u.Read(reg::kMsr) & uart::msr::kCtsChanged, uart::msr::kCtsChanged);
  check("MSR read cleared the change", 0x01, 0x01);
  EXPECT_EQ(u.Read(reg::kMsr) & uart::msr::kChangeBits, 0);
  EXPECT_FALSE(u.InterruptOutput());
  u.SetCts(false);
  check("a new change raises it again", 0x00, 0x00);
  EXPECT_TRUE(u.InterruptOutput());
}

TEST(UartIirTest, TheReceiveFifoKeepsOrderAndErrorsAsItsEndsGoRound) {
  UartModel u(UartVariant::k16550A);
  u.Write(reg::kFcr, 0xC1);
  std::string got;
  std::string expected;
  int next = 0;
  // Five in, four out: the FIFO fills slowly while its ends go round many times.
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 5; ++i, ++next) {
      const uint8_t byte = static_cast<uint8_t>('A' + next % 26);
      const bool bad = next % 7 == 1;
      u.ReceiveByte(byte, bad ? uart::lsr::kParityError : 0);
      expected.push_back(static_cast<char>(byte));
    }
    for (int i = 0; i < 4; ++i) got.push_back(static_cast<char>(u.Read(reg::kRbr)));
  }
  ASSERT_EQ(u.ReceiveWaiting(), 12u);
  // Bytes 50 and 57 wait with parity errors, neither at the top: the FIFO
  // error bit shows while one is anywhere in the FIFO, and only then.
  EXPECT_EQ(u.Read(reg::kLsr) & uart::lsr::kFifoError, uart::lsr::kFifoError);
  for (int i = 0; i < 4; ++i, ++next) {
    u.ReceiveByte(static_cast<uint8_t>('a' + i));
    expected.push_back(static_cast<char>('a' + i));
  }
  u.ReceiveByte('!');  // the seventeenth: lost
  EXPECT_EQ(u.Read(reg::kLsr) & uart::lsr::kOverrun, uart::lsr::kOverrun);
  while (u.ReceiveWaiting() > 0) {
    if (u.ReceiveWaiting() == 3) {
      EXPECT_EQ(u.Read(reg::kLsr) & uart::lsr::kFifoError, 0) << "the bad byte has been read";
    }
    got.push_back(static_cast<char>(u.Read(reg::kRbr)));
  }
  EXPECT_EQ(got, expected);
}

TEST(UartIirTest, APacedTransmitFifoSendsInOrderAsItsEndsGoRound) {
  UartModel u(UartVariant::k16550A, true);
  RecordingLine line;
  u.SetLineSide(&line);
  u.Write(reg::kLcr, uart::lcr::kDivisorLatch);
  u.Write(reg::kDll, 12);
  u.Write(reg::kDlm, 0);
  u.Write(reg::kLcr, 0x03);
  u.Write(reg::kFcr, 0x07);
  const uint64_t ch = u.CharacterMicros();
  uint64_t now = 0;
  std::string expected;
  int next = 0;
  for (int burst = 0; burst < 5; ++burst) {
    // One into the shift register, sixteen into the FIFO, one lost.
    for (int i = 0; i < 18; ++i, ++next) {
      const uint8_t byte = static_cast<uint8_t>('0' + next % 64);
      u.Write(reg::kThr, byte);
      if (i < 17) expected.push_back(static_cast<char>(byte));
    }
    now += 20 * ch;
    u.Update(now);
    ASSERT_EQ(line.sent, expected) << "burst " << burst;
    // A few bytes more, so the next burst starts elsewhere in the ring.
    for (int i = 0; i < burst + 2; ++i, ++next) {
      const uint8_t byte = static_cast<uint8_t>('0' + next % 64);
      u.Write(reg::kThr, byte);
      expected.push_back(static_cast<char>(byte));
    }
    now += 20 * ch;
    u.Update(now);
    ASSERT_EQ(line.sent, expected) << "burst " << burst;
  }
}

TEST(UartIirTest, AByteWrittenOverAFullHoldingRegisterReplacesItRoundAfterRound) {
  UartModel u(UartVariant::k16450, true);
  RecordingLine line;
  u.SetLineSide(&line);
  u.Write(reg::kLcr, uart::lcr::kDivisorLatch);
  u.Write(reg::kDll, 12);
  u.Write(reg::kLcr, 0x03);
  const uint64_t ch = u.CharacterMicros();
  uint64_t now = 0;
  std::string expected;
  for (int round = 0; round < 20; ++round) {
    const char base = static_cast<char>('A' + round);
    u.Write(reg::kThr, static_cast<uint8_t>(base));        // into the shift register
    u.Write(reg::kThr, '#');                                // held
    u.Write(reg::kThr, static_cast<uint8_t>(base + 32));   // written over it
    expected.push_back(base);
    expected.push_back(static_cast<char>(base + 32));
    now += 3 * ch;
    u.Update(now);
    ASSERT_EQ(line.sent, expected) << "round " << round;
  }
}

}  // namespace
