// The quick way of a port access: with no interrupt point to make, straight
// into the register code of the port's slot.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace platform {

inline uint8_t QuickIn(uint16_t port) {
  const DirectPorts& ports = *detail::currentPorts;
  if (port >= ports.quickBelow) [[unlikely]] return TheMachine().BusyIn(port);
  return ports.reads[port].Call(port);
}

inline void QuickOut(uint16_t port, uint8_t value) {
  const DirectPorts& ports = *detail::currentPorts;
  if (port >= ports.quickBelow) [[unlikely]] return TheMachine().BusyOut(port, value);
  ports.writes[port].Call(port, value);
}

}  // namespace platform
