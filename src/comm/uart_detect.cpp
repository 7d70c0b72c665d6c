// Finding and classifying the UART behind a base address, and saving and
// restoring its registers.
#include "comm/uart_driver.h"
#include "comm/uart_detect.h"
#include "comm/uart_io.h"
#include "platform/bios.h"
#include "platform/hardware.h"

namespace comm::driver {

namespace {
constexpr uint8_t kScratchPattern = 0xF0;
constexpr uint8_t kFifoProbe = uart::fcr::kEnable | uart::fcr::kTrigger14;
constexpr uint8_t kLastAtModel = 0xFC;  // model bytes above FCh are PCs, XTs and PCjrs
constexpr uint8_t kSystemConfigFunction = 0xC0;
}  // namespace

const char* UartTypeName(uint8_t type) {
  static constexpr const char* kNames[] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
  return type < 5 ? kNames[type] : "No UART";
}

bool IsPs2Machine() {
  if (platform::ModelByte() > kLastAtModel) return false;
  platform::Regs r;
  r.ax = static_cast<uint16_t>(kSystemConfigFunction << 8);
  r.es = 0;
  r.bx = 0;
  platform::SystemConfigInterrupt(r);
  if (r.carry || (r.es == 0 && r.bx == 0)) return false;
  const uint8_t model = platform::PeekByte(r.es, static_cast<uint16_t>(r.bx + 2));
  const uint8_t submodel = platform::PeekByte(r.es, static_cast<uint16_t>(r.bx + 3));
  if (submodel & 0x80) return false;
  return model < kLastAtModel || (model == kLastAtModel && submodel > 3);
}

bool UartLooksPresent(uint16_t base) {
  // Bits that read 0 on every member of the family; an empty bus reads FFh.
  return (ReadReg(base, uart::reg::kIer) & ~uart::ier::kImplemented) == 0 &&
         (ReadReg(base, uart::reg::kIir) & uart::iir::kAlwaysZero) == 0 &&
         (ReadReg(base, uart::reg::kMcr) & ~uart::mcr::kImplemented) == 0;
}

bool UartIerClears(uint16_t base) {
  const uint8_t saved = ReadReg(base, uart::reg::kIer);
  WriteReg(base, uart::reg::kIer, 0);
  const uint8_t readBack = ReadReg(base, uart::reg::kIer);
  WriteReg(base, uart::reg::kIer, saved);
  return readBack == 0;
}

uint8_t DetectUartType(uint16_t base) {
  const uint8_t savedScratch = ReadReg(base, uart::reg::kScr);
  WriteReg(base, uart::reg::kScr, kScratchPattern);
  if (ReadReg(base, uart::reg::kScr) != kScratchPattern) return k8250B;
  WriteReg(base, uart::reg::kScr, savedScratch);

  const uint8_t before = ReadReg(base, uart::reg::kIir);
  WriteReg(base, uart::reg::kFcr, kFifoProbe);
  const uint8_t after = ReadReg(base, uart::reg::kIir);
  if ((before & uart::iir::kFifoMask) != uart::iir::kFifoWorking) {
    // The FIFO was off before the probe: switch it off again.
    WriteReg(base, uart::reg::kFcr, uart::fcr::kEnable);
    WriteReg(base, uart::reg::kFcr, 0);
  }
  switch (after & uart::iir::kFifoMask) {
    case uart::iir::kFifoWorking: return k16550A;
    case uart::iir::kFifoBroken: return k16550;
    default: return k16450;  // 00, and 01, which no chip of the family reads
  }
}

void SetFifo(uint16_t base, bool enable, uint8_t level) {
  // FIFO-on comes first: the other FCR bits take effect only with it set.
  WriteReg(base, uart::reg::kFcr, uart::fcr::kEnable);
  if (!enable) {
    WriteReg(base, uart::reg::kFcr, 0);
    return;
  }
  uint8_t trigger = uart::fcr::kTrigger14;
  if (level < 4) {
    trigger = uart::fcr::kTrigger1;
  } else if (level < 8) {
    trigger = uart::fcr::kTrigger4;
  } else if (level < 14) {
    trigger = uart::fcr::kTrigger8;
  }
  WriteReg(base, uart::reg::kFcr, static_cast<uint8_t>(uart::fcr::kEnable | trigger));
}

void ReadUartState(uint16_t base, UartState& state) {
  state.Ier = ReadReg(base, uart::reg::kIer);
  state.Mcr = ReadReg(base, uart::reg::kMcr);
  state.Lcr = ReadReg(base, uart::reg::kLcr);
  const bool saved = platform::SaveFlagAndDisable();
  WriteReg(base, uart::reg::kLcr, static_cast<uint8_t>(state.Lcr | uart::lcr::kDivisorLatch));
  state.DivisorLow = ReadReg(base, uart::reg::kDll);
  state.DivisorHigh = ReadReg(base, uart::reg::kDlm);
  WriteReg(base, uart::reg::kLcr, state.Lcr);
  platform::RestoreFlag(saved);
  if (DetectUartType(base) == k16550A) state.Fifo = ReadReg(base, uart::reg::kIir);
  for (int i = 0; i < kComCount; ++i) {
    if (DefaultBases[i] == base) {
      state.SavedVector = platform::GetIntVec(DefaultVectors[i]);
      break;
    }
  }
}

void WriteUartState(uint16_t base, const UartState& state) {
  WriteReg(base, uart::reg::kIer, state.Ier);
  WriteReg(base, uart::reg::kMcr, state.Mcr);
  const bool saved = platform::SaveFlagAndDisable();
  WriteReg(base, uart::reg::kLcr, static_cast<uint8_t>(state.Lcr | uart::lcr::kDivisorLatch));
  WriteReg(base, uart::reg::kDll, state.DivisorLow);
  WriteReg(base, uart::reg::kDlm, state.DivisorHigh);
  WriteReg(base, uart::reg::kLcr, state.Lcr);
  platform::RestoreFlag(saved);
  if (DetectUartType(base) == k16550A) {
    if ((state.Fifo & uart::iir::kFifoMask) == uart::iir::kFifoWorking) {
      SetFifo(base, true, 8);
    } else {
      SetFifo(base, false, 0);
    }
  }
  for (int i = 0; i < kComCount; ++i) {
    if (DefaultBases[i] == base) platform::SetIntVec(DefaultVectors[i], state.SavedVector);
  }
}

}  // namespace comm::driver
