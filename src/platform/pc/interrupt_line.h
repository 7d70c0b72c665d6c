// The INTR line between the interrupt controllers and the CPU.
#pragma once

#include <cstdint>

namespace platform {

// The CPU's side of the INTR line: the interrupt controller pair plugs in here.
class InterruptLine {
 public:
  virtual ~InterruptLine() = default;
  // INTR is raised. The controller keeps this current on every change of its
  // state, so an interrupt point looks at a flag instead of asking it.
  bool intr = false;
  virtual uint8_t Acknowledge() = 0;  // INTA: the vector to run
};

}  // namespace platform
