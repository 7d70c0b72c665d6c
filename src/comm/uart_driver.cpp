// The set-up half of the UART driver: the resource tables, open and close,
// line settings, modem control, break, and the driver's operation table.
#include "comm/uart_driver.h"

#include <new>

#include "comm/port_utils.h"
#include "comm/status.h"
#include "comm/uart_detect.h"
#include "comm/uart_flow.h"
#include "comm/uart_io.h"
#include "comm/uart_isr.h"
#include "platform/hardware.h"
#include "platform/program.h"

namespace comm {

namespace driver {

namespace {

constexpr std::array<uint16_t, kComCount> kInitialBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8,
                                                           0x4220, 0x4228, 0x5220, 0x5228};
constexpr std::array<uint8_t, kComCount> kInitialIrqs = {4, 3, 4, 3, 3, 3, 3, 3};
constexpr std::array<uint8_t, kComCount> kInitialVectors = {0x0C, 0x0B, 0x0C, 0x0B,
                                                            0x0B, 0x0B, 0x0B, 0x0B};
constexpr uint8_t kInitialCom34Select = 2;

// The two fixed resource sets of COM3 and COM4.
struct ComResources {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};
constexpr ComResources kPs2Set[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr ComResources kAtSet[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

constexpr uint16_t kMinBuffer = 10;
constexpr uint16_t kMaxBuffer = 65521;
constexpr int32_t kMinBaud = 110;
constexpr int32_t kMaxBaud = 115200;
constexpr uint8_t kDefaultXon = 0x11;
constexpr uint8_t kDefaultXoff = 0x13;
constexpr uint8_t kActiveIer = uart::ier::kReceivedData | uart::ier::kLineStatus |
                               uart::ier::kModemStatus;  // 0Dh: not the transmitter
constexpr uint8_t kMaxIrq = 15;
// The transmitter-empty wait of ComGetLine.
constexpr int kTransmitterPolls = 30000;

constexpr uint8_t kParityBits[5] = {0x00, 0x08, 0x18, 0x28, 0x38};

platform::ExitStep savedExitStep = nullptr;

void DriverExitStep() { platform::ExitProc = savedExitStep; }

void MaskIrq(uint8_t irq) {
  const uint16_t maskPort = irq < 8 ? pic::kMasterMask : pic::kSlaveMask;
  const uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
  platform::PortOut(maskPort, static_cast<uint8_t>(platform::PortIn(maskPort) | bit));
}

void UnmaskIrq(uint8_t irq) {
  const uint16_t maskPort = irq < 8 ? pic::kMasterMask : pic::kSlaveMask;
  const uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
  platform::PortOut(maskPort, static_cast<uint8_t>(platform::PortIn(maskPort) & ~bit));
  if (irq >= 8) {
    const uint8_t cascade = static_cast<uint8_t>(1u << pic::kCascadeIrq);
    platform::PortOut(pic::kMasterMask,
                      static_cast<uint8_t>(platform::PortIn(pic::kMasterMask) & ~cascade));
  }
}

void ChooseCom34Set(uint8_t com) {
  const ComResources* set = nullptr;
  switch (Com34Select) {
    case 0: set = kPs2Set; break;
    case 1: set = kAtSet; break;
    case 2: set = IsPs2Machine() ? kPs2Set : kAtSet; break;
    default: return;  // the tables stay as they are
  }
  const ComResources& r = set[com - 2];
  DefaultBases[com] = r.base;
  DefaultIrqs[com] = r.irq;
  DefaultVectors[com] = r.vector;
}

PortRecord* NewRecord() {
  void* block = nullptr;
  if (!AllocBlock(block, sizeof(PortRecord))) return nullptr;
  return new (block) PortRecord{};
}

// Frees the rings and the record (each only if allocated) and sets port to nil.
void FreePort(ComPort& port) {
  if (port == nullptr) return;
  void* in = port->InBuffer;
  void* out = port->OutBuffer;
  FreeBlock(in, port->InSize);
  FreeBlock(out, port->OutSize);
  if (port->ReservedFlag) FreeBlock(port->Reserved[0], port->InSize);
  port->~PortRecord();
  void* block = port;
  FreeBlock(block, sizeof(PortRecord));
  port = nullptr;
}

}  // namespace

std::array<uint16_t, kComCount> DefaultBases = kInitialBases;
std::array<uint8_t, kComCount> DefaultIrqs = kInitialIrqs;
std::array<uint8_t, kComCount> DefaultVectors = kInitialVectors;
uint8_t Com34Select = kInitialCom34Select;
std::array<bool, kHandlerSlots + 1> HandlerSlots = {};

namespace {

// The open's arguments: 0, or the status that refuses them.
uint16_t OpenArgumentsError(uint8_t com, uint16_t inSize, uint16_t outSize) {
  if (com >= kComCount) return status::kBadParameter;
  if (!InRange(inSize, kMinBuffer, kMaxBuffer) || !InRange(outSize, kMinBuffer, kMaxBuffer))
    return status::kBadSize;
  return 0;
}

// A failed open: the status, and the half-made record given back.
void FailOpen(ComPort& port, uint16_t code) {
  CommStatus = code;
  FreePort(port);
}

// The receive and transmit rings, both or neither.
bool AllocateRings(PortRecord& p, uint16_t inSize, uint16_t outSize) {
  void* in = nullptr;
  void* out = nullptr;
  if (!AllocBlock(in, inSize) || !AllocBlock(out, outSize)) {
    FreeBlock(in, inSize);
    FreeBlock(out, outSize);
    return false;
  }
  p.InBuffer = static_cast<uint8_t*>(in);
  p.OutBuffer = static_cast<uint8_t*>(out);
  p.InSize = inSize;
  p.OutSize = outSize;
  return true;
}

// The COM index's base address and vector (COM3 and COM4 as the machine has them).
void PlaceAtDefaults(PortRecord& p, uint8_t com) {
  if (com == 2 || com == 3) ChooseCom34Set(com);
  p.Base = DefaultBases[com];
  p.Vector = DefaultVectors[com];
  p.ComIndex = com;
}

// The first free entry of the port table and the first free handler slot.
bool TakeSlots(PortRecord& p) {
  int entry = 0;
  for (int i = 1; i <= kPortTableSize && entry == 0; ++i) {
    if (PortTable[i] == nullptr) entry = i;
  }
  int slot = 0;
  for (int j = 1; j <= kHandlerSlots && entry != 0 && slot == 0; ++j) {
    if (!HandlerSlots[j]) slot = j;
  }
  if (entry == 0 || slot == 0) return false;
  HandlerSlots[slot] = true;
  p.HandlerSlot = static_cast<uint8_t>(slot);
  p.PortSlot = static_cast<uint8_t>(entry);
  PortTable[entry] = &p;
  return true;
}

// Empty rings, no flow control, the default options and routines.
void StartEmpty(PortRecord& p) {
  p.SwFlowMode = 0;
  p.RemoteXoff = 0;
  p.XoffSent = 0;
  p.XonChar = kDefaultXon;
  p.XoffChar = kDefaultXoff;
  p.HwRxMask = 0;
  p.HwTxMask = 0;
  p.HwRxHeld = 0;
  p.TxHeld = 0;
  p.InCount = 0;
  p.OutCount = 0;
  p.Overflows = 0;
  p.InHead = p.InTail = p.InBuffer;
  p.InEnd = p.InBuffer + p.InSize;
  p.OutHead = p.OutTail = p.OutBuffer;
  p.OutEnd = p.OutBuffer + p.OutSize;
  p.Reserved[0] = p.Reserved[1] = p.Reserved[2] = nullptr;
  p.ReservedFlag = 0;
  p.Options = option::kDefaultOptions;
  p.TxIdle = 1;
  p.TxActive = 0;
  p.CloseProc = ComClose;
  p.OnError = NoErrorHandler;
  p.ErrorData = nullptr;
  p.AbortCheck = NeverAbort;
  p.StripReported = 0;
}

// The port starts with whatever chip, rate, framing and modem lines the UART
// already has.
void TakeLineFromUart(PortRecord& p) {
  p.Is8250B = DetectUartType(p.Base) == k8250B ? 1 : 0;
  ComGetLine(&p, p.Baud, p.Parity, p.DataBits, p.StopBits, true);
  p.LineControl = 0;
  bool dtr = false, rts = false;
  ComGetModemControl(&p, dtr, rts);
}

}  // namespace

void ComOpen(ComPort& port, uint8_t com, uint16_t inSize, uint16_t outSize) {
  CommStatus = status::kOk;
  port = nullptr;
  if (const uint16_t refused = OpenArgumentsError(com, inSize, outSize)) {
    CommStatus = refused;
    return;
  }
  PortRecord* p = NewRecord();
  if (p == nullptr) {
    CommStatus = status::kNoMemory;
    return;
  }
  port = p;
  if (!AllocateRings(*p, inSize, outSize)) return FailOpen(port, status::kNoMemory);
  PlaceAtDefaults(*p, com);
  if (!UartLooksPresent(p->Base) || !UartIerClears(p->Base)) return FailOpen(port, status::kNoUart);
  ReadUartState(p->Base, p->Saved);
  if (!TakeSlots(*p)) return FailOpen(port, status::kNoSlot);
  StartEmpty(*p);
  TakeLineFromUart(*p);
  p->Irq = DefaultIrqs[com];
  ComDeactivate(p, false);
  ComActivate(p, true);
  CommStatus = status::kOk;
}

void ComOpenFull(ComPort& port, uint8_t com, int32_t baud, uint8_t parity, uint8_t dataBits,
                 uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  ComOpen(port, com, inSize, outSize);
  if (CommStatus != status::kOk) return;
  ComSetLine(port, baud, parity, dataBits, stopBits);
  if (CommStatus != status::kOk) {
    const uint16_t failure = CommStatus;
    ComDeactivate(port, true);
    PortTable[port->PortSlot] = nullptr;
    HandlerSlots[port->HandlerSlot] = false;
    FreePort(port);
    CommStatus = failure;
    return;
  }
  port->Options = static_cast<uint16_t>(options | (port->Options & option::kIrqOnSecondPic));
  const bool raise = (port->Options & option::kRaiseLinesOnOpen) != 0;
  ComSetModemControl(port, raise, raise);
}

void ComClose(ComPort& port) {
  CommStatus = status::kOk;
  if (port == nullptr) return;
  ComPort p = port;
  ComDeactivate(p, false);
  if (p->Options & option::kRestoreOnClose) {
    WriteUartState(p->Base, p->Saved);
  } else {
    platform::SetIntVec(p->Vector, p->Saved.SavedVector);
    p->ModemControl &= static_cast<uint8_t>(~uart::mcr::kOut2);
    WriteReg(p->Base, uart::reg::kMcr, p->ModemControl);
  }
  if (p->Options & option::kDropLinesOnClose) WriteReg(p->Base, uart::reg::kMcr, 0);
  DiscardPending(p->Base);
  const uint8_t entry = p->PortSlot;
  if (p->HandlerSlot >= 1 && p->HandlerSlot <= kHandlerSlots) HandlerSlots[p->HandlerSlot] = false;
  FreePort(port);
  if (entry >= 1 && entry <= kPortTableSize) PortTable[entry] = nullptr;
}

void ComSetLine(ComPort port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  if (parity > 4 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) {
    // No LCR value stands for such a framing; nothing changes.
    ReportError(port, status::kBadParameter + status::kReported);
    return;
  }
  if (baud != 0) {
    if (baud < kMinBaud || baud > kMaxBaud) {
      ReportError(port, status::kBadBaud + status::kReported);
      return;
    }
    const uint16_t divisor = static_cast<uint16_t>(uart::kDivisorBase / static_cast<uint32_t>(baud));
    const bool saved = platform::SaveFlagAndDisable();
    WriteReg(port->Base, uart::reg::kLcr, uart::lcr::kDivisorLatch);
    WriteReg(port->Base, uart::reg::kDll, static_cast<uint8_t>(divisor & 0xFF));
    WriteReg(port->Base, uart::reg::kDlm, static_cast<uint8_t>(divisor >> 8));
    WriteReg(port->Base, uart::reg::kLcr, port->LineControl);
    platform::RestoreFlag(saved);
    port->Baud = baud;
  }
  port->LineControl = static_cast<uint8_t>(kParityBits[parity] | (dataBits - 5) |
                                           (stopBits == 2 ? uart::lcr::kTwoStopBits : 0));
  WriteReg(port->Base, uart::reg::kLcr, port->LineControl);
  port->Parity = parity;
  port->DataBits = dataBits;
  port->StopBits = stopBits;
  if (baud != 0) {
    port->LineStatus = ReadReg(port->Base, uart::reg::kLsr);
    port->ModemStatus = ReadReg(port->Base, uart::reg::kMsr);
    ReadReg(port->Base, uart::reg::kRbr);
    ReadReg(port->Base, uart::reg::kIir);
  }
}

void ComGetLine(ComPort port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                uint8_t& stopBits, bool fromHardware) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  if (!fromHardware) {
    baud = port->Baud;
    parity = port->Parity;
    dataBits = port->DataBits;
    stopBits = port->StopBits;
    return;
  }
  const bool saved = platform::SaveFlagAndDisable();
  for (int i = 0; i < kTransmitterPolls; ++i) {
    if (ReadReg(port->Base, uart::reg::kLsr) & uart::lsr::kTransmitterEmpty) break;
  }
  const uint8_t lcr = ReadReg(port->Base, uart::reg::kLcr);
  WriteReg(port->Base, uart::reg::kLcr, uart::lcr::kDivisorLatch);
  const uint16_t divisor = static_cast<uint16_t>(ReadReg(port->Base, uart::reg::kDll) |
                                                 (ReadReg(port->Base, uart::reg::kDlm) << 8));
  WriteReg(port->Base, uart::reg::kLcr, lcr);
  platform::RestoreFlag(saved);

  baud = divisor == 0 ? static_cast<int32_t>(uart::kDivisorBase)
                      : static_cast<int32_t>(uart::kDivisorBase / divisor);
  dataBits = static_cast<uint8_t>((lcr & uart::lcr::kWordLengthMask) + 5);
  stopBits = (lcr & uart::lcr::kTwoStopBits) ? 2 : 1;
  switch ((lcr >> 3) & 7) {
    case 1: parity = 1; break;
    case 3: parity = 2; break;
    case 5: parity = 3; break;
    case 7: parity = 4; break;
    default: parity = 0; break;  // parity enable clear
  }
  port->Baud = baud;
  port->Parity = parity;
  port->DataBits = dataBits;
  port->StopBits = stopBits;
}

void ComSetModemControl(ComPort port, bool dtr, bool rts) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  port->ModemControl = static_cast<uint8_t>(uart::mcr::kOut2 | (dtr ? uart::mcr::kDtr : 0) |
                                            (rts ? uart::mcr::kRts : 0));
  WriteReg(port->Base, uart::reg::kMcr, port->ModemControl);
}

void ComGetModemControl(ComPort port, bool& dtr, bool& rts) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  const uint8_t mcr = ReadReg(port->Base, uart::reg::kMcr);
  dtr = (mcr & uart::mcr::kDtr) != 0;
  rts = (mcr & uart::mcr::kRts) != 0;
  port->ModemControl = mcr;
}

