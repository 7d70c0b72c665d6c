// IIR as each UART variant reports it through FIFO changes, trigger levels,
// read side effects and the divisor latch; the chip FIFOs in order as their
// ends go round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uart_model.h"
#include "platform/uart_registers.h"

namespace {

using platform::UartModel;
using platform::UartVariant;
namespace reg = uart::reg;

struct RecordingLine : platform::LineSide {
  std::string sent;
  void Transmit(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
};

TEST(R12UartIirTest, TheDataInterruptFollowsTheFifoModeAndTriggerLevelOfTheLastFcrWrite) {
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

TEST(R12UartIirTest, AnFcrWriteWithBytesWaitingRaisesOrDropsTheDataInterruptAtOnce) {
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

TEST(R12UartIirTest, ReadsClearOnlyWhatTheyReportAndTheDivisorLatchLeavesIirAlone) {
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
  EXPECT_EQ(u.Read(reg::kDll), 0);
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

TEST(R12UartIirTest, TheReceiveFifoKeepsOrderAndErrorsAsItsEndsGoRound) {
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

TEST(R12UartIirTest, APacedTransmitFifoSendsInOrderAsItsEndsGoRound) {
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

TEST(R12UartIirTest, AByteWrittenOverAFullHoldingRegisterReplacesItRoundAfterRound) {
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
