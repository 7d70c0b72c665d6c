// The video side of the emulated PC: the BIOS's video mode and cursor (which
// the BIOS and console services keep, bios_rom.h sets at power-on, and the
// sysop's terminal draws), and what the screen did for those who watch it.
#pragma once

#include <cstdint>

namespace platform {

struct VideoState {
  uint8_t mode = 3;
  uint8_t cursorStart = 6, cursorEnd = 7;  // the cursor's shape: its first and last scan line
  uint8_t cursorRow = 0, cursorCol = 0;    // the cursor on page 0, from 0
  uint16_t Segment() const { return mode == 7 ? 0xB000 : 0xB800; }  // where text memory lies
  uint64_t bells = 0;            // BEL written to the console
  uint64_t statusPortReads = 0;  // reads of the colour adapter's status port 3DAh
};

}  // namespace platform
