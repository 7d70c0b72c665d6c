// Showing the wall: ten lines, centred, in two alternating colours.
#include <cmath>
#include <string>

#include "doorkit/colour_codes.h"
#include "doorkit/output.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "wall/wall.h"

namespace wall {

int CentrePad(std::string_view text) {
  // The text is measured by writing it on the local console, in black, and
  // reading the column after it; a text that wraps is measured after the wrap.
  const uint8_t saved = platform::TextAttr();
  platform::TextColor(0);
  platform::ConsoleWrite("\r\n");
  platform::ConsoleWrite(text);
  const int column = platform::WhereX();
  // The measuring line stays in black, but the output after it keeps its own
  // colour: a plain-text caller's wall would otherwise be black on black locally.
  platform::SetTextAttr(saved);
  const double half = std::round(column / 2.0);  // halves away from zero
  return static_cast<int>(std::lround(40.0 - half));
}

void ShowWall() {
  platform::IoCheck(OpenWallForReading(), "reset", WallFile.name);
  doorkit::WriteCodedLn("@X01 ");
  for (int i = 1; i <= 10; ++i) {
    platform::IoCheck(platform::ReadLn(WallFile, WallLines[i]), "read", WallFile.name);
    for (int n = CentrePad(WallLines[i]); n >= 1; --n) doorkit::WriteCoded(" ");
    doorkit::WriteCodedLn((i % 2 == 1 ? "@X06" : "@X03") + WallLines[i]);
  }
  // The file stays open for reading; the next operation on it reopens it.
}

}  // namespace wall
