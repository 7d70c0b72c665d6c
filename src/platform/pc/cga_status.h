// The display status port of the emulated adapter: 3DAh on colour adapters,
// 3BAh on monochrome ones.
#pragma once

#include "platform/pc/machine.h"

namespace platform {

constexpr uint16_t kColourStatusPort = 0x3DA;
constexpr uint16_t kMonoStatusPort = 0x3BA;
constexpr uint8_t kStatusDisplayOff = 0x01;      // display disabled: horizontal retrace
constexpr uint8_t kStatusVerticalRetrace = 0x08;

// Maps the status port of the machine's adapter.
void InstallDisplayStatusPort(Machine& machine);

}  // namespace platform
