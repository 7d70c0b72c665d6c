// The CPU as the system code sees it: the registers of a software interrupt (the
// BIOS services) and the type of an interrupt handler in the vector table.
#pragma once

#include <cstdint>

namespace platform {

// Registers of a software interrupt (the BIOS services).
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, di = 0, si = 0;
  bool carry = false;
  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
};

// An entry of the interrupt vector table.
using InterruptHandler = void (*)();

}  // namespace platform
