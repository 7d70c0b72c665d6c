// The running half of the UART driver: the interrupt service, the receive and
// transmit rings, and the byte operations on them.
#include <cstddef>

#include "comm/status.h"
#include "comm/uart_driver.h"
#include "comm/uart_isr.h"
#include "comm/uart_io.h"
#include "platform/hardware.h"

namespace comm::driver {

namespace {

constexpr uint8_t kIdleIer = uart::ier::kReceivedData | uart::ier::kLineStatus |
                             uart::ier::kModemStatus;              // 0Dh
constexpr uint8_t kRunningIer = kIdleIer | uart::ier::kThrEmpty;  // 0Fh
// Modem-status bits that collect until someone clears them: CTS, DSR and carrier changed.
constexpr uint8_t kCollectedChanges =
    uart::msr::kCtsChanged | uart::msr::kDsrChanged | uart::msr::kDcdChanged;
// Safety bounds of one handler pass: causes served, and bytes taken from the FIFO
// for one received-data cause. A UART that always reports something pending
// (or a bus that reads FFh) cannot keep the handler from returning.
constexpr int kMaxCausesPerPass = 32;
constexpr int kMaxBytesPerCause = 64;

void Advance(uint8_t*& position, uint8_t* start, uint8_t* end) {
  if (++position >= end) position = start;
}

void ModemStatusCause(ComPort p) {
  p->ModemStatus = static_cast<uint8_t>(ReadReg(p->Base, uart::reg::kMsr) |
                                        (p->ModemStatus & kCollectedChanges));
  // A change of CTS or DSR may release or hold sending.
  if (p->OutCount != 0) SendNext(p);
}

void TransmitterEmptyCause(ComPort p) {
  p->TxIdle = 1;
  p->LineStatus |= ReadReg(p->Base, uart::reg::kLsr);
  if (p->OutCount != 0 && p->TxHeld == 0) {
    SendNext(p);
  } else {
    WriteReg(p->Base, uart::reg::kIer, kIdleIer);
    p->TxActive = 0;
  }
}

void ReceivedDataCause(ComPort p, uint8_t iir) {
  const bool fifo = (iir & uart::iir::kFifoMask) != 0;
  for (int n = 0; n < kMaxBytesPerCause; ++n) {
    p->LastByte = ReadReg(p->Base, uart::reg::kRbr);
    bool store = true;
    if (p->SwFlowMode & swflow::kObeyRemote) {
      if (p->LastByte == p->XoffChar) {
        p->RemoteXoff = 1;
        store = false;
      } else if (p->LastByte == p->XonChar) {
        p->RemoteXoff = 0;
        if (p->OutCount != 0) SendNext(p);
        store = false;
      }
    }
    if (store) {
      if ((p->SwFlowMode & swflow::kPaceRemote) && p->InCount >= p->SwHighWater && p->XoffSent == 0) {
        // The XOFF goes out at once, ahead of anything queued.
        p->XoffSent = 1;
        SendNow(p, p->XoffChar);
      }
      if (p->HwRxMask != 0 && p->InCount >= p->HwHighWater && p->HwRxHeld == 0) {
        p->ModemControl ^= p->HwRxMask;
        WriteReg(p->Base, uart::reg::kMcr, p->ModemControl);
        p->HwRxHeld = 1;
      }
      if (p->InCount < p->InSize) {
        *p->InHead = p->LastByte;
        ++p->InCount;
        Advance(p->InHead, p->InBuffer, p->InEnd);
      } else {
        ++p->Overflows;
        return;
      }
    }
    if (!fifo) return;
    const uint8_t lsr = ReadReg(p->Base, uart::reg::kLsr);
    p->LineStatus |= lsr;
    if ((lsr & uart::lsr::kDataReady) == 0) return;
  }
}

void EntrySlot1() { ComInterrupt(1); }
void EntrySlot2() { ComInterrupt(2); }
void EntrySlot3() { ComInterrupt(3); }
void EntrySlot4() { ComInterrupt(4); }
constexpr platform::InterruptHandler kEntries[kHandlerSlots + 1] = {nullptr, EntrySlot1, EntrySlot2,
                                                                    EntrySlot3, EntrySlot4};

}  // namespace

platform::InterruptHandler HandlerEntry(int slot) {
  return slot >= 1 && slot <= kHandlerSlots ? kEntries[slot] : nullptr;
}

void ComInterrupt(int slot) {
  ComPort p = slot >= 1 && slot <= kHandlerSlots ? PortTable[slot] : nullptr;
  if (p == nullptr) {
    // Nobody to serve: still end the interrupt so lower levels are not blocked.
    platform::PortOut(pic::kMasterCommand, pic::kEndOfInterrupt);
    return;
  }
  uint8_t iir = ReadReg(p->Base, uart::reg::kIir);
  for (int n = 0; n < kMaxCausesPerPass && (iir & uart::iir::kNonePending) == 0; ++n) {
    switch (iir & uart::iir::kCauseMask) {
      case uart::iir::kModemStatus: ModemStatusCause(p); break;
      case uart::iir::kThrEmpty: TransmitterEmptyCause(p); break;
      case uart::iir::kReceivedData: ReceivedDataCause(p, iir); break;  // also the time-out
      default: p->LineStatus |= ReadReg(p->Base, uart::reg::kLsr); break;
    }
    iir = ReadReg(p->Base, uart::reg::kIir);
  }
  if (p->Options & option::kIrqOnSecondPic) {
    platform::PortOut(pic::kSlaveCommand, pic::kEndOfInterrupt);
  }
  platform::PortOut(pic::kMasterCommand, pic::kEndOfInterrupt);
  if (!p->Is8250B) {
    // The controllers see edges: dropping IER and setting it again gives a new
    // edge for anything that became pending after the last IIR reading.
    const uint8_t ier = ReadReg(p->Base, uart::reg::kIer);
    WriteReg(p->Base, uart::reg::kIer, 0);
    WriteReg(p->Base, uart::reg::kIer, ier);
  }
}

void SendNext(ComPort p) {
  if (((p->ModemStatus ^ p->HwTxExpect) & p->HwTxMask) != 0) {
    p->TxHeld = 1;
    return;
  }
  if (p->SwFlowMode & swflow::kObeyRemote) {
    p->TxHeld = 2;
    if (p->RemoteXoff) return;
  }
  WriteReg(p->Base, uart::reg::kIer, kRunningIer);
  p->TxActive = 1;
  SendNow(p, *p->OutTail);
  p->TxHeld = 0;
  --p->OutCount;
  Advance(p->OutTail, p->OutBuffer, p->OutEnd);
}

void SendNow(ComPort p, uint8_t byte) {
  if (p->TxActive == 1) p->TxIdle = 0;
  WaitLineStatus(p->Base, uart::lsr::kThrEmpty);
  WriteReg(p->Base, uart::reg::kThr, byte);
}

void ComKickTransmitter(ComPort port) {
  if (port == nullptr) return;
  const bool saved = platform::SaveFlagAndDisable();
  if (port->TxIdle != 0 && port->OutCount != 0) SendNext(port);
  platform::RestoreFlag(saved);
}

void ComPutChar(ComPort port, uint8_t ch) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  if (port->OutCount >= port->OutSize) {
    ReportError(port, status::kOverflow + status::kReported);  // the byte is lost
    return;
  }
  const bool saved = platform::SaveFlagAndDisable();
  *port->OutHead = ch;
  ++port->OutCount;
  Advance(port->OutHead, port->OutBuffer, port->OutEnd);
  if (port->TxIdle != 0) SendNext(port);
  platform::RestoreFlag(saved);
}

