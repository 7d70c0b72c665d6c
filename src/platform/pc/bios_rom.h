// The machine's ROM BIOS: what it sets up at power-on (the ROM tables, the video
// state, its handlers of the hardware interrupts) and the data area it keeps.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace platform {

constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kModelByteOffset = 0xFFFE;
constexpr uint16_t kSysConfigOffset = 0xE6F5;  // where the AT-class BIOSes keep the table
constexpr uint8_t kTextColumns = 80;

// The model byte and the system-configuration table.
void InstallBiosRom(Machine& machine);
// The BIOS side of a mode set: mode, cursor, data area, a blank page.
void SetVideoMode(Machine& machine, uint8_t mode);
// The adapter's start mode: 7 on a monochrome adapter, 3 otherwise.
uint8_t StartVideoMode(VideoAdapter adapter);
// The cursor's position and shape into the data area (0040:0050h, 0040:0060h).
void SyncCursorToDataArea(Machine& machine);
// The vectors of the sixteen hardware interrupts to the BIOS's own handlers,
// which acknowledge the interrupt at the controllers and return.
void InstallBiosIrqHandlers(Machine& machine);

}  // namespace platform
