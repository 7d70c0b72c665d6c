#include "doorkit/caller_port.h"

#include <string>

#include "comm/port_ops.h"
#include "comm/port_record.h"
#include "comm/port_utils.h"
#include "doorkit/globals.h"
#include "doorkit/get_key.h"
#include "doorkit/records.h"
#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "platform/console.h"
#include "platform/hw/uart_registers.h"
#include "platform/program.h"

namespace doorkit {

namespace {

// Receive and transmit ring sizes of the first open and of the open for good.
constexpr uint16_t kFirstInSize = 2148;
constexpr uint16_t kFirstOutSize = 4096;
constexpr uint16_t kInSize = 1000;
constexpr uint16_t kOutSize = 1000;
// Close options: restore the UART's old state, drop DTR and RTS. Cleared so
// that closing the port leaves the caller's line up.
constexpr uint16_t kCloseOptions = comm::option::kRestoreOnClose | comm::option::kDropLinesOnClose;
constexpr uint16_t kShutdownDrainTicks = 100;

uint8_t ComIndexFromConfig() {
  return static_cast<uint8_t>(NodeConfigRecord.GetByte(cfg::ComPortNumber) - 1);
}

// Only a plain line on the local console: no banner, the screen is not cleared.
[[noreturn]] void FailedToOpen() {
  std::string line = "\xFE Failed to open port: " + NumStr(comm::CommStatus);
  platform::ConsoleWriteLn(line);
  platform::ReportFatalLine(line);
  platform::Halt(0);
}

// Set once the port has been found stalled: its last drain has nobody to wait for.
bool PortStalled = false;

// The port's waits for its transmit ring (for room, and the drain at the end)
// give up once the caller has gone: a caller who hangs up is seen within the
// carrier's own delay, whatever the door is sending.
bool CallerGone() { return PortStalled || !comm::ComCarrier(ComPort); }

void KeepLineUp() {
  comm::ComClearOptions(ComPort, kCloseOptions);
  comm::ComSetDtr(ComPort, true);
  comm::ComSetRts(ComPort, true);
  ComPort->AbortCheck = CallerGone;
}

}  // namespace

void OpenCallerPort() {
  if (LocalOnly()) return;
  ComPort = nullptr;
  PortStalled = false;
  PortIndex = ComIndexFromConfig();
  comm::PortOps.ComSetPortDefaults(
      PortIndex, static_cast<uint16_t>(StrNum(NodeConfigRecord.GetString(cfg::ComBase))),
      NodeConfigRecord.GetByte(cfg::ComIrq),
      static_cast<uint8_t>(StrNum(NodeConfigRecord.GetString(cfg::ComVector))));
  comm::PortOps.ComOpen(ComPort, PortIndex, kFirstInSize, kFirstOutSize);
  if (comm::CommStatus != 0) FailedToOpen();
  KeepLineUp();
  ReopenPort();
}

void ReopenPort() {
  if (LocalOnly()) return;
  if (ComPort != nullptr) comm::PortOps.ComClose(ComPort);
  PortIndex = ComIndexFromConfig();
  comm::PortOps.ComOpen(ComPort, PortIndex, kInSize, kOutSize);
  if (comm::CommStatus != 0) FailedToOpen();
  // A rate the layer refuses keeps the current one; start-up goes on either way.
  comm::PortOps.ComSetLine(ComPort, DropFileRecord.GetLong(drop::ConnectBaud), 0, 8, 1);
  KeepLineUp();
}

void EndForStalledPort() {
  PortStalled = true;
  // The transmitter is empty while the driver still waits for its interrupt:
  // the interrupt goes to an IRQ nobody serves. A byte still shifting after all
  // that time: the line's rate is far too slow.
  const bool transmitterEmpty =
      (comm::PortOps.ComLineStatus(ComPort) & uart::lsr::kTransmitterEmpty) != 0;
  const std::string cause =
      transmitterEmpty ? "no interrupt on IRQ " + NumStr(ComPort->Irq) + " (check ComIrq)"
                       : "the line runs at " + NumStr(ComPort->Baud) + " bps (check ConnectBaud)";
  const std::string line = "\xFE COM" + NumStr(PortIndex + 1) + ": no output moved in 5 s: " + cause;
  // Light grey, whatever colour the door left set, so the sysop can read it.
  const uint8_t savedAttr = platform::TextAttr();
  platform::SetTextAttr(0x07);
  if (platform::WhereX() != 1) platform::ConsoleWriteLn("");
  platform::ConsoleWriteLn(line);
  platform::SetTextAttr(savedAttr);
  platform::ReportFatalLine(line);
  EndForLostCarrier();
}

void CloseCallerPort() {
  if (LocalOnly() || ComPort == nullptr) return;
  comm::ComDrainOutput(ComPort, kShutdownDrainTicks);
  comm::PortOps.ComClose(ComPort);
}

}  // namespace doorkit
