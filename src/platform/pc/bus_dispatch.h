// The bus's way from a port access to the device's register code: the serial
// cards and the interrupt controllers by their type (a switch and inline code),
// any other device through its virtual In and Out.
#pragma once

#include <cstdint>

#include "platform/pc/com_port.h"
#include "platform/pc/io_device.h"
#include "platform/pc/pic8259.h"

namespace platform {

inline uint8_t DeviceIn(IoDevice* d, uint16_t port) {
  if (d == nullptr) return 0xFF;  // nobody answers: the bus floats high
  switch (d->busKind) {
    case BusKind::kComPort: return static_cast<ComPortDevice*>(d)->In(port);
    case BusKind::kPicPair: return static_cast<PicPair*>(d)->In(port);
    default: return d->In(port);
  }
}

inline void DeviceOut(IoDevice* d, uint16_t port, uint8_t value) {
  if (d == nullptr) return;
  switch (d->busKind) {
    case BusKind::kComPort: static_cast<ComPortDevice*>(d)->Out(port, value); return;
    case BusKind::kPicPair: static_cast<PicPair*>(d)->Out(port, value); return;
    default: d->Out(port, value); return;
  }
}

}  // namespace platform
