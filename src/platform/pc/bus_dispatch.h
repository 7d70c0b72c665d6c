// The quick way of a port access: with no interrupt point to make, straight
// into the register code the port points at.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace platform {

inline uint8_t QuickIn(uint16_t port) {
  const DirectPorts& ports = *detail::currentPorts;
  if (port >= ports.quickBelow) [[unlikely]] return TheMachine().BusyIn(port);
  const PortRegister& r = *ports.registers[port];
  return r.read(r.device, port);
}

inline void QuickOut(uint16_t port, uint8_t value) {
  const DirectPorts& ports = *detail::currentPorts;
  if (port >= ports.quickBelow) [[unlikely]] return TheMachine().BusyOut(port, value);
  const PortRegister& r = *ports.registers[port];
  r.write(r.device, port, value);
}

}  // namespace platform
