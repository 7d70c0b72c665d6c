// Register access of the UART driver: one place that turns (base, register) into
// a port number, and the bounded waits on LSR.
#pragma once

#include <cstdint>

#include "platform/hardware.h"
#include "platform/hw/pic_registers.h"
#include "platform/hw/uart_registers.h"

namespace comm::driver {

inline uint8_t ReadReg(uint16_t base, uint16_t reg) {
  return platform::PortIn(static_cast<uint16_t>(base + reg));
}
inline void WriteReg(uint16_t base, uint16_t reg, uint8_t value) {
  platform::PortOut(static_cast<uint16_t>(base + reg), value);
}

// Waits until LSR shows `bits`, for at most a few ticks: a UART that never gets
// there cannot hang the program. True when the bits came.
bool WaitLineStatus(uint16_t base, uint8_t bits);

// Reads and discards LSR, MSR, RBR and IIR, clearing whatever they hold pending.
void DiscardPending(uint16_t base);

}  // namespace comm::driver
