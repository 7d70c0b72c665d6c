// Port input and output, the interrupt flag and the vector table of the current
// machine. Every call made while the flag is set is an interrupt point.
#pragma once

#include <cstdint>

#include "platform/hw/registers.h"

namespace platform {

// The serial driver makes about a dozen of these for every byte it sends: the
// release build's whole-program optimisation inlines them into their callers.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// The saved-flag idiom of the interrupt-disabled stretches: save, disable, restore.
bool SaveFlagAndDisable();        // returns the flag as it was
void RestoreFlag(bool saved);     // interrupt point when it sets the flag
void DisableInterrupts();
void EnableInterrupts();          // interrupt point
bool InterruptsEnabled();

InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Text video memory: 16-bit cells, character in the low byte, attribute in the high.
void VideoStore(uint16_t segment, uint16_t offset, uint16_t cell);
uint16_t VideoLoad(uint16_t segment, uint16_t offset);

}  // namespace platform
