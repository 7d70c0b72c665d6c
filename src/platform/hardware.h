// Port input and output, the interrupt flag and the vector table of the current
// machine. Every call made while the flag is set is an interrupt point.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace platform {

// Inline: the serial driver makes about a dozen of these for every byte it sends.
inline uint8_t PortIn(uint16_t port) { return TheMachine().In(port); }
inline void PortOut(uint16_t port, uint8_t value) { TheMachine().Out(port, value); }

// The saved-flag idiom of the interrupt-disabled stretches: save, disable, restore.
inline bool SaveFlagAndDisable() {  // returns the flag as it was
  Machine& m = TheMachine();
  const bool was = m.interruptFlag;
  m.interruptFlag = false;
  return was;
}
inline void RestoreFlag(bool saved) {  // interrupt point when it sets the flag
  Machine& m = TheMachine();
  m.interruptFlag = saved;
  if (saved) m.InterruptPoint();
}
inline void DisableInterrupts() { TheMachine().interruptFlag = false; }
inline void EnableInterrupts() {  // interrupt point
  Machine& m = TheMachine();
  m.interruptFlag = true;
  m.InterruptPoint();
}
inline bool InterruptsEnabled() { return TheMachine().interruptFlag; }

InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Text video memory: 16-bit cells, character in the low byte, attribute in the high.
void VideoStore(uint16_t segment, uint16_t offset, uint16_t cell);
uint16_t VideoLoad(uint16_t segment, uint16_t offset);

}  // namespace platform