void ComSendBreak(ComPort port) {
  CommStatus = status::kOk;
  if (port == nullptr) {
    CommStatus = status::kBadParameter;
    return;
  }
  const uint16_t base = port->Base;
  const uint8_t lcr = ReadReg(base, uart::reg::kLcr);
  const bool saved = platform::SaveFlagAndDisable();
  WaitLineStatus(base, uart::lsr::kThrEmpty);
  WriteReg(base, uart::reg::kThr, 0);
  WaitLineStatus(base, uart::lsr::kThrEmpty);
  WriteReg(base, uart::reg::kLcr, static_cast<uint8_t>(lcr | uart::lcr::kBreak));
  // The break lasts as long as the zero byte takes to shift out.
  WaitLineStatus(base, uart::lsr::kTransmitterEmpty);
  WriteReg(base, uart::reg::kLcr, lcr);
  platform::RestoreFlag(saved);
}

void ComActivate(ComPort port, bool installVector) {
  if (port == nullptr) return;
  const uint16_t base = port->Base;
  const bool saved = platform::SaveFlagAndDisable();
  port->IerValue = kActiveIer;
  WriteReg(base, uart::reg::kIer, 0);
  WriteReg(base, uart::reg::kIer, kActiveIer);
  port->LineStatus = ReadReg(base, uart::reg::kLsr);
  port->ModemStatus = ReadReg(base, uart::reg::kMsr);
  ReadReg(base, uart::reg::kRbr);
  ReadReg(base, uart::reg::kIir);
  port->Irq = DefaultIrqs[port->ComIndex];
  MaskIrq(port->Irq);
  if (port->Irq < 8) {
    port->Options &= static_cast<uint16_t>(~option::kIrqOnSecondPic);
  } else {
    port->Options |= option::kIrqOnSecondPic;
  }
  if (installVector) platform::SetIntVec(port->Vector, HandlerEntry(port->HandlerSlot));
  UnmaskIrq(port->Irq);
  port->ModemControl = static_cast<uint8_t>(ReadReg(base, uart::reg::kMcr) | uart::mcr::kOut2);
  WriteReg(base, uart::reg::kMcr, port->ModemControl);
  port->TxIdle = 1;
  port->TxActive = 0;
  platform::RestoreFlag(saved);
}

