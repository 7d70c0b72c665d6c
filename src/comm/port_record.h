// The record of one open port, shared by the dispatch level, the UART driver and
// the port utilities. Field names and meanings are the serial layer's own.
#pragma once

#include <cstdint>

#include "comm/port_ops.h"
#include "platform/hw/registers.h"

namespace comm {

// A UART's registers and vector as the driver read them.
struct UartState {
  uint8_t Ier = 0;
  uint8_t Mcr = 0;
  uint8_t Lcr = 0;
  uint8_t DivisorLow = 0;
  uint8_t DivisorHigh = 0;
  uint8_t Fifo = 0;  // IIR as read; only meaningful for a 16550A
  platform::InterruptHandler SavedVector = nullptr;
};

using CloseRoutine = void (*)(ComPort& port);
using ErrorRoutine = void (*)(void* errorData, uint16_t& code);
using AbortRoutine = bool (*)();

// SwFlowMode bits: XON/XOFF each way.
namespace swflow {
constexpr uint8_t kPaceRemote = 0x01;  // send XOFF when the receive ring fills
constexpr uint8_t kObeyRemote = 0x02;  // hold sending on the remote's XOFF
}  // namespace swflow

struct PortRecord {
  uint16_t Base = 0;
  uint16_t Options = 0;
  uint16_t InSize = 0;
  uint16_t InCount = 0;
  uint16_t OutSize = 0;
  uint16_t OutCount = 0;
  uint16_t Overflows = 0;
  uint16_t SwHighWater = 0;
  uint16_t SwLowWater = 0;
  uint16_t HwHighWater = 0;
  uint16_t HwLowWater = 0;
  int32_t Baud = 0;
  uint8_t* InBuffer = nullptr;
  uint8_t* InHead = nullptr;
  uint8_t* InTail = nullptr;
  uint8_t* InEnd = nullptr;
  uint8_t* OutBuffer = nullptr;
  uint8_t* OutHead = nullptr;
  uint8_t* OutTail = nullptr;
  uint8_t* OutEnd = nullptr;
  void* Reserved[3] = {nullptr, nullptr, nullptr};  // [0]: a second receive-side ring, never used
  uint8_t ComIndex = 0;
  uint8_t Vector = 0;
  uint8_t Irq = 0;
  uint8_t IerValue = 0;
  uint8_t PortSlot = 0;
  uint8_t HandlerSlot = 0;
  uint8_t ModemStatus = 0;
  uint8_t ModemControl = 0;
  uint8_t LineStatus = 0;
  uint8_t LineControl = 0;
  uint8_t SwFlowMode = 0;  // swflow:: bits
  uint8_t RemoteXoff = 0;
  uint8_t XoffSent = 0;
  uint8_t XonChar = 0;
  uint8_t XoffChar = 0;
  uint8_t TxIdle = 0;
  uint8_t TxActive = 0;
  uint8_t ReservedFlag = 0;  // set when Reserved[0] is allocated; always 0
  uint8_t Is8250B = 0;
  uint8_t Parity = 0;
  uint8_t DataBits = 0;
  uint8_t StopBits = 0;
  uint8_t LastByte = 0;
  uint8_t TxHeld = 0;  // 0 sent, 1 held by the modem lines, 2 held by XOFF
  uint8_t HwTxExpect = 0;
  uint8_t HwTxMask = 0;
  uint8_t HwRxLevels = 0;
  uint8_t HwRxMask = 0;
  uint8_t HwRxHeld = 0;
  uint8_t StripReported = 0;
  CloseRoutine CloseProc = nullptr;
  ErrorRoutine OnError = nullptr;
  void* ErrorData = nullptr;
  AbortRoutine AbortCheck = nullptr;
  UartState Saved;
};

// Ready-made routines a driver puts into a new record.
void NoErrorHandler(void* errorData, uint16_t& code);  // does nothing
bool NeverAbort();                                       // always false

// The error path of every driver: CommStatus := code, the port's OnError sees it,
// StripReported takes the 10000 off again. A nil port only sets CommStatus.
void ReportError(ComPort port, uint16_t code);

}  // namespace comm
