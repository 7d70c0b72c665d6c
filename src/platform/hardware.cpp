// Port I/O, the interrupt flag, vectors and video memory of the current machine.
#include "platform/hardware.h"

#include "platform/pc/bus_dispatch.h"
#include "platform/pc/machine.h"

namespace platform {

uint8_t PortIn(uint16_t port) { return QuickIn(port); }

void PortOut(uint16_t port, uint8_t value) { QuickOut(port, value); }

// The flag lives beside the port table, which is there even with no machine
// current: clearing it needs no machine, setting it is an interrupt point.
bool SaveFlagAndDisable() {
  DirectPorts& ports = *detail::currentPorts;
  const bool was = ports.interruptFlag;
  ports.SetInterruptFlag(false);
  return was;
}

void RestoreFlag(bool saved) {
  if (!saved) return detail::currentPorts->SetInterruptFlag(false);
  Machine& m = TheMachine();
  m.SetInterruptFlag(true);
  m.InterruptPoint();
}

void DisableInterrupts() { detail::currentPorts->SetInterruptFlag(false); }

void EnableInterrupts() {
  Machine& m = TheMachine();
  m.SetInterruptFlag(true);
  m.InterruptPoint();
}

bool InterruptsEnabled() { return TheMachine().InterruptFlag(); }

InterruptHandler GetIntVec(uint8_t vector) { return TheMachine().GetVector(vector); }
void SetIntVec(uint8_t vector, InterruptHandler handler) { TheMachine().SetVector(vector, handler); }

void VideoStore(uint16_t segment, uint16_t offset, uint16_t cell) {
  Machine& m = TheMachine();
  const uint32_t base = uint32_t{segment} << 4;
  // A word store at offset FFFFh wraps within the segment, as on the 8086.
  *m.Linear(base + offset) = static_cast<uint8_t>(cell & 0xFF);
  *m.Linear(base + static_cast<uint16_t>(offset + 1)) = static_cast<uint8_t>(cell >> 8);
  const uint32_t linear = (base + offset) & 0xFFFFF;
  if (linear >= 0xB0000 && linear <= 0xBFFFF) ++m.videoWrites;
}

uint16_t VideoLoad(uint16_t segment, uint16_t offset) {
  Machine& m = TheMachine();
  const uint32_t base = uint32_t{segment} << 4;
  return static_cast<uint16_t>(*m.Linear(base + offset) |
                               (*m.Linear(base + static_cast<uint16_t>(offset + 1)) << 8));
}

}  // namespace platform
