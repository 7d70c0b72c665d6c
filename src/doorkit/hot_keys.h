// The sysop's hot keys: extended keys of the local keyboard, served by GetKey.
#pragma once

#include <cstdint>

namespace doorkit {

// Scan codes of the extended keys the kit acts on.
namespace scan {
constexpr uint8_t AltQ = 16, AltA = 30, AltS = 31, AltF = 33, AltH = 35, AltX = 45, AltC = 46;
constexpr uint8_t F1 = 59, F10 = 68;
constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
                  PgDn = 81;
constexpr uint8_t ShiftF1 = 84, ShiftF10 = 93, CtrlF1 = 94, CtrlF10 = 103;
}  // namespace scan

// Acts on one scan code; an unknown one does nothing. May end the door.
void HandleHotKey(uint8_t scanCode);

}  // namespace doorkit
