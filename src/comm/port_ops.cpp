#include "comm/port_ops.h"

#include "comm/port_record.h"
#include "comm/status.h"
#include "platform/program.h"

namespace comm {

uint16_t CommStatus = 0;
PortOperations PortOps{};
ComPort PortTable[kPortTableSize + 1] = {};

namespace {

// The end-of-program step that was at the head of the chain before ours.
platform::ExitStep savedExitStep = nullptr;

void NoDriver() { CommStatus = status::kNoDriver; }

// The operations as they stand before a driver installs itself: each reports
// 8905 and does nothing else. The open leaves the caller's handle alone.
constexpr PortOperations kNoDriverOps = {
    .ComOpenFull = [](ComPort&, uint8_t, int32_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t,
                      uint16_t) { NoDriver(); },
    .ComOpen = [](ComPort&, uint8_t, uint16_t, uint16_t) { NoDriver(); },
    .ComClose = [](ComPort&) { NoDriver(); },
    .ComSetLine = [](ComPort, int32_t, uint8_t, uint8_t, uint8_t) { NoDriver(); },
    .ComGetLine = [](ComPort, int32_t&, uint8_t&, uint8_t&, uint8_t&, bool) { NoDriver(); },
    .ComSetModemControl = [](ComPort, bool, bool) { NoDriver(); },
    .ComGetModemControl = [](ComPort, bool&, bool&) { NoDriver(); },
    .ComGetChar = [](ComPort, uint8_t&) { NoDriver(); },
    .ComPeekChar = [](ComPort, uint8_t&, uint16_t) { NoDriver(); },
    .ComPutChar = [](ComPort, uint8_t) { NoDriver(); },
    .ComKickTransmitter = [](ComPort) { NoDriver(); },
    .ComCharReady = [](ComPort) { NoDriver(); return false; },
    .ComCanSend = [](ComPort) { NoDriver(); return false; },
    .ComSendBreak = [](ComPort) { NoDriver(); },
    .ComActivate = [](ComPort, bool) { NoDriver(); },
    .ComDeactivate = [](ComPort, bool) { NoDriver(); },
    .ComSaveUart = [](ComPort, UartState&) { NoDriver(); },
    .ComRestoreUart = [](ComPort, const UartState&) { NoDriver(); },
    // The error path needs no hardware, so it is never left empty: an empty slot
    // would be a call through a nil routine.
    .ComReportError = ReportError,
    .ComLineStatus = [](ComPort) -> uint8_t { NoDriver(); return 0; },
    .ComModemStatus = [](ComPort) -> uint8_t { NoDriver(); return 0; },
    .ComSetHardwareFlow = [](ComPort, bool, uint16_t, uint16_t, uint16_t) { NoDriver(); },
    .ComHardwareFlowState = [](ComPort) -> uint8_t { NoDriver(); return 0; },
    .ComSetSoftwareFlow = [](ComPort, bool, uint16_t, uint16_t, uint8_t) { NoDriver(); },
    .ComSoftwareFlowState = [](ComPort) -> uint8_t { NoDriver(); return 0; },
    .ComSetFlowChars = [](ComPort, uint8_t, uint8_t, bool) { NoDriver(); },
    .ComBufferCounts = [](ComPort, uint16_t&, uint16_t&, uint16_t&, uint16_t&) { NoDriver(); },
    .ComFlush = [](ComPort, bool, bool) { NoDriver(); },
    .ComSetPortDefaults = [](uint8_t, uint16_t, uint8_t, uint8_t) { NoDriver(); },
};

}  // namespace

void NoErrorHandler(void*, uint16_t&) {}
bool NeverAbort() { return false; }

void ReportError(ComPort port, uint16_t code) {
  CommStatus = code;
  if (port == nullptr) return;
  if (port->OnError != nullptr && port->OnError != NoErrorHandler) {
    uint16_t copy = code;  // the handler may change its argument; that has no effect
    port->OnError(port->ErrorData, copy);
  }
  if (port->StripReported) CommStatus = CommStatus % status::kReported;
}

void PortOpsInit() {
  CommStatus = 0;
  PortOps = kNoDriverOps;
  for (ComPort& entry : PortTable) entry = nullptr;
  savedExitStep = platform::ExitProc;
  platform::ExitProc = ClosePortsAtExit;
}

void ClosePortsAtExit() {
  platform::ExitProc = savedExitStep;
  for (int i = 1; i <= kPortTableSize; ++i) {
    if (PortTable[i] != nullptr && PortTable[i]->CloseProc != nullptr) {
      PortTable[i]->CloseProc(PortTable[i]);
    }
  }
}

}  // namespace comm
