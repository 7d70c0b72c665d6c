// The PC's eight text colours against the ANSI ones: the PC numbers them
// blue-green-red in bits 0..2, ANSI red-green-blue, so one table (its own
// inverse) turns either into the other.
#pragma once

#include <cstdint>

namespace colour {

constexpr uint8_t kSwapRedBlue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI colour number (0..7) of a PC colour's low three bits.
constexpr uint8_t AnsiOf(uint8_t pcColour) { return kSwapRedBlue[pcColour & 7]; }
// The PC colour of an ANSI colour number's low three bits.
constexpr uint8_t PcOf(uint8_t ansiColour) { return kSwapRedBlue[ansiColour & 7]; }

}  // namespace colour