void ComGetChar(ComPort port, uint8_t& ch) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    ch = 255;
    CommStatus = status::kBadParameter;
    return;
  }
  if (port->InCount == 0) {
    ch = 255;
    ReportError(port, status::kNoData + status::kReported);
    CommStatus = status::kNoData;
    return;
  }
  ch = *port->InTail;
  Advance(port->InTail, port->InBuffer, port->InEnd);
  {
    // The handler increments the same counter; the decrement must not be split.
    const bool saved = platform::SaveFlagAndDisable();
    --port->InCount;
    platform::RestoreFlag(saved);
  }

  uint16_t found = 0;
  if (port->LineStatus & uart::lsr::kOverrun) {
    found = status::kOverrun;
  } else if (port->LineStatus & uart::lsr::kParityError) {
    found = status::kParity;
  } else if (port->LineStatus & uart::lsr::kFramingError) {
    found = status::kFraming;
  }
  if (found != 0) {
    port->LineStatus &= static_cast<uint8_t>(
        ~(uart::lsr::kOverrun | uart::lsr::kParityError | uart::lsr::kFramingError));
  } else if (port->Overflows > 0) {
    found = status::kOverflow;
    port->Overflows = 0;
  }
  if (found != 0) ReportError(port, found + status::kReported);

  if (port->HwRxMask != 0 && port->HwRxHeld && port->InCount < port->HwLowWater) {
    port->ModemControl ^= port->HwRxMask;
    WriteReg(port->Base, uart::reg::kMcr, port->ModemControl);
    port->HwRxHeld = 0;
  }
  if (port->SwFlowMode != 0 && port->XoffSent && port->InCount < port->SwLowWater) {
    port->XoffSent = 0;
    const bool saved = platform::SaveFlagAndDisable();
    SendNow(port, port->XonChar);  // directly, not through the ring
    platform::RestoreFlag(saved);
  }
}

void ComPeekChar(ComPort port, uint8_t& ch, uint16_t index) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  if (index == 0) {
    // There is no byte before the oldest.
    ch = 255;
    ReportError(port, status::kBadParameter + status::kReported);
    return;
  }
  if (port->InCount < index) {
    ch = 255;
    ReportError(port, status::kNoData + status::kReported);
    CommStatus = status::kNoData;
    return;
  }
  if (index > port->InSize) {
    ReportError(port, status::kBadParameter + status::kReported);
    return;
  }
  const size_t offset = static_cast<size_t>(port->InTail - port->InBuffer) + (index - 1u);
  ch = port->InBuffer[offset % port->InSize];
}

bool ComCharReady(ComPort port) { return port != nullptr && port->InCount > 0; }

bool ComCanSend(ComPort port) { return port != nullptr && port->OutCount < port->OutSize; }

void ComBufferCounts(ComPort port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                     uint16_t& outUsed) {
  if (port == nullptr) {
    inFree = outFree = inUsed = outUsed = 0;
    return;
  }
  inFree = static_cast<uint16_t>(port->InSize - port->InCount);
  outFree = static_cast<uint16_t>(port->OutSize - port->OutCount);
  inUsed = port->InCount;
  outUsed = port->OutCount;
}

}  // namespace comm::driver