void ComDeactivate(ComPort port, bool restoreVector) {
  if (port == nullptr) return;
  const uint16_t base = port->Base;
  const bool saved = platform::SaveFlagAndDisable();
  port->ModemControl &= static_cast<uint8_t>(~uart::mcr::kOut2);
  WriteReg(base, uart::reg::kMcr, port->ModemControl);
  WriteReg(base, uart::reg::kIer, 0);
  DiscardPending(base);
  MaskIrq(port->Irq);
  if (restoreVector) platform::SetIntVec(port->Vector, port->Saved.SavedVector);
  platform::RestoreFlag(saved);
}

void ComSaveUart(ComPort port, UartState& state) {
  if (port == nullptr) return;
  ReadUartState(port->Base, state);
}

void ComRestoreUart(ComPort port, const UartState& state) {
  if (port == nullptr) return;
  WriteUartState(port->Base, state);
  port->LineStatus = ReadReg(port->Base, uart::reg::kLsr);
  port->ModemStatus = ReadReg(port->Base, uart::reg::kMsr);
  ReadReg(port->Base, uart::reg::kRbr);
  ReadReg(port->Base, uart::reg::kIir);
}

uint8_t ComLineStatus(ComPort port) {
  if (port == nullptr) return 0;
  port->LineStatus = ReadReg(port->Base, uart::reg::kLsr);
  return port->LineStatus;
}

