// Register offsets and bit names of the 8250-family UART, in hardware vocabulary. The serial driver
// and the chip models both use these, so the two can never disagree on a bit.
#pragma once

#include <cstdint>

namespace uart {

// Offsets from the UART's base address.
namespace reg {
constexpr uint16_t kRbr = 0;  // read: received byte
constexpr uint16_t kThr = 0;  // write: byte to send
constexpr uint16_t kDll = 0;  // divisor latch low, while LCR bit 7 is set
constexpr uint16_t kIer = 1;  // interrupt enable
constexpr uint16_t kDlm = 1;  // divisor latch high, while LCR bit 7 is set
constexpr uint16_t kIir = 2;  // read: interrupt identification
constexpr uint16_t kFcr = 2;  // write: FIFO control
constexpr uint16_t kLcr = 3;  // line control
constexpr uint16_t kMcr = 4;  // modem control
constexpr uint16_t kLsr = 5;  // line status
constexpr uint16_t kMsr = 6;  // modem status
constexpr uint16_t kScr = 7;  // scratch (absent on the 8250B)
constexpr uint16_t kCount = 8;
}  // namespace reg

namespace ier {
constexpr uint8_t kReceivedData = 0x01;
constexpr uint8_t kThrEmpty = 0x02;
constexpr uint8_t kLineStatus = 0x04;
constexpr uint8_t kModemStatus = 0x08;
constexpr uint8_t kImplemented = 0x0F;  // the top four bits always read 0
}  // namespace ier

namespace iir {
constexpr uint8_t kNonePending = 0x01;  // bit 0 set: no interrupt pending
constexpr uint8_t kIdMask = 0x0E;
constexpr uint8_t kCauseMask = 0x06;    // bits 2..1, the cause without the time-out bit
constexpr uint8_t kModemStatus = 0x00;
constexpr uint8_t kThrEmpty = 0x02;
constexpr uint8_t kReceivedData = 0x04;
constexpr uint8_t kLineStatus = 0x06;
constexpr uint8_t kCharTimeout = 0x0C;  // FIFO mode: bytes waiting, none moved for 4 characters
constexpr uint8_t kFifoMask = 0xC0;
constexpr uint8_t kFifoWorking = 0xC0;  // 16550A with its FIFO on
constexpr uint8_t kFifoBroken = 0x80;   // the first 16550, whose FIFO is unusable
constexpr uint8_t kAlwaysZero = 0x30;
}  // namespace iir

namespace fcr {
constexpr uint8_t kEnable = 0x01;
constexpr uint8_t kClearReceive = 0x02;
constexpr uint8_t kClearTransmit = 0x04;
constexpr uint8_t kTriggerMask = 0xC0;
constexpr uint8_t kTrigger1 = 0x00;
constexpr uint8_t kTrigger4 = 0x40;
constexpr uint8_t kTrigger8 = 0x80;
constexpr uint8_t kTrigger14 = 0xC0;
}  // namespace fcr

namespace lcr {
constexpr uint8_t kWordLengthMask = 0x03;  // 0..3: 5..8 data bits
constexpr uint8_t kTwoStopBits = 0x04;
constexpr uint8_t kParityEnable = 0x08;
constexpr uint8_t kEvenParity = 0x10;
constexpr uint8_t kStickParity = 0x20;     // even+stick: always 0 (space), odd+stick: 1 (mark)
constexpr uint8_t kParityMask = 0x38;      // enable, even, stick
constexpr uint8_t kBreak = 0x40;
constexpr uint8_t kDivisorLatch = 0x80;
}  // namespace lcr

namespace mcr {
constexpr uint8_t kDtr = 0x01;
constexpr uint8_t kRts = 0x02;
constexpr uint8_t kOut1 = 0x04;
constexpr uint8_t kOut2 = 0x08;  // gates the UART's interrupt output onto the IRQ line
constexpr uint8_t kLoop = 0x10;
constexpr uint8_t kImplemented = 0x1F;  // the top three bits always read 0
}  // namespace mcr

namespace lsr {
constexpr uint8_t kDataReady = 0x01;
constexpr uint8_t kOverrun = 0x02;
constexpr uint8_t kParityError = 0x04;
constexpr uint8_t kFramingError = 0x08;
constexpr uint8_t kBreak = 0x10;
constexpr uint8_t kThrEmpty = 0x20;
constexpr uint8_t kTransmitterEmpty = 0x40;
constexpr uint8_t kFifoError = 0x80;  // FIFO mode: some byte in the FIFO has an error
constexpr uint8_t kErrorBits = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t kByteErrors = 0x1C; // the errors that belong to one received byte
}  // namespace lsr

namespace msr {
constexpr uint8_t kCtsChanged = 0x01;
constexpr uint8_t kDsrChanged = 0x02;
constexpr uint8_t kRingEnded = 0x04;  // RI went from on to off
constexpr uint8_t kDcdChanged = 0x08;
constexpr uint8_t kChangeBits = 0x0F;
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRi = 0x40;
constexpr uint8_t kDcd = 0x80;
}  // namespace msr

// The PC's UART clock of 1.8432 MHz divided by 16: the rate of divisor 1.
constexpr uint32_t kDivisorBase = 115200;

}  // namespace uart
