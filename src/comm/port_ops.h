// The serial layer's driver-independent level: the table of 29 port operations
// that a driver fills, the one global result code, and the table of open ports.
#pragma once

#include <cstdint>

namespace comm {

struct PortRecord;            // the record of one open port (port_record.h)
using ComPort = PortRecord*;  // nullptr: no port open
struct UartState;             // a UART's registers and vector as saved (port_record.h)

// Options bits of an open port (ComOpenFull, ComClearOptions).
namespace option {
constexpr uint16_t kRestoreOnClose = 0x0010;
constexpr uint16_t kDropLinesOnClose = 0x0020;
constexpr uint16_t kRaiseLinesOnOpen = 0x0040;
constexpr uint16_t kIrqOnSecondPic = 0x1000;
constexpr uint16_t kDefaultOptions = 0x0077;
constexpr uint16_t kProtectedOptions = kIrqOnSecondPic;
}  // namespace option

// The layer's one result code (status.h lists the codes).
extern uint16_t CommStatus;

// Slot order is fixed: 1 ComOpenFull ... 29 ComSetPortDefaults.
struct PortOperations {
  void (*ComOpenFull)(ComPort& port, uint8_t com, int32_t baud, uint8_t parity, uint8_t dataBits,
                      uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options);
  void (*ComOpen)(ComPort& port, uint8_t com, uint16_t inSize, uint16_t outSize);
  void (*ComClose)(ComPort& port);
  void (*ComSetLine)(ComPort port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
  void (*ComGetLine)(ComPort port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                     uint8_t& stopBits, bool fromHardware);
  void (*ComSetModemControl)(ComPort port, bool dtr, bool rts);
  void (*ComGetModemControl)(ComPort port, bool& dtr, bool& rts);
  void (*ComGetChar)(ComPort port, uint8_t& ch);
  void (*ComPeekChar)(ComPort port, uint8_t& ch, uint16_t index);
  void (*ComPutChar)(ComPort port, uint8_t ch);
  void (*ComKickTransmitter)(ComPort port);
  bool (*ComCharReady)(ComPort port);
  bool (*ComCanSend)(ComPort port);
  void (*ComSendBreak)(ComPort port);
  void (*ComActivate)(ComPort port, bool installVector);
  void (*ComDeactivate)(ComPort port, bool restoreVector);
  void (*ComSaveUart)(ComPort port, UartState& state);
  void (*ComRestoreUart)(ComPort port, const UartState& state);
  void (*ComReportError)(ComPort port, uint16_t code);
  uint8_t (*ComLineStatus)(ComPort port);
  uint8_t (*ComModemStatus)(ComPort port);
  void (*ComSetHardwareFlow)(ComPort port, bool enable, uint16_t highWater, uint16_t lowWater,
                             uint16_t lines);
  uint8_t (*ComHardwareFlowState)(ComPort port);
  void (*ComSetSoftwareFlow)(ComPort port, bool enable, uint16_t highWater, uint16_t lowWater,
                             uint8_t mode);
  uint8_t (*ComSoftwareFlowState)(ComPort port);
  void (*ComSetFlowChars)(ComPort port, uint8_t xonChar, uint8_t xoffChar, bool resume);
  void (*ComBufferCounts)(ComPort port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                          uint16_t& outUsed);
  void (*ComFlush)(ComPort port, bool flushIn, bool flushOut);
  void (*ComSetPortDefaults)(uint8_t com, uint16_t base, uint8_t irq, uint8_t vector);
};

extern PortOperations PortOps;

constexpr int kPortTableSize = 36;
// Entries 1..36 (index 0 unused); nullptr when free.
extern ComPort PortTable[kPortTableSize + 1];

// Module start-up of the dispatch level: no-driver stubs in every slot but 19,
// an empty port table, ClosePortsAtExit at the head of the end-of-program chain.
void PortOpsInit();
// Closes every port still open, in table order. Runs from the end-of-program chain.
void ClosePortsAtExit();

}  // namespace comm