uint8_t ComModemStatus(ComPort port) { return port == nullptr ? 0 : port->ModemStatus; }

void ComSetPortDefaults(uint8_t com, uint16_t base, uint8_t irq, uint8_t vector) {
  CommStatus = status::kOk;
  if (com >= kComCount || irq > kMaxIrq) {
    CommStatus = status::kBadParameter;
    return;
  }
  if (base != 0) DefaultBases[com] = base;
  if (irq != 0) DefaultIrqs[com] = irq;
  if (vector != 0) DefaultVectors[com] = vector;
}

namespace {

// One instance, in slot order.
constexpr PortOperations kUartOps = {
    .ComOpenFull = ComOpenFull,
    .ComOpen = ComOpen,
    .ComClose = ComClose,
    .ComSetLine = ComSetLine,
    .ComGetLine = ComGetLine,
    .ComSetModemControl = ComSetModemControl,
    .ComGetModemControl = ComGetModemControl,
    .ComGetChar = ComGetChar,
    .ComPeekChar = ComPeekChar,
    .ComPutChar = ComPutChar,
    .ComKickTransmitter = ComKickTransmitter,
    .ComCharReady = ComCharReady,
    .ComCanSend = ComCanSend,
    .ComSendBreak = ComSendBreak,
    .ComActivate = ComActivate,
    .ComDeactivate = ComDeactivate,
    .ComSaveUart = ComSaveUart,
    .ComRestoreUart = ComRestoreUart,
    .ComReportError = ReportError,
    .ComLineStatus = ComLineStatus,
    .ComModemStatus = ComModemStatus,
    .ComSetHardwareFlow = ComSetHardwareFlow,
    .ComHardwareFlowState = ComHardwareFlowState,
    .ComSetSoftwareFlow = ComSetSoftwareFlow,
    .ComSoftwareFlowState = ComSoftwareFlowState,
    .ComSetFlowChars = ComSetFlowChars,
    .ComBufferCounts = ComBufferCounts,
    .ComFlush = ComFlush,
    .ComSetPortDefaults = ComSetPortDefaults,
};

}  // namespace

}  // namespace driver

void UartDriverInit() {
  PortOps = driver::kUartOps;
  driver::savedExitStep = platform::ExitProc;
  platform::ExitProc = driver::DriverExitStep;
  driver::HandlerSlots.fill(false);
  driver::DefaultBases = driver::kInitialBases;
  driver::DefaultIrqs = driver::kInitialIrqs;
  driver::DefaultVectors = driver::kInitialVectors;
  driver::Com34Select = driver::kInitialCom34Select;
}

}  // namespace comm
