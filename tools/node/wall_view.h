// The wall as a caller sees it, made by the door's own display: the wall's
// ShowWall runs on an emulated PC with no caller, its bytes to the caller are
// recorded, and the door's ANSI emulator draws them on a clean screen. Colour
// codes and "@CLS@" in callers' lines thus act exactly as in the door.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace node {

struct Cell {
  uint8_t ch = ' ';     // CP437
  uint8_t attr = 0x07;  // PC text attribute: fg bits 0-3, bg bits 4-6, blink bit 7
};
using ScreenRow = std::array<Cell, 80>;

struct WallView {
  std::string callerBytes;       // what a caller with ANSI receives, CP437
  std::vector<ScreenRow> rows;   // the screen those bytes draw, top row first
  bool absent = false;           // no vorlith.dat yet: nobody has written
};

// Runs `body` on an emulated PC whose current directory is `dir` (host clock,
// no caller, no screen), as a program. Returns "" or the line it stopped with.
std::string OnEmulatedPc(const std::string& dir, const std::function<std::string()>& body);

// The wall of the current emulated PC's directory; "" or what went wrong.
// Call inside OnEmulatedPc.
std::string ShowWallOfDirectory(WallView& view);

}  // namespace node
