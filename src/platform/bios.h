// BIOS services of the current machine: the tick count, the video service
// (interrupt 10h), the system-configuration service (interrupt 15h, C0h) and the
// model byte.
#pragma once

#include <cstdint>

#include "platform/hw/registers.h"

namespace platform {

// The 32-bit count at 0040:006Ch: 18.2 ticks a second, 0 again after 1,573,040 at
// midnight. An interrupt point; polled again and again without change it idles.
uint32_t TickCount();

// Interrupt 10h. Answers as the adapter of the machine's config:
//   AH=00h set mode (AL = 3 or 7), AH=01h cursor shape (CH start, CL end),
//   AH=02h cursor position (BH page, DH row, DL column, from 0), AH=03h read cursor,
//   AH=0Fh mode (AL mode, AH columns, BH page), AX=1C00h state buffer size
//   (VGA answers AL=1Ch), AH=12h BL=32h video addressing (VGA, MCGA answer AL=12h),
//   AH=12h BL=10h EGA information (EGA, VGA: BH 0 colour / 1 mono, CX changed).
void VideoInterrupt(Regs& r);

// Interrupt 15h function C0h: ES:BX -> configuration table, carry clear; or carry
// set when the machine does not support it.
void SystemConfigInterrupt(Regs& r);

// F000:FFFE.
uint8_t ModelByte();

// Byte at a real-mode address (the configuration table that C0h points to).
uint8_t PeekByte(uint16_t seg, uint16_t off);

}  // namespace platform
