// The PC's set-up of the 8259A pair as the BIOS leaves it: master at vector 08h,
// slave at 70h on the master's IRQ 2, 8086 mode; then the two masks.
#pragma once

#include <cstdint>

#include "platform/pc/pic8259.h"

namespace testsupport {

inline void InitialisePics(platform::PicPair& pics, uint8_t masterMask, uint8_t slaveMask) {
  pics.Out(0x20, 0x11);
  pics.Out(0x21, 0x08);
  pics.Out(0x21, 0x04);
  pics.Out(0x21, 0x01);
  pics.Out(0xA0, 0x11);
  pics.Out(0xA1, 0x70);
  pics.Out(0xA1, 0x02);
  pics.Out(0xA1, 0x01);
  pics.Out(0x21, masterMask);
  pics.Out(0xA1, slaveMask);
}

}  // namespace testsupport
