#include "comm/port_utils.h"

#include "comm/port_record.h"
#include "comm/status.h"
#include "platform/bios.h"
#include "platform/hardware.h"
#include "platform/heap.h"
#include "platform/hw/uart_registers.h"
#include "platform/hw/ticks.h"

namespace comm {

namespace {
constexpr int32_t kTicksPerDay = static_cast<int32_t>(platform::kTicksPerDay);
constexpr uint8_t kKeepEveryBit = 0xFF;  // a look at the modem status that clears nothing

int32_t TicksNow() { return static_cast<int32_t>(platform::TickCount()); }
}  // namespace

uint16_t ComOutputFree(ComPort port) {
  uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  PortOps.ComBufferCounts(port, inFree, outFree, inUsed, outUsed);
  return outFree;
}

void ComDrainOutput(ComPort port, uint16_t ticks) {
  CommStatus = status::kOk;
  if (port == nullptr) return;
  TickTimer timer;
  TimerStart(timer, ticks);
  // Only polls: the transmit interrupt empties the ring meanwhile.
  while (CommStatus == status::kOk && port->OutCount != 0 && !ComWaitStep(port, timer)) {
  }
  uint16_t base = CommStatus % status::kReported;
  if (base == status::kTimeout || base == status::kAborted) {
    PortOps.ComReportError(port, base + status::kReported);
  }
}

bool ComWaitStep(ComPort port, const TickTimer& timer) {
  if (TimerExpired(timer)) {
    CommStatus = status::kTimeout;
    return true;
  }
  if (port != nullptr && port->AbortCheck != nullptr && port->AbortCheck()) {
    CommStatus = status::kAborted;
    return true;
  }
  return false;
}

void ComSetDtr(ComPort port, bool on) {
  if (port == nullptr) return;
  PortOps.ComSetModemControl(port, on, (port->ModemControl & uart::mcr::kRts) != 0);
}

void ComSetRts(ComPort port, bool on) {
  if (port == nullptr) return;
  PortOps.ComSetModemControl(port, (port->ModemControl & uart::mcr::kDtr) != 0, on);
}

uint8_t ComTakeModemStatus(ComPort port, uint8_t keepMask) {
  if (port == nullptr) return 0;
  // Read and clear in one step, so a change bit the handler sets in between is not lost.
  bool saved = platform::SaveFlagAndDisable();
  port->ModemStatus = PortOps.ComModemStatus(port);
  uint8_t result = port->ModemStatus;
  port->ModemStatus &= keepMask;
  platform::RestoreFlag(saved);
  return result;
}

bool ComCarrier(ComPort port) {
  return (ComTakeModemStatus(port, kKeepEveryBit) & uart::msr::kDcd) != 0;
}

void ComClearOptions(ComPort port, uint16_t mask) {
  if (port == nullptr) return;
  port->Options &= static_cast<uint16_t>(~(mask & ~option::kProtectedOptions));
}

void TimersInit() {
  // The tick count is read through the BIOS interface; nothing to remember here.
}

void TimerStart(TickTimer& timer, int32_t ticks) {
  if (ticks > kTicksPerDay) ticks = kTicksPerDay;  // no timer runs longer than a day
  timer.StartTick = TicksNow();
  timer.EndTick = timer.StartTick + ticks;
}

bool TimerExpired(const TickTimer& timer) {
  int32_t now = TicksNow();
  if (now > timer.EndTick) return true;
  // The count passed midnight and started again from 0.
  if (now < timer.StartTick) return now + kTicksPerDay > timer.EndTick;
  return false;
}

bool AllocBlock(void*& p, uint16_t size) {
  p = platform::HeapAlloc(size);
  return p != nullptr;
}

void FreeBlock(void*& p, uint16_t size) {
  if (p == nullptr) return;
  platform::HeapFree(p, size);
  p = nullptr;
}

bool InRange(uint16_t value, uint16_t low, uint16_t high) { return low <= value && value <= high; }

}  // namespace comm
