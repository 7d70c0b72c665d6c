// The bus's way from a port access to the device's register code: the serial
// cards and the interrupt controllers by their type (a switch and inline code),
// any other device through its virtual In and Out.
#pragma once

#include <cstdint>

#include "platform/pc/com_port.h"
#include "platform/pc/io_device.h"
#include "platform/pc/pic8259.h"

namespace platform {

inline uint8_t DeviceIn(const PortSlot& slot, uint16_t port) {
  switch (slot.kind) {
    case BusKind::kComPort: return static_cast<ComPortDevice*>(slot.device)->ReadRegister(slot.reg);
    case BusKind::kPicPair: return static_cast<PicPair*>(slot.device)->In(port);
    case BusKind::kOther: return slot.device->In(port);
    default: return 0xFF;  // nobody answers: the bus floats high
  }
}

inline void DeviceOut(const PortSlot& slot, uint16_t port, uint8_t value) {
  switch (slot.kind) {
    case BusKind::kComPort:
      static_cast<ComPortDevice*>(slot.device)->WriteRegister(slot.reg, value);
      return;
    case BusKind::kPicPair: static_cast<PicPair*>(slot.device)->Out(port, value); return;
    case BusKind::kOther: slot.device->Out(port, value); return;
    default: return;
  }
}

}  // namespace platform
