// What the machine's BIOS sets up at power-on: the ROM tables and the video state.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace platform {

constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kModelByteOffset = 0xFFFE;
constexpr uint16_t kSysConfigOffset = 0xE6F5;  // where the AT-class BIOSes keep the table

// The model byte and the system-configuration table.
void InstallBiosRom(Machine& machine);
// The BIOS side of a mode set: mode, cursor, data area, a blank page.
void SetVideoMode(Machine& machine, uint8_t mode);
// The adapter's start mode: 7 on a monochrome adapter, 3 otherwise.
uint8_t StartVideoMode(VideoAdapter adapter);

}  // namespace platform
