// Flow control of the UART driver: XON/XOFF, modem-line pacing and gating, and
// emptying the rings.
#include "comm/status.h"
#include "comm/uart_driver.h"
#include "comm/uart_flow.h"
#include "comm/uart_isr.h"
#include "platform/hardware.h"
#include "platform/hw/uart_registers.h"

namespace comm::driver {

namespace {

constexpr uint16_t kMinWater = 10;

// Lines argument of ComSetHardwareFlow.
namespace lines {
constexpr uint16_t kPaceWithDtr = 0x01;
constexpr uint16_t kPaceWithRts = 0x02;
constexpr uint16_t kGateOnDsr = 0x04;
constexpr uint16_t kGateOnCts = 0x08;
constexpr uint16_t kDtrAllowsLow = 0x10;
constexpr uint16_t kRtsAllowsLow = 0x20;
constexpr uint16_t kDsrAllowsLow = 0x40;
constexpr uint16_t kCtsAllowsLow = 0x80;
}  // namespace lines

bool WaterMarksValid(ComPort port, uint16_t highWater, uint16_t lowWater) {
  return kMinWater <= highWater && highWater <= port->InSize && kMinWater <= lowWater &&
         lowWater <= highWater;
}

}  // namespace

void ComSetSoftwareFlow(ComPort port, bool enable, uint16_t highWater, uint16_t lowWater,
                        uint8_t mode) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  if (!enable) {
    // XoffSent and RemoteXoff keep their values; no XON goes out.
    port->SwFlowMode = 0;
    return;
  }
  if ((mode & swflow::kPaceRemote) && !WaterMarksValid(port, highWater, lowWater)) {
    ReportError(port, status::kBadSize + status::kReported);
    return;
  }
  port->SwFlowMode = mode;
  port->SwHighWater = highWater;
  port->SwLowWater = lowWater;
  port->RemoteXoff = 0;
  port->XoffSent = 0;
}

uint8_t ComSoftwareFlowState(ComPort port) {
  if (port == nullptr || port->SwFlowMode == 0) return 0;
  if (port->XoffSent && port->RemoteXoff) return 4;
  if (port->XoffSent) return 3;
  if (port->RemoteXoff) return 2;
  return 1;
}

void ComSetHardwareFlow(ComPort port, bool enable, uint16_t highWater, uint16_t lowWater,
                        uint16_t lineChoice) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  if (!enable) {
    // Lines that were dropped stay dropped.
    port->HwRxMask = 0;
    port->HwTxMask = 0;
    return;
  }
  if (lineChoice == 0) {
    ReportError(port, status::kBadParameter + status::kReported);
    return;
  }
  if (!WaterMarksValid(port, highWater, lowWater)) {
    ReportError(port, status::kBadSize + status::kReported);
    return;
  }
  uint8_t txMask = 0, txExpect = 0;
  if (lineChoice & lines::kGateOnDsr) {
    txMask = uart::msr::kDsr;
    txExpect = uart::msr::kDsr;
    if (lineChoice & lines::kDsrAllowsLow) txExpect &= static_cast<uint8_t>(~uart::msr::kDsr);
  }
  if (lineChoice & lines::kGateOnCts) {
    txMask |= uart::msr::kCts;
    txExpect |= uart::msr::kCts;
    if (lineChoice & lines::kCtsAllowsLow) txExpect &= static_cast<uint8_t>(~uart::msr::kCts);
  }
  uint8_t rxMask = 0, rxLevels = 0;
  if (lineChoice & lines::kPaceWithDtr) {
    rxMask = uart::mcr::kDtr;
    rxLevels = uart::mcr::kDtr;
    if (lineChoice & lines::kDtrAllowsLow) rxLevels &= static_cast<uint8_t>(~uart::mcr::kDtr);
  }
  if (lineChoice & lines::kPaceWithRts) {
    rxMask |= uart::mcr::kRts;
    rxLevels |= uart::mcr::kRts;
    if (lineChoice & lines::kRtsAllowsLow) rxLevels &= static_cast<uint8_t>(~uart::mcr::kRts);
  }
  port->HwTxMask = txMask;
  port->HwTxExpect = txExpect;
  port->HwRxMask = rxMask;
  port->HwRxLevels = rxLevels;
  port->HwHighWater = highWater;
  port->HwLowWater = lowWater;
}

uint8_t ComHardwareFlowState(ComPort port) {
  if (port == nullptr || (port->HwRxMask == 0 && port->HwTxMask == 0)) return 0;
  if (port->HwRxHeld && port->TxHeld == 1) return 4;
  if (port->TxHeld == 1) return 2;
  if (port->HwRxHeld) return 3;
  return 1;
}

void ComSetFlowChars(ComPort port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
  if (port == nullptr) return;
  if (resume && port->RemoteXoff) {
    port->RemoteXoff = 0;
    if (port->OutCount > 0) ComKickTransmitter(port);
  }
  if (xonChar != xoffChar) {
    port->XonChar = xonChar;
    port->XoffChar = xoffChar;
  }
}

void ComFlush(ComPort port, bool flushIn, bool flushOut) {
  if (port == nullptr) return;
  if (flushIn) {
    bool saved = platform::SaveFlagAndDisable();
    port->InTail = port->InHead;
    port->InCount = 0;
    platform::RestoreFlag(saved);
    if (port->HwRxHeld) {
      port->HwRxHeld = 0;
      // Each line back at its allowing level; the other as ModemControl has it now.
      if (port->HwRxMask & uart::mcr::kDtr) {
        ComSetModemControl(port, (port->HwRxLevels & uart::mcr::kDtr) != 0,
                           (port->ModemControl & uart::mcr::kRts) != 0);
      }
      if (port->HwRxMask & uart::mcr::kRts) {
        ComSetModemControl(port, (port->ModemControl & uart::mcr::kDtr) != 0,
                           (port->HwRxLevels & uart::mcr::kRts) != 0);
      }
    }
    if (port->SwFlowMode != 0 && port->XoffSent) {
      port->XoffSent = 0;
      ComPutChar(port, port->XonChar);  // queued, not sent directly
    }
  }
  if (flushOut) {
    bool saved = platform::SaveFlagAndDisable();
    port->OutTail = port->OutHead;
    port->OutCount = 0;
    platform::RestoreFlag(saved);
  }
}

}  // namespace comm::driver
