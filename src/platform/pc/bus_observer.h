// A test's view of the emulated bus.
#pragma once

#include <cstdint>

namespace platform {

// Every port access, with the value read or written, and every hardware
// interrupt delivered, in the order they happen.
class BusObserver {
 public:
  virtual ~BusObserver() = default;
  virtual void PortRead(uint16_t port, uint8_t value) = 0;
  virtual void PortWritten(uint16_t port, uint8_t value) = 0;
  virtual void InterruptDelivered(uint8_t vector) = 0;
};

}  // namespace platform
